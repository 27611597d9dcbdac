// The fit simulator's spectral solves: SVD amplitude coefficients and the
// component spectra of whole time-by-wavelength experiments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fitting/evaluation/fit_simulator.h"
#include "kinetics/data/absorbance_records.h"
#include "kinetics/model/experiment_queries.h"
#include "spectra/amplitudes/known_spectra_projection.h"
#include "spectra/amplitudes/svd_names.h"
#include "spectra/components/simultaneous_spectra.h"

namespace fitting {

namespace {

// Prepares the inputs of two kinds of spectral solve and passes them to the spectra library. The
// amplitude path pairs simulated observables with measured "svd_" composites; the component path
// pairs simulated concentrations with observed spectra. Both read the simulation through
// simulatedLinear and subtract the share of species with known spectra before solving, so the
// solver fits only what is unknown. An input that cannot be built comes back empty instead of
// throwing. Order matters throughout, because rows and columns are matched with observables by
// position alone.
bool containsSvd(const std::string& expression) { return expression.find("svd_") != std::string::npos; }

// Present and set; an absent entry is false.
bool plotFlagSet(const kinetics::Experiment& e, int observable)
{
    const auto it = e.metadata.plottedObservables.find(observable);
    return it != e.metadata.plottedObservables.end() && it->second;
}

// Not the opposite of plotFlagSet: an observable without an entry is neither set nor cleared. The
// amplitude solve demands a set flag, while the component solve only drops cleared ones, so an
// observable without an entry joins the second but not the first.
bool plotFlagCleared(const kinetics::Experiment& e, int observable)
{
    const auto it = e.metadata.plottedObservables.find(observable);
    return it != e.metadata.plottedObservables.end() && !it->second;
}

// Tests only that an id is assigned, not that the repository can resolve it.
bool hasKnownSpectrumId(const kinetics::Experiment& e, int observable)
{
    const auto it = e.metadata.observableSpectraIds.find(observable);
    return it != e.metadata.observableSpectraIds.end() && it->second >= 0;
}

// Simulated observable o at t by linear interpolation; 0 without a state or row.
double simulatedLinear(const SimulationResults& results, int experiment, int observable, double t)
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= results.states.size()) return 0.0;
    const kinetics::Trace& trace = results.states[static_cast<std::size_t>(experiment)].observables;
    if (observable < 0 || static_cast<std::size_t>(observable) >= trace.rowCount() || trace.columnCount() == 0)
        return 0.0;
    return trace.getElemLERP(t, static_cast<std::size_t>(observable));
}

// The experiment's own known-spectra coefficients, else a projection of the
// known spectra onto the decomposition of its spectral data.
std::optional<kinetics::KnownSpectraCoefficients> knownSpectraCoefficients(const kinetics::System& model,
                                                                           const kinetics::Experiment& e)
{
    // Coefficients stored with the experiment win and skip the projection altogether.
    if (e.metadata.knownSpectraCoefficients) return e.metadata.knownSpectraCoefficients;
    if (model.repository == nullptr) return std::nullopt;
    const spectra::SvdDecomposition* decomposition =
        model.repository->findDecompositionBySource(e.metadata.spectralData.value_or(-1));
    if (decomposition == nullptr) return std::nullopt;
    // Indexed by observable, with null where no spectrum is assigned. Ids for observables beyond
    // the list are skipped, as they would write past the end.
    std::vector<const kinetics::Trace*> known(e.observables.size(), nullptr);
    for (const auto& [o, id] : e.metadata.observableSpectraIds)
        if (o >= 0 && static_cast<std::size_t>(o) < known.size())
            known[static_cast<std::size_t>(o)] = model.repository->get(id);
    const spectra::KnownSpectraProjection projection = spectra::solveKnownSpectraProjection(
        spectra::buildProjectionInput(e, *decomposition, known), spectra::SVDSolverConfig{false, 1e-12});
    // A failed projection counts as having no known spectra, and buildAmplitudeSolverInput then
    // returns its measured rows uncorrected.
    if (!projection.success) return std::nullopt;
    kinetics::KnownSpectraCoefficients out;
    out.coefficients = projection.coefficients;
    out.indices = projection.indices;
    return out;
}

}  // namespace

// An unset spectraSVD counts as false, so an experiment with spectralData alone qualifies.
bool FitSimulator::isTotal3DSpectralExperiment(int experiment) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    return e != nullptr && e->metadata.spectralData && *e->metadata.spectralData >= 0 &&
           !e->metadata.spectraSVD.value_or(false);
}

spectra::AmplitudeSolverInput FitSimulator::buildAmplitudeSolverInput(int experiment,
                                                                      const SimulationResults& results) const
{
    spectra::AmplitudeSolverInput input;
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= model_->experiments.size()) return input;
    const kinetics::Experiment& e = model_->experiments[static_cast<std::size_t>(experiment)];

    // The raw composites, never the stored adjusted traces: those are what this corrects.
    std::vector<std::shared_ptr<const kinetics::Trace>> measured;
    if (model_->repository != nullptr) {
        for (std::size_t o = 0; o < e.observables.size(); ++o) {
            if (!containsSvd(e.observables[o])) continue;
            auto trace = model_->compositeTraceCache.get(e, *model_->repository, static_cast<int>(o));
            if (trace) measured.push_back(std::move(trace));
        }
    }
    if (measured.empty()) return input;

    // The first measured trace sets the time grid for all rows. The solver needs rows of equal
    // length, so later traces are cut to n or padded with zeros: with 100 points in the first and
    // 80 in the second, the second row ends in 20 zeros.
    const std::size_t n = measured.front()->columnCount();
    input.times.assign(measured.front()->time().begin(), measured.front()->time().begin() + static_cast<std::ptrdiff_t>(n));

    for (std::size_t o = 0; o < e.observables.size(); ++o) {
        const int obs = static_cast<int>(o);
        // Composites are the measured side, and species with a known spectrum are subtracted
        // further down, so neither may appear as an unknown here. The rows that remain keep
        // observable order.
        if (containsSvd(e.observables[o]) || !plotFlagSet(e, obs) || hasKnownSpectrumId(e, obs)) continue;
        std::vector<double> row(n);
        for (std::size_t k = 0; k < n; ++k) row[k] = simulatedLinear(results, experiment, obs, input.times[k]);
        input.simulatedRows.push_back(std::move(row));
    }

    for (const auto& trace : measured) {
        std::vector<double> row(n, 0.0);
        const std::size_t columns = std::min(trace->columnCount(), n);
        // The row test sits in the loop condition so that a trace without rows leaves its row at
        // zero instead of being read.
        for (std::size_t k = 0; k < columns && trace->rowCount() > 0; ++k) row[k] = trace->getData(k, 0);
        input.measuredRows.push_back(std::move(row));
    }

    const auto known = knownSpectraCoefficients(*model_, e);
    if (!known) return input;
    for (const std::int32_t o : known->indices) {
        if (!plotFlagSet(e, o)) continue;
        // The position of the observable in indices, not its number, selects its weights. With
        // indices 3, 5, observable 5 uses coefficients[1].
        const auto at = std::find(known->indices.begin(), known->indices.end(), o) - known->indices.begin();
        if (static_cast<std::size_t>(at) >= known->coefficients.size()) continue;
        const std::vector<double>& w = known->coefficients[static_cast<std::size_t>(at)];
        const std::size_t rows = std::min(input.measuredRows.size(), w.size());
        // Weight m belongs to measured row m, so the measured rows must stay in the order they
        // were added. With amplitude 1.0, weight 0.5 and simulated value 0.8, the corrected
        // amplitude is 1.0 - 0.5 * 0.8 = 0.6. Rows without a weight stay as measured.
        for (std::size_t m = 0; m < rows; ++m)
            for (std::size_t k = 0; k < n; ++k)
                input.measuredRows[m][k] -= w[m] * simulatedLinear(results, experiment, o, input.times[k]);
    }
    return input;
}

spectra::AmplitudeCoefficients FitSimulator::solveAmplitudeCoefficients(int experiment,
                                                                        const SimulationResults& results,
                                                                        const spectra::SVDSolverConfig& config) const
{
    return spectra::solveAmplitudeCoefficients(buildAmplitudeSolverInput(experiment, results), config);
}

std::vector<std::pair<std::string, double>> FitSimulator::coefficientsToParameters(
    int experiment, const spectra::AmplitudeCoefficients& coefficients) const
{
    std::vector<std::pair<std::string, double>> out;
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr || coefficients.coefficients.empty() || coefficients.coefficients.front().empty()) return out;
    const std::size_t columns = coefficients.coefficients.front().size();
    for (std::size_t r = 0; r < coefficients.coefficients.size(); ++r) {
        const std::vector<double>& row = coefficients.coefficients[r];
        // The first row fixes the number of columns, and shorter rows simply give fewer
        // parameters. Names count from 1 and use the experiment's id, not its index: r = 0, q = 1
        // becomes row 1, column 2.
        for (std::size_t q = 0; q < columns && q < row.size(); ++q)
            out.emplace_back(spectra::svdAmplitudeName({e->id, static_cast<int>(r + 1), static_cast<int>(q + 1)}),
                             row[q]);
    }
    return out;
}

std::vector<ComponentObservable> FitSimulator::componentSpectraObservables(int experiment) const
{
    std::vector<ComponentObservable> out;
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr) return out;
    const int slots = observableCount(experiment);
    for (int o = 0; o < slots; ++o) {
        // observableCount can exceed the number of expressions, since data or fit flags may add
        // slots. Such a slot has no expression to search for "svd_" and is kept as a plain
        // observable.
        const bool named = static_cast<std::size_t>(o) < e->observables.size();
        if (named && containsSvd(e->observables[static_cast<std::size_t>(o)])) continue;
        if (plotFlagCleared(*e, o)) continue;
        const auto id = e->metadata.observableSpectraIds.find(o);
        const bool assigned = id != e->metadata.observableSpectraIds.end() && id->second >= 0;
        // An assigned id does not make a slot known by itself. If the repository returns null for
        // it, the slot counts as one whose spectrum must be solved.
        out.push_back({o, assigned && repository_ != nullptr ? repository_->get(id->second) : nullptr});
    }
    return out;
}

spectra::ComponentSpectraSolverInput FitSimulator::buildComponentSpectraInput(int experiment,
                                                                              const SimulationResults& results) const
{
    spectra::ComponentSpectraSolverInput input;
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr || repository_ == nullptr) return input;
    const kinetics::Trace* observed = observedSpectra(experiment);
    if (observed == nullptr) return input;
    // Rows of the observed trace are times and columns are wavelengths, so getTime(j) on it
    // returns a wavelength. This is the reverse of the simulated trace, whose columns are times.
    const std::size_t rows = observed->rowCount();
    const std::size_t columns = observed->columnCount();

    std::vector<int> solved;
    std::vector<int> known;
    for (const ComponentObservable& slot : componentSpectraObservables(experiment)) {
        const int o = slot.observable;
        if (slot.knownSpectrum != nullptr) {
            known.push_back(o);
            std::vector<double> values(columns);
            // A known spectrum may have its own wavelength grid, so it is interpolated at the
            // observed wavelengths. Its values then line up with the columns of targetSpectra.
            for (std::size_t j = 0; j < columns; ++j) values[j] = slot.knownSpectrum->getElemSLERP(observed->getTime(j), 0);
            input.knownSpectra.push_back(std::move(values));
        } else {
            solved.push_back(o);
        }
        const bool named = static_cast<std::size_t>(o) < e->observables.size();
        // Names are added for known and solved slots alike, in slot order, whereas the
        // concentration columns are split into two lists. A column of concentrations therefore
        // cannot be used directly as an index into observableNames.
        input.observableNames.push_back(named ? e->observables[static_cast<std::size_t>(o)] : "obs" + std::to_string(o));
    }

    // Row coordinates serve as times only if there is one for each row; otherwise the row numbers
    // 0, 1, 2 and so on take their place.
    if (observed->hasRowCoordinates() && observed->rowCoordinates().size() == rows) {
        input.times = observed->rowCoordinates();
    } else {
        input.times.resize(rows);
        for (std::size_t t = 0; t < rows; ++t) input.times[t] = static_cast<double>(t);
    }
    input.wavelengths.resize(columns);
    for (std::size_t j = 0; j < columns; ++j) input.wavelengths[j] = observed->getTime(j);

    const double lastSimulated = static_cast<std::size_t>(experiment) < results.states.size()
                                     ? results.states[static_cast<std::size_t>(experiment)].observables.getLastTime()
                                     : 0.0;
    // Rows later than the end of the simulation have no real concentrations behind them. If 80 of
    // 100 rows are covered, solveRowCount is 80; if all 100 are, it is 0. Reading the count as a
    // number of leading rows relies on ascending times.
    const auto covered = static_cast<std::uint64_t>(
        std::count_if(input.times.begin(), input.times.end(), [&](double t) { return t <= lastSimulated; }));
    input.solveRowCount = covered < rows ? covered : 0;

    // Builds one row per observed time and one column per listed observable, in list order. An
    // empty list gives an empty matrix, not rows of zero length.
    auto concentrations = [&](const std::vector<int>& list) {
        std::vector<std::vector<double>> out;
        if (list.empty()) return out;
        out.assign(rows, std::vector<double>(list.size()));
        for (std::size_t t = 0; t < rows; ++t)
            for (std::size_t u = 0; u < list.size(); ++u)
                out[t][u] = simulatedLinear(results, experiment, list[u], input.times[t]);
        return out;
    };
    input.concentrations = concentrations(solved);
    // known was filled in the same loop as knownSpectra, so column u here belongs to spectrum u
    // there. The reconstruction below depends on that match.
    input.knownConcentrations = concentrations(known);

    if (rows > 0 && columns > 0) {
        input.observedSpectra.assign(rows, std::vector<double>(columns));
        for (std::size_t t = 0; t < rows; ++t)
            for (std::size_t j = 0; j < columns; ++j) input.observedSpectra[t][j] = observed->getData(j, t);
        // observedSpectra stays as measured, and only the copy is corrected. With an observed
        // value of 0.9, a known concentration of 2 and a known spectrum value of 0.1, the target
        // becomes 0.9 - 0.2 = 0.7.
        input.targetSpectra = input.observedSpectra;
        if (!input.knownSpectra.empty()) {
            const auto knownPart = spectra::reconstructSpectra(input.knownConcentrations, input.knownSpectra);
            for (std::size_t t = 0; t < rows && t < knownPart.size(); ++t)
                for (std::size_t j = 0; j < columns && j < knownPart[t].size(); ++j)
                    input.targetSpectra[t][j] -= knownPart[t][j];
        }
    }
    return input;
}

spectra::ComponentSpectraResult FitSimulator::solveComponentSpectra(
    int experiment, const SimulationResults& results, const spectra::ComponentSpectraSolverConfig& config) const
{
    const spectra::ComponentSpectraSolverInput input = buildComponentSpectraInput(experiment, results);
    // targetSpectra stays empty for a bad index, for missing spectra and for spectra without rows
    // or columns, so this one test covers them all and reports an error instead of calling the
    // solver.
    if (input.targetSpectra.empty()) {
        spectra::ComponentSpectraResult empty;
        empty.error = "No observed spectral data available";
        return empty;
    }
    return spectra::solveComponentSpectra(input, config);
}

spectra::ComponentSpectraResult FitSimulator::solveComponentSpectraSimultaneous(
    const std::vector<int>& experiments, const SimulationResults& results,
    const spectra::ComponentSpectraSolverConfig& config) const
{
    std::vector<spectra::ComponentSpectraSolverInput> inputs;
    inputs.reserve(experiments.size());
    // Experiments without observed spectra still add an empty input, so inputs[i] keeps matching
    // experiments[i].
    for (const int e : experiments) inputs.push_back(buildComponentSpectraInput(e, results));
    return spectra::solveComponentSpectraSimultaneous(inputs, config);
}

}  // namespace fitting

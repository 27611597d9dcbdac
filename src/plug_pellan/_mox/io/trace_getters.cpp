// The trace getters of the exports and the per-export cache behind them.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "kinetics/simulation/simulated_data.h"
#include "plug_pellan/_mox/io/export_table.h"
#include "plug_pellan/_mox/spectra/svd_helpers.h"
#include "plug_pellan/_mox/operations/varidome.h"
#include "primitives/rng.h"

namespace mox::export_internal {
namespace {

// The sign is tested before the cast, since a negative index turned into size_t would become a
// huge positive one. Functions below that index model.experiments rely on this test having passed.
bool inModel(const kinetics::System& model, int experiment)
{
    return experiment >= 0 && static_cast<std::size_t>(experiment) < model.experiments.size();
}

// Checked against the simulation's own list rather than the model's, so an experiment the
// simulation does not hold gives null instead of a read past the end.
const kinetics::ExperimentState* simulatedExperiment(const kinetics::SimulationState& simulation, int experiment)
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= simulation.experiments.size()) return nullptr;
    return &simulation.experiments[static_cast<std::size_t>(experiment)];
}

bool observableSimulated(const kinetics::ExperimentState& state, int observable)
{
    return observable >= 0 && static_cast<std::size_t>(observable) < state.observables.rowCount();
}

// The cached entry of the key, made on first request; null when it could not be made.
template <class Make>
const kinetics::Trace* cached(ExportTraceCache::Table& table, ExportTraceCache::Key key, Make make)
{
    // A failed make is stored too, as an empty optional, so the work is not tried again on the
    // next request. The returned pointer leads into the table's entry and is good only as long as
    // that entry.
    auto it = table.find(key);
    if (it == table.end()) it = table.emplace(key, make()).first;
    return it->second ? &*it->second : nullptr;
}

// Synthetic data on an even (or logarithmic) grid with no noise; the generator reseeds
// the random source itself for every observable.
std::vector<kinetics::Trace> noiselessSamples(const kinetics::System& model, int experiment,
                                              const kinetics::ExperimentState& state, int pointCount,
                                              bool logarithmic)
{
    kinetics::FakeDataConfig config;
    config.pointCount = pointCount;
    config.logSpacing = logarithmic;
    xcore::Rng rng;
    // The experiment index is not checked here; callers must have passed it through inModel first.
    return kinetics::generateFakeMeasuredData(model.experiments[static_cast<std::size_t>(experiment)], state,
                                              model.species, rng, config);
}

// Computes the overlay of all observables of an experiment once and keeps it under the experiment
// index. The row getter and the observable count both read this one entry.
const kinetics::Trace* svdOverlay(ExportTraceCache& cache, const kinetics::System& model,
                                  const kinetics::TraceRepository& repository, int experiment)
{
    if (!inModel(model, experiment)) return nullptr;
    auto it = cache.svdOverlays.find(experiment);
    if (it == cache.svdOverlays.end()) {
        kinetics::Trace overlay = computeSVDAmplitudeOverlay(model, repository, experiment);
        std::optional<kinetics::Trace> entry;
        // An overlay without columns is kept as an empty entry, so callers get null and the
        // computation is not repeated.
        if (overlay.columnCount() > 0) entry = std::move(overlay);
        it = cache.svdOverlays.emplace(experiment, std::move(entry)).first;
    }
    return it->second ? &*it->second : nullptr;
}

}  // namespace

const kinetics::Trace* getMeasuredTraceForExport(const kinetics::System& model, int experiment, int observable)
{
    // The model's composite cache holds the trace while the model is unchanged.
    return model.getMeasuredTrace(experiment, observable).get();
}

// Copies one observable's row out of the simulated observables on first request. The key names
// only experiment and observable, so a cache must not be shared between different simulation
// states.
const kinetics::Trace* getSimulationTraceForExport(ExportTraceCache& cache, const kinetics::SimulationState& simulation,
                                                   int experiment, int observable)
{
    const kinetics::ExperimentState* state = simulatedExperiment(simulation, experiment);
    if (!state || !observableSimulated(*state, observable)) return nullptr;
    return cached(cache.simulationRows, {experiment, observable}, [&] {
        return std::optional<kinetics::Trace>(state->observables.extractRow(static_cast<std::size_t>(observable)));
    });
}

// Fills the cache for a whole experiment at once and then answers from it. Neither the point count
// nor the spacing is part of the key: a later call with another grid but the same cache would get
// the traces of the first grid.
const kinetics::Trace* getResampledSimulationTraceForExport(ExportTraceCache& cache, const kinetics::System& model,
                                                            const kinetics::SimulationState& simulation,
                                                            int pointCount, bool logarithmic, int experiment,
                                                            int observable)
{
    const kinetics::ExperimentState* state = simulatedExperiment(simulation, experiment);
    if (!inModel(model, experiment) || !state || !observableSimulated(*state, observable) ||
        state->observables.columnCount() == 0)
        return nullptr;
    const ExportTraceCache::Key key{experiment, observable};
    if (!cache.resampledSimulations.contains(key)) {
        // One run of the generator gives every observable of the experiment.
        std::vector<kinetics::Trace> samples = noiselessSamples(model, experiment, *state, pointCount, logarithmic);
        // Takes no more samples than there are simulated rows, and try_emplace leaves entries that
        // exist already untouched.
        for (std::size_t i = 0; i < samples.size() && i < state->observables.rowCount(); ++i)
            cache.resampledSimulations.try_emplace({experiment, static_cast<int>(i)}, std::move(samples[i]));
    }
    // If the generator gave no sample for this observable, an empty entry is stored here. With two
    // samples for three observables, a request for observable 2 returns null and later ones do not
    // run the generator again.
    return cached(cache.resampledSimulations, key, [] { return std::optional<kinetics::Trace>(); });
}

// Subtracts the simulation from the measured data at each measured time, and for normalized
// residuals divides by a sigma. Null is returned when either side has no columns or the observable
// was not simulated.
const kinetics::Trace* getComputedResidualForExport(ExportTraceCache& cache, const kinetics::System& model,
                                                    const kinetics::SimulationState& simulation, ResidualType type,
                                                    int experiment, int observable)
{
    const kinetics::Trace* measured = getMeasuredTraceForExport(model, experiment, observable);
    const kinetics::ExperimentState* state = simulatedExperiment(simulation, experiment);
    if (!measured || measured->columnCount() == 0 || !state || state->observables.columnCount() == 0 ||
        !observableSimulated(*state, observable))
        return nullptr;
    // The two kinds have tables of their own because the key does not tell them apart.
    ExportTraceCache::Table& table = type == Normalized ? cache.normalizedResiduals : cache.unnormalizedResiduals;
    return cached(table, {experiment, observable}, [&] {
        using kinetics::normalizeType;
        normalizeType sigmaType = normalizeType::None;
        double scale = 1.0;
        if (type == Normalized) {
            const auto& ints = measured->properties().intProperties;
            const auto stored = ints.find("sigmaNormalizeTypeForFit");
            // A type stored with the trace wins if it is not negative; a missing or negative one
            // lets bestSigmaNormalizeType choose from the data.
            sigmaType = stored != ints.end() && stored->second >= 0 ? static_cast<normalizeType>(stored->second)
                                                                    : kinetics::bestSigmaNormalizeType(*measured);
            // Types with a value of 2 or more use one sigma for the whole trace, read once at
            // column 0. The Sigma type is read again for every column in the loop.
            if (static_cast<int>(sigmaType) >= 2) scale = kinetics::getSigmaValue(*measured, 0, 0, sigmaType, 1.0);
        }
        const kinetics::ExperimentMetadata& md = model.experiments[static_cast<std::size_t>(experiment)].metadata;
        const bool wholeTrace = md.isEquilibrium || md.isPulseChase;

        kinetics::Trace residuals(1, measured->columnCount());
        for (std::size_t k = 0; k < measured->columnCount(); ++k) {
            const double t = measured->getTime(k);
            // The simulation is looked up at the measured time, so the result has one column per
            // measured point whatever the simulation's own time steps are.
            const double difference = measured->getData(k, 0) -
                                      state->getTraceOCSLERP(t, static_cast<std::size_t>(observable), wholeTrace);
            double sigma = scale;
            if (sigmaType == normalizeType::Sigma)
                sigma = kinetics::getSigmaValue(*measured, static_cast<int>(k), 0, normalizeType::Sigma, 1.0);
            // A sigma that is zero, negative or NaN leaves the plain difference instead of
            // dividing. Measured 5 and simulated 4.4 give 3 with a sigma of 0.2, but 0.6 with a
            // sigma of 0.
            const bool divide = sigmaType != normalizeType::None && sigma > 0.0;
            residuals.addColumn(t, {divide ? difference / sigma : difference});
        }
        return std::optional<kinetics::Trace>(std::move(residuals));
    });
}

const kinetics::Trace* getSVDOverlayTraceForExport(ExportTraceCache& cache, const kinetics::System& model,
                                                   const kinetics::TraceRepository& repository, int experiment,
                                                   int observable)
{
    const kinetics::Trace* overlay = svdOverlay(cache, model, repository, experiment);
    if (!overlay || observable < 0 || static_cast<std::size_t>(observable) >= overlay->rowCount()) return nullptr;
    // A second cache level: the row is copied out of the experiment's overlay once, so each
    // observable has a one-row trace that stays in place for the caller.
    return cached(cache.svdOverlayRows, {experiment, observable}, [&] {
        return std::optional<kinetics::Trace>(overlay->extractRow(static_cast<std::size_t>(observable)));
    });
}

// The simulation state keeps no residual traces: residuals are always computed
// (getComputedResidualForExport), so there is nothing to hand out.
const kinetics::Trace* getResidualTraceForExport(const kinetics::SimulationState&, int, int) { return nullptr; }

// Asking for the count computes the overlay if needed and leaves it in the cache for the row
// getter. No overlay counts as 0 observables.
int getSVDOverlayObservableCount(ExportTraceCache& cache, const kinetics::System& model,
                                 const kinetics::TraceRepository& repository, int experiment)
{
    const kinetics::Trace* overlay = svdOverlay(cache, model, repository, experiment);
    return overlay ? static_cast<int>(overlay->rowCount()) : 0;
}

// Returns the traces by value, outside the export cache. Their order is boundary trial, then
// group, then position in the group, then observable.
std::vector<kinetics::Trace> generateVaridomeBoundaryTraces(const kinetics::System& model,
                                                            const fitting::BoundaryTraceResult& result,
                                                            const std::vector<std::vector<int>>& experimentGroups,
                                                            int pointCount, bool logarithmic)
{
    std::vector<kinetics::Trace> traces;
    xcore::operations::simulateAtBoundaryTrials(
        model, result, [&](const kinetics::System& trial, const kinetics::SimulationState& state) {
            for (const std::vector<int>& group : experimentGroups) {
                for (std::size_t position = 0; position < group.size(); ++position) {
                    const int experiment = group[position];
                    const kinetics::ExperimentState* simulated = simulatedExperiment(state, experiment);
                    // A skipped experiment still uses up its position, so the series suffix of
                    // those after it stays tied to their place in the group.
                    if (!inModel(trial, experiment) || !simulated) continue;
                    const kinetics::Experiment& listed = trial.experiments[static_cast<std::size_t>(experiment)];
                    // Sampled from the trial system and its state, not from the `model` argument,
                    // so that the curve belongs to the boundary parameters.
                    std::vector<kinetics::Trace> samples =
                        noiselessSamples(trial, experiment, *simulated, pointCount, logarithmic);
                    for (std::size_t i = 0; i < samples.size(); ++i) {
                        if (!kinetics::observablePlotted(listed, static_cast<int>(i))) continue;
                        // The number comes from the observable's index, not from a count of
                        // plotted ones: if only observables 0 and 2 are plotted, the names start
                        // with S1 and S3.
                        samples[i].properties().stringProperties["exportName"] =
                            "S" + std::to_string(i + 1) + kinetics::getSeriesSuffix(static_cast<int>(position));
                        traces.push_back(std::move(samples[i]));
                    }
                }
            }
        });
    return traces;
}

}  // namespace mox::export_internal

/*
 * Connects an experiment's SVD data with the model's parameters. One group of functions solves
 * amplitude coefficients from already simulated states and writes them into named parameters;
 * another turns the stored decomposition into traces and projects known spectra onto it. The
 * overlay closes the circle: it reads the written parameters back and inverts them to get time
 * courses from the amplitudes, so it reflects the coefficients only after a solve has stored them.
 * Decomposition lookups share one usability test, and unusable input gives an empty or false
 * result instead of an exception raised here.
 */
#include "plug_pellan/_mox/spectra/svd_helpers.h"

#include <cmath>
#include <string>

#include <Eigen/Dense>

#include "kinetics/model/experiment_queries.h"
#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/spectral_solves.h"
#include "spectra/amplitudes/amplitude_coefficients.h"
#include "spectra/amplitudes/known_spectra_projection.h"
#include "spectra/amplitudes/svd_names.h"
#include "plug_pellan/_mox/operations/settle_svd.h"

namespace mox {
namespace {

// Used for both the amplitude solve and the known-spectra projection. computeSvdAssignment passes
// the same two values, so a projection planned there and one recomputed here are solved under
// equal settings; change them together.
constexpr spectra::SVDSolverConfig kSolverConfig{false, 1e-12};

bool validIndex(const kinetics::System& model, int experiment)
{
    return experiment >= 0 && experiment < static_cast<int>(model.experiments.size());
}

// Matches "svd_" anywhere in the expression, not just at its start, so a longer formula that
// mentions such a name also counts as transformed.
bool isTransformed(const std::string& expression) { return expression.find("svd_") != std::string::npos; }

int transformedCount(const kinetics::Experiment& experiment)
{
    return kinetics::observablesTransformedCount(experiment, nullptr, nullptr);
}

// The decomposition of the experiment's SVD source, when usable.
const spectra::SvdDecomposition* usableDecomposition(const kinetics::System& model,
                                                     const kinetics::TraceRepository& repository, int experiment)
{
    // Each test guards the next step: the index before the experiment is read, the optional before
    // it is dereferenced. A decomposition without components or singular values counts as absent,
    // so callers that get a pointer can rely on componentCount being at least 1.
    if (!validIndex(model, experiment)) return nullptr;
    const std::optional<std::int32_t>& source = model.experiments[static_cast<std::size_t>(experiment)].metadata.spectralData;
    if (!source || *source < 0) return nullptr;
    const spectra::SvdDecomposition* d = repository.findDecompositionBySource(*source);
    if (!d || d->componentCount <= 0 || d->singularValues.empty()) return nullptr;
    return d;
}

// Amplitude vector k over the decomposition's times, 1 row by T columns.
kinetics::Trace amplitudeTrace(const spectra::SvdDecomposition& d, int k)
{
    kinetics::Trace trace(1, static_cast<std::size_t>(d.cols));
    for (int t = 0; t < d.cols; ++t) {
        // vt holds the components of one time side by side: with 3 components, time 2 of component
        // 1 lies at 2 * 3 + 1 = 7. The lengths of vt and times are not part of the usability test,
        // hence the bounds checks: a missing amplitude reads as 0 and a missing time as the column
        // index.
        const std::size_t at = static_cast<std::size_t>(t) * static_cast<std::size_t>(d.componentCount) +
                               static_cast<std::size_t>(k);
        const double time = static_cast<std::size_t>(t) < d.times.size() ? d.times[static_cast<std::size_t>(t)] : t;
        trace.addColumn(time, {at < d.vt.size() ? d.vt[at] : 0.0});
    }
    return trace;
}

// Linear search, first match wins. The pointer goes into model.parameters and is good only until
// that vector grows or is replaced.
kinetics::ParameterInfo* findParameterByName(kinetics::System& model, const std::string& name)
{
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

const kinetics::ParameterInfo* findParameterByName(const kinetics::System& model, const std::string& name)
{
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// Solves the experiment's amplitude coefficients through a fit simulator of the
// whole model without repository, and writes them into its "svd_" parameters.
bool solveAndWrite(kinetics::System& model, const kinetics::SimulationState& state, int experiment)
{
    // The updates are held by value outside the block, so the simulator built on the model is
    // already destroyed when the parameters are changed.
    std::vector<std::pair<std::string, double>> updates;
    {
        fitting::FitSimulator simulator(model, nullptr, fitting::FitDomain::wholeSystem(model));
        fitting::SimulationResults results;
        results.states = state.experiments;
        const spectra::AmplitudeCoefficients coefficients =
            simulator.solveAmplitudeCoefficients(experiment, results, kSolverConfig);
        // An empty solution leaves before anything is written, so the parameters keep their former
        // values.
        if (coefficients.coefficients.empty() || coefficients.coefficients.front().empty()) return false;
        updates = simulator.coefficientsToParameters(experiment, coefficients);
    }
    // Names the model has no parameter for are skipped silently. True therefore means that the
    // solve gave coefficients, not that a parameter changed.
    for (const auto& [name, value] : updates)
        if (kinetics::ParameterInfo* p = findParameterByName(model, name)) p->value = value;
    return true;
}

}  // namespace

// Solves one experiment on demand. It needs the amplitudesSVD flag, where an unset flag counts as
// false, and refuses an experiment with a master. Unlike settleSvdAmplitudes it neither looks at
// nor sets svdCoefsUpdated, so repeated calls solve again.
bool updateSVDAmplitudeCoefficientsModern(kinetics::System& model, const kinetics::SimulationState& state,
                                          int experiment)
{
    if (!validIndex(model, experiment)) return false;
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    if (!e.metadata.amplitudesSVD.value_or(false) || e.masterId >= 0) return false;
    return solveAndWrite(model, state, experiment);
}

// Solves for the whole model with one simulator instead of one per experiment, and writes the
// values back after that simulator is gone. The result is the number of experiments listed in the
// updates, or 0 with the model untouched when there are none.
int updateAllSVDAmplitudeCoefficientsModern(kinetics::System& model, const kinetics::SimulationState& state)
{
    fitting::SVDCoefficientUpdates updates;
    {
        fitting::FitSimulator simulator(model, nullptr, fitting::FitDomain::wholeSystem(model));
        fitting::SimulationResults results;
        results.states = state.experiments;
        updates = fitting::computeSVDAmplitudeCoefficients(simulator, results);
    }
    if (updates.updates.empty()) return 0;
    fitting::applyCoefficientsToSystem(model, updates);
    return static_cast<int>(updates.experiments.size());
}

// Takes an experiment back to its plain observables, which keep their order. The metadata at the
// end is reset even if no expression was removed, so a leftover flag or decomposition id goes too.
void clearTransformedObservables(kinetics::System& model, int experiment)
{
    if (!validIndex(model, experiment)) return;
    kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    std::vector<std::string> kept;
    for (const std::string& o : e.observables)
        if (!isTransformed(o)) kept.push_back(o);
    if (kept.size() != e.observables.size()) {
        e.observables = std::move(kept);
        for (kinetics::Mixstep& step : e.mixsteps) {
            // Data entries are matched to observables by position, and cutting the tail relies on
            // the transformed ones standing last, where computeSvdAssignment numbers them. With 3
            // plain and 2 transformed observables, 5 entries become 3; shorter lists are not
            // padded.
            if (step.dataRefs.size() > e.observables.size()) step.dataRefs.resize(e.observables.size());
            if (step.dataSources.size() > e.observables.size()) step.dataSources.resize(e.observables.size());
        }
    }
    e.metadata.hasTransformedObservables = false;
    e.metadata.intValues.erase("svdDecompositionId");
    e.metadata.eigenCountSVD.reset();
}

// Gives one entry per plain observable, in list order, with nullptr holding the place of one that
// has no spectrum linked. Callers must test each entry; a non-empty result does not mean that a
// spectrum is known. The traces are not copied, so the pointers depend on the repository.
std::vector<const kinetics::Trace*> getKnownObservableSpectra(const kinetics::System& model,
                                                              const kinetics::TraceRepository& repository,
                                                              int experiment)
{
    std::vector<const kinetics::Trace*> known;
    if (!validIndex(model, experiment)) return known;
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    for (std::size_t o = 0; o < e.observables.size(); ++o) {
        if (isTransformed(e.observables[o])) continue;
        // The key is the position in the full observable list, transformed ones included, and not
        // the position in the returned vector.
        const auto it = e.metadata.observableSpectraIds.find(static_cast<std::int32_t>(o));
        known.push_back(it == e.metadata.observableSpectraIds.end() ? nullptr : repository.get(it->second));
    }
    return known;
}

bool hasKnownSpectraProjection(const kinetics::System& model, int experiment)
{
    return validIndex(model, experiment) &&
           model.experiments[static_cast<std::size_t>(experiment)].metadata.knownSpectraCoefficients.has_value();
}

bool hasSVDDecomposition(const kinetics::System& model, const kinetics::TraceRepository& repository, int experiment)
{
    return usableDecomposition(model, repository, experiment) != nullptr;
}

// Refreshes the stored projection from the current observables. Without a usable decomposition it
// returns early and leaves old coefficients in place; with no known spectrum or a failed solve it
// clears them, so that none remain from an earlier state.
bool computeKnownSpectraProjection(kinetics::System& model, const kinetics::TraceRepository& repository,
                                   int experiment)
{
    const spectra::SvdDecomposition* d = usableDecomposition(model, repository, experiment);
    if (!d) return false;
    kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    const std::vector<const kinetics::Trace*> known = getKnownObservableSpectra(model, repository, experiment);
    bool any = false;
    for (const kinetics::Trace* t : known) any = any || t != nullptr;
    if (!any) {
        e.metadata.knownSpectraCoefficients.reset();
        return false;
    }
    const spectra::KnownSpectraProjection projection =
        spectra::solveKnownSpectraProjection(spectra::buildProjectionInput(e, *d, known), kSolverConfig);
    if (!projection.success) {
        e.metadata.knownSpectraCoefficients.reset();
        return false;
    }
    kinetics::KnownSpectraCoefficients stored;
    stored.coefficients = projection.coefficients;
    stored.indices = projection.indices;
    e.metadata.knownSpectraCoefficients = std::move(stored);
    return true;
}

std::vector<kinetics::Trace> getSVDAmplitudes(const kinetics::System& model,
                                              const kinetics::TraceRepository& repository, int experiment)
{
    if (!validIndex(model, experiment)) return {};
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    // Traces stored with the experiment take precedence over the decomposition, even if the stored
    // list is empty.
    if (e.metadata.transformedObservableTraces) return *e.metadata.transformedObservableTraces;
    return getRawSvdAmplitudesModern(model, repository, experiment);
}

std::vector<kinetics::Trace> getRawSvdAmplitudesModern(const kinetics::System& model,
                                                       const kinetics::TraceRepository& repository, int experiment)
{
    std::vector<kinetics::Trace> traces;
    const spectra::SvdDecomposition* d = usableDecomposition(model, repository, experiment);
    if (!d) return traces;
    for (int k = 0; k < d->componentCount; ++k) traces.push_back(amplitudeTrace(*d, k));
    return traces;
}

std::vector<kinetics::Trace> getSVDBasisSpectra(const kinetics::System& model,
                                                const kinetics::TraceRepository& repository, int experiment)
{
    std::vector<kinetics::Trace> traces;
    const spectra::SvdDecomposition* d = usableDecomposition(model, repository, experiment);
    if (!d) return traces;
    for (int k = 0; k < d->componentCount; ++k) {
        kinetics::Trace trace(1, static_cast<std::size_t>(d->rows));
        for (int w = 0; w < d->rows; ++w) {
            // u is laid out the other way from vt, one whole spectrum after another: with 100
            // wavelengths, point 5 of component 2 lies at 2 * 100 + 5 = 205. Missing values read
            // as 0 and missing wavelengths as the row index.
            const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(d->rows) +
                                   static_cast<std::size_t>(w);
            const double wl =
                static_cast<std::size_t>(w) < d->wavelengths.size() ? d->wavelengths[static_cast<std::size_t>(w)] : w;
            trace.addColumn(wl, {at < d->u.size() ? d->u[at] : 0.0});
        }
        traces.push_back(std::move(trace));
    }
    return traces;
}

// Recovers time courses for the observables without a known spectrum by solving m * x = v for x,
// where m holds the fitted coefficients (amplitude by observable) and v the amplitudes over time.
// An experiment with a master, no transformed observables or a mismatched number of amplitudes
// gives an empty trace.
kinetics::Trace computeSVDAmplitudeOverlay(const kinetics::System& model,
                                           const kinetics::TraceRepository& repository, int experiment)
{
    if (!validIndex(model, experiment)) return {};
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    const int a = transformedCount(e);
    if (e.masterId >= 0 || a <= 0) return {};
    // Counts the unknowns: 5 observables with 2 transformed leave 3, and one known spectrum among
    // them makes it 2. The nullptr entries do not count as known.
    int n = static_cast<int>(e.observables.size()) - a;
    if (e.metadata.hasObservableSpectra.value_or(false)) {
        for (const kinetics::Trace* t : getKnownObservableSpectra(model, repository, experiment))
            if (t) --n;
    }
    if (n < 0) n = 0;
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(a, n);
    for (int i = 0; i < a; ++i) {
        for (int j = 0; j < n; ++j) {
            // Parameter names count amplitudes and observables from 1. A coefficient without a
            // parameter stays 0 in the matrix.
            const std::string name = spectra::svdAmplitudeName({e.id, i + 1, j + 1});
            if (const kinetics::ParameterInfo* p = findParameterByName(model, name)) m(i, j) = p->value;
        }
    }
    const std::vector<kinetics::Trace> amplitudes = getSVDAmplitudes(model, repository, experiment);
    if (static_cast<int>(amplitudes.size()) != a) return {};
    // The count check above makes front() valid, since a is at least 1 here. The first amplitude
    // sets the time axis; a shorter one is filled up with zeros and a longer one is cut.
    const std::size_t columns = amplitudes.front().columnCount();
    Eigen::MatrixXd v = Eigen::MatrixXd::Zero(a, static_cast<Eigen::Index>(columns));
    for (int i = 0; i < a; ++i)
        for (std::size_t t = 0; t < columns && t < amplitudes[static_cast<std::size_t>(i)].columnCount(); ++t)
            v(i, static_cast<Eigen::Index>(t)) = amplitudes[static_cast<std::size_t>(i)].getData(t, 0);
    Eigen::MatrixXd x;
    if (n > 0) {
        // m need not be square or of full rank. The pseudoinverse gives the least-squares
        // solution, and the smallest one where several fit equally, so an observable whose
        // coefficients are all 0 comes out as 0.
        const Eigen::MatrixXd pinv = m.completeOrthogonalDecomposition().pseudoInverse();
        x = pinv * v;
    }
    // With n = 0 the matrix x stays empty and is never indexed; the overlay then has no rows but
    // still receives its time columns.
    kinetics::Trace overlay(static_cast<std::size_t>(n), columns);
    std::vector<double> column(static_cast<std::size_t>(n));
    for (std::size_t t = 0; t < columns; ++t) {
        for (int j = 0; j < n; ++j) column[static_cast<std::size_t>(j)] = x(j, static_cast<Eigen::Index>(t));
        overlay.addColumn(amplitudes.front().getTime(t), column);
    }
    return overlay;
}

// Approximates the complementary error function with an exponential of a polynomial in t. The fit
// is evaluated for |x| and mirrored for negative x by erfc(-x) = 2 - erfc(x). At x = 0, t is 1 and
// the exponent sums to about 3e-8, which gives almost exactly 1.
double erfcc(double x)
{
    const double z = std::fabs(x);
    const double t = 1.0 / (1.0 + 0.5 * z);
    const double ans =
        t * std::exp(-z * z - 1.26551223 +
                     t * (1.00002368 +
                          t * (0.37409196 +
                               t * (0.09678418 +
                                    t * (-0.18628806 +
                                         t * (0.27886807 +
                                              t * (-1.13520398 +
                                                   t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
    return x >= 0.0 ? ans : 2.0 - ans;
}

}  // namespace mox

namespace xcore::operations {

// Solves the coefficients of experiments that have not been solved yet; an empty list means the
// whole model. Indices out of range are skipped, and true means at least one solve succeeded.
bool settleSvdAmplitudes(kinetics::System& model, const kinetics::SimulationState& state,
                         const std::vector<int>& experiments)
{
    std::vector<int> list = experiments;
    if (list.empty())
        for (int i = 0; i < static_cast<int>(model.experiments.size()); ++i) list.push_back(i);
    bool any = false;
    for (int i : list) {
        if (i < 0 || i >= static_cast<int>(model.experiments.size())) continue;
        kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(i)];
        // svdCoefsUpdated makes this a one-time step: a settled experiment is passed over until
        // the flag is cleared, even if the states have changed since.
        if (e.masterId != -1 || kinetics::observablesTransformedCount(e, nullptr, nullptr) <= 0 ||
            e.metadata.svdCoefsUpdated.value_or(false))
            continue;
        // The flag is set only after success, so a failed experiment is tried again on the next
        // call. solveAndWrite sits in an unnamed namespace, which ties this function to the same
        // source file.
        if (mox::solveAndWrite(model, state, i)) {
            e.metadata.svdCoefsUpdated = true;
            any = true;
        }
    }
    return any;
}

}  // namespace xcore::operations

/*
 * Takes a project document through a Varidome analysis, from the stored fit setup to finished or
 * partial results. varidome() is the whole path in one call: it prepares the document, builds the
 * run's configuration, turns down runs that cannot work, and computes on a clone of the model. A
 * caller following a run step by step seeds a results object first, then feeds baseline, boundary
 * and grid progress into it. The trial range in those results only stays right if every chi2
 * passes through these functions. Simulation at boundary trials also works on a clone, so the
 * caller's model keeps its parameter values.
 */
#include "plug_pellan/_mox/operations/varidome.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fitting/config/analytic_types.h"
#include "fitting/config/fit_domain.h"
#include "fitting/config/solver_settings.h"
#include "fitting/config/varidome_settings.h"
#include "fitting/driver/fit_observables.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/parameters/fit_parameter.h"
#include "fitting/varidome/param_names.h"
#include "fitting/varidome/varidome_queries.h"
#include "project/document/project_document.h"
#include "project/document/settings_codec.h"

namespace xcore::operations {

namespace {

// Shared by the preparation and the run builder, so observables are marked under the same solver
// settings the trial fits use. The stored configuration itself is not changed.
fitting::FitConfig varidomeFitConfig(const fitting::FitConfig& stored, const xcore::Settings& settings)
{
    return fitting::withSolverSettings(stored, fitting::solverSettingsForVaridome(settings.solver),
                                       fitting::FitConfig::Global, -1);
}

// Widens the trial chi2 range; a NaN moves neither end.
void widenRange(fitting::VaridomeResults& results, double chi2)
{
    // Two separate tests rather than an else, so that one value can move both ends when a range
    // starts with its minimum above its maximum.
    if (chi2 < results.trialChi2Min) results.trialChi2Min = chi2;
    if (chi2 > results.trialChi2Max) results.trialChi2Max = chi2;
}

// The user's bounds a run searches between: only when switched on, and only usable ranges.
fitting::UserParamBoundsMap runUserBounds(const xcore::document::ProjectDocument& document)
{
    fitting::UserParamBoundsMap out;
    if (!document.fitSetup.userBoundsEnabled) return out;
    // A range of 0.5 to 2 is kept, while 0 to 2 and 3 to 3 are dropped silently. NaN ends are
    // dropped too, because their comparisons are false.
    for (const auto& [name, bounds] : document.fitSetup.userBounds)
        if (bounds.min > 0.0 && bounds.max > bounds.min) out[name] = bounds;
    return out;
}

}  // namespace

// Must run before buildVaridomeRun, which copies the stored configuration and counts the
// observables marked here. Function and data stay changed in the document afterwards, whereas the
// completed solver settings live only in the local copy.
void prepareVaridomeDocument(xcore::document::ProjectDocument& document, const xcore::Settings& settings)
{
    document.fitSetup.config.function = fitting::kModelFitFunction;
    document.fitSetup.config.data = 2;
    const fitting::FitConfig completed = varidomeFitConfig(document.fitSetup.config, settings);
    fitting::computeFitObservables(document.model, completed);
}

bool lastFitIsAnalytic(const xcore::document::ProjectDocument& document)
{
    // A fit of this session carries its function's type; one read from a file
    // is known by the function of the stored configuration.
    return document.results.lastFit.analyticType != 0 || fitting::isAnalyticFitType(document.fitSetup.config.function);
}

// The pointer refers into the document or is the caller's own, so it must not be used after that
// fit is replaced or destroyed.
const fitting::FitResults* varidomeModelFit(const xcore::document::ProjectDocument& document,
                                            const fitting::FitResults* earlierModelFit)
{
    return lastFitIsAnalytic(document) ? earlierModelFit : &document.results.lastFit;
}

VaridomeRun buildVaridomeRun(const xcore::document::ProjectDocument& document, const xcore::Settings& settings,
                             int threads)
{
    // There is no earlier fit to offer here, so an analytic last fit gives null and the run is
    // built without a baseline.
    return buildVaridomeRun(document, settings, threads, varidomeModelFit(document, nullptr));
}

VaridomeRun buildVaridomeRun(const xcore::document::ProjectDocument& document, const xcore::Settings& settings,
                             int threads, const fitting::FitResults* modelFit)
{
    // An empty fit takes the place of null, so the chi2 test and the name collection below need no
    // separate case. It has to live as long as the reference bound to it.
    const fitting::FitResults noFit;
    const fitting::FitResults& fit = modelFit ? *modelFit : noFit;
    VaridomeRun run;
    run.fitConfig = varidomeFitConfig(document.fitSetup.config, settings);
    // The parallelism is across trial fits.
    run.fitConfig.jacobianThreads = 1;
    // Depends on the marks left in the model by prepareVaridomeDocument; varidome() stops when the
    // count is below 1.
    run.observableCount = fitting::countFitObservables(document.model);

    const fitting::VaridomeSettings& v = settings.varidome;
    fitting::VaridomeConfig& c = run.varidomeConfig;
    // Not `> 0` negated: a NaN tolerance must not reach the division either.
    c.thresholdRatio = v.varidomeSSETolerance > 0.0 ? 1.0 / v.varidomeSSETolerance : 1.0;
    const double lastChi2 = fit.chi2;
    // Zero means there is no usable baseline, and seedVaridomeResults then leaves its chi2 fields
    // at their defaults. The finite test is needed because infinity would pass the comparison.
    c.lastFitChi2 = std::isfinite(lastChi2) && lastChi2 > 0.0 ? lastChi2 : 0.0;
    c.threads = threads;
    c.rules.searchMultiple = static_cast<double>(v.varidomeSearchMultiple);
    // The setting is a switch, not a count: any nonzero value gives 5 passes.
    c.rules.refinePasses = v.varidomeRefineFits != 0 ? 5 : 0;
    c.rules.paramsInRange = v.varidomeParamsInRange != 0;
    c.rules.maxParameterValue = v.varidomeMaxParameterValue;
    c.paramNames = fitting::collectVaridomeParamNames(document.model, fit, v.includeNonRateParameters != 0);
    c.gridSteps = v.varidomeGridSteps;
    c.rules.sampleInterior = v.varidomeSampleInterior != 0;
    c.crossRanges = v.varidomeUnionBounds != 0;
    c.rules.rangeMinFactor = v.varidomeSearchMultMin;
    c.rules.rangeMaxFactor = static_cast<double>(v.varidomeSearchMultMax);
    c.lowerBoundDetail = v.varidomePlotLBoundDetail != 0;
    c.useUserBounds = document.fitSetup.userBoundsEnabled;
    // Unusable ranges are filtered out on the way, so useUserBounds can be true while this map is
    // empty.
    for (const auto& [name, bounds] : runUserBounds(document)) c.userBounds[name] = bounds;
    return run;
}

// Reads the same factors and the same filtered bounds as buildVaridomeRun. The two must change
// together, or bounds that merely reached a limit would be judged against different limits from
// those of the search.
fitting::SearchLimits varidomeSearchLimits(const xcore::document::ProjectDocument& document,
                                           const xcore::Settings& settings)
{
    fitting::SearchLimits limits;
    limits.minFactor = settings.varidome.varidomeSearchMultMin;
    limits.maxFactor = static_cast<double>(settings.varidome.varidomeSearchMultMax);
    limits.userBounds = runUserBounds(document);
    return limits;
}

fitting::VaridomeResults seedVaridomeResults(const fitting::VaridomeConfig& config)
{
    fitting::VaridomeResults results;
    results.paramNames = config.paramNames;
    const double reference = config.lastFitChi2;
    if (std::isfinite(reference) && reference > 0.0) {
        results.minChi2 = reference;
        // A tolerance of 0.8 becomes a ratio of 1.25 in buildVaridomeRun, so a reference of 40
        // gives a threshold of 50.
        results.chi2Threshold = config.thresholdRatio * reference;
        // The range starts as the single point of the baseline; with a reference of 40, a first
        // trial at 48 makes it 40 to 48.
        results.trialChi2Min = reference;
        results.trialChi2Max = reference;
    }
    return results;
}

bool applyVaridomeBaselineProgress(fitting::VaridomeResults& results, double minChi2, double threshold)
{
    // Zero is accepted here, although the seed needs a positive reference. The threshold is stored
    // as passed, without a test of its own.
    if (!std::isfinite(minChi2) || minChi2 < 0.0) return false;
    results.minChi2 = minChi2;
    results.chi2Threshold = threshold;
    // The range may restart at the new baseline only while nothing has come in. Later it covers
    // the trials already received, and a reset would lose them because their chi2 values are not
    // read again.
    if (results.boundaries.empty() && results.grids.empty()) {
        results.trialChi2Min = minChi2;
        results.trialChi2Max = minChi2;
    }
    return true;
}

void applyVaridomeBoundaryProgress(fitting::VaridomeResults& results, NamedBoundaries boundaries)
{
    for (auto& [name, boundary] : boundaries) {
        for (const fitting::TrialFitResult& trial : boundary.trials)
            if (trial.valid) widenRange(results, trial.chi2);
        // Moved only after its trials have been read. If a name occurs twice in a batch the later
        // boundary stays, but the range still covers the trials of both.
        results.boundaries[name] = std::move(boundary);
    }
}

void applyVaridomeGridProgress(fitting::VaridomeResults& results, std::vector<fitting::GridResults> grids)
{
    for (fitting::GridResults& grid : grids) {
        for (const fitting::TrialFitResult& cell : grid.cells)
            if (cell.valid && cell.status != 0) widenRange(results, cell.chi2);
        // Appended without looking for an earlier grid of the same two parameters, unlike
        // boundaries, which are replaced by name.
        results.grids.push_back(std::move(grid));
    }
}

fitting::VaridomeResults mergeVaridomeProgress(fitting::VaridomeResults results, NamedBoundaries boundaries)
{
    for (auto& [name, boundary] : boundaries) {
        // The boundary already present wins, the reverse of applyVaridomeBoundaryProgress, and of
        // two new ones with the same name the first stays. The trial range is not widened here.
        if (results.boundaries.count(name) == 0) results.boundaries.emplace(name, std::move(boundary));
    }
    return results;
}

fitting::VaridomeResults shownVaridomeResults(const fitting::VaridomeResults& earlier,
                                              const fitting::VaridomeResults& running)
{
    if (earlier.paramNames != running.paramNames) return running;
    // Starting from a copy keeps the earlier minimum chi2 and threshold; only boundaries, grids
    // and the trial range are updated below.
    fitting::VaridomeResults shown = earlier;
    for (const auto& [name, boundary] : running.boundaries) shown.boundaries[name] = boundary;
    for (const fitting::GridResults& grid : running.grids) {
        if (fitting::GridResults* old = shown.grid(grid.param1, grid.param2))
            *old = grid;
        else
            shown.grids.push_back(grid);
    }
    // Before its first boundary or grid, the running range holds at most its baseline, so it is
    // left out. Afterwards the ranges are joined: 40 to 55 and 38 to 50 show as 38 to 55.
    if (!running.boundaries.empty() || !running.grids.empty()) {
        shown.trialChi2Min = std::min(shown.trialChi2Min, running.trialChi2Min);
        shown.trialChi2Max = std::max(shown.trialChi2Max, running.trialChi2Max);
    }
    return shown;
}

// A parameter whose fit name is not in the map keeps its current value. Callers that reuse one
// clone therefore rely on each trial naming the same parameters, since values of the previous
// trial are not reset.
void applyTrialValues(kinetics::System& model, const std::unordered_map<std::string, double>& values)
{
    for (kinetics::ParameterInfo& p : model.parameters) {
        const auto it = values.find(fitting::fitDataParamName(model, p));
        if (it != values.end()) p.value = it->second;
    }
    for (kinetics::Experiment& e : model.experiments) {
        for (kinetics::ParameterInfo& p : e.parameters) {
            const auto it = values.find(fitting::fitDataParamName(model, p));
            if (it != values.end()) p.value = it->second;
        }
    }
}

fitting::BoundaryTraceResult varidomeBoundaryTraces(const kinetics::System& model,
                                                    const fitting::VaridomeResults& results, double exportMultiple)
{
    fitting::BoundaryTraceResult out;
    if (results.boundaries.empty()) return out;

    // The order decides which trace belongs to which trial, so it is made repeatable: listed
    // parameters first, then the others sorted. Names k2, k1 with boundaries for b, k1, k2 and x
    // give k2, k1, b, x.
    std::vector<std::string> order;
    for (const std::string& name : results.paramNames)
        if (results.boundaries.count(name) != 0 && std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    std::vector<std::string> rest;
    for (const auto& [name, boundary] : results.boundaries)
        if (std::find(order.begin(), order.end(), name) == order.end()) rest.push_back(name);
    std::sort(rest.begin(), rest.end());
    order.insert(order.end(), rest.begin(), rest.end());

    std::vector<const fitting::TrialFitResult*> taken;
    for (const std::string& name : order) {
        const std::optional<fitting::CurveBounds> bounds = fitting::curveBounds(results, name, exportMultiple);
        if (!bounds || bounds->minTrial == nullptr) continue;
        taken.push_back(bounds->minTrial);
        // One trial can be both the lowest and the highest and is then simulated once, so a
        // boundary adds no more than two trials.
        if (bounds->maxTrial != nullptr && bounds->maxTrial != bounds->minTrial) taken.push_back(bounds->maxTrial);
    }
    if (taken.empty()) return out;

    kinetics::System clone = model.clone();
    out.experiments.resize(clone.experiments.size());
    for (std::size_t e = 0; e < out.experiments.size(); ++e)
        out.experiments[e].experimentIndex = static_cast<std::int32_t>(e);
    // One simulator serves every trial. It was built over the clone, so the trial's values must be
    // written there before each simulation.
    fitting::FitSimulator simulator(clone, nullptr, fitting::FitDomain::wholeSystem(clone));
    for (const fitting::TrialFitResult* trial : taken) {
        applyTrialValues(clone, trial->params);
        out.trialValues.push_back(trial->params);
        simulator.simulateAllFromSystem();
        const auto& states = simulator.state().experiments;
        // An experiment without a state gets an empty trace, which keeps trace i of each
        // experiment matched to trialValues[i].
        for (std::size_t e = 0; e < out.experiments.size(); ++e)
            out.experiments[e].traces.push_back(e < states.size() ? states[e].observables : kinetics::Trace{});
    }
    return out;
}

void simulateAtBoundaryTrials(const kinetics::System& model, const fitting::BoundaryTraceResult& traces,
                              const BoundaryTrialCallback& callback)
{
    if (traces.trialValues.empty()) return;
    kinetics::System clone = model.clone();
    fitting::FitSimulator simulator(clone, nullptr, fitting::FitDomain::wholeSystem(clone));
    for (const auto& values : traces.trialValues) {
        applyTrialValues(clone, values);
        simulator.simulateAllFromSystem();
        // Clone and simulator state are reused for the next trial and destroyed on return, so the
        // callback must copy whatever it wants to keep.
        callback(clone, simulator.state());
    }
}

VaridomeOutcome varidome(xcore::document::ProjectDocument& document, const xcore::Settings& settings,
                         const VaridomeRequest& request, const fitting::FitRunContext& context)
{
    // The model only points to the repository, which belongs to the document. The pointer is set
    // before the preparation and before the clone is taken.
    document.model.repository = &document.repository;
    prepareVaridomeDocument(document, settings);
    const int threads = request.threads >= 1 ? request.threads : fitting::defaultPoolSize();
    VaridomeRun run = buildVaridomeRun(document, settings, threads);
    run.varidomeConfig.computeGrids = request.computeGrids;

    VaridomeOutcome outcome;
    // The refusals are tested in the order tolerance, observables, baseline, and the first that
    // applies is reported. They leave the document's earlier Varidome results in place, but its
    // fit setup has already been prepared.
    if (std::string why = fitting::sseToleranceRefusal(settings.varidome.varidomeSSETolerance); !why.empty()) {
        outcome.code = 4;
        outcome.message = std::move(why);
        return outcome;
    }
    if (run.observableCount < 1) {
        outcome.code = 2;
        outcome.message = "no observables are selected for fitting";
        return outcome;
    }
    const double lastChi2 = document.results.lastFit.chi2;
    if (!(std::isfinite(lastChi2) && lastChi2 > 0.0)) {
        outcome.code = 1;
        outcome.message = "run a fit before Varidome (or pass --fit-first)";
        return outcome;
    }
    const kinetics::System clone = document.model.clone();
    // A pool is passed only with at least 2 threads and the setting switched on; it is still null
    // if the context has none.
    xcore::WorkerPool* pool = threads >= 2 && settings.varidome.threadPool != 0 ? context.pool : nullptr;
    document.varidomeResults = fitting::computeVaridomeParallel(clone, run.fitConfig, run.varidomeConfig, pool, {},
                                                                {}, {}, context, {}, {});
    // An error does not discard the results: the document and the outcome both receive whatever
    // the run returned, together with code 3.
    if (!document.varidomeResults.errorText.empty()) {
        outcome.code = 3;
        outcome.message = document.varidomeResults.errorText;
    }
    outcome.results = document.varidomeResults;
    return outcome;
}

}  // namespace xcore::operations

/*
 * Collects the data sets of an analytic fit, fits them one after the other and builds a curve to
 * draw for each. prepareAnalyticFit goes through raw traces or the experiments of a series; both
 * paths cut out points and sigmas with extractFromTrace and take start values from the user's
 * table. runAnalyticFitSeries then fits the inputs in order, optionally starting each from the
 * last result, and merges them into one FitResults with the single fits in batchResults. The x
 * range and offset set during preparation decide where populateFitTracesFromAnalytic draws a
 * curve.
 */
#include "fitting/analytic/analytic_series.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "fitting/analytic/analytic_fit.h"
#include "fitting/analytic/analytic_functions.h"
#include "kinetics/data/trace_series_value.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"

namespace fitting {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double doubleOr(const std::unordered_map<std::string, double>& meta, const char* key, double fallback)
{
    const auto it = meta.find(key);
    return it == meta.end() ? fallback : it->second;
}

// Moves from `input`, so it has to be the last step for an input.
void finishInput(AnalyticFitInput& input, const AnalyticFitParams* table, AnalyticFitSetup& setup)
{
    if (table != nullptr) applyInitialParams(input, *table);
    setup.inputs.push_back(std::move(input));
}

void prepareRaw(const kinetics::TraceRepository& repository, const AnalyticFitSelection& selection, int functionCode,
                const FitConfig& config, const AnalyticFitParams* table, AnalyticFitSetup& setup)
{
    std::vector<int> ids;
    double begin = 0.0;
    double end = kInfinity;
    const kinetics::TraceCollectionInfo* windowSource = nullptr;
    // Kind 2 is a single trace and kind 1 a whole collection; in both the time window comes from
    // the collection. If a single trace has no collection, the window stays at 0 to infinity,
    // while a missing collection of kind 1 leaves no ids and so no inputs.
    if (selection.kind == 2) {
        ids = {selection.id};
        windowSource = repository.getCollection(selection.collectionId);
    } else if (selection.kind == 1) {
        windowSource = repository.getCollection(selection.id);
        if (windowSource != nullptr) ids = windowSource->traceIds;
    } else {
        return;
    }
    if (windowSource != nullptr) {
        begin = doubleOr(windowSource->doubleMetadata, "fitTimeBegin", 0.0);
        end = doubleOr(windowSource->doubleMetadata, "fitTimeEnd", kInfinity);
    }
    for (int id : ids) {
        const kinetics::Trace* trace = id >= 0 ? repository.get(id) : nullptr;
        if (trace == nullptr) continue;
        std::optional<AnalyticFitInput> input = extractFromTrace(*trace, functionCode, begin, end, config, 0);
        if (!input) continue;
        input->traceId = id;
        input->seriesValue = kinetics::traceSeriesValue(trace->properties()).value_or(0.0);
        finishInput(*input, table, setup);
    }
}

// Finds the time span of the chosen mixstep, narrows it by the fit window, then looks up the first
// and last column inside. A row, observable or window without data gives no input.
std::optional<AnalyticFitInput> simulatedInput(const kinetics::Experiment& e, const kinetics::SimulationState& simulation,
                                               int row, int observable, int functionCode, const FitConfig& config)
{
    if (row < 0 || static_cast<std::size_t>(row) >= simulation.experiments.size()) return std::nullopt;
    const kinetics::Trace& trace = simulation.experiments[static_cast<std::size_t>(row)].observables;
    if (observable < 0 || static_cast<std::size_t>(observable) >= trace.rowCount() || trace.columnCount() == 0 ||
        trace.getTime(0) < 0.0) {
        return std::nullopt;
    }
    double start = trace.getTime(0);
    double end = trace.getLastTime();
    bool lastStep = true;
    const int s = e.seriesMixstep;
    if (s >= 0) {
        double dilution = 1.0;
        kinetics::mixstepInfo(e, s, start, end, dilution);
        // Caps the step's end at the simulated duration; `limit` and `closed` below build on the
        // capped value.
        end = std::min(end, kinetics::simulationDuration(e, -1));
        lastStep = e.mixsteps.size() == 1 || static_cast<std::size_t>(s) + 1 == e.mixsteps.size();
        if (e.metadata.isEquilibrium) {
            kinetics::eqMixstepInfo(e, s, start, end);
            lastStep = true;
        }
    }
    const double windowBegin = std::max(e.metadata.fitTimeBegin.value_or(0.0), start);
    const double fitEnd = e.metadata.fitTimeEnd.value_or(end);
    // With steps 0 to 1 and 1 to 2 and no fit end, a point at t = 1 goes to the second step only.
    // With a fit end of 0.5 the first step's window is closed and a point at 0.5 is kept.
    const double limit = std::min(fitEnd, end);
    // The step's end belongs to the next step unless the window or the last step ends there.
    const bool closed = fitEnd < end || lastStep;
    std::size_t first = trace.columnCount();
    for (std::size_t j = 0; j < trace.columnCount(); ++j) {
        const double t = trace.getTime(j);
        // The tolerance keeps a point whose time misses the bound by rounding only.
        if (t >= windowBegin || std::fabs(t - windowBegin) <= 1e-9) {
            first = j;
            break;
        }
    }
    std::size_t last = first;
    bool any = false;
    for (std::size_t j = first; j < trace.columnCount(); ++j) {
        const double t = trace.getTime(j);
        if (t < limit || (closed && std::fabs(t - limit) <= 1e-9)) {
            last = j;
            any = true;
        } else {
            break;
        }
    }
    if (!any) return std::nullopt;
    // Passes the trace's own column times, so the exact, inclusive comparison in extractFromTrace
    // keeps both end points without a tolerance.
    std::optional<AnalyticFitInput> input =
        extractFromTrace(trace, functionCode, trace.getTime(first), trace.getTime(last), config, observable);
    if (!input) return std::nullopt;
    input->experimentId = e.id;
    // runAnalyticFitSeries subtracts xBegin before the fit, and the curve is shifted back by
    // xOffset, so both have to be the step's start.
    input->xBegin = start;
    input->xEnd = end;
    input->xOffset = start;
    return input;
}

void prepareExperiments(const kinetics::System& system, const kinetics::SimulationState& simulation,
                        int selectedExperiment, int observable, int functionCode, const FitConfig& config,
                        const AnalyticFitParams* table, AnalyticFitSetup& setup)
{
    for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(system, selectedExperiment, true)) {
        if (e == nullptr) continue;
        const int row = kinetics::findExperimentIndex(system, e->id).value_or(-1);
        std::optional<AnalyticFitInput> input;
        const bool simulated = config.data == 1;
        if (simulated) {
            input = simulatedInput(*e, simulation, row, observable, functionCode, config);
        } else {
            input = extractFromMeasured(system, row, observable, functionCode, config);
        }
        if (!input) continue;
        if (row >= 0) {
            if (const auto series = kinetics::primarySeriesParameter(system, row)) input->seriesValue = series->value;
        }
        // For measured data the simulation, if there is one, sets the range of the drawn curve;
        // the fitted points do not change. A chosen mixstep then overrides that range and puts the
        // curve at the step's start.
        if (!simulated && row >= 0 && static_cast<std::size_t>(row) < simulation.experiments.size()) {
            const kinetics::Trace& sim = simulation.experiments[static_cast<std::size_t>(row)].observables;
            if (sim.columnCount() > 0) {
                input->xBegin = sim.getTime(0);
                input->xEnd = sim.getLastTime();
            }
            if (e->seriesMixstep >= 0) {
                double start = 0.0, end = 0.0, dilution = 1.0;
                kinetics::mixstepInfo(*e, e->seriesMixstep, start, end, dilution);
                input->xBegin = input->xOffset = start;
                input->xEnd = std::min(end, kinetics::simulationDuration(*e, -1));
            }
        }
        finishInput(*input, table, setup);
    }
}

}  // namespace

AnalyticFitSetup prepareAnalyticFit(const kinetics::System& system, const kinetics::TraceRepository& repository,
                                    const kinetics::SimulationState& simulation, bool rawDataMode,
                                    const AnalyticFitSelection& selection, int selectedExperiment, int observable,
                                    int functionCode, const FitConfig& config, const AnalyticFitParams* table)
{
    AnalyticFitSetup setup;
    // Raw mode does not look at the system, simulation, selected experiment or observable; the
    // other mode does not look at the repository or the selection.
    if (rawDataMode) {
        prepareRaw(repository, selection, functionCode, config, table, setup);
    } else {
        prepareExperiments(system, simulation, selectedExperiment, observable, functionCode, config, table, setup);
    }
    setup.empty = setup.inputs.empty();
    return setup;
}

// Copies the points of one row whose time lies in [begin, end], with a sigma and a weight per
// point when a normalization applies. Returns nothing for function type None, a row or trace
// without data, or a window that holds no point.
std::optional<AnalyticFitInput> extractFromTrace(const kinetics::Trace& trace, int functionCode, double begin,
                                                 double end, const FitConfig& config, int row)
{
    const AnalyticType type = toAnalyticType(functionCode);
    if (row < 0 || trace.columnCount() == 0 || static_cast<std::size_t>(row) >= trace.rowCount() ||
        type == AnalyticType::None) {
        return std::nullopt;
    }
    AnalyticFitInput input;
    input.type = type;
    const int t = static_cast<int>(type);
    input.forcePositive = t >= 3 && t <= kAnalyticFunctionCount;
    input.xEnd = trace.getLastTime();
    const int norm = resolveAnalyticNormType(trace, config);
    const auto r = static_cast<std::size_t>(row);

    double maxData = 0.0;
    if (norm == static_cast<int>(kinetics::normalizeType::MaxData)) {
        maxData = -kInfinity;
        for (std::size_t j = 0; j < trace.columnCount(); ++j) maxData = std::max(maxData, trace.getData(j, 0));
        // The maximum becomes a divisor in 1 / s, so zero is replaced by 1.
        if (maxData == 0.0) maxData = 1.0;
    }
    int firstTaken = -1;
    double sharedSigma = 1.0;
    for (std::size_t j = 0; j < trace.columnCount(); ++j) {
        const double time = trace.getTime(j);
        // Written as a negation so that a NaN time, which fails both comparisons, is skipped as
        // well.
        if (!(begin <= time && time <= end)) continue;
        input.x.push_back(time);
        input.y.push_back(trace.getData(j, r));
        // With no normalization sigmas and weights both stay empty; otherwise they get one entry
        // per point, so they match x index by index.
        if (norm == 0) continue;
        double s = 1.0;
        if (norm == static_cast<int>(kinetics::normalizeType::Sigma)) {
            s = kinetics::getSigmaValue(trace, static_cast<int>(j), row, kinetics::normalizeType::Sigma, 1.0);
        } else if (norm == static_cast<int>(kinetics::normalizeType::MaxData)) {
            s = maxData;
        } else {
            // The remaining normalizations use one sigma for the whole data set, read at the first
            // point inside the window.
            if (firstTaken < 0) {
                firstTaken = static_cast<int>(j);
                sharedSigma = kinetics::getSigmaValue(trace, firstTaken, row,
                                                      static_cast<kinetics::normalizeType>(norm), 1.0);
            }
            s = sharedSigma;
        }
        input.sigmas.push_back(s);
        input.weights.push_back(1.0 / s);
    }
    if (input.x.empty()) return std::nullopt;
    return input;
}

std::optional<AnalyticFitInput> extractFromMeasured(const kinetics::System& system, int experiment, int observable,
                                                    int functionCode, const FitConfig& config)
{
    const std::shared_ptr<const kinetics::Trace> trace = system.getMeasuredTrace(experiment, observable);
    if (!trace || trace->columnCount() == 0) return std::nullopt;
    // The observable already chose the trace, so row 0 is read. The window is open on both sides,
    // and fit times stored with the experiment are not applied here.
    std::optional<AnalyticFitInput> input = extractFromTrace(*trace, functionCode, -kInfinity, kInfinity, config, 0);
    if (input && experiment >= 0 && static_cast<std::size_t>(experiment) < system.experiments.size()) {
        input->experimentId = system.experiments[static_cast<std::size_t>(experiment)].id;
    }
    return input;
}

void applyInitialParams(AnalyticFitInput& input, const AnalyticFitParams& table)
{
    if (table.params.empty()) return;
    input.startValues = table.buildParamVector();
    input.fixedMask.clear();
    for (const AnalyticParam& p : table.params) input.fixedMask.push_back(p.constraint == 1);
}

int resolveAnalyticNormType(const kinetics::Trace& trace, const FitConfig& config)
{
    // The configured normalization wins for homogeneous fits and for algorithm values above 1.
    // Otherwise the trace's own setting counts, where -1 means not set, and failing that
    // bestSigmaNormalizeType decides.
    if (config.forceHomogeneous || config.algorithm > 1) return static_cast<int>(config.normalization);
    const auto& props = trace.properties().intProperties;
    const auto it = props.find("sigmaNormalizeTypeForFit");
    if (it != props.end() && it->second != -1) return static_cast<int>(it->second);
    return static_cast<int>(kinetics::bestSigmaNormalizeType(trace));
}

AnalyticNormalizationSummary summarizeAnalyticNormalization(const std::vector<int>& types)
{
    AnalyticNormalizationSummary summary;
    if (types.empty()) {
        summary.text = "None";
        return summary;
    }
    static const char* const kNames[] = {"None",         "Sigma",   "SigmaAvg", "SigmaAvgExternal",
                                         "SigmaAvgAFit", "SigmaAvgAFitFamily", "MaxData"};
    std::vector<int> seen;
    // Entries of -1 are left out of the text but count as normalized in the flags, which test for
    // 0 only: {-1, 1} gives "Sigma" with allNormalized true, and {0, 1} gives "Mixed Sigma" with
    // both flags false.
    for (int t : types) {
        if (t != -1 && std::find(seen.begin(), seen.end(), t) == seen.end()) seen.push_back(t);
    }
    if (seen.size() == 1) {
        summary.text = seen[0] >= 0 && seen[0] <= 6 ? kNames[seen[0]] : "Invalid";
    } else {
        summary.text = "Mixed Sigma";
    }
    summary.allNormalized = std::none_of(types.begin(), types.end(), [](int t) { return t == 0; });
    summary.noneNormalized = std::all_of(types.begin(), types.end(), [](int t) { return t == 0; });
    return summary;
}

std::string formatAnalyticErrorForExport(const FitResults::ParameterResult& parameter, double factor)
{
    if (!parameter.errorAvailable) return "ND";
    // The g format keeps six significant digits: factor 0.5 and error 0.25 give 0.125.
    return fmt::format("{:g}", factor * parameter.error);
}

FitResults runAnalyticFitSeries(const std::vector<AnalyticFitInput>& inputs, const FitConfig& config,
                                bool chainStartValues)
{
    if (inputs.empty()) {
        FitResults empty;
        empty.stopReason = FitResults::StopReason::NumericalError;
        empty.stopReasonDetail = "Empty series";
        return empty;
    }
    std::vector<FitResults> fits;
    std::vector<double> seriesValues;
    std::vector<std::int32_t> traceIds;
    std::vector<std::int32_t> experimentIds;
    std::map<std::int32_t, kinetics::Trace> curves;
    double chi2 = 0.0;
    for (const AnalyticFitInput& input : inputs) {
        std::vector<double> start = input.startValues;
        // From the second input on, the values reported by the previous fit replace the input's
        // own start values. If that fit returned no parameters, the input's own values stay in
        // use.
        if (chainStartValues && !fits.empty() && !fits.back().parameters.empty()) {
            start.clear();
            for (const auto& p : fits.back().parameters) start.push_back(p.value);
        }
        std::vector<double> x = input.x;
        // With config.data at 1 the times are counted from xBegin: in a step that starts at 2, the
        // point at 2.5 is fitted at 0.5. Other data are fitted at their stored times.
        if (config.data == 1) {
            for (double& v : x) v -= input.xBegin;
        }
        const int n = static_cast<int>(x.size());
        FitResults fit = fitAnalytic(input.type, x.data(), input.y.data(), n,
                                     input.weights.empty() ? nullptr : input.weights.data(), config,
                                     start.empty() ? nullptr : start.data(), static_cast<int>(start.size()),
                                     input.forcePositive, input.fixedMask, input.sigmas);
        // An experiment id wins over a trace id. If both are negative no curve is made; if two
        // inputs share an id, the later curve replaces the earlier.
        const int id = input.experimentId >= 0 ? input.experimentId : input.traceId;
        if (input.experimentId >= 0) {
            fit.experimentIds = {input.experimentId};
            experimentIds.push_back(input.experimentId);
        }
        if (id >= 0) {
            populateFitTracesFromAnalytic(fit, input.type, n, id, input.xBegin, input.xEnd, input.xOffset);
            const auto curve = fit.fitTraces.find(id);
            if (curve != fit.fitTraces.end()) curves[id] = curve->second;
        }
        chi2 += fit.chi2;
        // Pushed once per input, so that batchValues and batchIds match batchResults index by
        // index; experimentIds takes only inputs with an experiment id and can be shorter.
        seriesValues.push_back(input.seriesValue);
        traceIds.push_back(input.traceId);
        fits.push_back(std::move(fit));
    }
    // The series result starts as a copy of the last fit and keeps that fit's parameters. The copy
    // has to be made before `fits` is moved away.
    FitResults series = fits.back();
    series.chi2 = chi2;
    series.batchResults = std::move(fits);
    series.batchValues = std::move(seriesValues);
    series.batchIds = std::move(traceIds);
    series.fitTraces = std::move(curves);
    series.experimentIds = std::move(experimentIds);
    series.analyticType = static_cast<std::int32_t>(inputs.back().type);
    return series;
}

void populateFitTracesFromAnalytic(FitResults& results, AnalyticType type, int pointCount, int id, double xBegin,
                                   double xEnd, double xOffset)
{
    if (results.parameters.empty() || type == AnalyticType::None) return;
    std::vector<double> params;
    for (std::size_t i = 0; i < results.parameters.size(); ++i) {
        const double v = results.parameters[i].value;
        // Results are taken as the values used in the formula, while the evaluator below runs with
        // force positive and squares what it is given: a result of 9 becomes 3 here and 9 again
        // there.
        params.push_back(analyticSquaresRateParam(type, static_cast<int>(i)) ? std::sqrt(v) : v);
    }
    // A polynomial of degree d has d + 1 parameters, so four values mean degree 3.
    const int degree = type == AnalyticType::Polynomial ? static_cast<int>(params.size()) - 1 : 3;
    // A curve with fewer parameters than the type needs would be read past its end.
    if (static_cast<int>(params.size()) < analyticParamCount(type, degree)) return;
    // With fewer than 50 points the curve is drawn 5 percent longer: a range of 0 to 10 ends at
    // 10.5. xEnd is a copy, so the caller's range is unchanged.
    if (pointCount < 50) xEnd = xBegin + 1.05 * (xEnd - xBegin);
    kinetics::Trace curve(1, 200);
    for (int j = 0; j < 200; ++j) {
        // 200 points span 199 gaps, so the last one lands on the end of the range. The formula
        // gets the time since the start of the range, and only the stored time is shifted by
        // xOffset.
        const double u = j * (xEnd - xBegin) / 199.0;
        curve.addColumn(u + xOffset, {evaluateAnalytic(type, u, params.data(), true, degree)});
    }
    curve.polyFit();
    results.fitTraces[id] = std::move(curve);
}

}  // namespace fitting

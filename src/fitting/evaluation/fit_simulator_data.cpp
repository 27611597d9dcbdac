// Measured data of the fit simulator: fit windows, sigma normalisation, sums of
// squares and the spectral facts of an experiment.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/residual_layout.h"
#include "kinetics/data/measured_trace.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/metadata.h"

namespace fitting {

namespace {

using kinetics::normalizeType;

// Turns measured traces into fit residual sums. measuredTrace is the common entry: the accessors,
// the fit window and the sigma choice start from the trace it returns. A sum of squares runs from
// computeTotalSSE through computeExperimentSSE to computeObservableSSE, which picks the window,
// one normalisation type and an initial sigma, then compares simulated with measured values point
// by point. Fallback values are neutral: sigma 1, weight 1, count 0, so a bad index adds nothing
// to a sum. The methods are const and keep no state between calls.
constexpr double kTimeTolerance = 1e-9;

// Zero doubles as "not there": an absent key, a zero, a negative value and NaN all give 0, so
// callers need only test for > 0 before using the result as a divisor.
double positiveProperty(const kinetics::Trace& trace, const char* key)
{
    const auto& props = trace.properties().doubleProperties;
    const auto it = props.find(key);
    return it != props.end() && it->second > 0.0 ? it->second : 0.0;
}

// The trace's own sigma of one value; 1 when it has none there.
double ownSigma(const kinetics::Trace& trace, int point, int row)
{
    if (point < 0 || row < 0) return 1.0;
    // Sigma is stored flat, point by point with the rows of one point together. With 3 rows, point
    // 2 row 1 is entry 2 * 3 + 1 = 7. A sigma array that is empty or too short gives 1, which
    // leaves a residual unscaled.
    const std::size_t index = static_cast<std::size_t>(point) * trace.rowCount() + static_cast<std::size_t>(row);
    return index < trace.sigma().size() ? trace.sigma()[index] : 1.0;
}

}  // namespace

// The order of the tests is the order of preference: sigma per value first, then the averages. A
// trace with sigmaAvgExternal 0.02 and sigmaAvgAFit 0.01 but no sigma of its own gives
// SigmaAvgExternal. An average that is stored but not positive is passed over, so the type
// returned here has a usable divisor behind it in getInitialSigma.
normalizeType bestNormalizeTypeForTrace(const kinetics::Trace* trace)
{
    if (trace == nullptr) return normalizeType::None;
    if (trace->hasSigma()) return normalizeType::Sigma;
    if (positiveProperty(*trace, "sigmaAvgExternal") > 0.0) return normalizeType::SigmaAvgExternal;
    if (positiveProperty(*trace, "sigmaAvgAFitFamily") > 0.0) return normalizeType::SigmaAvgAFitFamily;
    if (positiveProperty(*trace, "sigmaAvgAFit") > 0.0) return normalizeType::SigmaAvgAFit;
    return normalizeType::None;
}

std::shared_ptr<const kinetics::Trace> FitSimulator::measuredTrace(int experiment, int observable,
                                                                   const SimulationResults* results) const
{
    // An override wins over the model's trace for this pair only. The pointer built from an empty
    // shared_ptr has no owner but still tests true and dereferences normally, so callers treat
    // both kinds alike; it must not be kept after the results are gone.
    if (results != nullptr) {
        const auto it = results->measuredOverrides.find({experiment, observable});
        // Non-owning: the results outlive every use the evaluation makes of it.
        if (it != results->measuredOverrides.end())
            return std::shared_ptr<const kinetics::Trace>(std::shared_ptr<const kinetics::Trace>(), &it->second);
    }
    return kinetics::getMeasuredTrace(*model_, experiment, observable);
}

int FitSimulator::measuredColumnCount(int experiment, int observable) const
{
    const auto trace = measuredTrace(experiment, observable);
    return trace ? static_cast<int>(trace->columnCount()) : 0;
}

// Out-of-range points give 0, which can also be a real time, so callers must bound the point by
// measuredColumnCount instead of testing the value. The trace is looked up again on each call; a
// loop over many points does better to hold the trace once, as computeObservableSSE does.
double FitSimulator::getMeasuredTime(int experiment, int observable, int point) const
{
    const auto trace = measuredTrace(experiment, observable);
    if (!trace || point < 0 || static_cast<std::size_t>(point) >= trace->columnCount()) return 0.0;
    return trace->getTime(static_cast<std::size_t>(point));
}

double FitSimulator::getMeasuredData(int experiment, int observable, int point, int row) const
{
    const auto trace = measuredTrace(experiment, observable);
    if (!trace || point < 0 || row < 0 || static_cast<std::size_t>(point) >= trace->columnCount() ||
        static_cast<std::size_t>(row) >= trace->rowCount())
        return 0.0;
    return trace->getData(static_cast<std::size_t>(point), static_cast<std::size_t>(row));
}

double FitSimulator::getMeasuredSigma(int experiment, int observable, int point, int row) const
{
    const auto trace = measuredTrace(experiment, observable);
    return trace ? ownSigma(*trace, point, row) : 1.0;
}

bool FitSimulator::measuredHasSigma(int experiment, int observable) const
{
    const auto trace = measuredTrace(experiment, observable);
    return trace && trace->hasSigma();
}

double FitSimulator::getFitWeight(int experiment) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    return e != nullptr && e->metadata.fitWeight ? *e->metadata.fitWeight : 1.0;
}

bool FitSimulator::isEquilibriumOrPulseChase(int experiment) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    return e != nullptr && (e->metadata.isEquilibrium || e->metadata.isPulseChase);
}

// The largest of three sources, since an observable may have data or a fit flag without an
// expression. With 2 expressions, a step holding 3 data references and a set flag at index 4, the
// count is 5. A cleared flag does not extend it. Indices below this count can therefore lie past
// the end of e->observables, and callers must check before reading an expression.
int FitSimulator::observableCount(int experiment) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr) return 0;
    std::size_t count = e->observables.size();
    for (const kinetics::Mixstep& step : e->mixsteps) count = std::max(count, step.dataRefs.size());
    int n = static_cast<int>(count);
    for (const auto& [index, flag] : e->metadata.fitObservables)
        if (flag) n = std::max(n, index + 1);
    return n;
}

bool FitSimulator::isFitObservable(int experiment, int observable) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr) return false;
    const auto it = e->metadata.fitObservables.find(observable);
    return it != e->metadata.fitObservables.end() && it->second;
}

namespace {

// The mixing-step window of an experiment, or false when its domain names no step.
bool mixstepWindow(const kinetics::Experiment& e, double& start, double& end)
{
    // On false, start and end are left as they were. Both callers rely on this: they first set the
    // whole trace, from 0 to its last time, and ignore the return value.
    const int step = e.mixstepDomain;
    if (step < 0 || static_cast<std::size_t>(step) >= e.mixsteps.size()) return false;
    // Steps of an equilibrium experiment from seriesMixstep onwards take their window from
    // eqMixstepInfo; earlier steps, and experiments without a series step, use the ordinary
    // lookup.
    if (e.metadata.isEquilibrium && e.seriesMixstep >= 0 && step >= e.seriesMixstep) {
        kinetics::eqMixstepInfo(e, step, start, end);
    } else {
        double dilution = 1.0;
        kinetics::mixstepInfo(e, step, start, end, dilution);
    }
    return true;
}

}  // namespace

// The window is the mixing step, cut down by the optional fit limits. For times 0, 1, 2, 3, 4, a
// step from 0 to 3 and fitTimeBegin 1, the result is first 1, count 3 (times 1, 2, 3). Callers
// must handle count 0, which is also the answer for a bad index or an empty trace.
std::pair<int, int> FitSimulator::computeFitDataRange(int experiment, int observable) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr) return {0, 0};
    const auto trace = measuredTrace(experiment, observable);
    if (!trace || trace->columnCount() == 0) return {0, 0};
    double start = 0.0;
    double end = trace->getLastTime();
    mixstepWindow(*e, start, end);
    // The limits can only narrow the window: a begin before the step start or an end after the
    // step end is ignored. They must be applied after mixstepWindow, which overwrites both bounds.
    if (e->metadata.fitTimeBegin && *e->metadata.fitTimeBegin > start) start = *e->metadata.fitTimeBegin;
    if (e->metadata.fitTimeEnd && *e->metadata.fitTimeEnd < end) end = *e->metadata.fitTimeEnd;

    const std::vector<double>& times = trace->time();
    std::size_t first = 0;
    bool found = false;
    for (std::size_t j = 0; j < times.size(); ++j) {
        if (times[j] >= start - kTimeTolerance) {
            first = j;
            found = true;
            break;
        }
    }
    if (!found) first = 0;
    int count = 0;
    // Both ends are inclusive within kTimeTolerance, so a point that sits on a step boundary is
    // not lost to rounding. The count stops at the first time past the end, which relies on
    // ascending times.
    for (std::size_t j = first; j < times.size() && times[j] <= end + kTimeTolerance; ++j) ++count;
    return {static_cast<int>(first), count};
}

// Unlike computeFitDataRange, this ignores fitTimeBegin and fitTimeEnd: the first value is the
// start of the mixing step, and computeObservableSSE uses it as the time origin of the simulation.
// Without a valid step, the end comes from the trace of observable 0.
std::pair<double, double> FitSimulator::getFitTimeBounds(int experiment) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr) return {0.0, 0.0};
    const auto trace = measuredTrace(experiment, 0);
    double start = 0.0;
    double end = trace ? trace->getLastTime() : 0.0;
    mixstepWindow(*e, start, end);
    return {start, end};
}

const kinetics::Trace* FitSimulator::resolveTrace(int id) const
{
    return id < 0 || repository_ == nullptr ? nullptr : repository_->get(id);
}

const kinetics::TraceCollectionInfo* FitSimulator::resolveCollection(int id) const
{
    return id < 0 || repository_ == nullptr ? nullptr : repository_->getCollection(id);
}

// ---- Sigma normalisation ----

normalizeType FitSimulator::getBestNormalizeType(int experiment, int observable) const
{
    // The temporary shared_ptr lives until the end of the full expression, so the raw pointer
    // stays valid during the call. Storing the result of get() in a variable first would drop that
    // protection.
    return bestNormalizeTypeForTrace(measuredTrace(experiment, observable).get());
}

// Looks from the most specific place to the least: the experiment's key with the observable
// number, then its plain key, which counts for observable 0 only, then the trace's own property.
// The first key found ends the search even if it holds -1, so a -1 on the experiment hides an
// override on the trace and the caller falls back to the best type.
int FitSimulator::getTraceNormalizeTypeOverride(int experiment, int observable) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr) return -1;
    const auto& ints = e->metadata.intValues;
    if (const auto it = ints.find("sigmaNormalizeTypeForFit_" + std::to_string(observable)); it != ints.end())
        return static_cast<int>(it->second);
    if (observable == 0)
        if (const auto it = ints.find("sigmaNormalizeTypeForFit"); it != ints.end())
            return static_cast<int>(it->second);
    if (const auto trace = measuredTrace(experiment, observable)) {
        const auto& props = trace->properties().intProperties;
        if (const auto it = props.find("sigmaNormalizeTypeForFit"); it != props.end())
            return static_cast<int>(it->second);
    }
    return -1;
}

normalizeType FitSimulator::getEffectiveNormType(const FitConfig& config, int experiment, int observable) const
{
    // These configurations use one type for all data, so stored overrides and the trace's own best
    // type are not consulted. The overload that takes a trace must keep the same test, or the two
    // would disagree.
    if (config.forceHomogeneous || config.algorithm >= 2) return config.normalization;
    const int overrideType = getTraceNormalizeTypeOverride(experiment, observable);
    if (overrideType != -1) return static_cast<normalizeType>(overrideType);
    return getBestNormalizeType(experiment, observable);
}

normalizeType FitSimulator::getEffectiveNormType(const FitConfig& config, const kinetics::Trace* trace) const
{
    if (config.forceHomogeneous || config.algorithm >= 2) return config.normalization;
    if (trace == nullptr) return normalizeType::None;
    const auto& props = trace->properties().intProperties;
    if (const auto it = props.find("sigmaNormalizeTypeForFit"); it != props.end() && it->second != -1)
        return static_cast<normalizeType>(static_cast<int>(it->second));
    return bestNormalizeTypeForTrace(trace);
}

// The divisor that stays constant over an observable, or the value's own sigma for type Sigma.
// Missing or non-positive averages become 1, so dividing by them is harmless. MaxData looks at row
// 0 whatever row is asked for, and uses absolute values: data -4, 1, 3 give 4.
double FitSimulator::getInitialSigma(const kinetics::Trace* trace, int point, int row, normalizeType type) const
{
    if (trace == nullptr) return 1.0;
    switch (type) {
    case normalizeType::None: return 1.0;
    case normalizeType::Sigma: return ownSigma(*trace, point, row);
    case normalizeType::SigmaAvg: return kinetics::getSigmaValue(*trace, point, row, type, 1.0);
    case normalizeType::SigmaAvgExternal: {
        const double v = positiveProperty(*trace, "sigmaAvgExternal");
        return v > 0.0 ? v : 1.0;
    }
    case normalizeType::SigmaAvgAFit: {
        const double v = positiveProperty(*trace, "sigmaAvgAFit");
        return v > 0.0 ? v : 1.0;
    }
    case normalizeType::SigmaAvgAFitFamily: {
        const double v = positiveProperty(*trace, "sigmaAvgAFitFamily");
        return v > 0.0 ? v : 1.0;
    }
    case normalizeType::MaxData: {
        double largest = 0.0;
        for (std::size_t j = 0; j < trace->columnCount(); ++j)
            largest = std::max(largest, std::fabs(trace->getData(j, 0)));
        return largest > 0.0 ? largest : 1.0;
    }
    }
    // Types can come from stored integers by a cast in getEffectiveNormType, so a value that
    // matches no case ends here and leaves residuals unscaled.
    return 1.0;
}

double FitSimulator::getInitialSigma(int experiment, int observable, int point, int row, normalizeType type) const
{
    return getInitialSigma(measuredTrace(experiment, observable).get(), point, row, type);
}

// initialSigma should come from getInitialSigma with the same type. Only None and Sigma ignore it;
// the averages and MaxData return it unchanged for each point, which spares a new property lookup
// or data scan.
double FitSimulator::getSigmaWithNormalization(const kinetics::Trace* trace, int point, int row, normalizeType type,
                                               double initialSigma) const
{
    if (type == normalizeType::None) return 1.0;
    if (type == normalizeType::Sigma) return trace != nullptr ? ownSigma(*trace, point, row) : 1.0;
    return initialSigma;
}

void FitSimulator::getSigmasWithNormalization(const kinetics::Trace* trace, int first, std::size_t count, int row,
                                              normalizeType type, double initialSigma, double* out) const
{
    if (type == normalizeType::Sigma && trace != nullptr) {
        for (std::size_t q = 0; q < count; ++q) out[q] = ownSigma(*trace, first + static_cast<int>(q), row);
        return;
    }
    // Sigma reaches this line only with a null trace and then yields 1, the same answer as the
    // one-point method. Keep the two in step, as sums of squares use this one.
    std::fill(out, out + count, type == normalizeType::None || type == normalizeType::Sigma ? 1.0 : initialSigma);
}

double FitSimulator::getSigmaWithNormalization(int experiment, int observable, int point, int row, normalizeType type,
                                               double initialSigma) const
{
    return getSigmaWithNormalization(measuredTrace(experiment, observable).get(), point, row, type, initialSigma);
}

// ---- Sums of squares ----

double FitSimulator::computeObservableSSE(int experiment, int observable, const SimulationResults& results) const
{
    const auto trace = measuredTrace(experiment, observable);
    if (!trace || !isFitObservable(experiment, observable)) return 0.0;
    const auto [first, count] = computeFitDataRange(experiment, observable);
    if (count <= 0 || experiment < 0 || static_cast<std::size_t>(experiment) >= results.states.size()) return 0.0;
    const normalizeType type = bestNormalizeTypeForTrace(trace.get());
    const double sigma0 = getInitialSigma(trace.get(), first, 0, type);
    // Simulated times count from the start of the mixing step, so that start is subtracted from
    // the measured times: with a step starting at 2.0, the point at 2.5 is read at 0.5. A later
    // fitTimeBegin drops points but does not move this origin.
    const double offset = getFitTimeBounds(experiment).first;
    const bool whole = isEquilibriumOrPulseChase(experiment);
    const kinetics::ExperimentState& state = results.states[static_cast<std::size_t>(experiment)];
    std::vector<double> times(static_cast<std::size_t>(count));
    for (int i = first; i < first + count; ++i)
        times[static_cast<std::size_t>(i - first)] = trace->getTime(static_cast<std::size_t>(i)) - offset;
    std::vector<double> simulatedAt(times.size());
    state.getTraceOCSLERPAt(times, static_cast<std::size_t>(observable), whole, simulatedAt.data());
    std::vector<double> sigmas(times.size());
    // Sigmas are asked for from point first on, so entry q of times, simulatedAt, sigmas and
    // measured all describe point first + q. With simulated 1.2, measured 1.0 and sigma 0.1, a
    // point adds (0.2 / 0.1) squared = 4.
    getSigmasWithNormalization(trace.get(), first, times.size(), 0, type, sigma0, sigmas.data());
    const MeasuredValues measured = measuredValues(*trace, static_cast<std::size_t>(first), times.size());
    double sum = 0.0;
    for (std::size_t q = 0; q < times.size(); ++q) {
        const double residual = simulatedAt[q] - measured[q];
        sum += (residual / sigmas[q]) * (residual / sigmas[q]);
    }
    return sum;
}

double FitSimulator::computeExperimentSSE(int experiment, const SimulationResults& results, bool applyWeight) const
{
    if (experiment < 0 || !domain_.contains(experiment)) return 0.0;
    double sum = 0.0;
    const int n = observableCount(experiment);
    for (int o = 0; o < n; ++o) sum += computeObservableSSE(experiment, o, results);
    const kinetics::Experiment* e = experimentAt(experiment);
    // The weight multiplies the squares, not the residuals: weight 4 has the same effect as
    // doubling each residual.
    if (applyWeight && e != nullptr && e->metadata.fitWeight) sum *= *e->metadata.fitWeight;
    return sum;
}

// Experiments outside the domain add 0 through computeExperimentSSE, so the loop can run over all
// states without its own test.
double FitSimulator::computeTotalSSE(const SimulationResults& results) const
{
    double sum = 0.0;
    for (std::size_t e = 0; e < results.states.size(); ++e)
        sum += computeExperimentSSE(static_cast<int>(e), results, true);
    return sum;
}

// ---- Spectral facts ----

bool FitSimulator::isSpectralFitExperiment(int experiment) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    return e != nullptr && kinetics::isSpectraFitExperiment(*e);
}

int FitSimulator::getSpectralDataPointCount(int experiment) const
{
    if (!isSpectralFitExperiment(experiment)) return 0;
    const kinetics::Trace* trace = observedSpectra(experiment);
    return trace != nullptr ? static_cast<int>(trace->rowCount() * trace->columnCount()) : 0;
}

// A repository trace takes precedence over a matrix with the same id. In the matrix case the
// pointer refers into matrixSpectra_, so it belongs to this simulator and must not outlive it.
const kinetics::Trace* FitSimulator::observedSpectra(int experiment) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    if (e == nullptr || repository_ == nullptr) return nullptr;
    const int id = e->metadata.spectralData.value_or(-1);
    if (const kinetics::Trace* trace = resolveTrace(id)) return trace;
    const auto it = matrixSpectra_.find(id);
    return it == matrixSpectra_.end() ? nullptr : &it->second;
}

int FitSimulator::getSVDEigenCount(int experiment) const
{
    const kinetics::Experiment* e = experimentAt(experiment);
    return e != nullptr && e->metadata.eigenCountSVD ? *e->metadata.eigenCountSVD : 0;
}

std::vector<int> FitSimulator::getKnownSpectraIndices(int) const { return {}; }

}  // namespace fitting

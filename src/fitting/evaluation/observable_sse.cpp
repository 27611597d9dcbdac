// Sums of squares of a simulated model.
#include "fitting/evaluation/observable_sse.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "fitting/config/fit_config.h"
#include "fitting/evaluation/fit_simulator.h"
#include "fitting/evaluation/spectral_solves.h"
#include "kinetics/data/measured_trace.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"

namespace kinetics {

namespace {

// Scores a simulated state against measured data and stores the sums of squares on the model's
// experiments. The per-observable path first corrects SVD amplitudes for known spectra, stores
// them on the experiment, then picks a scale for each trace and sums the scaled differences. The
// whole-spectra path repeats the fit's spectral solve and splits its residuals by experiment.
// computeAllSSE runs the per-observable path over the model and then adds up the series. The
// simulation is taken as given and is not run again here.
bool wholeTrace(const Experiment& e) { return e.metadata.isEquilibrium || e.metadata.isPulseChase; }

// Types up to 6 are used as given. Above that the trace decides: its own property wins unless it
// is -1, which counts as not set, and otherwise the best type for the trace is used.
normalizeType resolveType(const Trace& trace, int requested)
{
    if (requested <= 6) return static_cast<normalizeType>(requested);
    const auto& props = trace.properties().intProperties;
    if (const auto it = props.find("sigmaNormalizeTypeForFit"); it != props.end() && it->second != -1)
        return static_cast<normalizeType>(static_cast<int>(it->second));
    return bestSigmaNormalizeType(trace);
}

}  // namespace

void computeSSEPerObservable(Experiment& experiment, const ExperimentState& state, int requested,
                             std::vector<double>* sigmaOut, const System& model, int experimentIndex)
{
    const std::size_t n = state.observables.rowCount();
    // All outputs are reset first, so an observable skipped below for lack of data keeps a sum of
    // 0 and type -1.
    experiment.observableSSE.assign(n, 0.0);
    experiment.observableSSENormalizeTypes.assign(n, -1);
    if (sigmaOut != nullptr) sigmaOut->assign(n, 0.0);
    const bool whole = wholeTrace(experiment);
    for (std::size_t i = 0; i < n; ++i) {
        const auto trace = getMeasuredTrace(model, experimentIndex, static_cast<int>(i));
        if (!trace || trace->columnCount() == 0 || trace->rowCount() == 0) continue;
        const normalizeType t = resolveType(*trace, requested);
        // A reference into the experiment's list: the cases below set it to 0 when the sigma is
        // missing, while `t` still steers the calculation.
        int& stored = experiment.observableSSENormalizeTypes[i];
        stored = static_cast<int>(t);
        double s = 1.0;
        switch (t) {
        case normalizeType::SigmaAvg:
            if (trace->hasSigma())
                s = getSigmaValue(*trace, 0, 0, t, 1.0);
            else
                stored = 0;
            break;
        case normalizeType::SigmaAvgExternal:
        case normalizeType::SigmaAvgAFit:
        case normalizeType::SigmaAvgAFitFamily:
            s = getSigmaValue(*trace, 0, 0, t, 1.0);
            // Written as a negated comparison so that NaN is caught along with zero and negative
            // values.
            if (!(s > 0.0)) {
                stored = 0;
                s = 1.0;
            }
            break;
        // Scales by the largest absolute value of row 0. For data -4 and 2 the scale is 4, so a
        // difference of 2 adds 0.25. Data that is all zero keeps a scale of 1.
        case normalizeType::MaxData: {
            double largest = 0.0;
            for (std::size_t j = 0; j < trace->columnCount(); ++j)
                largest = std::max(largest, std::fabs(trace->getData(j, 0)));
            s = largest > 0.0 ? largest : 1.0;
            break;
        }
        default: break;
        }
        // A zero SigmaAvg would divide by zero; it counts as a missing sigma.
        if (t == normalizeType::SigmaAvg && !(s > 0.0)) {
            stored = 0;
            s = 1.0;
        }
        // Type Sigma has no single scale; its entry is filled at the first point in the loop
        // below.
        if (sigmaOut != nullptr && t != normalizeType::Sigma) (*sigmaOut)[i] = s;
        double sum = 0.0;
        for (std::size_t j = 0; j < trace->columnCount(); ++j) {
            // Measured less simulated, with the simulation asked for its value at each measured
            // time, so the two need not share a time grid.
            double r = trace->getData(j, 0) - state.getTraceOCSLERP(trace->getTime(j), i, whole);
            if (t == normalizeType::None) {
            } else if (t == normalizeType::Sigma) {
                if (trace->hasSigma()) {
                    const double sigma = getSigmaValue(*trace, static_cast<int>(j), 0, t, 1.0);
                    if (j == 0 && sigmaOut != nullptr) (*sigmaOut)[i] = sigma;
                    r /= sigma;
                } else {
                    // Without sigmas the plain differences are summed, and the stored 0 tells the
                    // reader that the sum is unweighted.
                    stored = 0;
                }
            } else {
                r /= s;
            }
            sum += r * r;
        }
        experiment.observableSSE[i] = sum;
    }
}

std::optional<std::vector<Trace>> adjustedSvdAmplitudes(const System& model, const SimulationState& state,
                                                        int experimentIndex)
{
    if (experimentIndex < 0 || static_cast<std::size_t>(experimentIndex) >= model.experiments.size())
        return std::nullopt;
    const Experiment& e = model.experiments[static_cast<std::size_t>(experimentIndex)];
    if (!e.metadata.amplitudesSVD.value_or(false) || e.metadata.observableSpectraIds.empty()) return std::nullopt;

    const fitting::FitSimulator simulator(model, nullptr, fitting::FitDomain::wholeSystem(model));
    // Wraps a copy of the given states in the form the fit simulator expects, so its amplitude
    // input can be built without simulating.
    fitting::SimulationResults results;
    results.states = state.experiments;
    const spectra::AmplitudeSolverInput input = simulator.buildAmplitudeSolverInput(experimentIndex, results);
    if (input.measuredRows.empty()) return std::nullopt;

    // The raw composites: stored adjusted traces must not be corrected twice.
    std::vector<Trace> out;
    std::size_t p = 0;
    for (std::size_t o = 0; o < e.observables.size(); ++o) {
        if (e.observables[o].find("svd_") == std::string::npos) continue;
        const auto trace = model.repository != nullptr
                               ? model.compositeTraceCache.get(e, *model.repository, static_cast<int>(o))
                               : nullptr;
        // One missing trace or row gives up the whole result, where simulateFitModel would skip
        // the observable. The returned list therefore has exactly one trace per svd_ observable,
        // in order.
        if (!trace || p >= input.measuredRows.size()) return std::nullopt;
        Trace copy = *trace;
        const std::vector<double>& row = input.measuredRows[p];
        const std::size_t columns = std::min(row.size(), copy.columnCount());
        for (std::size_t k = 0; k < columns && copy.rowCount() > 0; ++k) copy.setData(k, 0, row[k]);
        out.push_back(std::move(copy));
        ++p;
    }
    return out;
}

void computeSSEPerObservable(System& model, const SimulationState& state, int experimentIndex, int normalizeType)
{
    if (experimentIndex < 0 || static_cast<std::size_t>(experimentIndex) >= model.experiments.size() ||
        static_cast<std::size_t>(experimentIndex) >= state.experiments.size())
        return;
    // Computed into a local first and stored before the SSE call, which reads its measured traces
    // through this same model.
    auto adjusted = adjustedSvdAmplitudes(model, state, experimentIndex);
    Experiment& e = model.experiments[static_cast<std::size_t>(experimentIndex)];
    e.metadata.transformedObservableTraces = std::move(adjusted);
    computeSSEPerObservable(e, state.experiments[static_cast<std::size_t>(experimentIndex)], normalizeType, nullptr,
                            model, experimentIndex);
}

void computeWholeSpectraSSE(System& model, const SimulationState& state, const fitting::FitConfig& config)
{
    std::vector<int> whole;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        // Cleared for every experiment before any of the returns below, so a solve that fails or
        // never runs leaves no old sum behind.
        model.experiments[i].wholeSpectraSSE.reset();
        if (config.spectraTotal3D && i < state.experiments.size() && isSpectraFitExperiment(model.experiments[i]))
            whole.push_back(static_cast<int>(i));
    }
    if (whole.empty() || model.repository == nullptr) return;
    const fitting::FitSimulator simulator(model, model.repository, fitting::FitDomain::wholeSystem(model));
    fitting::SimulationResults results;
    results.states = state.experiments;
    const spectra::ComponentSpectraResult solved = fitting::solveSpectralResiduals(simulator, whole, results, config);
    if (!solved.error.empty()) return;
    // One block per experiment, in the order asked for.
    std::vector<std::size_t> starts;
    for (const std::int32_t offset : solved.residualOffsets) starts.push_back(static_cast<std::size_t>(offset));
    // Without one offset per experiment the residuals cannot be divided. A single experiment is
    // the exception, since all of them are its own and start at 0.
    if (starts.size() != whole.size()) {
        if (whole.size() != 1) return;
        starts = {0};
    }
    for (std::size_t k = 0; k < whole.size(); ++k) {
        // Offsets are clamped to the residual count, so a short solve gives a short or empty
        // range. With offsets 0 and 300 and 500 residuals, the sums run over 0 to 299 and 300 to
        // 499.
        const std::size_t begin = std::min(starts[k], solved.residuals.size());
        const std::size_t end = k + 1 < starts.size() ? std::min(starts[k + 1], solved.residuals.size())
                                                      : solved.residuals.size();
        double sum = 0.0;
        for (std::size_t j = begin; j < end; ++j) sum += solved.residuals[j] * solved.residuals[j];
        model.experiments[static_cast<std::size_t>(whole[k])].wholeSpectraSSE = sum;
    }
}

double computeAllSSE(System& model, const SimulationState& state, int normalizeType)
{
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        const Experiment& e = model.experiments[i];
        // Only experiments that have a master and are equilibrium or pulse-chase are passed over.
        // Any other series member is recomputed like a standalone experiment.
        if (e.masterId < 0 || !wholeTrace(e)) computeSSEPerObservable(model, state, static_cast<int>(i), normalizeType);
    }
    double total = 0.0;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        // Starts from masters and standalone experiments only; starting from members as well could
        // add the same series more than once. This needs its own loop, because a total may include
        // experiments later in the list.
        if (model.experiments[i].masterId >= 0) continue;
        for (const int member : seriesExperimentsDirtiedByEdit(model, static_cast<int>(i)))
            if (member >= 0 && static_cast<std::size_t>(member) < model.experiments.size())
                total += totalSSE(model.experiments[static_cast<std::size_t>(member)]);
    }
    return total;
}

}  // namespace kinetics

// The objective function of a model fit.
#include "fitting/evaluation/objective.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <spdlog/spdlog.h>

#include "fitting/evaluation/residual_layout.h"

namespace fitting {

SimulationResults simulateFitModel(FitSimulator& simulator, std::vector<std::vector<double>>& vectors,
                                   bool solveAmplitudes, FitParameterVector* params, const double* globalValues)
{
    (void)params;
    SimulationResults results = simulator.simulate(
        [&vectors](int i) { return vectors[static_cast<std::size_t>(i)].data(); }, globalValues, false);
    if (!solveAmplitudes) return results;
    // SVD amplitude step (amplitude coefficients, re-simulation, and the
    // amplitude rows as measured overrides of transformed observables) goes here
    // with the spectral solves; until then the stored measured traces are used.
    return results;
}

namespace {

void publishLiveTraces(FitThreadState& state, const SimulationResults& results)
{
    const kinetics::System& model = state.simulator.model();
    const std::size_t count = std::min(model.experiments.size(), results.states.size());
    LiveModelFitTraceSink::TraceMap traces;
    traces.reserve(model.experiments.size());
    for (std::size_t i = 0; i < count; ++i) traces.emplace(model.experiments[i].id, results.states[i].observables);
    state.liveTraceSink->publish(traces);
    // `traces` now holds the previous set and is released here, outside the lock.
}

// Residuals of one evaluation along the walk; returns the sum of squares and
// counts the positions that had nothing to write (zero-filled).
double writeResiduals(const FitThreadState& state, const ResidualLayout& layout, const SimulationResults& results,
                      double* residuals, int& unwritten)
{
    const FitSimulator& sim = state.simulator;
    const FitConfig& config = state.config;
    const bool single = results.states.size() == 1;
    double sse = 0.0;
    unwritten = 0;
    for (const ResidualBlock& block : layout.blocks) {
        double* out = residuals + block.row;
        if (block.spectral()) {
            // Spectral residuals are copied here once the spectral solve is in;
            // until then the block is zero-filled.
            std::fill(out, out + block.count, 0.0);
            unwritten += block.count;
            continue;
        }
        const int i = block.experiment;
        const int k = block.observable;
        const auto trace = sim.measuredTrace(i, k, &results);
        if (!trace) {
            std::fill(out, out + block.count, 0.0);
            unwritten += block.count;
            continue;
        }
        const kinetics::normalizeType norm = sim.getEffectiveNormType(config, i, k);
        const double sigma0 = sim.getInitialSigma(trace.get(), block.first, 0, norm);
        const double w = single ? 1.0 : std::sqrt(sim.getFitWeight(i));
        const bool whole = sim.isEquilibriumOrPulseChase(i);
        for (int m = 0; m < block.count; ++m) {
            const int j = block.first + m;
            if (static_cast<std::size_t>(j) >= trace->columnCount()) {
                out[m] = 0.0;
                ++unwritten;
                continue;
            }
            const std::size_t column = static_cast<std::size_t>(j);
            const double t = trace->getTime(column);
            const double y = trace->getData(column, 0);
            const double sigma = sim.getSigmaWithNormalization(trace.get(), j, 0, norm, sigma0);
            const double yhat = results.getObservable(i, k, t, whole);
            const double r = (config.fitNegativeErrors ? y - yhat : yhat - y) * w / sigma;
            out[m] = r;
            sse += r * r;
        }
    }
    return sse;
}

}  // namespace

int funcModel(FitThreadState& state, const double* x, double* residuals)
{
    if (state.abortRequested()) return -3;
    if (state.params == nullptr) return -1;
    const ResidualLayout layout = residualLayout(state.simulator, state.config);
    if (layout.rowCount != state.dataPointCount) {
        spdlog::error("FIT: residual layout has {} rows but the fit expects {}; evaluation refused", layout.rowCount,
                      state.dataPointCount);
        return -1;
    }
    ++state.evaluationCount;

    FitParameterVector& params = *state.params;
    params.updateFromExternalArray(x);
    params.computeRatioParamValues();
    const kinetics::System& model = state.simulator.model();
    std::vector<std::vector<double>> vectors;
    vectors.reserve(static_cast<std::size_t>(state.simulator.experimentCount()));
    for (int e = 0; e < state.simulator.experimentCount(); ++e) vectors.push_back(params.buildPVector(model, e));
    const std::vector<double> global = params.buildGlobalParameterValues(model);

    SimulationResults results = simulateFitModel(state.simulator, vectors, !state.config.spectraTotal3D, &params,
                                                 global.empty() ? nullptr : global.data());
    if (state.abortRequested()) return -3;
    if (state.liveTraceSink != nullptr) publishLiveTraces(state, results);
    state.cacheResults(std::move(results));

    // The spectral solve over layout.spectralExperiments (caching its residuals)
    // comes in here with the spectral solves.
    int unwritten = 0;
    const double sse = writeResiduals(state, layout, *state.cachedResults, residuals, unwritten);
    if (unwritten > 0 && !state.warnedUnwrittenRows) {
        state.warnedUnwrittenRows = true;
        spdlog::warn("FIT: {} residual positions have no data to compare with; they are set to 0", unwritten);
    }
    if (state.liveTraceSink != nullptr && (state.evaluationCount == 1 || state.evaluationCount % 10 == 0))
        spdlog::debug("FIT_PROGRESS: eval={} sse={}", state.evaluationCount, sse);
    return 0;
}

}  // namespace fitting

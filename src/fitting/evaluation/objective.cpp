// The objective function of a model fit.
#include "fitting/evaluation/objective.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "fitting/evaluation/residual_layout.h"
#include "fitting/evaluation/row_arithmetic.h"
#include "fitting/evaluation/spectral_solves.h"

namespace fitting {

// Turns a trial point of the fit into weighted residuals. funcModel loads the point into the
// parameter vector, builds one value vector per experiment and has simulateFitModel run them,
// which may solve amplitudes and write them back into both. The results go into the state's cache,
// and writeResiduals then reads them from there while it walks the residual layout block by block.
// A repeated point skips the simulation but still gets its spectral solve and residuals afresh.
// Parameters must be updated before the vectors are built, and results cached before residuals are
// written.
SimulationResults simulateFitModel(FitSimulator& simulator, std::vector<std::vector<double>>& vectors,
                                   bool solveAmplitudes, FitParameterVector* params, const double* globalValues)
{
    // Looks the vectors up by reference at each call, so the second simulation below sees the
    // amplitudes written in between.
    auto source = [&vectors](int i) { return vectors[static_cast<std::size_t>(i)].data(); };
    SimulationResults results = simulator.simulate(source, globalValues, false);
    if (!solveAmplitudes) return results;

    const kinetics::System& model = simulator.model();
    // The solve works on the traces just simulated, so a first run is needed before there are any
    // amplitudes. With no updates that first run is the final result.
    const SVDCoefficientUpdates updates = computeSVDAmplitudeCoefficients(simulator, results);
    if (!updates.updates.empty()) {
        for (const auto& [name, value] : updates.updates) {
            const auto it = std::find_if(model.parameters.begin(), model.parameters.end(),
                                         [&](const kinetics::ParameterInfo& p) {
                                             // A negative vmIndex means the parameter has no slot
                                             // in the vectors. Such a name is skipped entirely and
                                             // does not reach params either.
                                             return p.name == name && p.vmIndex >= 0;
                                         });
            if (it == model.parameters.end()) continue;
            const std::size_t at = static_cast<std::size_t>(it->vmIndex);
            // One solved value goes into the same slot of every experiment's vector; a vector too
            // short to have the slot is left alone.
            for (std::vector<double>& v : vectors)
                if (at < v.size()) v[at] = value;
            if (params != nullptr) params->setSolvedValue(name, value);
        }
        // The first run used the old amplitudes. Without this second run the returned traces would
        // not belong to the values now in the vectors.
        results = simulator.simulate(source, globalValues, false);
    }

    // Transformed observables of experiments with known spectra are compared
    // with the corrected amplitude rows, not the stored measured traces.
    for (int n = 0; n < simulator.experimentCount(); ++n) {
        if (static_cast<std::size_t>(n) >= model.experiments.size()) break;
        const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(n)];
        if (!e.metadata.amplitudesSVD.value_or(false) || e.metadata.observableSpectraIds.empty()) continue;
        // Built from the final results, so the correction matches the amplitudes that were just
        // solved.
        const spectra::AmplitudeSolverInput input = simulator.buildAmplitudeSolverInput(n, results);
        std::size_t row = 0;
        for (std::size_t k = 0; k < e.observables.size(); ++k) {
            // `row` moves on only for svd_ observables that have a measured trace. With
            // observables A, svd_1 and svd_2 where svd_1 has no trace, svd_2 takes
            // measuredRows[0].
            if (e.observables[k].find("svd_") == std::string::npos) continue;
            const auto trace = simulator.measuredTrace(n, static_cast<int>(k));
            if (!trace) continue;
            if (row == input.measuredRows.size()) break;
            // Works on a copy, so the stored measured trace keeps its raw values and the
            // correction lives only as long as these results.
            kinetics::Trace copy = *trace;
            const std::vector<double>& values = input.measuredRows[row];
            // Columns beyond the shorter of the two keep their measured value.
            const std::size_t columns = std::min(values.size(), copy.columnCount());
            for (std::size_t c = 0; c < columns && copy.rowCount() > 0; ++c) copy.setData(c, 0, values[c]);
            results.measuredOverrides.insert_or_assign({n, static_cast<int>(k)}, std::move(copy));
            ++row;
        }
    }
    return results;
}

namespace {

// Keys the traces by experiment id, not by index. If two experiments share an id, emplace keeps
// the first.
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
double writeResiduals(FitThreadState& state, const ResidualLayout& layout, const SimulationResults& results,
                      const spectra::ComponentSpectraResult& spectral, double* residuals, int& unwritten,
                      int& spectralUnwritten)
{
    const FitSimulator& sim = state.simulator;
    const FitConfig& config = state.config;
    // With a single simulated experiment its fit weight is ignored and 1 is used.
    const bool single = results.states.size() == 1;
    double sse = 0.0;
    unwritten = 0;
    spectralUnwritten = 0;
    std::vector<double>& simulated = state.buffers.simulated;
    std::vector<double>& sigmas = state.buffers.sigmas;
    for (const ResidualBlock& block : layout.blocks) {
        double* out = residuals + block.row;
        if (block.spectral()) {
            // Copied as the solve gives them (no weight, sigma or sign change);
            // a failed or short solve leaves zeros.
            int copied = 0;
            if (spectral.error.empty() && block.spectralOffset >= 0 &&
                static_cast<std::size_t>(block.spectralOffset) < spectral.residuals.size()) {
                // Example: a block of 100 at offset 250 in a solve of 300 residuals copies 50,
                // then fills 50 zeros and counts them as unwritten.
                const std::size_t available = spectral.residuals.size() - static_cast<std::size_t>(block.spectralOffset);
                copied = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block.count), available));
                const double* from = spectral.residuals.data() + block.spectralOffset;
                for (int q = 0; q < copied; ++q) {
                    out[q] = from[q];
                    sse += from[q] * from[q];
                }
            }
            std::fill(out + copied, out + block.count, 0.0);
            unwritten += block.count - copied;
            spectralUnwritten += block.count - copied;
            continue;
        }
        const int i = block.experiment;
        const int k = block.observable;
        const auto trace = sim.measuredTrace(i, k, &results);
        if (!trace) {
            // Every position of the block must still be written, because the caller's array may
            // hold values of an earlier evaluation. Zeros add nothing to the sum of squares.
            std::fill(out, out + block.count, 0.0);
            unwritten += block.count;
            continue;
        }
        const kinetics::normalizeType norm = sim.getEffectiveNormType(config, i, k);
        const double sigma0 = sim.getInitialSigma(trace.get(), block.first, 0, norm);
        // The square root is taken because residuals are squared later: a weight of 4 gives w = 2,
        // and a residual scaled by 2 adds four times as much.
        const double w = single ? 1.0 : std::sqrt(sim.getFitWeight(i));
        const bool whole = sim.isEquilibriumOrPulseChase(i);
        const std::span<const double> times = blockTimes(*trace, block);
        // Grows straight to the full row count, so later blocks seldom need to resize again. The
        // pointer below is taken after this, since a resize can move the buffer.
        if (simulated.size() < static_cast<std::size_t>(block.row) + times.size())
            simulated.resize(static_cast<std::size_t>(layout.rowCount));
        double* simulatedAt = simulated.data() + block.row;
        // Simulated values land at the block's own row, so this buffer lines up with the residual
        // array.
        results.getObservables(i, k, times, whole, simulatedAt);
        // Grown only: the Jacobian's chunks share the buffer, and a vector grown
        // back after shrinking zero-fills what it regains.
        if (sigmas.size() < times.size()) sigmas.resize(times.size());
        // The sigmas are scratch for one block and start at index 0 each time, unlike the
        // simulated values.
        sim.getSigmasWithNormalization(trace.get(), block.first, times.size(), 0, norm, sigma0, sigmas.data());
        const MeasuredValues measured = measuredValues(*trace, static_cast<std::size_t>(block.first), times.size());
        sse += residualRows(measured.data, measured.stride, simulatedAt, sigmas.data(), w, config.fitNegativeErrors,
                            times.size(), out);
        // Points past the measured trace's end have nothing to compare with.
        std::fill(out + times.size(), out + block.count, 0.0);
        unwritten += block.count - static_cast<int>(times.size());
    }
    return sse;
}

// Looks at the flag of every experiment in the model, whether or not the solve gave updates.
// funcModel uses it to decide if the cached results may be tied to their point.
bool solvesAmplitudes(const FitThreadState& state)
{
    if (state.config.spectraTotal3D) return false;
    const std::vector<kinetics::Experiment>& experiments = state.simulator.model().experiments;
    return std::any_of(experiments.begin(), experiments.end(),
                       [](const kinetics::Experiment& e) { return e.metadata.amplitudesSVD.value_or(false); });
}

}  // namespace

int funcModel(FitThreadState& state, const double* x, double* residuals)
{
    // Tested before anything else, so a cancelled call neither counts as an evaluation nor touches
    // the parameters.
    if (state.abortRequested()) return -3;
    if (state.params == nullptr) return -1;
    const ResidualLayout& layout = state.layout();
    // The caller's array is sized by dataPointCount. Walking a layout with more rows would write
    // past its end, and one with fewer would leave old values in it.
    if (layout.rowCount != state.dataPointCount) {
        spdlog::error("FIT: residual layout has {} rows but the fit expects {}; evaluation refused", layout.rowCount,
                      state.dataPointCount);
        return -1;
    }
    // Counts only calls that passed the checks above. The warning on the first evaluation and the
    // progress message depend on it.
    ++state.evaluationCount;
    // Amplitude values go to parameters by name; say once per fit when two
    // transformed-observable terms share one.
    if (state.evaluationCount == 1 && !state.config.spectraTotal3D)
        spectra::warnSvdNameCollisions(spectra::svdNameTriples(state.simulator.model(), -1));

    FitParameterVector& params = *state.params;
    // Done on a cache hit too, so the parameter vector describes x after either path. Ratio values
    // come second because they are derived from the values just loaded.
    params.updateFromExternalArray(x);
    params.computeRatioParamValues();
    // x must hold at least as many values as the fitting array; the span does not check this.
    const std::span<const double> point(x, params.fittingArray.size());
    // A second evaluation at the point of the last one (the noise estimate
    // after a solve) simulates the same traces again: read them off the cache.
    // Only evaluations without solved amplitudes name their point.
    if (!state.cachedAt(point)) {
        const kinetics::System& model = state.simulator.model();
        std::vector<std::vector<double>> vectors;
        vectors.reserve(static_cast<std::size_t>(state.simulator.experimentCount()));
        for (int e = 0; e < state.simulator.experimentCount(); ++e) vectors.push_back(params.buildPVector(model, e));
        const std::vector<double> global = params.buildGlobalParameterValues(model);

        SimulationResults results = simulateFitModel(state.simulator, vectors, !state.config.spectraTotal3D,
                                                     &params, global.empty() ? nullptr : global.data());
        // Leaves before publishing or caching, so results of a cancelled run never replace the
        // cached ones. The parameter vector already holds the new point by then.
        if (state.abortRequested()) return -3;
        // Must come before the results are moved into the cache below.
        if (state.liveTraceSink != nullptr) publishLiveTraces(state, results);
        // An evaluation that solved amplitudes started from the values solved
        // before it, so a second simulation at its point need not repeat it.
        if (solvesAmplitudes(state))
            state.cacheResults(std::move(results));
        else
            state.cacheEvaluation(std::move(results), point);
    }

    spectra::ComponentSpectraResult spectral;
    // Stands outside the cache test, so it also runs for a repeated point, on the cached traces.
    // Without spectral experiments the result stays empty and no block asks for it.
    if (state.config.spectraTotal3D && !layout.spectralExperiments.empty()) {
        const std::vector<int> experiments(layout.spectralExperiments.begin(), layout.spectralExperiments.end());
        spectral = solveSpectralResiduals(state.simulator, experiments, *state.cachedResults, state.config);
        state.cacheSpectralResiduals(spectral.residuals);
    }
    int unwritten = 0;
    int spectralUnwritten = 0;
    const double sse =
        writeResiduals(state, layout, *state.cachedResults, spectral, residuals, unwritten, spectralUnwritten);
    // Warns once per state, since the same gaps would otherwise be reported at every evaluation.
    // The number covers spectral and ordinary positions together.
    if (unwritten > 0 && !state.warnedUnwrittenRows) {
        state.warnedUnwrittenRows = true;
        if (spectralUnwritten > 0)
            spdlog::warn("FIT: spectral solve {}; {} residual positions are set to 0",
                         spectral.error.empty() ? std::string("gave too few residuals") : "failed (" + spectral.error + ")",
                         unwritten);
        else
            spdlog::warn("FIT: {} residual positions have no data to compare with; they are set to 0", unwritten);
    }
    // Logs evaluations 1, 10, 20 and so on, and only when live traces are wanted.
    if (state.liveTraceSink != nullptr && (state.evaluationCount == 1 || state.evaluationCount % 10 == 0))
        spdlog::debug("FIT_PROGRESS: eval={} sse={}", state.evaluationCount, sse);
    return 0;
}

}  // namespace fitting

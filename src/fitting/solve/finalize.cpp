// The statistics that follow every model-fit solve.
#include "fitting/solve/finalize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"

namespace fitting {

// Turns a finished solve into the session's results: counts, chi2 and degrees of freedom, the
// parameters written back, then the covariance and a sigma for the data. finalize first makes the
// cached simulation match the solution, through resimulate if need be, because rawResiduals reads
// that cache. Sigma comes either from chi2 or from the unweighted residuals, and
// errorsScaledBySigma is set only where the chi2 estimate is used. Stopped fits and fits without
// covariance leave early with simpler values.
double chi2SigmaEstimate(double chi2, int dataPoints)
{
    if (!std::isfinite(chi2) || chi2 < 0.0 || dataPoints < 2) return 0.0;
    return std::sqrt(chi2) * std::sqrt(1.0 / static_cast<double>(dataPoints - 1));
}

namespace {

// Gives 0 when there are no degrees of freedom left, and treats a negative chi2 as 0 so that the
// root stays defined.
double dofSigma(double chi2, int dof)
{
    return dof >= 1 ? std::sqrt(std::max(chi2, 0.0) / static_cast<double>(dof)) : 0.0;
}

// Simulates all experiments at the session's current parameters and replaces the state's cached
// results. Experiments outside the domain get a vector too, since the list is indexed by
// experiment number.
void resimulate(FitSession& session, FitThreadState& state)
{
    FitParameterVector& params = *session.paramVector;
    const kinetics::System& model = state.simulator.model();
    std::vector<std::vector<double>> vectors;
    vectors.reserve(static_cast<std::size_t>(state.simulator.experimentCount()));
    for (int e = 0; e < state.simulator.experimentCount(); ++e) vectors.push_back(params.buildPVector(model, e));
    const std::vector<double> global = params.buildGlobalParameterValues(model);
    state.cacheResults(simulateFitModel(state.simulator, vectors, !state.config.spectraTotal3D, &params,
                                        global.empty() ? nullptr : global.data()));
}

// Sum of squares and count of the raw (unweighted) residuals at the cached
// solution; allNone tells whether every visited observable was unnormalised.
struct RawResiduals {
    double sum = 0.0;
    long long count = 0;
    // Starts true and is cleared only by a normalised observable. Spectral residuals never touch
    // it, so a fit of spectral experiments alone ends with the chi2 estimate.
    bool allNone = true;
};

RawResiduals rawResiduals(const FitSession& session, FitThreadState& state)
{
    RawResiduals raw;
    const FitSimulator& sim = state.simulator;
    const SimulationResults& results = *state.cachedResults;
    const bool spectralFit = state.config.spectraTotal3D;
    std::size_t spectralAt = 0;
    std::vector<double> simulated;
    for (int i = 0; i < sim.experimentCount(); ++i) {
        if (!session.domain.contains(i)) continue;
        if (spectralFit && sim.isSpectralFitExperiment(i) && !state.cachedSpectralResiduals.empty()) {
            const std::size_t stored = state.cachedSpectralResiduals.size();
            // The spectral residuals of all experiments lie end to end, and spectralAt marks how
            // far they are used. The count is capped by what remains: with 100 stored and 80 used,
            // an experiment of 30 points contributes 20.
            const std::size_t take = std::min<std::size_t>(
                static_cast<std::size_t>(std::max(0, sim.getSpectralDataPointCount(i))), stored - spectralAt);
            for (std::size_t q = 0; q < take; ++q) {
                const double r = state.cachedSpectralResiduals[spectralAt + q];
                raw.sum += r * r;
            }
            raw.count += static_cast<long long>(take);
            spectralAt += take;
            continue;
        }
        const bool whole = sim.isEquilibriumOrPulseChase(i);
        for (int k = 0; k < sim.observableCount(i); ++k) {
            if (!sim.isFitObservable(i, k)) continue;
            const auto trace = sim.measuredTrace(i, k, &results);
            if (!trace) continue;
            if (sim.getEffectiveNormType(state.config, i, k) != kinetics::normalizeType::None) raw.allNone = false;
            const auto [first, count] = state.fitDataRange(i, k);
            const std::span<const double> times = blockTimes(*trace, ResidualBlock{.first = first, .count = count});
            simulated.resize(times.size());
            results.getObservables(i, k, times, whole, simulated.data());
            const MeasuredValues measured = measuredValues(*trace, static_cast<std::size_t>(first), times.size());
            for (std::size_t q = 0; q < times.size(); ++q) {
                const double d = simulated[q] - measured[q];
                raw.sum += d * d;
            }
            raw.count += static_cast<long long>(times.size());
        }
    }
    return raw;
}

}  // namespace

void finalize(FitSession& session, FitThreadState& state, const SolveReport& report)
{
    FitResults& results = session.results;
    const int n = session.dataPointCount;
    const int m = session.paramVector ? static_cast<int>(session.paramVector->fittingArray.size()) : 0;
    results.funcEvals = report.funcEvals;
    results.jacEvals = report.jacEvals;
    results.chi2 = report.finalChi2;
    results.dof = n - m;

    if (session.paramVector) {
        // Done ahead of the early returns, so that a stopped fit also carries its last point in
        // its parameters.
        session.paramVector->updateFromFittingArray();
        session.paramVector->computeRatioParamValues();
    }

    if (report.stop == SolveStop::Aborted) {
        results.errorsScaledBySigma = false;
        results.sigma = dofSigma(results.chi2, results.dof);
        return;
    }

    // The solver's last evaluation serves when it was taken at the solution.
    if (session.paramVector && state.params == session.paramVector.get() &&
        !state.cachedAt(session.paramVector->fittingArray))
        resimulate(session, state);

    if (session.config.skipCovariance) {
        results.errorsScaledBySigma = false;
        results.sigma = 0.0;
        return;
    }

    // Without a Jacobian, no covariance is computed here; sigma is still set below.
    if (!report.jacobian.empty()) session.computeCovarianceFromJacobian(report.jacobian.data(), n, m);

    const double estimate = chi2SigmaEstimate(results.chi2, n);
    if (!state.cachedResults || state.simulator.experimentCount() < 1) {
        results.errorsScaledBySigma = true;
        results.sigma = estimate;
        return;
    }
    const RawResiduals raw = rawResiduals(session, state);
    // Divides by one less than the count: a sum of 18 over 9 residuals gives sqrt(18 / 8) = 1.5.
    // Fewer than two residuals give 0, which selects the fallback at the end.
    const double rms = raw.count >= 2 ? std::sqrt(raw.sum / static_cast<double>(raw.count - 1)) : 0.0;
    // With nothing normalised the residuals carry no weights, so sigma is estimated from chi2
    // itself.
    if (raw.allNone ||
        (session.config.forceHomogeneous && session.config.normalization == kinetics::normalizeType::None)) {
        results.errorsScaledBySigma = true;
        results.sigma = estimate;
        return;
    }
    results.errorsScaledBySigma = false;
    // An rms of 0, from a perfect match or too few points, falls back to chi2 per degree of
    // freedom.
    results.sigma = rms > 0.0 ? rms : dofSigma(results.chi2, results.dof);
}

}  // namespace fitting

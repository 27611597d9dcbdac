#pragma once
// Fast mode ties the native simulator's per-experiment accuracy to the noise of
// the data: estimated before the first solve, tightened after it (at most two
// re-solves), and the solution checked with the standard simulator.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/results/fit_results.h"
#include "fitting/results/fit_session.h"
#include "fitting/solvers/solver.h"

namespace fitting {

// No accuracy is tightened below this, and one at or below it never changes.
inline constexpr double kFastAccuracyFloor = 1e-8;
inline constexpr int kFastMaxResolves = 2;
// ln(1e-15): an ln-fitted rate at or below it has run into the floor.
inline constexpr double kLnRateFloor = -34.53877639391069;

struct FastNoise {
    // One per experiment of the fit simulator: the native simulator's accuracy.
    std::vector<double> tolerances;
    // Smallest positive noise estimate of each experiment's fit observables.
    std::vector<double> noiseLevels;
    // Some noise came from the residuals because the data carry no usable sigma.
    bool noiseEstimated = false;
};

FastNoise fastNoise(FitSession& session, FitThreadState& state, std::span<const double> x);

// The smallest and the largest of the values, NaNs left out (+-infinity when
// none is left): the simulated range the noise is set against.
std::pair<double, double> simulatedRange(std::span<const double> values);

FitResults::FastReport fastReport(const FitSession& session, const FastNoise& noise);

// Fills the report's standard-simulator fields; a failure leaves them NaN. The
// standard simulator's residuals at x say how far x is from its minimum, along
// `nativeJacobian` (Fast's own at x, n x m row-major), which differs from the
// standard one only by the native accuracy; without it the standard Jacobian
// is evaluated.
void checkFastAccuracy(FitSession& session, std::span<const double> x, const ProblemSpec& setup,
                       FitThreadState& state, FitResults::FastReport& report,
                       std::span<const double> nativeJacobian = {});

// One tightening step of the accuracies against fresh noise estimates; `iterated`
// tells whether the solves so far took any iteration. Returns whether any changed.
bool tightenFastAccuracies(std::vector<double>& current, std::span<const double> fresh, bool iterated);

// Fills the report's chi2RelativeDifference and says why Fast's point must be
// refined with Modern (nothing when it stands). `failedStop`: the solve failed;
// `aborted`: the fit was stopped, which never refines.
std::optional<std::string> fastRefinementReason(FitResults::FastReport& report, bool failedStop, bool aborted);

// The detail of a fit that Modern refined after a failed check.
std::string fastRefinedMessage(std::string_view reason, std::string_view refinedMessage);

// The configuration the standard simulator checks and refines a Fast point with.
FitConfig standardCheckConfig(const FitConfig& fast);

}  // namespace fitting

#pragma once
// Classic fits read their Jacobian from forward differences whose step is a
// fraction of each parameter (the settings' relative step, shrunk by the refit
// level). At a coarse step the solver settles where the difference quotients,
// not the gradient, vanish: short of the least-squares minimum. A Classic solve
// therefore goes on from its result at the finer steps of the refit rule, and
// its optimality check reads the finest columns.

#include <span>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "fitting/solvers/solver.h"

namespace fitting {

// Refit level past which the step rule gives no smaller step.
inline constexpr int kFinestRefit = 2;
// A finer round that lowers chi2 by no more than this fraction ends the rounds.
inline constexpr double kFinerRoundGain = 1e-9;

// A Varidome trial fit whose chi2 lies this fraction or more above the chi2 it
// is held against stays above it whatever a finer round gains.
inline constexpr double kTrialRoundBand = 1e-3;

// The configuration of the round at refit `level` of a solve configured as
// `config`: rounds past the configured level floor their steps at the smallest
// parameter change, so that no parameter drops out of them.
FitConfig finerStepConfig(const FitConfig& config, int level);

// Whether `finer` gives some fitted parameter (at fitting-space point x) a
// smaller finite-difference step than `current`, without dropping a column
// that `current` keeps (a step below the smallest parameter change is 0
// unless the configuration floors it).
bool finerStepUsable(const FitConfig& current, const FitConfig& finer, const FitParameterVector& params,
                     std::span<const double> x);

// The refit level of the finest usable step at x, starting from `level`.
int finestUsableRefit(const FitConfig& config, int level, const FitParameterVector& params,
                      std::span<const double> x);

// Whether the state's Jacobians come from the finite-difference step rule.
bool stepRuleApplies(FitThreadState& state);

// Goes on from a finished Classic solve (x its result, `report` its report)
// with the refit rule's next finer steps while a round lowers chi2 by more than
// kFinerRoundGain relative. A Varidome trial fit (trialChi2Threshold set) goes
// on only while its chi2 lies at or above the threshold and less than
// kTrialRoundBand above it: elsewhere no round changes the verdict. The rounds share the configuration's iteration
// limit; a round that fails is dropped. `level` enters as the solve's refit
// level and leaves as that of the round kept last. The state's configuration
// is left at that level.
SolveReport continueWithFinerSteps(const Solver& solver, const LeastSquaresProblem& problem,
                                   const ProblemSpec& setup, const FitConfig& config, FitThreadState& state,
                                   std::vector<double>& x, SolveReport report, int& level);

}  // namespace fitting

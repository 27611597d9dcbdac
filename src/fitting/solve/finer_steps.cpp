// Classic solves continued at the finer finite-difference steps of the refit rule.
#include "fitting/solve/finer_steps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <spdlog/spdlog.h>

#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/sensitivity_jacobian.h"
#include "fitting/solvers/minimize_scaled.h"

namespace fitting {

namespace {

// Stops after which the solver is at rest: a finer round may still move it.
bool settled(SolveStop stop)
{
    // Any stop not named here, Aborted among them, keeps the finer rounds from starting.
    return stop == SolveStop::SmallGradient || stop == SolveStop::SmallStep || stop == SolveStop::NoReduction;
}

// Whether a finer round could change how a trial fit's chi2 compares with its threshold.
bool roundCanMatter(const FitConfig& config, double chi2)
{
    const double threshold = config.trialChi2Threshold;
    // No positive threshold means this is not a trial fit, and every round is worth taking.
    if (!(threshold > 0.0)) return true;
    // With a threshold of 100, a chi2 of 100.05 goes on, while 99.9 is already below and 100.2 is
    // too far above for a round to bring it under.
    return chi2 >= threshold && chi2 < threshold * (1.0 + kTrialRoundBand);
}

}  // namespace

FitConfig finerStepConfig(const FitConfig& config, int level)
{
    FitConfig c = config;
    c.refit = level;
    // At the configured level the flag stays off, so the result has the same steps as the solve
    // itself. With refit 1, only level 2 is floored.
    c.floorFiniteDiffSteps = level > config.refit;
    return c;
}

bool finerStepUsable(const FitConfig& current, const FitConfig& finer, const FitParameterVector& params,
                     std::span<const double> x)
{
    bool smaller = false;
    const std::size_t count = std::min(x.size(), params.fittingArray.size());
    for (std::size_t j = 0; j < count; ++j) {
        const FitParameter& p = params.paramByFitIndex(j);
        // The step is sized from the parameter's own value, so x has to be taken out of fitting
        // space first.
        const double value = params.fromFittingSpace(x[j], p.constraint, p.kind);
        const auto index = static_cast<unsigned>(j);
        const double now = std::fabs(finiteDiffStep(current, params, index, value));
        const double next = std::fabs(finiteDiffStep(finer, params, index, value));
        // One lost column rules the finer level out at once, even if other parameters would gain
        // from it.
        if (now > 0.0 && next == 0.0) return false;
        if (next < now) smaller = true;
    }
    return smaller;
}

int finestUsableRefit(const FitConfig& config, int level, const FitParameterVector& params,
                      std::span<const double> x)
{
    // Climbs one level at a time and stops at the first unusable one: if level 1 is usable from 0
    // but 2 is not from 1, the answer is 1.
    while (level < kFinestRefit &&
           finerStepUsable(finerStepConfig(config, level), finerStepConfig(config, level + 1), params, x))
        ++level;
    return level;
}

bool stepRuleApplies(FitThreadState& state)
{
    const FitConfig& c = state.config;
    if (c.solver != 0 || state.params == nullptr) return false;
    // With the sensitivity Jacobian switched on and no gap reported, the columns do not come from
    // differences, and step sizes are irrelevant.
    return !(c.sensitivityJacobian && sensitivityJacobianGap(state).empty());
}

SolveReport continueWithFinerSteps(const Solver& solver, const LeastSquaresProblem& problem,
                                   const ProblemSpec& setup, const FitConfig& config, FitThreadState& state,
                                   std::vector<double>& x, SolveReport report, int& level)
{
    const FitParameterVector& params = *state.params;
    // A chi2 of 0 cannot be lowered.
    while (settled(report.stop) && level < kFinestRefit && report.finalChi2 > 0.0 &&
           roundCanMatter(config, report.finalChi2)) {
        if (!finerStepUsable(finerStepConfig(config, level), finerStepConfig(config, level + 1), params, x)) break;
        // Iterations already spent count against the limit: 30 used out of 100 leave 70 for this
        // round.
        const int left = config.maxIterations - report.iterations;
        if (left <= 0) break;
        FitConfig finer = finerStepConfig(config, level + 1);
        finer.maxIterations = left;
        // The state needs the finer configuration as well as the solver, since the Jacobians are
        // evaluated with the state's steps.
        state.setConfig(finer);

        // The round works on a copy, so a failed one leaves x at the last good point.
        std::vector<double> y = x;
        SolveReport round = minimizeScaled(solver, problem, setup, finer, y);
        spdlog::debug("FIT_SOLVE: finer-step round at refit level {}: chi2 {} -> {} in {} iterations, stop {}",
                      finer.refit, report.finalChi2, round.finalChi2, round.iterations,
                      static_cast<int>(round.stop));
        // The last good result stands.
        if (failed(round.stop)) break;
        const double before = report.finalChi2;
        // The merged report covers the whole solve: iterations add up, and the initial chi2
        // remains that of the first start.
        round.iterations += report.iterations;
        round.initialChi2 = report.initialChi2;
        x = std::move(y);
        report = std::move(round);
        level = finer.refit;
        // The round has already been kept at this point; the test only decides whether another
        // follows. For a chi2 of 50 the gain must exceed 5e-8, and a NaN gain ends the loop.
        if (report.stop == SolveStop::Aborted || !(before - report.finalChi2 > kFinerRoundGain * before)) break;
    }
    // Needed after a dropped round, which leaves its finer steps in the state, and after a kept
    // one to restore the full iteration limit.
    state.setConfig(finerStepConfig(config, level));
    return report;
}

}  // namespace fitting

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
    return stop == SolveStop::SmallGradient || stop == SolveStop::SmallStep || stop == SolveStop::NoReduction;
}

FitConfig atLevel(const FitConfig& config, int level)
{
    FitConfig c = config;
    c.refit = level;
    return c;
}

}  // namespace

bool finerStepUsable(const FitConfig& current, const FitConfig& finer, const FitParameterVector& params,
                     std::span<const double> x)
{
    bool smaller = false;
    const std::size_t count = std::min(x.size(), params.fittingArray.size());
    for (std::size_t j = 0; j < count; ++j) {
        const FitParameter& p = params.paramByFitIndex(j);
        const double value = params.fromFittingSpace(x[j], p.constraint, p.kind);
        const auto index = static_cast<unsigned>(j);
        const double now = std::fabs(finiteDiffStep(current, params, index, value));
        const double next = std::fabs(finiteDiffStep(finer, params, index, value));
        if (now > 0.0 && next == 0.0) return false;
        if (next < now) smaller = true;
    }
    return smaller;
}

int finestUsableRefit(const FitConfig& config, int level, const FitParameterVector& params,
                      std::span<const double> x)
{
    while (level < kFinestRefit && finerStepUsable(atLevel(config, level), atLevel(config, level + 1), params, x))
        ++level;
    return level;
}

bool stepRuleApplies(FitThreadState& state)
{
    const FitConfig& c = state.config;
    if (c.solver != 0 || state.params == nullptr) return false;
    return !(c.sensitivityJacobian && sensitivityJacobianGap(state).empty());
}

SolveReport continueWithFinerSteps(const Solver& solver, const LeastSquaresProblem& problem,
                                   const ProblemSpec& setup, const FitConfig& config, FitThreadState& state,
                                   std::vector<double>& x, SolveReport report, int& level)
{
    const FitParameterVector& params = *state.params;
    // A chi2 of 0 cannot be lowered.
    while (settled(report.stop) && level < kFinestRefit && report.finalChi2 > 0.0) {
        if (!finerStepUsable(atLevel(config, level), atLevel(config, level + 1), params, x)) break;
        const int left = config.maxIterations - report.iterations;
        if (left <= 0) break;
        FitConfig finer = atLevel(config, level + 1);
        finer.maxIterations = left;
        state.setConfig(finer);

        std::vector<double> y = x;
        SolveReport round = minimizeScaled(solver, problem, setup, finer, y);
        spdlog::debug("FIT_SOLVE: finer-step round at refit level {}: chi2 {} -> {} in {} iterations, stop {}",
                      finer.refit, report.finalChi2, round.finalChi2, round.iterations,
                      static_cast<int>(round.stop));
        // The last good result stands.
        if (failed(round.stop)) break;
        const double before = report.finalChi2;
        round.iterations += report.iterations;
        round.initialChi2 = report.initialChi2;
        x = std::move(y);
        report = std::move(round);
        level = finer.refit;
        if (report.stop == SolveStop::Aborted || !(before - report.finalChi2 > kFinerRoundGain * before)) break;
    }
    state.setConfig(atLevel(config, level));
    return report;
}

}  // namespace fitting

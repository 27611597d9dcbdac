/*
 * Adapts a least-squares problem with status-returning callbacks to the bounded
 * Levenberg-Marquardt minimiser and turns the outcome into a SolveReport. The solve checks the
 * array sizes, builds the options and the feasible set, wraps the two callbacks, runs the
 * minimiser and writes the final point back into x. The wrappers share state with the running
 * solve: a cancelled evaluation sets the flag that shouldAbort reads, and in fast mode a Jacobian
 * can reset the decrease tolerance. They capture locals by reference, so they are valid only
 * during that call.
 */
#include "fitting/solvers/bounded_lm_solver.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/bounded_lm.h"

namespace fitting {

// The divisor is the data count less the parameters still free to move, held at 1 or more. With
// 105 data, 6 parameters, 1 equality and no bound reached, f is 5 and the result 0.01 / 100 =
// 1e-4. A negative f counts as 0, so it cannot enlarge the divisor.
double fastPredictedDecreaseTolerance(std::int32_t nData, std::int32_t nParams, std::int32_t nEqualities,
                                      std::int32_t atBounds) {
    const std::int32_t f = nParams - nEqualities - atBounds;
    return 0.01 / std::max(1.0, static_cast<double>(nData) - std::max(0, f));
}

SolveReport BoundedLmSolver::minimize(const LeastSquaresProblem& problem, const ProblemSpec& setup,
                                      const FitConfig& config, std::span<double> x) const {
    const std::int32_t n = problem.nParams;
    const std::int32_t m = problem.nData;
    const std::int32_t q = setup.constraints.rows;
    const bool fast = config.solver == 2;

    SolveReport refused;
    const auto un = static_cast<std::size_t>(std::max(0, n));
    // Must precede the Maps and index loops below, which read these arrays with n and q as
    // lengths. Empty lower bounds mean no bounds at all; otherwise both sides need at least n
    // entries, while A and b must match exactly.
    if ((!setup.lower.empty() && (setup.lower.size() < un || setup.upper.size() < un)) ||
        (q > 0 && (setup.constraints.A.size() != static_cast<std::size_t>(q) * un ||
                   setup.constraints.b.size() != static_cast<std::size_t>(q)))) {
        refused.message = "The bounds or constraints do not match the number of parameters";
        return refused;
    }

    LmOptions options;
    options.maxIterations = config.maxIterations;
    options.maxEvaluations = 0;
    options.initialDamping = 1e-4;
    options.gradientTolerance = 1e-10;
    options.stepTolerance = 1e-10;
    options.requireStationarity = !fast;
    options.decreaseTolerance = 1e-14;
    // In fast mode without a configured tolerance, 7e-9 holds only until the first successful
    // Jacobian replaces it.
    options.predictedDecreaseTolerance = fast && config.fastDecreaseTolerance > 0.0 ? config.fastDecreaseTolerance : 7e-9;
    options.boundaryFraction = 0.99;
    options.lnParameters = setup.lnFlags;
    options.trustRegionFlags = setup.rateConstantFlags;
    bool cancelled = false;
    options.shouldAbort = [&cancelled] { return cancelled; };

    LmFeasibleSet set;
    if (!setup.lower.empty()) {
        set.lower = Eigen::Map<const Eigen::VectorXd>(setup.lower.data(), n);
        set.upper = Eigen::Map<const Eigen::VectorXd>(setup.upper.data(), n);
    }
    if (q > 0) {
        set.A.resize(q, n);
        // The constraint matrix is stored row by row: with n = 3, entry (1, 2) comes from index 5.
        for (std::int32_t i = 0; i < q; ++i)
            for (std::int32_t j = 0; j < n; ++j) set.A(i, j) = setup.constraints.A[static_cast<std::size_t>(i) * un + j];
        set.b = Eigen::Map<const Eigen::VectorXd>(setup.constraints.b.data(), q);
    }

    const std::size_t cells = static_cast<std::size_t>(std::max(0, m)) * un;
    // Dividing back exposes a product that wrapped around; otherwise the Jacobian wrapper would
    // compare sizes with a wrong count.
    if (un != 0 && cells / un != static_cast<std::size_t>(std::max(0, m))) throw std::bad_alloc();
    bool statusRecorded = false;
    int firstStatus = 0;

    auto residuals = [&](const Eigen::VectorXd& at, Eigen::VectorXd& r) {
        r.resize(m);
        const int s = problem.residuals(at.data(), r.data());
        if (s == kEvalCancelled) cancelled = true;
        // Only the first status is kept, because it explains a failure at the start point further
        // down.
        if (!statusRecorded) {
            statusRecorded = true;
            firstStatus = s;
        }
        return s == kEvalOk;
    };
    // The minimiser reads the callback's rows where they are written; the last
    // of them become the report's Jacobian.
    const LmJacobianRowsFn jacobian = [&](const Eigen::VectorXd& at, std::span<double> rows) {
        // The callback gets a bare pointer without a length, so the size must be right before it
        // writes.
        if (rows.size() != cells) return false;
        const int s = problem.jacobianFn(at.data(), rows.data());
        if (s == kEvalCancelled) cancelled = true;
        if (s != kEvalOk) return false;
        if (fast && !(config.fastDecreaseTolerance > 0.0)) {
            std::int32_t atBounds = 0;
            if (!setup.lower.empty())
                for (std::int32_t i = 0; i < n; ++i)
                    if (at(i) <= setup.lower[i] || at(i) >= setup.upper[i]) ++atBounds;
            // The minimiser takes the options by reference and rereads this field, so the new
            // value counts from its next test.
            options.predictedDecreaseTolerance = fastPredictedDecreaseTolerance(m, n, q, atBounds);
        }
        return true;
    };

    const Eigen::VectorXd x0 = Eigen::Map<const Eigen::VectorXd>(x.data(), n);
    LmResult result = minimizeBoundedLm(residuals, jacobian, x0, set, options);
    std::copy(result.x.data(), result.x.data() + std::min<Eigen::Index>(result.x.size(), n), x.begin());

    SolveReport report;
    switch (result.stop) {
    case LmStop::Infeasible: report.stop = SolveStop::None; break;
    case LmStop::InvalidValues: report.stop = SolveStop::InvalidValues; break;
    case LmStop::SmallGradient: report.stop = SolveStop::SmallGradient; break;
    case LmStop::SmallStep: report.stop = SolveStop::SmallStep; break;
    case LmStop::LimitReached: report.stop = SolveStop::MaxIterations; break;
    case LmStop::SmallDecrease: report.stop = SolveStop::NoReduction; break;
    case LmStop::ZeroResidual: report.stop = SolveStop::SmallResidual; break;
    case LmStop::Stalled: report.stop = SolveStop::SmallStep; break;
    case LmStop::Aborted: report.stop = SolveStop::Aborted; break;
    default: report.stop = SolveStop::None; break;
    }
    report.iterations = result.iterations;
    report.initialChi2 = result.initialChi2;
    report.finalChi2 = result.chi2;
    report.message = result.message;
    // Without a Jacobian evaluation both chi2 values become NaN and the message is rebuilt; an
    // aborted run keeps its own values and message.
    if (result.jacobianEvaluations == 0 && result.stop != LmStop::Aborted) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        report.initialChi2 = report.finalChi2 = nan;
        if (result.stop != LmStop::Infeasible) {
            const char* why = !statusRecorded || firstStatus == kEvalOk ? "a residual is NaN or Inf"
                              : firstStatus == kEvalOverflow          ? "the simulation overflowed"
                                                                      : "the simulation failed";
            report.message = fmt::format("The first evaluation failed at the start point: {}", why);
        } else {
            report.message = "The first evaluation did not run: " + result.message;
        }
    }
    // The arrays are nested: residuals are reported only beside a Jacobian, column norms and
    // gradient only beside residuals of length m.
    if (!result.jacobian.empty()) {
        report.jacobian = std::move(result.jacobian);
        if (result.residuals.size() == m) {
            report.residuals.assign(result.residuals.data(), result.residuals.data() + m);
            if (result.columnNorms.size() == n && result.gradient.size() == n) {
                report.columnNorms.assign(result.columnNorms.data(), result.columnNorms.data() + n);
                report.gradient.assign(result.gradient.data(), result.gradient.data() + n);
            }
        }
    }
    return report;
}

std::unique_ptr<Solver> makeBoundedLmSolver() { return std::make_unique<BoundedLmSolver>(); }

}  // namespace fitting

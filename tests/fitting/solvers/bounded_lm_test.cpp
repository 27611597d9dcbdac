// The bounded Levenberg-Marquardt minimiser: feasible start, trust limit,
// fraction to the boundary, limits, stop codes and the equality/multiplier
// arithmetic of its result.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fitting/solvers/bounded_lm.h"
#include "support/log_capture.h"
#include "support/special_values.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using fitting::LmStop;

VectorXd vec(std::initializer_list<double> v) {
    VectorXd out(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (double d : v) out(i++) = d;
    return out;
}

fitting::LmOptions boundedSolverOptions(int maxIterations = 500) {
    fitting::LmOptions o;
    o.maxIterations = maxIterations;
    o.initialDamping = 1e-4;
    o.gradientTolerance = 1e-10;
    o.stepTolerance = 1e-10;
    o.requireStationarity = true;
    o.decreaseTolerance = 1e-14;
    o.predictedDecreaseTolerance = 7e-9;
    o.boundaryFraction = 0.99;
    return o;
}

// r_i = target_i - x_i (J = -I): records every residual evaluation point.
struct Pull {
    VectorXd target;
    std::vector<VectorXd> visited{};
    fitting::LmResidualFn residuals() {
        return [this](const VectorXd& x, VectorXd& r) {
            visited.push_back(x);
            r = target - x;
            return true;
        };
    }
    fitting::LmJacobianFn jacobian() const {
        return [n = target.size()](const VectorXd&, MatrixXd& J) {
            J = -MatrixXd::Identity(n, n);
            return true;
        };
    }
    fitting::LmResult run(const VectorXd& x0, const fitting::LmFeasibleSet& set, const fitting::LmOptions& o) {
        return fitting::minimizeBoundedLm(residuals(), jacobian(), x0, set, o);
    }
};

TEST(EqualityViolation, RelativeToTheTermsOfEachRow) {
    const MatrixXd A = (MatrixXd(1, 2) << 1.0, -2.0).finished();
    const VectorXd zero = VectorXd::Zero(1);
    EXPECT_EQ(fitting::equalityViolation(A, zero, vec({2.0, 1.0})), 0.0);
    EXPECT_DOUBLE_EQ(fitting::equalityViolation(A, zero, vec({2.0, 2.0})), 1.0 / 3.0);
    const MatrixXd zeroRow = MatrixXd::Zero(1, 2);
    EXPECT_EQ(fitting::equalityViolation(zeroRow, vec({3.0}), vec({1.0, 1.0})), 1.0);
    EXPECT_EQ(fitting::equalityViolation(zeroRow, zero, vec({1.0, 1.0})), 0.0);
    EXPECT_EQ(fitting::equalityViolation(A, zero, vec({std::nan(""), 1.0})), kInf);
    EXPECT_EQ(fitting::equalityViolation(MatrixXd(0, 2), VectorXd(0), vec({1.0, 1.0})), 0.0);
}

TEST(EqualityMultipliers, FittedOnTheFreeParametersOrAllOfThem) {
    EXPECT_EQ(fitting::equalityMultipliers(vec({1.0, 2.0}), MatrixXd(0, 2), {0, 1}).size(), 0);
    const MatrixXd A = MatrixXd::Ones(1, 2);
    // Free parameter 1 only: lambda = -g_1.
    EXPECT_DOUBLE_EQ(fitting::equalityMultipliers(vec({1.0, 3.0}), A, {1})(0), -3.0);
    // None free: least squares over both components, lambda = -(1 + 3) / 2.
    EXPECT_DOUBLE_EQ(fitting::equalityMultipliers(vec({1.0, 3.0}), A, {})(0), -2.0);
}

TEST(FillKkt, BoundMultipliersAndViolationsBySide) {
    for (const auto& [g, violation] : {std::pair{-0.5, 0.5}, std::pair{0.5, 0.0}}) {
        fitting::LmResult result;
        result.x = vec({1.0, 3.0});
        fitting::fillKkt(result, vec({g, 0.0}), vec({1.0, -kInf}), vec({kInf, kInf}), MatrixXd(0, 2));
        EXPECT_EQ(result.boundMultipliers(0), g);
        EXPECT_EQ(result.boundMultipliers(1), 0.0);
        EXPECT_EQ(result.projectedGradient, violation);
        EXPECT_EQ(result.equalityMultipliers.size(), 0);
    }
}

TEST(MinimizeBoundedLm, CrossedBoundsEvaluateNothing) {
    Pull pull{vec({1.0, 1.0})};
    fitting::LmFeasibleSet set{vec({0.0, 2.0}), vec({1.0, 1.0}), {}, {}};
    const VectorXd x0 = vec({0.5, 1.5});
    const auto res = pull.run(x0, set, boundedSolverOptions());
    EXPECT_EQ(res.stop, LmStop::Infeasible);
    EXPECT_EQ(res.message, "No start satisfies the bounds and the equalities");
    EXPECT_EQ(res.evaluations, 0);
    EXPECT_EQ(res.x, x0);
    EXPECT_TRUE(pull.visited.empty());
}

TEST(MinimizeBoundedLm, StartIsClampedOrProjected) {
    Pull pull{vec({0.5, 0.5})};
    fitting::LmFeasibleSet box{vec({0.0, 0.0}), vec({1.0, 1.0}), {}, {}};
    EXPECT_TRUE(pull.run(vec({-1.0, 0.5}), box, boundedSolverOptions()).startMoved);
    EXPECT_EQ(pull.visited.front(), vec({0.0, 0.5}));
    EXPECT_FALSE(pull.run(vec({0.2, 0.5}), box, boundedSolverOptions()).startMoved);

    // x0 + x1 = 1 with x1 <= 0.2: the nearest feasible point to (2, 2) is (0.8, 0.2).
    pull.visited.clear();
    fitting::LmFeasibleSet eq{vec({-kInf, -kInf}), vec({kInf, 0.2}), MatrixXd::Ones(1, 2), vec({1.0})};
    const auto res = pull.run(vec({2.0, 2.0}), eq, boundedSolverOptions());
    EXPECT_TRUE(res.startMoved);
    EXPECT_NEAR(pull.visited.front()(0), 0.8, 1e-14);
    EXPECT_EQ(pull.visited.front()(1), 0.2);
    EXPECT_LE(fitting::equalityViolation(eq.A, eq.b, res.x), 1e-10);
}

TEST(MinimizeBoundedLm, StopsAtTheLoopHead) {
    Pull exact{vec({1.0, 2.0})};
    const auto zero = exact.run(vec({1.0, 2.0}), {}, boundedSolverOptions());
    EXPECT_EQ(zero.stop, LmStop::ZeroResidual);
    EXPECT_EQ(zero.iterations, 0);
    Pull pull{vec({1.0, 2.0})};
    const auto limit = pull.run(vec({0.0, 0.0}), {}, boundedSolverOptions(0));
    EXPECT_EQ(limit.stop, LmStop::LimitReached);
    EXPECT_EQ(limit.evaluations, 1);
}

// x = 2 as a rate constant: one step may change it by at most a factor e^delta
// (delta = ln 10) either way; as a logarithm by at most ln 10; without its trust
// bit only the box limits it.
TEST(MinimizeBoundedLm, TrustLimitOnRateConstants) {
    struct Row { bool ln; bool trust; double maxFirst; };
    for (const Row& row : {Row{false, true, 20.0}, Row{true, true, 2.0 + 2.302585092994046}, Row{false, false, 1000.0}}) {
        Pull pull{vec({1000.0, 0.0})};
        fitting::LmOptions o = boundedSolverOptions();
        o.lnParameters = {row.ln, false};
        o.trustRegionFlags = {row.trust, false};
        pull.run(vec({2.0, 0.0}), {}, o);
        ASSERT_GE(pull.visited.size(), 2u);
        // The unlimited step is only damped (mu = 1e-4 relative).
        EXPECT_NEAR(pull.visited[1](0), row.maxFirst, row.trust ? 1e-9 * row.maxFirst : 0.2);
    }
    // Towards zero the factor limit holds as well: 2 -> no lower than 0.2.
    Pull down{vec({-1000.0})};
    fitting::LmOptions o = boundedSolverOptions();
    o.lnParameters = {false};
    down.run(vec({2.0}), {}, o);
    EXPECT_NEAR(down.visited[1](0), 0.2, 1e-12);
}

// A bound in the way: every step stops at 99 % of the gap, so the iterate
// approaches the bound geometrically; the final snap puts it exactly there.
TEST(MinimizeBoundedLm, FractionToBoundaryThenSnap) {
    Pull pull{vec({5.0})};
    fitting::LmFeasibleSet box{vec({0.0}), vec({1.0}), {}, {}};
    const auto res = pull.run(vec({0.5}), box, boundedSolverOptions());
    ASSERT_GE(pull.visited.size(), 3u);
    EXPECT_NEAR(pull.visited[1](0), 0.995, 1e-12);
    EXPECT_NEAR(pull.visited[2](0), 1.0 - 0.005 * 0.01, 1e-12);
    for (std::size_t i = 0; i + 1 < pull.visited.size(); ++i) EXPECT_LT(pull.visited[i](0), 1.0);
    EXPECT_EQ(res.x(0), 1.0);
    EXPECT_EQ(res.chi2, 16.0);
    EXPECT_EQ(res.boundMultipliers(0), -4.0);  // J^T r = -(5 - 1): correctly signed at the upper bound
    EXPECT_EQ(res.projectedGradient, 0.0);
}

TEST(MinimizeBoundedLm, EvaluationLimitAndStall) {
    // Every trial fails (no abort): each is a rejection that grows the damping.
    int calls = 0;
    const fitting::LmResidualFn failing = [&calls](const VectorXd& x, VectorXd& r) {
        r = VectorXd::Constant(1, 3.0 - x(0));
        return ++calls == 1;
    };
    const fitting::LmJacobianFn jac = [](const VectorXd&, MatrixXd& J) {
        J = -MatrixXd::Identity(1, 1);
        return true;
    };
    fitting::LmOptions o = boundedSolverOptions(50);
    o.maxEvaluations = 5;
    auto res = fitting::minimizeBoundedLm(failing, jac, vec({0.0}), {}, o);
    EXPECT_EQ(res.stop, LmStop::LimitReached);
    EXPECT_EQ(res.evaluations, 5);
    EXPECT_EQ(res.x(0), 0.0);

    // With the default limit (510) the damped steps soon promise no reduction
    // at a non-stationary point under unchanged scaling: a stall.
    calls = 0;
    o.maxEvaluations = 0;
    res = fitting::minimizeBoundedLm(failing, jac, vec({0.0}), {}, o);
    EXPECT_EQ(res.stop, LmStop::Stalled);
    EXPECT_EQ(res.message, "Stalled: no step promises a chi2 reduction at a point that is not stationary");
    EXPECT_LT(res.evaluations, 510);
    EXPECT_EQ(res.x(0), 0.0);
}

TEST(MinimizeBoundedLm, FailuresAndCancellation) {
    bool cancel = false;
    fitting::LmOptions o = boundedSolverOptions();
    o.shouldAbort = [&cancel] { return cancel; };
    const fitting::LmJacobianFn jac = [](const VectorXd&, MatrixXd& J) {
        J = -MatrixXd::Identity(1, 1);
        return true;
    };
    // A trial that fails while the abort flag is up: aborted at the last accepted point.
    int calls = 0;
    const fitting::LmResidualFn cancelledTrial = [&](const VectorXd& x, VectorXd& r) {
        r = VectorXd::Constant(1, 3.0 - x(0));
        if (++calls == 1) return true;
        cancel = true;
        return false;
    };
    auto res = fitting::minimizeBoundedLm(cancelledTrial, jac, vec({0.0}), {}, o);
    EXPECT_EQ(res.stop, LmStop::Aborted);
    EXPECT_EQ(res.x(0), 0.0);
    EXPECT_EQ(res.jacobian.size(), 1) << "the accepted point's Jacobian";

    // A Jacobian that fails after an accepted step: invalid values, no Jacobian.
    cancel = false;
    int jacCalls = 0;
    const fitting::LmJacobianFn failingLater = [&jacCalls](const VectorXd&, MatrixXd& J) {
        J = -MatrixXd::Identity(1, 1);
        return ++jacCalls == 1;
    };
    const fitting::LmResidualFn pull = [](const VectorXd& x, VectorXd& r) {
        r = VectorXd::Constant(1, 3.0 - x(0));
        return true;
    };
    res = fitting::minimizeBoundedLm(pull, failingLater, vec({0.0}), {}, o);
    EXPECT_EQ(res.stop, LmStop::InvalidValues);
    EXPECT_EQ(res.iterations, 1);
    EXPECT_NE(res.x(0), 0.0);
    EXPECT_EQ(res.jacobian.size(), 0);

    // Non-finite residuals at the start.
    const fitting::LmResidualFn nan = [](const VectorXd&, VectorXd& r) {
        r = VectorXd::Constant(1, std::nan(""));
        return true;
    };
    res = fitting::minimizeBoundedLm(nan, jac, vec({0.0}), {}, o);
    EXPECT_EQ(res.stop, LmStop::InvalidValues);
    EXPECT_EQ(res.message, "Invalid residuals at the start");
}

// A linear problem with a residual left over: at its minimum the projected
// gradient is zero (stop 2); with a coarse step tolerance and no stationarity
// requirement the step test stops first (stop 3); a nonlinear fit ends on a small
// decrease (stop 5).
TEST(MinimizeBoundedLm, ConvergenceStops) {
    const fitting::LmResidualFn line = [](const VectorXd& x, VectorXd& r) {
        r = vec({1.0 - x(0), 3.0 - x(0)});
        return true;
    };
    const fitting::LmJacobianFn lineJ = [](const VectorXd&, MatrixXd& J) {
        J = -MatrixXd::Ones(2, 1);
        return true;
    };
    auto res = fitting::minimizeBoundedLm(line, lineJ, vec({2.0}), {}, boundedSolverOptions());
    EXPECT_EQ(res.stop, LmStop::SmallGradient);
    EXPECT_EQ(res.iterations, 0);

    fitting::LmOptions coarse = boundedSolverOptions();
    coarse.requireStationarity = false;
    coarse.stepTolerance = 10.0;
    res = fitting::minimizeBoundedLm(line, lineJ, vec({0.0}), {}, coarse);
    EXPECT_EQ(res.stop, LmStop::SmallStep);
    EXPECT_EQ(res.evaluations, 1);

    // r = y - exp(-k t): a nonlinear one-parameter fit.
    const std::vector<double> t{0.0, 0.5, 1.0, 2.0, 4.0};
    const std::vector<double> y{1.02, 0.55, 0.38, 0.12, 0.03};
    const fitting::LmResidualFn expo = [&](const VectorXd& k, VectorXd& r) {
        r.resize(5);
        for (int i = 0; i < 5; ++i) r(i) = y[i] - std::exp(-k(0) * t[i]);
        return true;
    };
    const fitting::LmJacobianFn expoJ = [&](const VectorXd& k, MatrixXd& J) {
        J.resize(5, 1);
        for (int i = 0; i < 5; ++i) J(i, 0) = t[i] * std::exp(-k(0) * t[i]);
        return true;
    };
    testsupport::LogCapture log;
    res = fitting::minimizeBoundedLm(expo, expoJ, vec({0.1}), {}, boundedSolverOptions());
    EXPECT_EQ(res.stop, LmStop::SmallDecrease);
    // The optimum: sum t e^{-kt} (y - e^{-kt}) = 0.
    double dchi = 0.0;
    for (int i = 0; i < 5; ++i) dchi += t[i] * std::exp(-res.x(0) * t[i]) * (y[i] - std::exp(-res.x(0) * t[i]));
    EXPECT_NEAR(dchi, 0.0, 1e-6);
    EXPECT_GT(res.iterations, 5);
    // Step lines for the first five accepted steps only; a trial line per trial.
    int steps = 0, trials = 0;
    for (const auto& line : log.lines()) {
        if (line.find("LM_STEP: iteration=") != std::string::npos) ++steps;
        if (line.find("LM_TRIAL: iteration=") != std::string::npos) ++trials;
    }
    EXPECT_LE(steps, 5 + (res.evaluations - 1 - res.iterations));
    EXPECT_GE(steps, 5);
    EXPECT_EQ(trials, res.evaluations - 1);
}

}  // namespace

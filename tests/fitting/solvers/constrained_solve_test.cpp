// Both solvers under box bounds and linear equalities: feasibility of every
// evaluation, the constrained minimum (closed form, or the other solver and the
// KKT verdict), and the relative equality measure.

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/bounded_lm.h"
#include "fitting/solvers/kkt_verdict.h"
#include "fitting/solvers/minimize_scaled.h"
#include "fitting/solvers/solver.h"
#include "fitting/solvers/solver_test_problems.h"
#include "fitting/solvers/strd_problems.h"

namespace {

using Status = fitting::FitResults::KktStatus;

Eigen::MatrixXd rowMajor(const std::vector<double>& v, int rows, int cols) {
    return Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(v.data(), rows, cols);
}

fitting::FitConfig configFor(int solver) {
    fitting::FitConfig c;
    c.solver = solver;
    c.columnScaling = true;
    return c;
}

class ConstrainedSolve : public ::testing::TestWithParam<int> {};

// min ||y - X b||^2 subject to b0 + b1 + b2 = 2.5 and 0.5 b1 - b2 = 1: the KKT
// linear system gives the reference.
TEST_P(ConstrainedSolve, LinearEqualitiesReachTheClosedFormMinimum) {
    solvertest::LinearFit fit = solvertest::threeParameterLine();
    fitting::ProblemSpec setup;
    setup.lower.assign(3, -100.0);
    setup.upper.assign(3, 100.0);
    setup.constraints = {{1.0, 1.0, 1.0, 0.0, 0.5, -1.0}, {2.5, 1.0}, 2, 3, {"sum", "diff"}};
    const Eigen::MatrixXd X = rowMajor(fit.X, fit.m, 3);
    const Eigen::MatrixXd A = rowMajor(setup.constraints.A, 2, 3);
    const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(setup.constraints.b.data(), 2);
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(5, 5);
    K.topLeftCorner(3, 3) = 2.0 * X.transpose() * X;
    K.topRightCorner(3, 2) = A.transpose();
    K.bottomLeftCorner(2, 3) = A;
    Eigen::VectorXd rhs(5);
    rhs << 2.0 * X.transpose() * Eigen::Map<const Eigen::VectorXd>(fit.y.data(), fit.m), b;
    const Eigen::VectorXd reference = K.fullPivLu().solve(rhs).head(3);

    std::vector<double> x{5.0, -3.0, 7.0};  // infeasible start
    const auto solver = fitting::selectSolver(configFor(GetParam()));
    const auto report = fitting::minimizeScaled(*solver, fit.problem(), setup, configFor(GetParam()), x);
    EXPECT_FALSE(fitting::failed(report.stop)) << report.message;
    const Eigen::VectorXd xv = Eigen::Map<const Eigen::VectorXd>(x.data(), 3);
    EXPECT_LE(fitting::equalityViolation(A, b, xv), 1e-10);
    EXPECT_LE((xv - reference).cwiseAbs().maxCoeff(), 1e-7);
    // Every evaluation met the equalities to rounding.
    for (const auto& v : fit.visited)
        EXPECT_LE(fitting::equalityViolation(A, b, Eigen::Map<const Eigen::VectorXd>(v.data(), 3)), 1e-10);
}

// Misra1a with b1 capped at 200 (certified 238.9), then also b2 - 1e-6 b1 tied by
// an equality: both solvers agree on the constrained minimum, the KKT verdict is
// Converged (with b1 on its bound without the equality), and every evaluation
// lies in the box although the start does not.
TEST_P(ConstrainedSolve, NonlinearBoxAndEqualityAgreeBetweenSolvers) {
    const auto d = *strd::load(std::string(PELLAN_TEST_DATA) + "/strd/Misra1a.dat", "Misra1a");
    const strd::ModelFn f = *strd::model("Misra1a");
    fitting::ProblemSpec setup;
    setup.lower = {0.0, 0.0};
    setup.upper = {200.0, 1.0};
    std::vector<double> other{250.0, 5e-4};
    auto solveWith = [&](int solver, std::vector<double>& b, bool withEquality) {
        fitting::ProblemSpec s = setup;
        if (withEquality) s.constraints = {{-1e-6, 1.0}, {5e-4}, 1, 2, {"tie"}};
        std::vector<std::vector<double>> visited;
        auto p = strd::problem(d, f);
        auto inner = p.residuals;
        p.residuals = [&visited, inner](const double* x, double* out) {
            visited.emplace_back(x, x + 2);
            return inner(x, out);
        };
        const auto solverPtr = fitting::selectSolver(configFor(solver));
        const auto report = fitting::minimizeScaled(*solverPtr, p, s, configFor(solver), b);
        for (const auto& v : visited) {
            EXPECT_GE(v[0], 0.0);
            EXPECT_LE(v[0], 200.0);
            EXPECT_GE(v[1], 0.0);
            EXPECT_LE(v[1], 1.0);
        }
        std::vector<double> r(d.x.size());
        p.residuals(b.data(), r.data());
        std::vector<double> J(d.x.size() * 2);
        p.jacobianFn(b.data(), J.data());
        return std::make_pair(report, fitting::kktVerdict(J, r, b, s));
    };
    for (bool withEquality : {false, true}) {
        std::vector<double> mine{300.0, 1e-4};  // b1 outside the box
        const auto [report, verdict] = solveWith(GetParam(), mine, withEquality);
        EXPECT_FALSE(fitting::failed(report.stop)) << report.message;
        EXPECT_EQ(verdict.status, Status::Converged) << verdict.relativeProjectedGradient;
        if (!withEquality) {
            EXPECT_EQ(verdict.activeBounds, 1);
            EXPECT_NEAR(mine[0], 200.0, 1e-7 * 200.0);
            if (GetParam() == 1) { EXPECT_EQ(mine[0], 200.0); }
        }
        std::vector<double> ref{300.0, 1e-4};
        solveWith(1 - GetParam(), ref, withEquality);
        EXPECT_NEAR(mine[0], ref[0], 1e-6 * ref[0]);
        EXPECT_NEAR(mine[1], ref[1], 1e-6 * ref[1]);
        if (withEquality) { EXPECT_LE(std::abs(mine[1] - 1e-6 * mine[0] - 5e-4), 1e-10 * 5e-4); }
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, ConstrainedSolve, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "classic" : "bounded"; });

}  // namespace

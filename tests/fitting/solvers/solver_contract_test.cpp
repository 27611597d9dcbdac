// The solver contract: selection, stop-code classification, and the sign
// conventions shared by both solvers and the KKT verdict.

#include <gtest/gtest.h>

#include <algorithm>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/kkt_verdict.h"
#include "fitting/solvers/solver.h"
#include "fitting/solvers/solver_test_problems.h"

namespace {

using fitting::SolveStop;

TEST(SelectSolver, ClassicGivesLevmarOtherModesTheBoundedSolver) {
    struct Row { int solver; const char* name; unsigned caps; };
    for (const Row& row : {Row{0, "Levmar", 0x101u}, Row{1, "BoundedLM", 0x10101u}, Row{2, "BoundedLM", 0x10101u}}) {
        fitting::FitConfig config;
        config.solver = row.solver;
        const auto solver = fitting::selectSolver(config);
        EXPECT_EQ(solver->name(), row.name);
        EXPECT_EQ(solver->capabilities(), row.caps);
    }
}

TEST(SolveStopClassifiers, FollowTheStopTable) {
    struct Row { int stop; int reason; bool converged; bool failed; };
    const Row rows[] = {{0, 0, false, true}, {1, 3, false, false}, {2, 4, false, false}, {3, 2, false, false},
                        {4, 8, false, true}, {5, 1, true, false},  {6, 5, true, false},  {7, 7, false, true},
                        {8, 6, false, false}, {9, 0, false, false}, {255, 0, false, false}};
    for (const Row& row : rows) {
        const auto stop = static_cast<SolveStop>(row.stop);
        EXPECT_EQ(static_cast<int>(fitting::toStopReason(stop)), row.reason) << row.stop;
        EXPECT_EQ(fitting::converged(stop), row.converged) << row.stop;
        EXPECT_EQ(fitting::failed(stop), row.failed) << row.stop;
    }
}

class BothSolvers : public ::testing::TestWithParam<int> {
protected:
    fitting::FitConfig config() const {
        fitting::FitConfig c;
        c.solver = GetParam();
        return c;
    }
};

// residual = y - a x, Jacobian = +x: the solvers must find the closed-form slope,
// hand back the callback's own block and satisfy the verdict's g = -J^T r.
TEST_P(BothSolvers, OneParameterLineShowsEverySign) {
    solvertest::LineFit fit;
    const auto p = fit.problem();
    std::vector<double> a{0.0};
    const auto solver = fitting::selectSolver(config());
    const fitting::SolveReport report = solver->minimize(p, {}, config(), a);
    EXPECT_FALSE(fitting::failed(report.stop));
    EXPECT_NEAR(a[0], fit.leastSquaresSlope(), 1e-7);
    ASSERT_EQ(report.jacobian, fit.x);
    std::vector<double> r(fit.x.size());
    p.residuals(a.data(), r.data());
    EXPECT_EQ(fitting::kktVerdict(report.jacobian, r, a, {}).status, fitting::FitResults::KktStatus::Converged);
}

// The unconstrained slope (about 1.99) lies above the box [0, 1.5]: the solve ends
// on the upper bound with a correctly signed multiplier, never evaluating outside
// the box, and a start outside the box is projected first.
TEST_P(BothSolvers, BoxExcludingTheMinimumEndsOnTheBound) {
    solvertest::LineFit fit;
    const auto p = fit.problem();
    fitting::ProblemSpec setup;
    setup.lower = {0.0};
    setup.upper = {1.5};
    std::vector<double> a{-3.0};
    const auto solver = fitting::selectSolver(config());
    const fitting::SolveReport report = solver->minimize(p, setup, config(), a);
    EXPECT_FALSE(fitting::failed(report.stop));
    for (double v : fit.visited) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.5);
    }
    if (GetParam() == 0) EXPECT_NEAR(a[0], 1.5, 1e-8);
    else EXPECT_EQ(a[0], 1.5);
    std::vector<double> r(fit.x.size());
    p.residuals(a.data(), r.data());
    const auto verdict = fitting::kktVerdict(fit.x, r, a, setup);
    EXPECT_EQ(verdict.status, fitting::FitResults::KktStatus::Converged);
    EXPECT_EQ(verdict.activeBounds, 1);
    EXPECT_EQ(verdict.signViolations, 0);
    // The same point against a lower bound there would be a sign violation.
    fitting::ProblemSpec wrongSide;
    wrongSide.lower = {a[0]};
    wrongSide.upper = {10.0};
    EXPECT_EQ(fitting::kktVerdict(fit.x, r, a, wrongSide).signViolations, 1);
}

INSTANTIATE_TEST_SUITE_P(Solvers, BothSolvers, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "classic" : "bounded"; });

}  // namespace

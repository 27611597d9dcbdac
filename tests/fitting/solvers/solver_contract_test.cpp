// The solver contract: selection, stop-code classification, and the sign
// conventions shared by both solvers and the KKT verdict.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/kkt_verdict.h"
#include "fitting/solvers/minimize_scaled.h"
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

// The bounded solver without its claim to scale its own columns: one whose
// columns the fit rescales from outside.
class ScaledFromOutside : public fitting::Solver {
public:
    std::string_view name() const override { return "ScaledFromOutside"; }
    unsigned capabilities() const override { return fitting::kSolverBoxBounds; }
    fitting::SolveReport minimize(const fitting::LeastSquaresProblem& problem, const fitting::ProblemSpec& setup,
                                  const fitting::FitConfig& config, std::span<double> x) const override {
        return fitting::makeBoundedLmSolver()->minimize(problem, setup, config, x);
    }
};

// The bounded solver hands over its pass over the Jacobian it returns: the
// column norms and g = -J^T r a direct sum gives, and a verdict from them is the
// verdict of the Jacobian itself in every field. A report whose Jacobian was
// rescaled after the pass, or a solver without one, hands over none.
TEST(SolverPass, IsTheVerdictsPassOverTheReturnedJacobian) {
    solvertest::LinearFit fit;
    fit.m = 3000;
    fit.n = 3;
    for (int i = 0; i < fit.m; ++i) {
        const double t = 0.001 * i;
        fit.X.insert(fit.X.end(), {1.0, t, std::sin(7.0 * t)});
        fit.y.push_back(0.3 + 2.0 * t - 0.5 * std::sin(7.0 * t) + 0.01 * std::cos(131.0 * i));
    }
    struct Row { const char* what; int solver; bool scaled; double upper; bool pass; };
    const Row rows[] = {
        {"bounded, free minimum", 1, false, 10.0, true},
        {"bounded, ends on a bound", 1, false, 1.5, true},
        {"bounded, scaling its own columns", 1, true, 10.0, true},
        {"rescaled around the solver", -1, true, 10.0, false},
        {"classic", 0, false, 10.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto p = fit.problem();
        fitting::ProblemSpec setup;
        setup.lower = {-10.0, -10.0, -10.0};
        setup.upper = {10.0, row.upper, 10.0};
        fitting::FitConfig config;
        config.solver = row.solver < 0 ? 1 : row.solver;
        config.columnScaling = row.scaled;
        std::vector<double> b{0.0, 0.0, 0.0};
        const std::unique_ptr<fitting::Solver> solver =
            row.solver < 0 ? std::make_unique<ScaledFromOutside>() : fitting::selectSolver(config);
        const fitting::SolveReport report = fitting::minimizeScaled(*solver, p, setup, config, b);
        ASSERT_FALSE(fitting::failed(report.stop));
        if (!row.pass) {
            EXPECT_TRUE(report.columnNorms.empty());
            EXPECT_TRUE(report.gradient.empty());
            continue;
        }
        ASSERT_EQ(report.residuals.size(), static_cast<std::size_t>(fit.m));
        ASSERT_EQ(report.columnNorms.size(), 3u);
        ASSERT_EQ(report.gradient.size(), 3u);
        for (int j = 0; j < 3; ++j) {
            double squares = 0.0, g = 0.0;
            for (int i = 0; i < fit.m; ++i) {
                squares += report.jacobian[i * 3 + j] * report.jacobian[i * 3 + j];
                g -= report.jacobian[i * 3 + j] * report.residuals[i];
            }
            EXPECT_NEAR(report.columnNorms[j], std::sqrt(squares), 1e-12 * std::sqrt(squares)) << j;
            EXPECT_NEAR(report.gradient[j], g, 1e-9 * std::sqrt(squares)) << j;
        }
        const auto direct = fitting::kktVerdict(report.jacobian, report.residuals, b, setup);
        const auto handed = fitting::kktVerdict(report.columnNorms, report.gradient, report.residuals, b, setup);
        EXPECT_EQ(handed.status, direct.status);
        EXPECT_EQ(handed.projectedGradient, direct.projectedGradient);
        EXPECT_EQ(handed.relativeProjectedGradient, direct.relativeProjectedGradient);
        EXPECT_EQ(handed.activeBounds, direct.activeBounds);
        EXPECT_EQ(handed.signViolations, direct.signViolations);
        EXPECT_EQ(handed.boundViolation, direct.boundViolation);
        EXPECT_EQ(handed.activeBounds, row.upper < 10.0 ? 1 : 0);
    }
    // A pass of the wrong size judges nothing.
    const std::vector<double> r{1.0, 2.0}, x{0.5};
    EXPECT_EQ(fitting::kktVerdict(std::vector<double>{1.0, 1.0}, std::vector<double>{0.0}, r, x, {}).status,
              fitting::FitResults::KktStatus::Unknown);
}

INSTANTIATE_TEST_SUITE_P(Solvers, BothSolvers, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "classic" : "bounded"; });

}  // namespace

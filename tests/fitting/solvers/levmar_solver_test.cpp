// The Classic solver: stop reasons, the routine chosen by the problem setup,
// the Jacobian handed over, box and equality constraints, column scaling.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <Eigen/Dense>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/bounded_lm.h"
#include "fitting/solvers/levmar_solver.h"
#include "fitting/solvers/minimize_scaled.h"
#include "fitting/solvers/solver_test_problems.h"
#include "fitting/solvers/strd_problems.h"
#include "support/log_capture.h"
#include "support/special_values.h"

namespace {

using fitting::SolveStop;

strd::Dataset dataset(const std::string& name) {
    return *strd::load(std::string(PELLAN_TEST_DATA) + "/strd/" + name + ".dat", name);
}

bool logged(const testsupport::LogCapture& log, const std::string& text) {
    for (const auto& line : log.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Unscaled damping and a step test relative to ||p||: on Misra1a (b1 ~ 240,
// b2 ~ 5.5e-4) the b2 steps are negligible against ||p||, so the plain solve stops
// early; with column scaling it reaches the certified minimum.
TEST(LevmarSolver, BadlyScaledMisra1aNeedsColumnScaling) {
    const strd::Dataset d = dataset("Misra1a");
    const strd::ModelFn f = *strd::model("Misra1a");
    const auto p = strd::problem(d, f);
    fitting::FitConfig config;
    fitting::LevmarSolver solver;
    std::vector<double> b = d.start1;
    fitting::SolveReport plain = solver.minimize(p, {}, config, b);
    EXPECT_EQ(plain.stop, SolveStop::SmallStep);
    EXPECT_LT(strd::lre(plain.finalChi2, d.certifiedSse), 1.0);

    config.columnScaling = true;
    b = d.start1;
    fitting::SolveReport scaled = fitting::minimizeScaled(solver, p, {}, config, b);
    EXPECT_FALSE(fitting::failed(scaled.stop));
    EXPECT_GE(strd::lre(scaled.finalChi2, d.certifiedSse), 6.0);
    EXPECT_GE(strd::lre(b[1], d.certified[1]), 6.0);
}

// An iteration-limit stop moves x after the last accepted step's Jacobian would
// have been taken at the previous point; the report may only carry a Jacobian
// evaluated at the returned point, in the callback's own convention.
TEST(LevmarSolver, JacobianIsTheCallbacksBlockAtTheReturnedPoint) {
    const strd::Dataset d = dataset("Rat43");
    const strd::ModelFn f = *strd::model("Rat43");
    const auto p = strd::problem(d, f);
    for (int limit : {1, 3, 500}) {
        fitting::FitConfig config;
        config.maxIterations = limit;
        std::vector<double> b = d.start2;
        const fitting::SolveReport report = fitting::LevmarSolver().minimize(p, {}, config, b);
        if (limit < 500) { EXPECT_EQ(report.stop, SolveStop::MaxIterations); }
        EXPECT_EQ(report.iterations, std::min(limit, report.iterations));
        ASSERT_EQ(report.jacobian.size(), d.x.size() * 4);
        std::vector<double> expected(report.jacobian.size());
        p.jacobianFn(b.data(), expected.data());
        EXPECT_EQ(report.jacobian, expected) << "limit " << limit;
        EXPECT_DOUBLE_EQ(report.finalChi2, strd::sse(d, f, b.data()));
    }
}

struct StopCase {
    const char* label;
    SolveStop stop;
};

// Each stop reason of the core, from a problem built to produce it.
TEST(LevmarSolver, EveryStopReason) {
    fitting::FitConfig config;
    fitting::LevmarSolver solver;

    {  // 1: gradient J^T e small at the minimum of a linear fit.
        solvertest::LineFit fit;
        std::vector<double> a{fit.leastSquaresSlope()};
        EXPECT_EQ(solver.minimize(fit.problem(), {}, config, a).stop, SolveStop::SmallGradient);
    }
    {  // 6: data met exactly.
        solvertest::LineFit fit;
        fit.y = {2.0, 4.0, 6.0, 8.0};
        std::vector<double> a{0.5};
        const auto report = solver.minimize(fit.problem(), {}, config, a);
        EXPECT_EQ(report.stop, SolveStop::SmallResidual);
        EXPECT_NEAR(a[0], 2.0, 1e-7);
    }
    {  // 5: a Jacobian of the wrong sign makes every trial worse; with the step
       // test off the damping grows until no reduction is deemed possible.
        solvertest::LineFit fit;
        auto p = fit.problem();
        p.jacobianFn = [&fit](const double*, double* out) {
            for (std::size_t i = 0; i < fit.x.size(); ++i) out[i] = -fit.x[i];
            return 0;
        };
        fitting::FitConfig noStepTest = config;
        noStepTest.levmarTol2 = 0.0;
        std::vector<double> a{1.0};
        const auto report = solver.minimize(p, {}, noStepTest, a);
        EXPECT_EQ(report.stop, SolveStop::NoReduction);
        EXPECT_EQ(a[0], 1.0);
        EXPECT_EQ(report.iterations, 0);
        // With the step test on, the shrinking steps stop it first.
        a = {1.0};
        EXPECT_EQ(solver.minimize(p, {}, config, a).stop, SolveStop::SmallStep);
    }
    {  // 4: a normal matrix that overflows cannot be solved.
        solvertest::LineFit fit;
        auto p = fit.problem();
        p.jacobianFn = [&fit](const double*, double* out) {
            for (std::size_t i = 0; i < fit.x.size(); ++i) out[i] = 1e160 * fit.x[i];
            return 0;
        };
        std::vector<double> a{0.0};
        const auto report = solver.minimize(p, {}, config, a);
        EXPECT_EQ(report.stop, SolveStop::SingularMatrix);
        EXPECT_TRUE(report.jacobian.empty());
    }
    {  // 7: a NaN residual at a trial point ends the solve at the last accepted point.
        solvertest::LineFit fit;
        auto p = fit.problem();
        auto inner = p.residuals;
        p.residuals = [inner](const double* a, double* out) {
            const int s = inner(a, out);
            if (a[0] > 1.0) out[2] = kNaN;
            return s;
        };
        std::vector<double> a{0.5};
        const auto report = solver.minimize(p, {}, config, a);
        EXPECT_EQ(report.stop, SolveStop::InvalidValues);
        EXPECT_TRUE(fitting::failed(report.stop));
        EXPECT_LE(a[0], 1.0);
        EXPECT_TRUE(report.jacobian.empty());
    }
}

TEST(LevmarSolver, FailuresAtTheStart) {
    fitting::FitConfig config;
    fitting::LevmarSolver solver;
    {  // NaN residual at the start: invalid values, a failure.
        solvertest::LineFit fit;
        fit.y[1] = kNaN;
        std::vector<double> a{1.0};
        const auto report = solver.minimize(fit.problem(), {}, config, a);
        EXPECT_EQ(report.stop, SolveStop::InvalidValues);
        EXPECT_EQ(a[0], 1.0);
    }
    {  // Cancelled on the first call: aborted, whatever the core says.
        solvertest::LineFit fit;
        auto p = fit.problem();
        int calls = 0;
        p.residuals = [&calls](const double*, double*) { ++calls; return fitting::kEvalCancelled; };
        std::vector<double> a{1.0};
        const auto report = solver.minimize(p, {}, config, a);
        EXPECT_EQ(report.stop, SolveStop::Aborted);
        EXPECT_FALSE(fitting::failed(report.stop));
        EXPECT_EQ(calls, 1);
    }
    {  // Crossed bounds: refused with nothing evaluated.
        solvertest::LineFit fit;
        fitting::ProblemSpec setup;
        setup.lower = {2.0};
        setup.upper = {1.0};
        std::vector<double> a{1.5};
        const auto report = solver.minimize(fit.problem(), setup, config, a);
        EXPECT_EQ(report.stop, SolveStop::None);
        EXPECT_TRUE(fit.visited.empty());
        EXPECT_EQ(a[0], 1.5);
    }
    {  // Dependent equality rows: refused with nothing evaluated.
        solvertest::LinearFit fit = solvertest::threeParameterLine();
        fitting::ProblemSpec setup;
        setup.lower.assign(3, -10.0);
        setup.upper.assign(3, 10.0);
        setup.constraints = {{1, 1, 0, 2, 2, 0}, {1, 2}, 2, 3, {"a", "b"}};
        std::vector<double> b{0.0, 0.0, 0.0};
        const auto report = solver.minimize(fit.problem(), setup, config, b);
        EXPECT_EQ(report.stop, SolveStop::None);
        EXPECT_TRUE(fit.visited.empty());
    }
}

TEST(LevmarSolver, SetupChoosesTheRoutine) {
    fitting::FitConfig config;
    fitting::LevmarSolver solver;
    testsupport::LogCapture log;
    solvertest::LinearFit fit = solvertest::threeParameterLine();
    std::vector<double> b{0.0, 0.0, 0.0};
    solver.minimize(fit.problem(), {}, config, b);
    EXPECT_TRUE(logged(log, "FIT_LEVMAR: unconstrained solve (der) nParams=3 nData=8"));
    fitting::ProblemSpec setup;
    setup.lower.assign(3, -10.0);
    setup.upper.assign(3, 10.0);
    b = {0.0, 0.0, 0.0};
    solver.minimize(fit.problem(), setup, config, b);
    EXPECT_TRUE(logged(log, "FIT_LEVMAR: box-constrained solve (bc_der) nParams=3 nData=8"));
    // Three independent rows fix all three parameters.
    setup.constraints = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}, 3, 3, {"a", "b", "c"}};
    b = {0.0, 0.0, 0.0};
    const auto report = solver.minimize(fit.problem(), setup, config, b);
    EXPECT_TRUE(logged(log, "FIT_LEVMAR: box + linear constraints nConstraints=3 (blec)"));
    EXPECT_NEAR(b[0], 1.0, 1e-14);
    EXPECT_NEAR(b[1], 2.0, 1e-14);
    EXPECT_NEAR(b[2], 3.0, 1e-14);
    EXPECT_FALSE(fitting::failed(report.stop));
    EXPECT_TRUE(logged(log, "FIT_LEVMAR: end ret="));
}

}  // namespace

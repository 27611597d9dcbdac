// Power-of-two column scaling around a solve.

#include <gtest/gtest.h>

#include <string>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/minimize_scaled.h"
#include "support/log_capture.h"

namespace {

// Records what it is given and returns fixed scaled values.
class RecordingSolver : public fitting::Solver {
public:
    // Tests change this between calls: with 0x10101 minimizeScaled leaves the columns to the
    // solver, with 0x101 it may scale them itself.
    unsigned caps = 0x101;
    // The recorded fields are mutable because minimize is const in the interface; each call
    // overwrites what the last one stored.
    mutable fitting::ProblemSpec seenSpec;
    mutable std::vector<double> seenStart;
    mutable std::vector<double> seenJacobian;
    std::vector<double> answer;

    std::string_view name() const override { return "Recording"; }
    unsigned capabilities() const override { return caps; }
    fitting::SolveReport minimize(const fitting::LeastSquaresProblem& problem, const fitting::ProblemSpec& setup,
                                  const fitting::FitConfig&, std::span<double> x) const override {
        seenSpec = setup;
        seenStart.assign(x.begin(), x.end());
        seenJacobian.assign(static_cast<std::size_t>(problem.nData * problem.nParams), 0.0);
        // Evaluated at the incoming x, before the answer replaces it, and through the callback as
        // handed over, so any scaling wrapped around it shows up here.
        problem.jacobianFn(x.data(), seenJacobian.data());
        // The copy is unchecked: answer must be set before the solve and hold no more entries than
        // x.
        std::copy(answer.begin(), answer.end(), x.begin());
        fitting::SolveReport report;
        report.jacobian.resize(seenJacobian.size());
        // Taken through the same callback, so under scaling this Jacobian is in scaled units and
        // the caller has to undo the scale.
        problem.jacobianFn(x.data(), report.jacobian.data());
        return report;
    }
};

// Two rows, three columns with norms 0, 3 and 0.3 (model linear in x).
const std::vector<double> kJ{0.0, 3.0, 0.0, 0.0, 0.0, 0.3};

fitting::LeastSquaresProblem linearProblem(int* residualCalls = nullptr, bool failResiduals = false) {
    fitting::LeastSquaresProblem p;
    p.nParams = 3;
    p.nData = 2;
    // The counter is captured as a pointer, so it must outlive the returned problem. Both
    // residuals are written even on failure; only the return code tells the two cases apart.
    p.residuals = [=](const double*, double* out) {
        if (residualCalls) ++*residualCalls;
        out[0] = out[1] = 1.0;
        return failResiduals ? fitting::kEvalFailed : fitting::kEvalOk;
    };
    p.jacobianFn = [](const double*, double* out) {
        std::copy(kJ.begin(), kJ.end(), out);
        return 0;
    };
    return p;
}

TEST(MinimizeScaled, PowerOfTwoScalesAroundTheSolve) {
    fitting::FitConfig config;
    config.columnScaling = true;
    RecordingSolver solver;
    solver.answer = {1.0, 2.0, 3.0};
    fitting::ProblemSpec setup;
    setup.lower = {-8.0, -8.0, -8.0};
    setup.upper = {8.0, 8.0, 8.0};
    setup.constraints = {{1.0, 1.0, 1.0}, {0.5}, 1, 3, {"sum"}};
    std::vector<double> x{0.5, 0.25, 0.25};
    const auto report = fitting::minimizeScaled(solver, linearProblem(), setup, config, x);
    // s = (1, 0.5, 4): a zero column keeps 1; norm 3 has exponent 1; norm 0.3 exponent -2.
    const std::vector<double> s{1.0, 0.5, 4.0};
    // With x = s * y, a bound divides by s and a constraint coefficient multiplies by it: for s =
    // 4 the bound 8 becomes 2 and the coefficient 1 becomes 4. Powers of two make these operations
    // exact, hence EXPECT_EQ.
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(solver.seenSpec.lower[j], -8.0 / s[j]);
        EXPECT_EQ(solver.seenSpec.upper[j], 8.0 / s[j]);
        EXPECT_EQ(solver.seenSpec.constraints.A[j], s[j]);
        EXPECT_EQ(x[j], s[j] * solver.answer[j]);
    }
    EXPECT_EQ(solver.seenStart, (std::vector<double>{0.5, 0.5, 0.0625}));
    // The right-hand side stays as it was, since A x and (A s) y are the same sum.
    EXPECT_EQ(solver.seenSpec.constraints.b[0], 0.5);
    // Scaled columns have norms in [1, 2); the report's Jacobian is unscaled again.
    EXPECT_EQ(solver.seenJacobian, (std::vector<double>{0.0, 1.5, 0.0, 0.0, 0.0, 1.2}));
    EXPECT_EQ(report.jacobian, kJ);
}

TEST(MinimizeScaled, PassesThroughWhenOffSelfScalingOrUnevaluable) {
    RecordingSolver solver;
    solver.answer = {1.0, 2.0, 3.0};
    fitting::FitConfig config;
    std::vector<double> x{1.0, 1.0, 1.0};
    fitting::minimizeScaled(solver, linearProblem(), {}, config, x);
    EXPECT_EQ(solver.seenJacobian, kJ);

    config.columnScaling = true;
    solver.caps = 0x10101;
    {
        testsupport::LogCapture log;
        fitting::minimizeScaled(solver, linearProblem(), {}, config, x);
        EXPECT_EQ(solver.seenJacobian, kJ);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back(),
                  "debug FIT_SCALE: the Recording solver scales its own columns; diagonal scaling ignored");
    }
    solver.caps = 0x101;
    {
        testsupport::LogCapture log;
        int calls = 0;
        fitting::minimizeScaled(solver, linearProblem(&calls, true), {}, config, x);
        // RecordingSolver never calls the residuals, so this one call is minimizeScaled's own
        // check of the start point.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(solver.seenJacobian, kJ);
        EXPECT_EQ(x, solver.answer);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back(), "debug FIT_SCALE: invalid start point; solve unscaled");
    }
}

}  // namespace

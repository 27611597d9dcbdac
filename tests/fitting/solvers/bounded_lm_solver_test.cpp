// The bounded solver adapter: refusals and first-evaluation texts, stop mapping,
// the Fast mode's decrease tolerance.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/solvers/bounded_lm_solver.h"
#include "fitting/solvers/solver_test_problems.h"
#include "fitting/solvers/strd_problems.h"
#include "support/special_values.h"

namespace {

using fitting::SolveStop;

// Runs BoundedLmSolver on small fits and checks what it hands back: stop, message, chi2, Jacobian,
// residuals and the point written into the caller's start vector. Where a failure is wanted, a
// test takes a ready problem and swaps in a residual or Jacobian callback that fails or misleads.
// The configuration selects solver 1; tests that need another solver or an iteration limit change
// their own copy.
fitting::FitConfig modern() {
    fitting::FitConfig c;
    c.solver = 1;
    return c;
}

TEST(BoundedLmSolver, FirstEvaluationFailures) {
    struct Row { int status; bool nanResidual; SolveStop stop; const char* message; bool nanChi2; };
    // The status alone decides the first two rows and the last. The third returns 0, so only the
    // NaN in the residuals can give it away.
    const Row rows[] = {
        {-2, false, SolveStop::InvalidValues, "The first evaluation failed at the start point: the simulation overflowed", true},
        {-1, false, SolveStop::InvalidValues, "The first evaluation failed at the start point: the simulation failed", true},
        {0, true, SolveStop::InvalidValues, "The first evaluation failed at the start point: a residual is NaN or Inf", true},
        {-3, false, SolveStop::Aborted, "Invalid residuals at the start", false},
    };
    for (const Row& row : rows) {
        solvertest::LineFit fit;
        auto p = fit.problem();
        p.residuals = [row](const double*, double* out) {
            for (int i = 0; i < 4; ++i) out[i] = row.nanResidual ? kNaN : 1.0;
            return row.status;
        };
        std::vector<double> a{1.0};
        const auto report = fitting::BoundedLmSolver().minimize(p, {}, modern(), a);
        EXPECT_EQ(report.stop, row.stop) << row.status;
        EXPECT_EQ(report.message, row.message);
        EXPECT_EQ(std::isnan(report.initialChi2), row.nanChi2);
        EXPECT_EQ(std::isnan(report.finalChi2), row.nanChi2);
        // The callback filled in four residuals of 1.0, which would sum to 4. An aborted first
        // evaluation must report 0 instead, so the buffer of a failed call is not used.
        if (!row.nanChi2) { EXPECT_EQ(report.finalChi2, 0.0); }
        EXPECT_TRUE(report.jacobian.empty());
    }
}

TEST(BoundedLmSolver, RefusalsAndJacobianFailureAtTheStart) {
    {
        solvertest::LineFit fit;
        fitting::ProblemSpec setup;
        // Lower 2 above upper 1 leaves an empty box. The start 7 lies outside both bounds, so
        // finding it unchanged afterwards shows that a refusal neither clamps nor moves the
        // caller's vector.
        setup.lower = {2.0};
        setup.upper = {1.0};
        std::vector<double> a{7.0};
        const auto report = fitting::BoundedLmSolver().minimize(fit.problem(), setup, modern(), a);
        EXPECT_EQ(report.stop, SolveStop::None);
        EXPECT_EQ(report.message, "The first evaluation did not run: No start satisfies the bounds and the equalities");
        EXPECT_EQ(a[0], 7.0);
        EXPECT_TRUE(fit.visited.empty());
        EXPECT_TRUE(std::isnan(report.finalChi2));
    }
    {
        solvertest::LineFit fit;
        auto p = fit.problem();
        // Only the Jacobian fails. The residuals at the start are valid, so both chi2 values must
        // be real numbers here, not NaN.
        p.jacobianFn = [](const double*, double*) { return fitting::kEvalFailed; };
        std::vector<double> a{1.0};
        const auto report = fitting::BoundedLmSolver().minimize(p, {}, modern(), a);
        EXPECT_EQ(report.stop, SolveStop::InvalidValues);
        EXPECT_EQ(report.message, "Invalid Jacobian at the start");
        std::vector<double> r(4);
        // A fresh problem supplies the intact residual callback, evaluated at the vector after the
        // solve. Initial and final chi2 both match it only if the point has not moved.
        fit.problem().residuals(a.data(), r.data());
        double chi2 = 0.0;
        for (double v : r) chi2 += v * v;
        EXPECT_DOUBLE_EQ(report.initialChi2, chi2);
        EXPECT_DOUBLE_EQ(report.finalChi2, chi2);
    }
}

// A Jacobian of the wrong sign promises reductions that never come: the run
// stalls, which reads as a small step with the stall text.
TEST(BoundedLmSolver, StallReadsAsSmallStep) {
    solvertest::LineFit fit;
    auto p = fit.problem();
    p.jacobianFn = [&fit](const double*, double* out) {
        // With the sign flipped, a step that the linear model calls downhill goes uphill. Trials
        // are rejected and the parameter stays at exactly 1.0.
        for (std::size_t i = 0; i < fit.x.size(); ++i) out[i] = -fit.x[i];
        return 0;
    };
    std::vector<double> a{1.0};
    const auto report = fitting::BoundedLmSolver().minimize(p, {}, modern(), a);
    EXPECT_EQ(report.stop, SolveStop::SmallStep);
    // Searching backwards from position 0 can match only there, so this tests the prefix and
    // leaves the rest of the text free.
    EXPECT_EQ(report.message.rfind("Stalled: ", 0), 0u) << report.message;
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(fitting::toStopReason(report.stop), fitting::FitResults::StopReason::SmallStep);
}

TEST(BoundedLmSolver, FastDecreaseToleranceFollowsTheDegreesOfFreedom) {
    // The divisor is 100 - 5 + 1 + 1 = 97: the last two arguments add to the degrees of freedom.
    EXPECT_DOUBLE_EQ(fitting::fastPredictedDecreaseTolerance(100, 5, 1, 1), 0.01 / 97.0);
    // Here 3 - 5 would give -2. The divisor is held at 1, so the tolerance stays positive at 0.01.
    EXPECT_DOUBLE_EQ(fitting::fastPredictedDecreaseTolerance(3, 5, 0, 0), 0.01);
    // Through the adapter: a loose Fast tolerance stops a fit earlier than the
    // Modern mode, a configured positive one replaces it.
    solvertest::LinearFit a = solvertest::threeParameterLine();
    // Each run gets its own fit object, so the two visited lists count evaluations separately.
    solvertest::LinearFit b = solvertest::threeParameterLine();
    std::vector<double> xa{0.0, 0.0, 0.0}, xb{0.0, 0.0, 0.0};
    fitting::FitConfig fast = modern();
    fast.solver = 2;
    const auto fastReport = fitting::BoundedLmSolver().minimize(a.problem(), {}, fast, xa);
    const auto modernReport = fitting::BoundedLmSolver().minimize(b.problem(), {}, modern(), xb);
    EXPECT_FALSE(fitting::failed(fastReport.stop));
    EXPECT_LE(a.visited.size(), b.visited.size());
    // Stopping early may cost at most 0.01 / 5, or 0.2 %, of the Modern chi2. The difference is
    // signed, so a lower Fast result passes too.
    EXPECT_LE(fastReport.finalChi2 - modernReport.finalChi2, 0.01 * modernReport.finalChi2 / 5.0);
}

}  // namespace

namespace {

// The report's Jacobian and residuals are the callbacks' at the returned point,
// bit for bit, whether the solve ran to its end or stopped at an iteration
// limit; when a later Jacobian fails, there are none.
TEST(BoundedLmSolver, JacobianIsTheCallbacksBlockAtTheReturnedPoint) {
    const strd::Dataset d = *strd::load(std::string(PELLAN_TEST_DATA) + "/strd/Rat43.dat", "Rat43");
    const strd::ModelFn f = *strd::model("Rat43");
    for (const bool failLater : {false, true})
        for (int limit : {1, 3, 500}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << (failLater ? ", the third Jacobian on fails" : ""));
            auto p = strd::problem(d, f);
            int calls = 0;
            // Keeps the unwrapped callback, so the comparison below neither counts as a call nor
            // fails.
            const auto jacobian = p.jacobianFn;
            p.jacobianFn = [&](const double* b, double* out) {
                const int s = jacobian(b, out);
                // The real Jacobian is written before the failure is reported, so the output holds
                // plausible values that must still be discarded. The first two calls succeed.
                return failLater && ++calls > 2 ? fitting::kEvalFailed : s;
            };
            fitting::FitConfig config = modern();
            config.maxIterations = limit;
            std::vector<double> b = d.start2;
            const auto report = fitting::BoundedLmSolver().minimize(p, {}, config, b);
            // With a limit of 1 the solve never reaches the third call, so that case goes on to
            // the full comparison even when later calls would fail.
            if (failLater && limit > 1) {
                EXPECT_TRUE(report.jacobian.empty());
                EXPECT_TRUE(report.residuals.empty());
                continue;
            }
            ASSERT_EQ(report.jacobian.size(), d.x.size() * 4);
            // NaN compares unequal to itself, so an entry the callback leaves unwritten fails the
            // exact comparison.
            std::vector<double> expected(report.jacobian.size(), kNaN);
            ASSERT_EQ(jacobian(b.data(), expected.data()), fitting::kEvalOk);
            EXPECT_EQ(report.jacobian, expected);
            std::vector<double> residuals(d.x.size(), kNaN);
            ASSERT_EQ(p.residuals(b.data(), residuals.data()), fitting::kEvalOk);
            EXPECT_EQ(report.residuals, residuals);
        }
}

}  // namespace

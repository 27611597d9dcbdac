/*
 * Checks the finite-difference Jacobian of the fit: the step rule by a table, then the columns
 * against the closed-form decay, then refusal, cancel, zero steps and logging. jacModel builds on
 * an earlier objective evaluation, so a state must be prepared with one, or funcModel called on
 * it, before a Jacobian is asked for. An entry is the change of the simulated value under a step,
 * divided by that step and scaled by the chain factor of the transform, the root of the weight,
 * sigma and the sign setting.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/evaluation/jacobian.h"
#include "support/log_capture.h"

namespace {

using namespace fitting;
using namespace fitting::evaltest;

TEST(FiniteDiffStep, FollowsTheStepRules)
{
    DecayModel m(1.0, {DecayExperiment{}});
    FitConfig base;
    const auto params = m.parameters(base);
    struct Case {
        std::string name;
        double scale;
        bool small;
        int refit;
        double minDelta;
        double v;
        double step;
    };
    // The step is subtracted from the value, so a negative step moves it up. At v = 2 the scale
    // 1e-4 gives 2e-4; at v = 5e-5 a downward step of 1e-4 would pass zero, hence -1e-4. Refit 1
    // divides the step by 10 and refit 2 by 100, except from scale 5e-6, where 1e-5 becomes 1e-6.
    // In the last row 2e-4 lies under the minimum of 1e-3, so the step is 0.
    const std::vector<Case> cases = {
        {"v above the scale", 1e-4, false, 0, 1e-12, 2.0, 2e-4},
        {"v below the scale", 1e-4, false, 0, 1e-12, 5e-5, -1e-4},
        {"v zero", 1e-4, false, 0, 1e-12, 0.0, -1e-4},
        {"small rates shrink to 1e-6", 1e-4, true, 0, 1e-12, 5e-8, -1e-6},
        {"small rates stop at 1e-7", 1e-4, true, 0, 1e-12, 1e-20, -1e-7},
        {"refit 1", 1e-4, false, 1, 1e-12, 2.0, 2e-5},
        {"refit 2", 1e-4, false, 2, 1e-12, 2.0, 2e-6},
        {"refit 2 from 5e-6 takes one tenth", 5e-6, false, 2, 1e-12, 2.0, 1e-6},
        {"below minParamDelta", 1e-4, false, 0, 1e-3, 2.0, 0.0},
    };
    for (const Case& c : cases) {
        FitConfig config;
        config.finiteDiffScale = c.scale;
        config.smallRateScaling = c.small;
        config.refit = c.refit;
        config.minParamDelta = c.minDelta;
        // The tolerance is relative to the expected step, so the row that expects 0 must match
        // exactly.
        EXPECT_NEAR(finiteDiffStep(config, *params, 0, c.v), c.step, 1e-9 * std::fabs(c.step)) << c.name;
    }
    FitConfig bounded;
    bounded.solver = 1;
    bounded.boundedDiffStep = 1e-3;
    // The parameters are built from a copy of the configuration with box constraints switched on.
    // The step then follows boundedDiffStep: 1e-3 * 2.0 = 2e-3.
    const auto boxed = m.parameters([&] {
        FitConfig c = bounded;
        c.useBoxConstraints = true;
        return c;
    }());
    EXPECT_NEAR(finiteDiffStep(bounded, *boxed, 0, 2.0), 2e-3, 1e-15);
}

// Columns of k+1 and A0 against the closed form A = a0 exp(-k t).
TEST(Jacobian, ColumnsAreTheClosedFormDifferenceQuotientForEachTransform)
{
    DecayExperiment a;
    a.fitA0 = true;
    a.offsets = someOffsets();
    // This experiment keeps its A0 fixed, so its rows in the A0 column must be 0. Its late window
    // also makes the two blocks differ in length.
    DecayExperiment b;
    b.a0 = 2.0;
    b.weight = 4.0;
    b.sigma = 0.5;
    b.fitBegin = 0.4;
    DecayModel m(0.8, {a, b});

    struct Case {
        std::string name;
        bool box;
        bool ln;
        bool negative;
    };
    const std::vector<Case> cases = {
        {"linear (bounded)", true, false, false},
        {"logarithmic", true, true, false},
        {"squared", false, false, false},
        {"squared, negative errors", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitConfig config;
        config.useBoxConstraints = c.box;
        config.fitLnRates = c.ln;
        config.fitNegativeErrors = c.negative;
        Prepared p = prepare(m, config);
        ASSERT_EQ(p.status, 0);
        ASSERT_EQ(p.n(), 2);  // k+1, then A0 of experiment 0
        std::vector<double> jac = p.jacobianBuffer();
        ASSERT_EQ(jacModel(*p.state, p.x.data(), jac.data()), 0);
        EXPECT_EQ(p.state->jacobianEvaluationCount, 1);

        const double k = m.k;
        const double sk = finiteDiffStep(config, *p.params, 0, k);
        const double sa = finiteDiffStep(config, *p.params, 1, 1.0);
        const double tk = chainFactor(config, *p.params, 0, p.x[0]);
        const double ta = chainFactor(config, *p.params, 1, p.x[1]);
        // The derivative of the rate by its fitted variable: k itself for k = exp(x), 1 for a
        // linear variable, and 2 * sqrt(k) for k = x * x, which is about 1.789 at k = 0.8.
        const double expectedChain = c.ln ? k : (c.box ? 1.0 : 2.0 * std::sqrt(k));
        EXPECT_NEAR(tk, expectedChain, 1e-12);
        const double sign = c.negative ? -1.0 : 1.0;

        const std::vector<double> timesA = a.times;
        int r = 0;
        for (int e = 0; e < 2; ++e) {
            const double a0 = e == 0 ? 1.0 : 2.0;
            // The weight enters as its root, so 4.0 gives 2. Together with sigma 0.5, rows of the
            // second experiment are scaled by 4.
            const double w = e == 0 ? 1.0 : 2.0;
            const double sigma = e == 0 ? 1.0 : 0.5;
            for (double t : timesA) {
                if (e == 1 && t < 0.4) continue;
                // A falls as k grows, so the value at k - sk is the larger one and the quotient is
                // positive before the sign setting is applied.
                const double quotient = (decayA(a0, k - sk, t) - decayA(a0, k, t)) / sk * tk * w / sigma * sign;
                const double analytic = t * a0 * std::exp(-k * t) * tk * w / sigma * sign;  // -dr/dx
                const double* row = &jac[static_cast<std::size_t>(r) * 2];
                // Against the quotient with the very same step only simulation error remains, so
                // the bound is tight. The analytic slope below also differs by the truncation
                // error of a one-sided step and gets a wider one.
                EXPECT_NEAR(row[0], quotient, 2e-6 * (1.0 + std::fabs(quotient))) << "row " << r;
                EXPECT_NEAR(row[0], analytic, 2e-3 * (1.0 + std::fabs(analytic))) << "row " << r;
                const double quotientA0 =
                    e == 0 ? (decayA(1.0 - sa, k, t) - decayA(1.0, k, t)) / sa * ta * w / sigma * sign : 0.0;
                EXPECT_NEAR(row[1], quotientA0, 2e-6) << "row " << r;
                ++r;
            }
        }
        // Confirms that the walk above visited exactly the rows the state was sized for, so no row
        // went unchecked.
        EXPECT_EQ(r, p.count);
    }
}

TEST(Jacobian, RefusesWithoutEvaluationAndStopsOnCancel)
{
    DecayModel m(1.0, {DecayExperiment{}, DecayExperiment{}});
    // The last argument leaves out the initial evaluation. Without its results jacModel returns
    // -1, counts nothing and leaves the buffer alone.
    Prepared p = prepare(m, FitConfig{}, false);
    std::vector<double> jac = p.jacobianBuffer();
    EXPECT_EQ(jacModel(*p.state, p.x.data(), jac.data()), -1);
    EXPECT_EQ(p.state->jacobianEvaluationCount, 0);
    for (double v : jac) EXPECT_TRUE(std::isnan(v));

    ASSERT_EQ(funcModel(*p.state, p.x.data(), p.residuals.data()), 0);
    int calls = 0;
    // The first poll passes and each later one cancels, so the call gets through its entry check
    // and stops at the next.
    p.state->setAbortChecker([&calls] { return ++calls > 1; });
    EXPECT_EQ(jacModel(*p.state, p.x.data(), jac.data()), -3);
    // Cancelled before the first column: nothing written.
    for (double v : jac) EXPECT_TRUE(std::isnan(v));
}

TEST(Jacobian, AStepBelowMinParamDeltaGivesAZeroColumnAndEveryPositionIsWritten)
{
    DecayExperiment a;
    a.fitA0 = true;
    DecayModel m(1.0, {a});
    FitConfig config;
    Prepared p = prepare(m, config);
    ASSERT_EQ(p.status, 0);
    // Raised only after the initial evaluation. Any step smaller than 1.0 now counts as 0, and the
    // column must be filled with zeros instead of being divided by that step.
    config.minParamDelta = 1.0;
    p.state->setConfig(config);
    std::vector<double> jac = p.jacobianBuffer();
    ASSERT_EQ(jacModel(*p.state, p.x.data(), jac.data()), 0);
    for (double v : jac) EXPECT_EQ(v, 0.0);
}

TEST(Jacobian, LogsBeginAndEndOnTheFirstEvaluation)
{
    DecayModel m(1.0, {DecayExperiment{}});
    Prepared p = prepare(m, FitConfig{});
    std::vector<double> jac = p.jacobianBuffer();
    // Created after prepare, so lines logged by the initial evaluation are not collected.
    testsupport::LogCapture log;
    ASSERT_EQ(jacModel(*p.state, p.x.data(), jac.data()), 0);
    ASSERT_EQ(jacModel(*p.state, p.x.data(), jac.data()), 0);
    const std::vector<std::string> lines = log.lines();
    int begins = 0;
    int ends = 0;
    for (const std::string& line : lines) {
        // rfind with position 0 tests for a prefix, and the bool adds 0 or 1. The default
        // experiment has 8 data points and one fitted rate, hence params=1 data=8.
        begins += line.rfind("debug FIT_JAC: begin eval=1 params=1 data=8 threads=1", 0) == 0;
        ends += line.rfind("debug FIT_JAC: end eval=", 0) == 0;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

}  // namespace

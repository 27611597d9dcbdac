#include "xcore/ode/rosenbrock_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using xcore::rosenbrock::Controller;
using xcore::rosenbrock::Verdict;
using xcore::rosenbrock::control;
using xcore::rosenbrock::errorNorm;

TEST(RosenbrockControl, FactorsAreBoundedAndTheFirstStepIgnoresThePrediction) {
    struct Case {
        double err;
        double hNew;  // for h = 1, from the plain factor err^0.25 / 0.9 within [1/6, 5]
    };
    const Case cases[] = {{0.0, 6.0}, {1e-8, 6.0}, {0.0625, 0.9 / 0.5}, {1.0, 0.9}};
    for (const Case& c : cases) {
        Controller ctl;
        double hNew = 0;
        EXPECT_EQ(control(ctl, c.err, 1.0, 0.0, hNew), Verdict::Accepted);
        EXPECT_NEAR(hNew, c.hNew, 1e-15) << c.err;
        EXPECT_EQ(ctl.firstStep, 0);
        EXPECT_EQ(ctl.errOld, std::max(0.01, c.err));
    }
    Controller ctl;
    double hNew = 0;
    EXPECT_EQ(control(ctl, 1e6, 1.0, 0.0, hNew), Verdict::Retry);
    EXPECT_DOUBLE_EQ(hNew, 0.2);
    EXPECT_EQ(ctl.reject, 1);
}

TEST(RosenbrockControl, PredictionOnlyShortensAndARejectionStopsGrowth) {
    Controller ctl;
    double hNew = 0;
    control(ctl, 1e-4, 1.0, 0.0, hNew);
    // Second step, ten times longer with a smaller error: the predictive factor
    // (0.1 * (1e-8 / 0.01)^0.25 / 0.9) is below the plain one, so the plain wins.
    const double plain = 10.0 / std::max(1.0 / 6, std::pow(1e-4, 0.25) / 0.9);
    control(ctl, 1e-4, 10.0, 1.0, hNew);
    EXPECT_DOUBLE_EQ(hNew, plain);
    // After a rejection, an accepted step proposes no more than its own size.
    EXPECT_EQ(control(ctl, 4.0, 10.0, 11.0, hNew), Verdict::Retry);
    EXPECT_EQ(control(ctl, 1e-6, hNew, 11.0, hNew), Verdict::Accepted);
    EXPECT_LE(hNew, 10.0 / std::pow(4.0, 0.25) * 0.9 + 1e-12);
    EXPECT_EQ(ctl.reject, 0);
}

TEST(RosenbrockControl, NanErrorAndVanishingStepsUnderflow) {
    Controller ctl;
    double hNew = 0;
    EXPECT_EQ(control(ctl, std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0, hNew), Verdict::Underflow);
    EXPECT_EQ(ctl.reject, 1);
    EXPECT_EQ(ctl.firstStep, 1);
    EXPECT_EQ(control(ctl, 2.0, 1e-16, 1.0, hNew), Verdict::Underflow);

    const double y[] = {1.0, -2.0}, yOut[] = {3.0, 0.0}, yErr[] = {0.4, 0.3};
    // scales: 1 + 1 * 3 = 4 and 1 + 1 * 2 = 3.
    EXPECT_DOUBLE_EQ(errorNorm(y, yOut, yErr, 2, 1.0, 1.0), std::sqrt((0.01 + 0.01) / 2));
    EXPECT_EQ(errorNorm(y, yOut, yErr, 0, 1.0, 1.0), 0.0);
}

}  // namespace

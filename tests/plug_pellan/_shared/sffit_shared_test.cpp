/*
 * Covers the steps that turn a few sample values into first amplitudes for a sum of exponentials
 * plus a line. get_assumed_rates picks rates for a time window, get_desired_sample_times derives
 * the sample times from them, and guess_amplitudes solves a linear system for the amplitudes; each
 * step needs the result of the one before. The vectors have numExps + 1 slots, the last holding
 * the slope in rates and the constant in amps.
 */
#include "plug_pellan/_shared/sffit_shared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(SffitShared, MultiplierTables) {
    struct Case {
        int numExps;
        bool on;
        std::vector<double> multipliers;
        // Where on is true and there are exponentials, this is 1 over the last multiplier: {10, 3}
        // gives 1/3. Otherwise it is 0.
        double out;
    };
    const Case cases[] = {
        {1, false, {1}, 0.0},           {2, false, {6, 1}, 0.0},     {3, false, {8, 3, 1}, 0.0},
        {4, false, {8, 3, 2, 1}, 0.0},  {0, true, {}, 0.0},          {1, true, {4}, 0.25},
        {2, true, {10, 3}, 1.0 / 3.0},  {3, true, {10, 3, 2}, 0.5},
    };
    const double t0 = 0.5, t1 = 2.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numExps * 10 + c.on);
        VectorN rates(c.numExps + 1);
        double out = -1;
        get_assumed_rates(c.numExps + 1, t0, t1, c.numExps, c.on, &out, rates);
        // A rate is the multiplier times ln 64 over the window length, here 2.5 - 0.5 = 2.
        // Multiplier 1 thus decays to 1/64 across the window.
        for (int j = 0; j < c.numExps; ++j) EXPECT_DOUBLE_EQ(rates[j], c.multipliers[j] * std::log(64.0) / 2.0);
        EXPECT_EQ(rates[c.numExps], 0.0);
        EXPECT_DOUBLE_EQ(out, c.out);
    }
    // There is no table for five exponentials, and the call ends the process.
    EXPECT_DEATH(
        {
            VectorN r(6);
            get_assumed_rates(6, 0.0, 1.0, 5, false, nullptr, r);
        },
        "Invalid model");
}

TEST(SffitShared, SampleTimesForOneExponentialOverTheUnitWindow) {
    VectorN rates(2), times(2);
    get_assumed_rates(2, 0.0, 1.0, 1, false, nullptr, rates);
    EXPECT_DOUBLE_EQ(rates[0], std::log(64.0));
    get_desired_sample_times(2, rates, 0.0, 1.0, times);
    EXPECT_DOUBLE_EQ(times[0], 1.0);
    EXPECT_EQ(times[1], 0.0);
}

TEST(SffitShared, AmplitudesPutTheModelThroughTheSamples) {
    const int numExps = 3;
    VectorN rates(4), times(4), samps(4), amps(4);
    get_assumed_rates(4, 0.0, 10.0, numExps, false, nullptr, rates);
    // The slope must be in place before guess_amplitudes, which has to allow for 0.3 * t when
    // fitting the samples.
    rates[numExps] = 0.3;  // a linear term too
    get_desired_sample_times(4, rates, 0.0, 10.0, times);
    const double values[] = {2.0, -1.0, 0.5, 3.0};
    for (int i = 0; i < 4; ++i) samps[i] = values[i];
    guess_amplitudes(numExps, rates, times, samps, amps);
    for (int i = 0; i < 4; ++i) {
        // Three amplitudes and the constant make four unknowns for four samples, so the model
        // meets them up to rounding.
        double model = amps[numExps] + rates[numExps] * times[i];
        for (int j = 0; j < numExps; ++j) model += amps[j] * std::exp(-rates[j] * times[i]);
        EXPECT_NEAR(model, samps[i], 1e-12) << i;
    }
}

TEST(SffitShared, SingularSamplesGiveAllOnes) {
    VectorN rates(2), times(2), samps(2), amps(2);
    // At rate 0 the exponential is 1 at both times, the same as the constant's column, so the
    // system has no unique solution.
    rates.fill(0.0);
    times[0] = 0.0;
    times[1] = 1.0;
    samps.fill(3.0);
    testing::internal::CaptureStdout();
    guess_amplitudes(1, rates, times, samps, amps);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text,
              "Exception in LU system. Using all ones as guess.\n"
              "MatrixN error 1 : Division by zero in matrix_lu_decompose.\n");
    EXPECT_EQ(amps[0], 1.0);
    EXPECT_EQ(amps[1], 1.0);
}

}  // namespace

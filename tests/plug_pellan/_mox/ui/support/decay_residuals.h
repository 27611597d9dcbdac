#pragma once
// Generated data of A -> B checked against the closed form A0 exp(-k t):
// the residuals' mean within four standard errors of 0 and their spread
// within 20 % of the noise sigma.

#include <gtest/gtest.h>

#include <cmath>

#include "kinetics/data/trace.h"

namespace moxtest {

inline void expectDecayWithNoise(const kinetics::Trace& trace, double a0, double rate, double sigma)
{
    ASSERT_EQ(trace.rowCount(), 1u);
    const std::size_t n = trace.columnCount();
    ASSERT_GT(n, 10u);
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
        const double r = trace.getData(c, 0) - a0 * std::exp(-rate * trace.getTime(c));
        sum += r;
        squares += r * r;
    }
    const double mean = sum / static_cast<double>(n);
    EXPECT_LT(std::abs(mean), 4.0 * sigma / std::sqrt(static_cast<double>(n)));
    EXPECT_NEAR(std::sqrt(squares / static_cast<double>(n) - mean * mean), sigma, 0.2 * sigma);
}

}  // namespace moxtest

// The analytic panels' remembered start-value keys and guess-curve times.

#include "plug_pellan/_mox/model/analytic_fit_values.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The key is "afit" followed directly by the copy number, then the function code and the parameter
// name, joined by underscores. Numbers are unpadded and the name keeps its case, so copy 0, code
// 17 and "K4" give "afit0_17_K4".
TEST(AnalyticStartValueKey, JoinsCopyFunctionCodeAndName)
{
    struct Case {
        int repo;
        int code;
        const char* name;
        const char* key;
    };
    for (const Case& c : {Case{0, 2, "b1", "afit0_2_b1"}, Case{1, 9, "a3", "afit1_9_a3"},
                          Case{0, 17, "K4", "afit0_17_K4"}, Case{1, 11, "kcat", "afit1_11_kcat"}}) {
        EXPECT_EQ(mox::analyticStartValueKey(c.repo, c.code, c.name), c.key);
    }
}

TEST(AnalyticGuessTimes, SpanTheWindowInEqualStepsWithBothEndsExact)
{
    struct Case {
        double t0;
        double t1;
    };
    // 0.1 to 0.7 and 1e-3 to 1e3 miss their end by rounding when it is computed.
    for (const Case& c : {Case{0.0, 10.0}, Case{2.0, 30.0}, Case{0.1, 0.7}, Case{1e-3, 1e3}, Case{-5.0, 0.3}}) {
        SCOPED_TRACE(std::to_string(c.t0) + " to " + std::to_string(c.t1));
        const std::vector<double> x = mox::analyticGuessTimes(c.t0, c.t1);
        // Stops the test here on a wrong size, since front() and back() on an empty vector are
        // undefined.
        ASSERT_EQ(x.size(), 256u);
        EXPECT_EQ(x.front(), c.t0);
        EXPECT_EQ(x.back(), c.t1);
        // 256 points enclose 255 intervals.
        const double step = (c.t1 - c.t0) / 255.0;
        // The tolerance grows with the end time, about 1e-9 for an end of 1e3, and the added 1
        // keeps it from vanishing when the end is near 0.
        for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], c.t0 + step * k, 1e-12 * (std::abs(c.t1) + 1));
    }
    // Ten seconds: the second point is 10/255.
    EXPECT_DOUBLE_EQ(mox::analyticGuessTimes(0.0, 10.0)[1], 10.0 / 255.0);
}

TEST(AnalyticGuessTimes, AnEmptyWindowGivesOneTimeRepeated)
{
    const std::vector<double> x = mox::analyticGuessTimes(4.0, 4.0);
    ASSERT_EQ(x.size(), 256u);
    for (const double t : x) EXPECT_EQ(t, 4.0);
}

}  // namespace

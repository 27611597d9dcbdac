/*
 * Checks that the default bounds enclose the value, with zero on one side and 1000 times the value
 * on the other: 2.5 gives 0 to 2500, -0.5 gives -500 to 0, and a zero value gets limits of 1e15.
 */
#include <gtest/gtest.h>

#include "plug_pellan/_mox/model/parameter_bounds.h"

namespace {

TEST(DefaultParamBounds, BracketTheValueOnItsOwnSide)
{
    struct Case {
        double value;
        bool allowNegative;
        double lower, upper;
    };
    for (const Case& c : {Case{2.5, false, 0.0, 2500.0}, Case{-0.5, true, -500.0, 0.0}, Case{0.0, false, 0.0, 1e15},
                          Case{0.0, true, -1e15, 1e15}, Case{1e-300, false, 0.0, 1e-297}}) {
        const auto [lower, upper] = mox::defaultParamBounds(c.value, c.allowNegative);
        EXPECT_DOUBLE_EQ(lower, c.lower) << c.value;
        EXPECT_DOUBLE_EQ(upper, c.upper) << c.value;
        EXPECT_LE(lower, c.value);
        EXPECT_GE(upper, c.value);
    }
}

}  // namespace

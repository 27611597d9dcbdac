/*
 * Pins two text helpers with tables of literal cases: which constant names may hold a negative
 * value, and how a number of seconds is written as hours, minutes and seconds.
 */
#include "plug_pellan/_mox/core/mox_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MoxUtil, OnlyOffsetsAndSvdAmplitudesMayBeNegative)
{
    for (const char* name : {"offset_1a", "svd_3", "offset_", "svd_"})
        EXPECT_TRUE(mox::allowNegativeObservableConstant(name)) << name;
    // At the start only, and case-sensitively.
    for (const char* name : {"scale_1a", "eps", "my_offset_1", "k_offset_1", "k_svd_2", "Offset_1", "SVD_1", "offset", ""})
        EXPECT_FALSE(mox::allowNegativeObservableConstant(name)) << name;
}

TEST(MoxUtil, DurationsShowHoursAndMinutesOnlyWhenThereAreAny)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // 0.49999999999999994 is the largest double below 0.5. Adding 0.5 to it gives exactly 1.0, so
    // rounding by floor(x + 0.5) would print 1s here.
    for (const Case& c : {Case{3725, "1h2m5s"}, Case{65, "1m5s"}, Case{7.4, "7s"}, Case{3600, "1h0m0s"},
                          // Rounded after the split: 59.7 s of the second minute.
                          Case{119.7, "1m60s"}, Case{0.4, "0s"}, Case{0.5, "1s"}, Case{0.49999999999999994, "0s"},
                          Case{0, "0s"}, Case{86400 + 61, "24h1m1s"}, Case{3599.5, "59m60s"}})
        EXPECT_EQ(mox::secondsToHMSString(c.seconds), c.text) << c.seconds;
}

}  // namespace

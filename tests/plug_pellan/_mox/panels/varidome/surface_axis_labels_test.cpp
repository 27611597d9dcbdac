// The labels of a Varidome surface's axis: the range ends beside the name
// while they keep their gap to it, else the name on a line of its own, the
// name alone on an axis too short for the ends, and round numbers between
// them where they fit.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/panels/varidome/surface_axis_labels.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using mox::panels::surfaceAxisLabelPlaces;

TEST(SurfaceAxisLabels, TheNameTakesALineOfItsOwnWhereTheEndsWouldRunIntoIt)
{
    struct Case {
        float length, lowW, nameW, highW;
        bool ends, nameApart;
    };
    // Numbers 18 and 27 pixels wide, a name of 21, inset 4, gap 6.
    const Case cases[] = {
        {200.f, 18.f, 21.f, 27.f, true, false},
        {100.f, 18.f, 21.f, 27.f, true, false},  // name 39.5 .. 60.5, high from 69
        {90.f, 18.f, 21.f, 27.f, true, true},    // high from 59: 3.5 pixels after the name
        {70.f, 18.f, 21.f, 27.f, true, true},    // the small surfaces at 1024 x 700
        {100.f, 40.f, 21.f, 10.f, true, true},   // a long low end runs into the name
        {59.f, 18.f, 21.f, 27.f, true, true},    // high from 28: just the gap after the low end
        {50.f, 18.f, 21.f, 27.f, false, false},  // the ends run into each other: the name alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const auto p = surfaceAxisLabelPlaces(c.length, c.lowW, c.nameW, c.highW, 4.f, 6.f);
        EXPECT_EQ(p.ends, c.ends);
        EXPECT_EQ(p.nameApart, c.nameApart);
        EXPECT_FLOAT_EQ(p.lowX, 4.f);
        EXPECT_FLOAT_EQ(p.nameX, (c.length - c.nameW) / 2.f);
        EXPECT_FLOAT_EQ(p.highX, c.length - 4.f - c.highW);
    }
}

// Numbers 6 pixels a character and the ends and name as the program lays
// them out: the multiples of the round step inside the range, at their linear
// places, those in the way of the name or a neighbour left out.
TEST(SurfaceAxisLabels, RoundNumbersBetweenTheEnds)
{
    struct Case {
        double lo, hi;
        float length;
        std::vector<double> values;
    };
    const auto width = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return 6.f * static_cast<float>(std::string(text).size());
    };
    const Case cases[] = {
        // Step 0.5 over 0.1 .. 2.1: 0.5 and 1.5 stand, 1 meets the name, 2 is too near the end.
        {0.1, 2.1, 300.f, {0.5, 1.5}},
        // Step 0.2 over 0.4 .. 1.6: the ends are multiples, not repeated; 1 meets the name.
        {0.4, 1.6, 300.f, {0.6, 0.8, 1.2, 1.4}},
        // Step 20 over 3 .. 97: all four keep clear of the name in the middle.
        {3.0, 97.0, 300.f, {20.0, 40.0, 60.0, 80.0}},
        {0.0, 1.0, 1000.f, {0.2, 0.4, 0.6, 0.8}},
        // Step 1 over -1 .. 3: zero is exactly zero; 1 stands under the name.
        {-1.0, 3.0, 600.f, {0.0, 2.0}},
        // Too short: no room beside the ends and the name.
        {0.1, 2.1, 90.f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        SCOPED_TRACE(c.length);
        const float lowW = width(c.lo), highW = width(c.hi), nameW = 30.f;
        const auto at = surfaceAxisLabelPlaces(c.length, lowW, nameW, highW, 4.f, 6.f);
        const auto ticks = mox::panels::surfaceAxisTicks(c.lo, c.hi, at, lowW, nameW, highW, c.length, 6.f, width);
        std::vector<double> values;
        for (const auto& t : ticks) {
            values.push_back(t.value);
            EXPECT_NEAR(t.x, (t.value - c.lo) / (c.hi - c.lo) * c.length, 1e-3);
        }
        ASSERT_EQ(values.size(), c.values.size());
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.values[i], 1e-12);
    }
    // The name on its own line leaves the numbers' line to them: 0.4 and 0.6
    // stand where the name would; 0.2 and 0.8 are too near the ends.
    const auto apart = surfaceAxisLabelPlaces(120.f, 18.f, 70.f, 18.f, 4.f, 6.f);
    ASSERT_TRUE(apart.nameApart);
    std::vector<double> between;
    for (const auto& t : mox::panels::surfaceAxisTicks(0.0, 1.0, apart, 18.f, 70.f, 18.f, 120.f, 6.f, width))
        between.push_back(t.value);
    ASSERT_EQ(between.size(), 2u);
    EXPECT_NEAR(between[0], 0.4, 1e-12);
    EXPECT_NEAR(between[1], 0.6, 1e-12);
    // The name alone: no numbers either; an empty range has none.
    const auto alone = surfaceAxisLabelPlaces(50.f, 18.f, 21.f, 27.f, 4.f, 6.f);
    EXPECT_TRUE(mox::panels::surfaceAxisTicks(0.0, 1.0, alone, 18.f, 21.f, 27.f, 50.f, 6.f, width).empty());
    const auto wide = surfaceAxisLabelPlaces(500.f, 18.f, 21.f, 27.f, 4.f, 6.f);
    EXPECT_TRUE(mox::panels::surfaceAxisTicks(1.0, 1.0, wide, 18.f, 21.f, 27.f, 500.f, 6.f, width).empty());
}

}  // namespace

// An axis prints its ends and the numbers between with 3 significant digits,
// more where a neighbour a step away would read the same: a charge's narrow
// range around 1 printed "0.997", "1" and "1" (1.002 and the end 1.004 both
// rounded to 1).
TEST(SurfaceAxisLabels, NeighboursOnAnAxisReadApart)
{
    struct Case {
        double lo, hi;
        std::vector<std::string> texts;  // the low end, the numbers between, the high end
    };
    const Case cases[] = {
        {0.997118, 1.00415, {"0.997", "1", "1.002", "1.004"}},
        {0.4, 1.6, {"0.4", "0.6", "0.8", "1", "1.2", "1.4", "1.6"}},
        {1.45337, 2.99631, {"1.45", "2", "2.5", "3"}},
        {-0.261, -0.250, {"-0.261", "-0.26", "-0.258", "-0.256", "-0.254", "-0.252", "-0.25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        const double step = mox::panels::surfaceAxisStep(c.lo, c.hi);
        ASSERT_GT(step, 0.0);
        std::vector<double> values{c.lo};
        for (double k = std::ceil((c.lo + 0.5 * step) / step); k * step < c.hi - 0.5 * step; k += 1.0)
            values.push_back(std::abs(k) < 0.5 ? 0.0 : k * step);
        values.push_back(c.hi);
        std::vector<std::string> texts;
        for (const double v : values) texts.push_back(mox::panels::surfaceAxisNumberText(v, step));
        EXPECT_EQ(texts, c.texts);
        for (std::size_t i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i - 1], texts[i]);
    }
}

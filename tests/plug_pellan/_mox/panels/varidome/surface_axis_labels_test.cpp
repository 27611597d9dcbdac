// The labels of a Varidome surface's axis: the range ends beside the name
// while they keep their gap to it, the name alone on an axis too short.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/panels/varidome/surface_axis_labels.h"

namespace {

using mox::panels::surfaceAxisLabelPlaces;

TEST(SurfaceAxisLabels, EndsOnlyWhereTheyKeepClearOfTheName)
{
    struct Case {
        float length, lowW, nameW, highW;
        bool ends;
    };
    // Numbers 18 and 27 pixels wide, a name of 21, inset 4, gap 6.
    const Case cases[] = {
        {200.f, 18.f, 21.f, 27.f, true},
        {100.f, 18.f, 21.f, 27.f, true},  // name 39.5 .. 60.5, high from 69
        {90.f, 18.f, 21.f, 27.f, false},  // high from 59: 3.5 pixels after the name
        {70.f, 18.f, 21.f, 27.f, false},  // the small surfaces at 1024 x 700
        {100.f, 40.f, 21.f, 10.f, false}, // a long low end runs into the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const auto p = surfaceAxisLabelPlaces(c.length, c.lowW, c.nameW, c.highW, 4.f, 6.f);
        EXPECT_EQ(p.ends, c.ends);
        EXPECT_FLOAT_EQ(p.lowX, 4.f);
        EXPECT_FLOAT_EQ(p.nameX, (c.length - c.nameW) / 2.f);
        EXPECT_FLOAT_EQ(p.highX, c.length - 4.f - c.highW);
    }
}

}  // namespace

#include "plug_pellan/_mox/ui/plots/error_bar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ErrorBar, LinearBarSpansTheErrorWithCapsCentredOnX)
{
    const auto s = plotdraw::errorBarSegments(2.f, 5.f, 0.5f, 0.4f, 0);
    const float expected[3][4] = {{2.f, 4.5f, 2.f, 5.5f}, {1.8f, 5.5f, 2.2f, 5.5f}, {2.2f, 4.5f, 1.8f, 4.5f}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(s.xy[i][j], expected[i][j]) << i << "," << j;
}

TEST(ErrorBar, LogAxisMovesXToItsLogAndNarrowsTheCap)
{
    // cap 0.5: |log10 0.5| = 0.301 > 0.25, so the half width is 0.125
    const auto s = plotdraw::errorBarSegments(100.f, 1.f, 0.1f, 0.5f, 1);
    EXPECT_FLOAT_EQ(s.xy[0][0], 2.f);
    EXPECT_FLOAT_EQ(s.xy[1][0], 2.f - 0.125f);
    EXPECT_FLOAT_EQ(s.xy[1][2], 2.f + 0.125f);
    // cap 2: |log10 2| = 0.301 < 1, so the half width is 0.1505; x <= 0 stays where it is
    const auto t = plotdraw::errorBarSegments(-1.f, 0.f, 1.f, 2.f, 1);
    EXPECT_FLOAT_EQ(t.xy[0][0], -1.f);
    EXPECT_NEAR(t.xy[1][2] - t.xy[1][0], std::log10(2.f), 1e-6);
}

}  // namespace

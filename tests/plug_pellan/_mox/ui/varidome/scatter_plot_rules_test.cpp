// The numbers a scatter plot's widget is set up with: the x range snapping to
// the origin only just above it, y and z always holding 0 (y with its 5 %
// border, worked out in float), and the point size by the number of points.

#include "plug_pellan/_mox/ui/varidome/scatter_plot_rules.h"

#include <gtest/gtest.h>

#include "fitting/varidome/scatter_plots.h"

namespace {

// Sets the six range fields and adds no points, so each expected extent below follows from the
// ranges alone.
fitting::ScatterPlot plotWithRanges(double xMin, double xMax, double yMin, double yMax, double zMin, double zMax)
{
    fitting::ScatterPlot plot;
    plot.xMin = xMin;
    plot.xMax = xMax;
    plot.yMin = yMin;
    plot.yMax = yMax;
    plot.zMin = zMin;
    plot.zMax = zMax;
    return plot;
}

TEST(ScatterPlotExtents, XStartsAtTheOriginOnlyStrictlyBetweenZeroAndATenth)
{
    struct Case {
        double xMin;
        float expectedX0;
    };
    // 0.05, 1e-9 and 0.0999 snap to 0, while 0.1 itself stays because the upper limit is
    // exclusive. A negative start such as -0.5 must stay too, or data left of the origin would be
    // cut off.
    for (const Case c : {Case{0.05, 0.f}, Case{-0.5, -0.5f}, Case{0.1, 0.1f}, Case{0.0, 0.f}, Case{1e-9, 0.f},
                         Case{0.0999, 0.f}, Case{0.25, 0.25f}}) {
        const ScatterPlotExtents e = scatterPlotExtents(plotWithRanges(c.xMin, 2.0, 1.0, 2.0, 1.0, 2.0));
        // Exact comparison works because x0 is either 0 or xMin narrowed to float, with no border
        // added.
        EXPECT_EQ(e.x0, c.expectedX0) << "xMin " << c.xMin;
        EXPECT_EQ(e.x1, 2.f);
    }
}

TEST(ScatterPlotExtents, YHoldsZeroWithAFivePercentBorderAndZHoldsZero)
{
    struct Case {
        double yMin, yMax;
        float y0, y1, border;
    };
    // The range is widened to hold 0 before the border is taken: 2..4 becomes 0..4, 5 % of 4 is
    // 0.2, and both ends move out to -0.2..4.2. An all-zero range has no width, so its border is 0
    // as well.
    for (const Case c : {Case{2.0, 4.0, -0.2f, 4.2f, 0.2f}, Case{-3.0, -1.0, -3.15f, 0.15f, 0.15f},
                         Case{-1.0, 3.0, -1.2f, 3.2f, 0.2f}, Case{0.0, 0.0, 0.f, 0.f, 0.f}}) {
        const ScatterPlotExtents e = scatterPlotExtents(plotWithRanges(1.0, 2.0, c.yMin, c.yMax, 1.0, 2.0));
        EXPECT_FLOAT_EQ(e.y0, c.y0) << c.yMin << ".." << c.yMax;
        EXPECT_FLOAT_EQ(e.y1, c.y1) << c.yMin << ".." << c.yMax;
        EXPECT_FLOAT_EQ(e.yBorder, c.border) << c.yMin << ".." << c.yMax;
    }

    // Unlike y, z gets no border: 0.5..3 becomes exactly 0..3.
    const ScatterPlotExtents positive = scatterPlotExtents(plotWithRanges(1.0, 2.0, 1.0, 2.0, 0.5, 3.0));
    EXPECT_EQ(positive.z0, 0.f);
    EXPECT_EQ(positive.z1, 3.f);
    const ScatterPlotExtents negative = scatterPlotExtents(plotWithRanges(1.0, 2.0, 1.0, 2.0, -3.0, -0.5));
    EXPECT_EQ(negative.z0, -3.f);
    EXPECT_EQ(negative.z1, 0.f);
}

TEST(ScatterPointSize, ShrinksAtTwentyAHundredAndAThousandPoints)
{
    struct Case {
        std::size_t points;
        float size;
    };
    // Counts come in pairs around each step, 19/20, 99/100 and 999/1000, and the round number
    // already takes the smaller size. 100000 shows that the size stops shrinking at 1.5.
    for (const Case c : {Case{0, 10.f}, Case{19, 10.f}, Case{20, 8.f}, Case{99, 8.f}, Case{100, 5.f},
                         Case{999, 5.f}, Case{1000, 1.5f}, Case{100000, 1.5f}}) {
        EXPECT_EQ(scatterPointSize(c.points), c.size) << c.points << " points";
    }
}

}  // namespace

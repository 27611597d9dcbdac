/*
 * Chooses the axis ranges and the point size for drawing a scatter plot, from its data limits and
 * point count alone.
 */
#include "plug_pellan/_mox/ui/varidome/scatter_plot_rules.h"

#include <algorithm>

#include "fitting/varidome/scatter_plots.h"

ScatterPlotExtents scatterPlotExtents(const fitting::ScatterPlot& plot)
{
    ScatterPlotExtents e;
    // A range starting a hair above 0 reads better starting at the origin.
    const double xMin = plot.xMin > 0.0 && plot.xMin < 0.1 ? 0.0 : plot.xMin;
    e.x0 = static_cast<float>(xMin);
    e.x1 = static_cast<float>(plot.xMax);
    // Zero is always kept inside the y range, and z below. A y range of 2 to 10 becomes 0 to 10,
    // and the 5 % border widens it to -0.5 to 10.5.
    const float yLow = static_cast<float>(std::min(plot.yMin, 0.0));
    const float yHigh = static_cast<float>(std::max(plot.yMax, 0.0));
    e.yBorder = (yHigh - yLow) * 0.05f;
    e.y0 = yLow - e.yBorder;
    e.y1 = yHigh + e.yBorder;
    e.z0 = static_cast<float>(std::min(plot.zMin, 0.0));
    e.z1 = static_cast<float>(std::max(plot.zMax, 0.0));
    return e;
}

float scatterPointSize(std::size_t pointCount)
{
    if (pointCount < 20) return 10.f;
    if (pointCount < 100) return 8.f;
    if (pointCount < 1000) return 5.f;
    return 1.5f;
}

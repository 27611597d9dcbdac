#pragma once
// The numbers a scatter-plot widget is set up with, kept apart from the
// widgets and GL so they can be checked without a display.

#include <cstddef>

namespace fitting {
struct ScatterPlot;
}

// Axis ranges of a scatter plot's 3D widget, as stored in its properties.
struct ScatterPlotExtents {
    float x0 = 0.f, x1 = 0.f;
    float y0 = 0.f, y1 = 0.f;
    float yBorder = 0.f;
    float z0 = 0.f, z1 = 0.f;
};

// x spans the first parameter (a minimum just above 0 snaps to 0); y and z
// always include 0, y with a 5 % border on each side.
ScatterPlotExtents scatterPlotExtents(const fitting::ScatterPlot& plot);

// Point size in unscaled pixels: fewer points are drawn larger.
float scatterPointSize(std::size_t pointCount);

#pragma once
// Immediate-mode steps the experiment plots share: point sizes and line widths
// clamped to what the driver draws smoothly, palette colours, the x position of
// a time on a linear or log axis, and a trace's row walked over a time window
// with interpolated points between its columns. Drawn inside the plot's data
// transform; main thread, with a current GL context.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kinetics/data/trace.h"
#include "plug_pellan/_mox/panels/plots/readable_plot_colour.h"

namespace plotdraw {

// Sizes in pixels (callers multiply by the display scale where it applies),
// clamped to the smooth ranges the driver reports; queried once per process.
void pointSize(float pixels);
void lineWidth(float pixels);

// Palette entry `index` (bright, or the dark variant) as the plots draw it on
// their background: a darker shade where the entry, drawn with `opacity`, is
// too light to be seen.
mox::panels::Rgb plotPaletteColour(int index, bool dark, double opacity = 1.0);
// That colour with that alpha.
void paletteColor(int index, bool dark, int alpha);
// A per-observable colour 0xRRGGBBAA with the alpha given instead of its own.
void customColor(unsigned int rgba, int alpha);
void color(int r, int g, int b, int alpha);

// Columns with start <= t < end belong to the window; an open window keeps
// everything from start on.
struct TimeWindow {
    double start = 0.0;
    double end = 0.0;
    bool openEnd = true;
    bool contains(double t) const { return t >= start && (openEnd || t < end); }
};

// The x of time t on a plot whose origin is `shift`: t - shift, or its log10 on a
// log axis, where a place at or before the origin has no x. Non-finite times and
// values have no place either (a failed integration leaves them).
inline bool plotX(double t, double shift, bool logX, float& x)
{
    double v = t - shift;
    if (logX) {
        if (!(v > 0.0)) return false;
        v = std::log10(v);
    }
    if (!std::isfinite(v)) return false;
    x = static_cast<float>(v);
    return true;
}

// Calls vertex(x, y, interpolated) for every column of `row` inside the window,
// each followed (when `between` > 0 and it is not the last column) by `between`
// evenly spaced interpolated points of the trace's piecewise-quintic curve.
// `derivatives` reads the stored time derivatives instead (never interpolated).
// With `pixelsPerUnit` > 0 an interval gets only as many interpolated points as
// fit two pixels apart: closer ones change no pixel of a line and cost a vertex each.
template <class Vertex>
void walkWindow(const kinetics::Trace& trace, std::size_t row, const TimeWindow& window, bool logX, int between,
                bool derivatives, Vertex&& vertex, double pixelsPerUnit = 0.0)
{
    const std::size_t n = trace.columnCount();
    if (row >= trace.rowCount()) return;
    if (derivatives && !trace.hasDerivatives()) return;
    const std::vector<double>& times = trace.time();
    float x = 0.f;
    for (std::size_t l = 0; l < n; ++l) {
        const double t = times[l];
        if (!window.contains(t)) continue;
        const double v = derivatives ? trace.getDerivative(l, row) : trace.getData(l, row);
        if (std::isfinite(v) && plotX(t, window.start, logX, x)) vertex(x, static_cast<float>(v), false);
        if (between <= 0 || derivatives || l + 1 >= n) continue;
        int count = between;
        float next = 0.f;
        if (pixelsPerUnit > 0.0 && plotX(t, window.start, logX, x) && plotX(times[l + 1], window.start, logX, next)) {
            const double fit = std::floor(std::abs(next - x) * pixelsPerUnit / 2.0) - 1.0;
            count = static_cast<int>(std::clamp(fit, 0.0, static_cast<double>(between)));
        }
        const double step = (times[l + 1] - t) / (count + 1);
        for (int j = 1; j <= count; ++j) {
            const double tj = t + j * step;
            if (!window.contains(tj)) break;
            const double vj = trace.getElemSLERP(tj, row);
            if (std::isfinite(vj) && plotX(tj, window.start, logX, x)) vertex(x, static_cast<float>(vj), true);
        }
    }
}

// One line strip over the window; interpolated points no closer than two pixels.
void windowedLineStrip(const kinetics::Trace& trace, std::size_t row, const TimeWindow& window, bool logX,
                       int between, bool derivatives = false);

// Every column of row 0 as a point at t - shift (no window).
void tracePoints(const kinetics::Trace& trace, double shift, bool logX);

// The size rule of measured points: 10 below 20 columns, 8 below 100, else 5.
inline float measuredPointSize(std::size_t columns) { return columns < 20 ? 10.f : columns < 100 ? 8.f : 5.f; }

}  // namespace plotdraw

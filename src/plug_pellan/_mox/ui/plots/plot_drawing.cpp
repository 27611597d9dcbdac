/*
 * Sets point size, line width and colour in OpenGL and emits a trace as a line strip or as points.
 * The drawing functions choose no colour or size themselves: they use the current GL state, so
 * those calls come first. The GL calls need a current context.
 */
#include "plug_pellan/_mox/ui/plots/plot_drawing.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "oxulib/strings/plot_colors.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

namespace plotdraw {

namespace {

struct SmoothRanges {
    float point[2] = {1.f, 1.f};
    float line[2] = {1.f, 1.f};
};

// Software renderers allow smaller smooth sizes than the plots ask for: asking
// beyond the range is clamped silently by some drivers and refused by others.
const SmoothRanges& smoothRanges()
{
    // Queried once, on the first size call, and kept for the rest of the process.
    static const SmoothRanges ranges = [] {
        SmoothRanges r;
        glGetFloatv(GL_SMOOTH_POINT_SIZE_RANGE, r.point);
        glGetFloatv(GL_SMOOTH_LINE_WIDTH_RANGE, r.line);
        // A context that reports nothing usable: keep the sizes asked for.
        if (!(r.point[1] >= r.point[0]) || r.point[1] <= 0.f) r.point[0] = 1.f, r.point[1] = 64.f;
        // The negated comparison also catches NaN. The fallback keeps low <= high, which
        // std::clamp requires.
        if (!(r.line[1] >= r.line[0]) || r.line[1] <= 0.f) r.line[0] = 1.f, r.line[1] = 64.f;
        return r;
    }();
    return ranges;
}

}  // namespace

void pointSize(float pixels)
{
    const SmoothRanges& r = smoothRanges();
    glPointSize(std::clamp(pixels, r.point[0], r.point[1]));
}

void lineWidth(float pixels)
{
    const SmoothRanges& r = smoothRanges();
    glLineWidth(std::clamp(pixels, r.line[0], r.line[1]));
}

mox::panels::Rgb plotPaletteColour(int index, bool dark, double opacity)
{
    const unsigned char* c = getPlotColorPtr(index, dark ? 1 : 0);
    // Clamped before narrowing to a byte: a setting of 300 becomes 255 instead of wrapping to 44.
    const auto grey = static_cast<std::uint8_t>(std::clamp(theSession().settings().plotStyle.plotBackground, 0, 255));
    return mox::panels::readableOn({c[0], c[1], c[2]}, {grey, grey, grey}, mox::panels::kPlotColourContrast, opacity);
}

void paletteColor(int index, bool dark, int alpha)
{
    const mox::panels::Rgb c = plotPaletteColour(index, dark);
    glColor4ub(c.r, c.g, c.b, static_cast<GLubyte>(alpha));
}

void customColor(unsigned int rgba, int alpha)
{
    // Red is the top byte and the lowest byte is ignored: 0xFF800040 gives 255, 128, 0 with the
    // alpha passed in.
    glColor4ub(static_cast<GLubyte>(rgba >> 24), static_cast<GLubyte>(rgba >> 16), static_cast<GLubyte>(rgba >> 8),
               static_cast<GLubyte>(alpha));
}

void color(int r, int g, int b, int alpha)
{
    glColor4ub(static_cast<GLubyte>(r), static_cast<GLubyte>(g), static_cast<GLubyte>(b), static_cast<GLubyte>(alpha));
}

void windowedLineStrip(const kinetics::Trace& trace, std::size_t row, const TimeWindow& window, bool logX,
                       int between, bool derivatives)
{
    // The plot's transform scales data units to window pixels.
    GLfloat modelview[16];
    // Read before glBegin, because GL rejects queries between glBegin and glEnd. Element 0 is the
    // x scale, passed on without its sign.
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glBegin(GL_LINE_STRIP);
    walkWindow(
        trace, row, window, logX, between, derivatives, [](float x, float y, bool) { glVertex2f(x, y); },
        std::abs(modelview[0]));
    glEnd();
}

void tracePoints(const kinetics::Trace& trace, double shift, bool logX)
{
    if (trace.rowCount() == 0) return;
    glBegin(GL_POINTS);
    float x = 0.f;
    for (std::size_t l = 0; l < trace.columnCount(); ++l) {
        const double v = trace.getData(l, 0);
        // Draws row 0 only; a column is skipped when its value is not finite or plotX returns
        // false.
        if (std::isfinite(v) && plotX(trace.getTime(l), shift, logX, x)) glVertex2f(x, static_cast<float>(v));
    }
    glEnd();
}

}  // namespace plotdraw

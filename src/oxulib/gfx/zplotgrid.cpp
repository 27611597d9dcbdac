#include "oxulib/gfx/zplotgrid.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/gfx/zviewpoint.h"

float gridMajorColor[3] = {0.2f, 0.2f, 0.2f};
float gridMinorColor[3] = {0.75f, 0.75f, 0.75f};
float gridAxisColor[3] = {0.0f, 0.0f, 0.0f};
float gridLegendColor[3] = {1.0f, 1.0f, 1.0f};

namespace {

void set3f(float* c, float r, float g, float b) {
    c[0] = r;
    c[1] = g;
    c[2] = b;
}
void set3ub(float* c, unsigned char r, unsigned char g, unsigned char b) { set3f(c, r / 255.0f, g / 255.0f, b / 255.0f); }

class GlSink : public ZPlotGridSink {
public:
    void line(double x0, double y0, double x1, double y1, float width, const float rgb[3]) override {
        glLineWidth(width);
        glColor3fv(rgb);
        glBegin(GL_LINES);
        glVertex2d(x0, y0);
        glVertex2d(x1, y1);
        glEnd();
    }
    void label(float px, float py, const std::string& text) override {
        zglPushBoth();
        zglPixelMatrixFirstQuadrant();
        glColor3fv(gridLegendColor);
        zglFontPrint(text.c_str(), px, py, "controls", 1);
        zglPopBoth();
    }
    void project(double x, double y, double& wx, double& wy) override {
        double model[16], proj[16], wz;
        int viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        glGetIntegerv(GL_VIEWPORT, viewport);
        gluProject(x, y, 0.0, model, proj, viewport, &wx, &wy, &wz);
        // Pixel matrix origin: the viewport's lower-left corner.
        wx -= viewport[0];
        wy -= viewport[1];
    }
};

GlSink glSink;
ZPlotGridSink* sink = &glSink;

constexpr double kLog10Offsets[9] = {0.0,         0.30102999566, 0.47712125472, 0.60205999133, 0.69897000434,
                                     0.77815125038, 0.84509804001, 0.90308998699, 0.95424250944};

struct AxisSpacing {
    double step;
    double start;
    int count;
};

AxisSpacing spacing(double lo, double hi, bool log) {
    double span, step;
    if (log) {
        span = std::ceil(hi) - lo;
        step = 1.0;
    } else {
        span = hi - lo;
        step = std::pow(10.0, std::floor(std::log10(span)));
        if (span < 1.1 * step) step *= 0.1;
    }
    double count = std::floor(span / step) + 2;
    // A bound on the lines of one axis: a pathological range draws no grid.
    if (!(count >= 0) || count > 100000) count = 0;
    return AxisSpacing{step, std::floor(lo / step) * step, static_cast<int>(count)};
}

}  // namespace

void plotGridSetSink(ZPlotGridSink* s) { sink = s ? s : &glSink; }

void plotGridMajorColor3f(float r, float g, float b) { set3f(gridMajorColor, r, g, b); }
void plotGridMinorColor3f(float r, float g, float b) { set3f(gridMinorColor, r, g, b); }
void plotGridAxisColor3f(float r, float g, float b) { set3f(gridAxisColor, r, g, b); }
void plotGridMajorColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridMajorColor, r, g, b); }
void plotGridMinorColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridMinorColor, r, g, b); }
void plotGridAxisColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridAxisColor, r, g, b); }
void plotGridLegendColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridLegendColor, r, g, b); }

void plotGridlinesLinLog(double x0, double y0, double x1, double y1, double pixelW, double pixelH, int logX, int logY,
                         int skipMinor, int skipXLabels, int skipYLabels) {
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return;
    AxisSpacing sx = spacing(x0, x1, logX), sy = spacing(y0, y1, logY);
    auto minorOffset = [](bool log, double step, int k) { return log ? kLog10Offsets[k - 1] : k * step / 10.0; };

    if (!skipMinor) {
        double p = sx.start;
        for (int i = 0; i < sx.count; i++, p += sx.step)
            for (int k = 1; k <= 9; k++) {
                double x = p + minorOffset(logX, sx.step, k);
                sink->line(x, y0, x, y1, 1, gridMinorColor);
            }
        p = sy.start;
        for (int i = 0; i < sy.count; i++, p += sy.step)
            for (int k = 1; k <= 9; k++) {
                double y = p + minorOffset(logY, sy.step, k);
                sink->line(x0, y, x1, y, 1, gridMinorColor);
            }
    }
    double p = sx.start;
    for (int i = 0; i < sx.count; i++, p += sx.step) sink->line(p, y0, p, y1, 2, gridMajorColor);
    p = sy.start;
    for (int i = 0; i < sy.count; i++, p += sy.step) sink->line(x0, p, x1, p, 2, gridMajorColor);
    sink->line(x0, 0, x1, 0, 4, gridAxisColor);
    sink->line(0, y0, 0, y1, 4, gridAxisColor);

    if (skipXLabels && skipYLabels) return;
    double startWx, startWy, originWx, originWy;
    sink->project(sx.start, sy.start, startWx, startWy);
    sink->project(x0, y0, originWx, originWy);
    constexpr double kZero = 2.220446e-16;
    if (!skipXLabels) {
        double value = sx.start, px = startWx + 2;
        for (int i = 0; i < sx.count; i++, value += sx.step, px += sx.step / pixelW) {
            if (std::fabs(value) < kZero) continue;
            std::string text = logX ? fmt::format("1e{:g}", value) : fmt::format("{:g}", value);
            sink->label(static_cast<float>(px), static_cast<float>(originWy), text);
        }
    }
    if (!skipYLabels) {
        double value = sy.start, py = startWy;
        for (int j = 0; j < sy.count; j++, value += sy.step, py += sy.step / pixelH) {
            double shown = std::fabs(value) < kZero ? 0.0 : value;
            std::string text = logY ? fmt::format("10e{:g}", shown) : fmt::format("{:g}", shown);
            sink->label(static_cast<float>(originWx + 2), static_cast<float>(py), text);
        }
    }
}

void plotGridlines(float x0, float y0, float x1, float y1, float pixelW, float pixelH) {
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return;
    auto stepOf = [](float span) {
        float step = std::pow(10.0f, std::floor(std::log(span) / 2.3025851f));
        if (span < 1.1f * step) step *= 0.1f;
        return step;
    };
    float stepX = stepOf(x1 - x0), stepY = stepOf(y1 - y0);
    float fromX = std::floor(x0 / stepX) * stepX - stepX, toX = std::floor(x1 / stepX) * stepX + stepX;
    float fromY = std::floor(y0 / stepY) * stepY - stepY, toY = std::floor(y1 / stepY) * stepY + stepY;
    auto steps = [](float from, float to, float step) {
        double n = std::floor((to - from) / step + 0.5);
        return (n >= 0 && n <= 100000) ? static_cast<int>(n) : -1;
    };
    int nX = steps(fromX, toX, stepX), nY = steps(fromY, toY, stepY);
    if (nX < 0 || nY < 0) return;
    for (int i = 0; i <= nX * 10; i++) {
        float x = fromX + i * stepX / 10;
        sink->line(x, y0, x, y1, 1, gridMinorColor);
    }
    for (int i = 0; i <= nY * 10; i++) {
        float y = fromY + i * stepY / 10;
        sink->line(x0, y, x1, y, 1, gridMinorColor);
    }
    for (int i = 0; i <= nX; i++) sink->line(fromX + i * stepX, y0, fromX + i * stepX, y1, 2, gridMajorColor);
    for (int i = 0; i <= nY; i++) sink->line(x0, fromY + i * stepY, x1, fromY + i * stepY, 2, gridMajorColor);
    sink->line(x0, 0, x1, 0, 4, gridAxisColor);
    sink->line(0, y0, 0, y1, 4, gridAxisColor);

    if (!(pixelW > 0) || !(pixelH > 0)) return;
    double sx0, sy0, startX, startY, endX, endY;
    sink->project(x0, y0, sx0, sy0);
    sink->project(fromX, fromY, startX, startY);
    sink->project(toX, toY, endX, endY);
    double lx = nX > 0 ? (endX - startX) / nX : 0, ly = nY > 0 ? (endY - startY) / nY : 0;
    if (!(lx > 0)) return;
    constexpr float kZero = 1.1920929e-7f;
    double labelY = std::min(std::max(sy0, 5.0), sy0 + (y1 - y0) / pixelH);
    for (int i = 0; i <= nX; i++) {
        float value = fromX + i * stepX;
        if (std::fabs(value) < kZero) continue;
        sink->label(static_cast<float>(startX + i * lx + 2), static_cast<float>(labelY), fmt::format("{:g}", value));
    }
    if (!(ly > 0)) return;
    double labelX = std::min(std::max(sx0, 5.0), sx0 + (x1 - x0) / pixelW) + 2;
    for (int j = 0; j <= nY; j++) {
        float value = fromY + j * stepY;
        if (std::fabs(value) < kZero) value = 0;
        sink->label(static_cast<float>(labelX), static_cast<float>(startY + j * ly), fmt::format("{:g}", value));
    }
}

void plotUsingViewpointGetBoundFullscreen(float& left, float& top, float& right, float& bottom) {
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    FVec3 a = zviewpointProjOnPlane(0, 0, FVec3{0, 0, 0}, FVec3{0, 0, 1});
    FVec3 b = zviewpointProjOnPlane(viewport[2], viewport[3], FVec3{0, 0, 0}, FVec3{0, 0, 1});
    left = a.x;
    bottom = a.y;
    right = b.x;
    top = b.y;
}

void plotUsingViewpointGetPixelDXDY(float& dx, float& dy) {
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    float left, top, right, bottom;
    plotUsingViewpointGetBoundFullscreen(left, top, right, bottom);
    dx = viewport[2] ? (right - left) / viewport[2] : 0;
    dy = viewport[3] ? (top - bottom) / viewport[3] : 0;
}

void plotUsingViewpointGridlinesFullscreen() {
    float left, top, right, bottom, dx, dy;
    plotUsingViewpointGetBoundFullscreen(left, top, right, bottom);
    plotUsingViewpointGetPixelDXDY(dx, dy);
    plotGridlines(left, bottom, right, top, dx, dy);
}

void plotGridlines3d(float, float, float, float, float, float, float, float, float) {}

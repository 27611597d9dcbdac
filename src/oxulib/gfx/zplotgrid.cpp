/*
 * Draws plot grids with numbered axes. For the linear and logarithmic grid, plotAxisTicks first
 * picks a number step whose labels fit in pixels, then plotGridlinesLinLog derives the line
 * spacing from it and draws minor lines, major lines, zero axes and labels in that order, so that
 * later ones cover earlier ones. plotGridlines is a simpler grid on powers of ten, and the
 * viewpoint functions feed it the part of the z = 0 plane that the view shows. Drawing and text
 * measuring go through one shared sink, OpenGL unless plotGridSetSink replaces it. Colours and
 * sink are globals that stay set between plots.
 */
#include "oxulib/gfx/zplotgrid.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/gfx/zviewpoint.h"

// RGB from 0 to 1, read at the moment of drawing, so a setter affects every later grid until it is
// called again.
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

// Draws lines in plot units under the caller's matrices, but labels in viewport pixels. The line
// width and colour it sets stay in the GL state afterwards.
class GlSink : public ZPlotGridSink {
public:
    // Tells whether the requested font is now in use. Asking for the small one when "plotNumbers"
    // is not available selects "controls" and returns false; asking for the normal one returns
    // true.
    bool selectSmallNumbers(bool small) override {
        const bool loaded = small && zglFontGet("plotNumbers");
        font = loaded ? "plotNumbers" : "controls";
        return loaded == small;
    }
    void line(double x0, double y0, double x1, double y1, float width, const float rgb[3]) override {
        glLineWidth(width);
        glColor3fv(rgb);
        glBegin(GL_LINES);
        glVertex2d(x0, y0);
        glVertex2d(x1, y1);
        glEnd();
    }
    void label(float px, float py, const std::string& text) override {
        // The caller's matrices are saved around the text, because lines and project() still need
        // plot units afterwards.
        zglPushBoth();
        zglPixelMatrixFirstQuadrant();
        glColor3fv(gridLegendColor);
        zglFontPrint(text.c_str(), px, py, font, 1);
        zglPopBoth();
    }
    float textWidth(const std::string& text) override {
        float w = 0, h = 0, d = 0;
        zglFontGetDim(text.c_str(), w, h, d, font);
        return w;
    }
    float lineHeight() override { return zglFontGetLineH(font); }
    float digitHeight() override {
        float w = 0, h = 0, d = 0;
        zglFontGetDim("0", w, h, d, font);
        // If d takes up the whole height, the full height is used, so the result does not drop to
        // zero or below on that account.
        return h - d > 0 ? h - d : h;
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

private:
    const char* font = "controls";
};

GlSink glSink;
ZPlotGridSink* sink = &glSink;

// Entry k is log10(k + 1), the place of 2, 3 and so on up to 9 within a decade. Entry 0 is the
// decade line itself.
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
        // The largest power of ten within the span, or a tenth of it when that would leave hardly
        // more than one interval: a span of 50 gives 10, 100 gives 10 (100 < 110), and 120 gives
        // 100.
        step = std::pow(10.0, std::floor(std::log10(span)));
        if (span < 1.1 * step) step *= 0.1;
    }
    double count = std::floor(span / step) + 2;
    // A bound on the lines of one axis: a pathological range draws no grid.
    if (!(count >= 0) || count > 100000) count = 0;
    return AxisSpacing{step, std::floor(lo / step) * step, static_cast<int>(count)};
}

}  // namespace

// Null brings back the OpenGL sink, so sink is never null. A given sink is not owned and must
// outlive its use here.
void plotGridSetSink(ZPlotGridSink* s) { sink = s ? s : &glSink; }

void plotGridMajorColor3f(float r, float g, float b) { set3f(gridMajorColor, r, g, b); }
void plotGridMinorColor3f(float r, float g, float b) { set3f(gridMinorColor, r, g, b); }
void plotGridAxisColor3f(float r, float g, float b) { set3f(gridAxisColor, r, g, b); }
void plotGridMajorColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridMajorColor, r, g, b); }
void plotGridMinorColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridMinorColor, r, g, b); }
void plotGridAxisColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridAxisColor, r, g, b); }
void plotGridLegendColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridLegendColor, r, g, b); }

namespace {

// A bound on what one candidate step may enumerate.
constexpr int kMaxTicks = 2000;

struct Candidate {
    PlotAxisTicks ticks;
    bool apart = false;  // neighbouring labels shown keep the gap
    double gapPixels = 0;
};

// Tries one step: walks its multiples in the range, counts the labels that fit between labelLo and
// labelHi, and notes the widest of them. The labels are apart when one step in pixels covers that
// widest label plus the gap. ppu is pixels per plot unit, and extent measures a label along the
// axis.
Candidate evaluate(double step, int mantissa, double lo, double hi, double ppu, bool log,
                   const PlotAxisLabelSpace& space, const std::function<double(const std::string&)>& extent) {
    Candidate c;
    c.ticks.step = step;
    // Chosen so that minor lines fall on round values: a step of 2 is split into 0.5s, 5 into 1s
    // and 1 into 0.1s. On a log axis the 9 stands for the decade's digits.
    c.ticks.minorDivisions = log ? 9 : mantissa == 2 ? 4 : mantissa == 5 ? 5 : 10;
    c.gapPixels = step * ppu;
    const double slack = space.endSlack / ppu;
    // The tolerance keeps a multiple that sits exactly on an end. In doubles 0.3 / 0.1 is just
    // under 3, and a bare floor would lose the label at 0.3.
    const double from = std::ceil((lo - slack) / step - 1e-9);
    const double to = std::floor((hi + slack) / step + 1e-9);
    // Written negated so that NaN is refused too. The candidate goes back with apart still false,
    // so the search treats it as too dense.
    if (!(to - from < kMaxTicks)) return c;
    double widest = 0;
    bool first = true;
    for (double k = from; k <= to; k += 1) {
        const double v = k * step;
        const std::string text = plotAxisLabel(v, step, log, false);
        const double e = extent(text);
        const double p = (v - lo) * ppu + space.offset;
        // A label that would stick out is dropped, not shifted, so the number at the right end of
        // an x axis is often absent.
        if (p < space.labelLo - 1e-6 || p + e > space.labelHi + 1e-6) continue;
        widest = std::max(widest, e);
        if (first) c.ticks.first = v;
        first = false;
        c.ticks.count++;
    }
    c.apart = c.gapPixels >= widest + space.gap;
    return c;
}

}  // namespace

std::string plotAxisLabel(double value, double step, bool log, bool yAxis) {
    // Snapping to a multiple of the step removes rounding residue, so a sum such as 5e-17 shows as
    // 0. The next line also turns negative zero into plain zero, which would print as "-0". On a
    // log axis the value is the exponent: 3 on the x axis reads 1e3.
    double shown = step > 0 ? std::round(value / step) * step : value;
    if (std::fabs(shown) < 2.220446e-16) shown = 0.0;
    if (log) return yAxis ? fmt::format("10e{:g}", shown) : fmt::format("1e{:g}", shown);
    return fmt::format("{:g}", shown);
}

// Goes from coarse to fine and keeps the last step that is still roomy. Take 0 to 10 at 50 pixels
// per unit, labels 20 wide, gap 3, preferredGap 90, minCount 3 and 500 pixels of room. Steps 500
// down to 5 are taken in turn; 2 is taken as well (100 pixels apart, five labels). Step 1 fits but
// is only 50 pixels apart, and five labels are enough, so 2 is returned.
PlotAxisTicks plotAxisTicks(double lo, double hi, double ppu, bool log, const PlotAxisLabelSpace& space,
                            const std::function<double(const std::string&)>& extent) {
    PlotAxisTicks none;
    // Empty, reversed, infinite and NaN ranges all end here with no ticks, before the logarithm is
    // taken.
    if (!(hi > lo) || !(ppu > 0) || !std::isfinite(hi - lo)) return none;
    // Candidates from coarse to fine: 5, 2, 1 times each power of ten.
    int k = static_cast<int>(std::floor(std::log10(hi - lo))) + 1;
    // Log axes stop at whole decades, since a fraction of an exponent would not make a round
    // number. Linear axes go down 12 more powers of ten, which bounds the search.
    const int lowest = log ? 0 : k - 12;
    Candidate chosen;
    bool have = false;
    for (; k >= lowest; --k) {
        for (int mantissa : {5, 2, 1}) {
            const double step = mantissa * std::pow(10.0, k);
            const Candidate c = evaluate(step, mantissa, lo, hi, ppu, log, space, extent);
            // Finer steps only bring the labels closer, so once a step has been chosen the first
            // crowded one ends the search.
            if (!c.apart) {
                if (have) return chosen.ticks;
                continue;
            }
            // A step with too few labels is given up for a finer one even below preferredGap;
            // after that, only the preferred spacing justifies going finer.
            if (!have || chosen.ticks.count < space.minCount || c.gapPixels >= space.preferredGap) {
                chosen = c;
                have = true;
            } else {
                return chosen.ticks;
            }
        }
    }
    return have ? chosen.ticks : none;
}

void plotGridlinesLinLog(double x0, double y0, double x1, double y1, double pixelW, double pixelH, int logX, int logY,
                         int skipMinor, int skipXLabels, int skipYLabels) {
    plotGridlinesLinLog(x0, y0, x1, y1, pixelW, pixelH, logX, logY, skipMinor, skipXLabels, skipYLabels,
                        PlotLabelRoom{});
}

namespace {

// Measures in the font currently selected in the sink, so results differ before and after
// selectSmallNumbers.
double labelWidth(const std::string& t) { return static_cast<double>(sink->textWidth(t)); }

// The y numbers' ticks: between the row of x numbers (unless it stands in a
// margin of its own) and what the top keeps free.
PlotAxisTicks yTicks(double y0, double y1, double pixelH, int logY, int skipXLabels, const PlotLabelRoom& room) {
    const double lineH = sink->lineHeight();
    const double digitH = sink->digitHeight();
    PlotAxisLabelSpace ys;
    ys.labelLo = skipXLabels || room.bottom > 0 ? 0 : lineH + 1;
    // A label's box is the whole line, raised by the descender band below its digits.
    ys.labelHi = (y1 - y0) / pixelH - room.top - (lineH - digitH);
    ys.preferredGap = 3 * lineH;
    ys.gap = 2;
    // Labels on the y axis stack vertically, so the room each needs along the axis is the digit
    // height, whatever its text.
    return plotAxisTicks(y0, y1, 1 / pixelH, logY, ys, [digitH](const std::string&) { return digitH; });
}

double widestYLabel(const PlotAxisTicks& ty, int logY) {
    double widest = 0;
    for (int j = 0; j < ty.count; j++)
        widest = std::max(widest, labelWidth(plotAxisLabel(ty.first + j * ty.step, ty.step, logY, true)));
    return widest;
}

}  // namespace

// Lets a caller size the left margin before drawing. It uses the same yTicks as the drawing, and
// those ticks do not depend on room.left, so the width holds for the labels drawn later with
// otherwise equal arguments.
double plotGridYLabelsWidth(double y0, double y1, double pixelH, int logY, int skipXLabels, const PlotLabelRoom& room) {
    if (!(y1 - y0 > 0) || !(pixelH > 0)) return 0;
    return widestYLabel(yTicks(y0, y1, pixelH, logY, skipXLabels, room), logY);
}

// pixelW and pixelH are plot units per pixel, and on a log axis the coordinates are exponents. The
// room values are margins in pixels; a positive left or bottom moves that axis's numbers outside
// the plot.
void plotGridlinesLinLog(double x0, double y0, double x1, double y1, double pixelW, double pixelH, int logX, int logY,
                         int skipMinor, int skipXLabels, int skipYLabels, const PlotLabelRoom& room) {
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0) || !(pixelW > 0) || !(pixelH > 0)) return;
    // Ticks first: the grid's major lines follow the labelled step.
    const double widthPx = (x1 - x0) / pixelW;
    PlotAxisLabelSpace xs;
    xs.offset = 2;
    // A lambda because it may run twice: line height and text widths must be read again after the
    // font changes.
    auto xTicks = [&] {
        const double lineH = sink->lineHeight();
        xs.labelHi = widthPx - room.right;
        xs.preferredGap = 6 * lineH;
        xs.gap = std::max(3.0, lineH / 4);
        return plotAxisTicks(x0, x1, 1 / pixelW, logX, xs, labelWidth);
    };
    PlotAxisTicks tx = xTicks();
    // A narrow plot: the smaller number font, if it shows more numbers apart;
    // a value less than half a pixel beyond an end (0 of a range from 0.001)
    // labels that end.
    bool smallX = false;
    if (!skipXLabels && tx.count < xs.minCount && sink->selectSmallNumbers(true)) {
        xs.endSlack = 0.5;
        const PlotAxisTicks small = xTicks();
        // The small font has to win outright; on a tie the normal one stays.
        smallX = small.count > tx.count;
        if (smallX) tx = small;
        // Back to the normal font before yTicks measures, since the y numbers are drawn with it.
        sink->selectSmallNumbers(false);
    }
    const PlotAxisTicks ty = yTicks(y0, y1, pixelH, logY, skipXLabels, room);

    // Log axes keep a line per decade; linear ones a line per labelled step.
    auto gridStep = [](const PlotAxisTicks& t, bool log, double lo, double hi) {
        if (log) return 1.0;
        if (t.step > 0) return t.step;
        return spacing(lo, hi, false).step;
    };
    const double stepX = gridStep(tx, logX, x0, x1), stepY = gridStep(ty, logY, y0, y1);
    // With 9 divisions the minor loop runs k from 1 to 8, which matches the log offsets of 2 to 9.
    const int divX = logX ? 9 : (tx.step > 0 ? tx.minorDivisions : 10);
    const int divY = logY ? 9 : (ty.step > 0 ? ty.minorDivisions : 10);
    // Rounds outward to whole steps: 3 to 17 with step 5 starts at 0 and gives five lines, up to
    // 20. The drawing loops skip those outside the plot. A range of 100000 steps or more gives
    // none.
    auto lines = [](double lo, double hi, double step) {
        const double from = std::floor(lo / step), to = std::ceil(hi / step);
        return std::pair<double, int>{from * step, (to - from) < 100000 ? static_cast<int>(to - from) + 1 : 0};
    };
    const auto [startX, countX] = lines(x0, x1, stepX);
    const auto [startY, countY] = lines(y0, y1, stepY);
    auto minorOffset = [](bool log, double step, int div, int k) {
        return log ? kLog10Offsets[k] : k * step / div;
    };

    if (!skipMinor) {
        for (int i = 0; i < countX; i++)
            for (int k = 1; k < divX; k++) {
                // On a log axis starting at exponent 1, k = 1 lands at 1.301, the value 20. The
                // strict comparison leaves minor lines off the plot's edges, while major lines may
                // lie on them.
                const double x = startX + i * stepX + minorOffset(logX, stepX, divX, k);
                if (x > x0 && x < x1) sink->line(x, y0, x, y1, 1, gridMinorColor);
            }
        for (int i = 0; i < countY; i++)
            for (int k = 1; k < divY; k++) {
                const double y = startY + i * stepY + minorOffset(logY, stepY, divY, k);
                if (y > y0 && y < y1) sink->line(x0, y, x1, y, 1, gridMinorColor);
            }
    }
    for (int i = 0; i < countX; i++) {
        const double x = startX + i * stepX;
        if (x >= x0 && x <= x1) sink->line(x, y0, x, y1, 2, gridMajorColor);
    }
    for (int i = 0; i < countY; i++) {
        const double y = startY + i * stepY;
        if (y >= y0 && y <= y1) sink->line(x0, y, x1, y, 2, gridMajorColor);
    }
    // The axes through zero (on a log axis the exponent 0, i.e. 1, is no axis).
    if (!logY && y0 <= 0 && y1 >= 0) sink->line(x0, 0, x1, 0, 4, gridAxisColor);
    if (!logX && x0 <= 0 && x1 >= 0) sink->line(0, y0, 0, y1, 4, gridAxisColor);

    if (skipXLabels && skipYLabels) return;
    double originWx, originWy;
    // Only the corner is projected. Other label positions are pixel offsets from it, so pixelW and
    // pixelH must match the current matrices.
    sink->project(x0, y0, originWx, originWy);
    if (!skipXLabels) {
        // Draws in the font the chosen ticks were measured with, then switches back for the y
        // numbers and later plots.
        sink->selectSmallNumbers(smallX);
        for (int i = 0; i < tx.count; i++) {
            const double v = tx.first + i * tx.step;
            sink->label(static_cast<float>(originWx + (v - x0) / pixelW + xs.offset),
                        static_cast<float>(originWy - room.bottom), plotAxisLabel(v, tx.step, logX, false));
        }
        sink->selectSmallNumbers(false);
    }
    if (!skipYLabels) {
        if (room.left > 0) {
            for (int j = 0; j < ty.count; j++) {
                const double v = ty.first + j * ty.step;
                const std::string text = plotAxisLabel(v, ty.step, logY, true);
                // Right-aligned, so the numbers end 3 pixels left of the plot whatever their
                // width.
                sink->label(static_cast<float>(originWx - 3 - labelWidth(text)),
                            static_cast<float>(originWy + (v - y0) / pixelH), text);
            }
            return;
        }
        // The y numbers stand right of the thick x = 0 axis when it runs through their column.
        double labelX = 2;
        if (!logX && x0 <= 0 && x1 >= 0) {
            const double widest = widestYLabel(ty, logY);
            const double axisPx = -x0 / pixelW;
            // The axis is 4 pixels wide, 2 on either side of its centre. With the axis at pixel 10
            // and numbers 30 wide, 12 > 2 and 8 < 32, so the column moves to 13. An axis clear of
            // the column leaves it at 2.
            if (axisPx + 2 > labelX && axisPx - 2 < labelX + widest) labelX = axisPx + 3;
        }
        for (int j = 0; j < ty.count; j++) {
            const double v = ty.first + j * ty.step;
            sink->label(static_cast<float>(originWx + labelX), static_cast<float>(originWy + (v - y0) / pixelH),
                        plotAxisLabel(v, ty.step, logY, true));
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
    // One extra step on both sides. A range of 0 to 5 has step 1 and runs from -1 to 6, and lines
    // beyond the range are drawn too.
    float fromX = std::floor(x0 / stepX) * stepX - stepX, toX = std::floor(x1 / stepX) * stepX + stepX;
    float fromY = std::floor(y0 / stepY) * stepY - stepY, toY = std::floor(y1 / stepY) * stepY + stepY;
    // Adding 0.5 rounds to the nearest whole count, as float error can leave the quotient just
    // below it. NaN or an excessive count gives -1, and nothing is drawn.
    auto steps = [](float from, float to, float step) {
        double n = std::floor((to - from) / step + 0.5);
        return (n >= 0 && n <= 100000) ? static_cast<int>(n) : -1;
    };
    int nX = steps(fromX, toX, stepX), nY = steps(fromY, toY, stepY);
    if (nX < 0 || nY < 0) return;
    // Every tenth of these coincides with a major line, which is drawn later and wider on top.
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
    // Pixels per step, taken from the projected ends. If it is not positive, as in a mirrored
    // view, that axis gets no numbers; for x this also ends the y labels.
    double lx = nX > 0 ? (endX - startX) / nX : 0, ly = nY > 0 ? (endY - startY) / nY : 0;
    if (!(lx > 0)) return;
    constexpr float kZero = 1.1920929e-7f;
    // Keeps the row of numbers at least 5 pixels above the viewport's bottom when the plot's lower
    // edge is off screen, but no higher than the plot's top. labelX below does the same for the
    // left side.
    double labelY = std::min(std::max(sy0, 5.0), sy0 + (y1 - y0) / pixelH);
    for (int i = 0; i <= nX; i++) {
        float value = fromX + i * stepX;
        // Zero is left out here and labelled once, by the y numbers, where a tiny residue is shown
        // as 0.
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

// Projects two opposite viewport corners onto the plane z = 0. Two corners describe the visible
// area only while the view faces that plane squarely and without roll.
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
    // A viewport without width or height gives 0 rather than a division by zero, and plotGridlines
    // then leaves out the numbers.
    dx = viewport[2] ? (right - left) / viewport[2] : 0;
    dy = viewport[3] ? (top - bottom) / viewport[3] : 0;
}

void plotUsingViewpointGridlinesFullscreen() {
    float left, top, right, bottom, dx, dy;
    plotUsingViewpointGetBoundFullscreen(left, top, right, bottom);
    plotUsingViewpointGetPixelDXDY(dx, dy);
    // The order changes here: the bounds come as left, top, right, bottom, but plotGridlines wants
    // the lower corner first and draws nothing if y1 is not above y0.
    plotGridlines(left, bottom, right, top, dx, dy);
}

void plotGridlines3d(float, float, float, float, float, float, float, float, float) {}

// The 3D plot: data in a box fitted into an orthographic view, preset view
// angles, the plot's own camera, a legend with ticks and titles, and
// animation frames stepped by the arrow keys.

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {

// Draws a 3D data box with ticked axes, and turns, resets and animates it on messages. Each render
// reads the ranges from the widget's keys, scales the three axes to equal length, sets up an
// orthographic view and draws the legend lines in 3D while collecting their texts as window
// positions. Once the 3D view is closed, that list is printed in 2D, with numbers left out where
// they would overlap. The label places are projected with the current matrices, so they must be
// collected between begin3d and end3d. Messages change the angles, the viewpoint and stored keys,
// which the next render picks up.
constexpr float kRadPerDeg = 3.14159265358979f / 180.f;

FVec3 vec(float x, float y, float z) {
    FVec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}
FVec3 add(FVec3 a, FVec3 b) { return vec(a.x + b.x, a.y + b.y, a.z + b.z); }
FVec3 times(FVec3 a, float s) { return vec(a.x * s, a.y * s, a.z * s); }
void vertex(FVec3 p) { glVertex3f(p.x, p.y, p.z); }

// Where a point of the current 3D transform lands in the window, in pixels.
FVec3 windowPoint(FVec3 p) {
    double world[3] = {p.x, p.y, p.z};
    double window[3] = {0, 0, 0};
    zglProjectWorldCoordsOnScreenPlane(world, window);
    return vec(static_cast<float>(window[0]), static_cast<float>(window[1]), 0.f);
}

// The unit direction on screen in which `tick` points from `at`; (0, -1) when it has none.
FVec3 screenDirection(FVec3 at, FVec3 tick) {
    const FVec3 a = windowPoint(at), b = windowPoint(add(at, tick));
    const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    return len > 0.f ? vec(dx / len, dy / len, 0.f) : vec(0.f, -1.f, 0.f);
}

}  // namespace

// Leaves low below high for finite input: reversed ends are swapped, and equal ends are moved
// apart by half their size, but by at least 0.5 each. So 10..10 becomes 5..15 and 0..0 becomes
// -0.5..0.5. Callers divide by the extent, so it must not be zero.
void plot3dWidenRange(float& low, float& high) {
    if (low > high) std::swap(low, high);
    if (low == high) {
        const float d = std::max(std::fabs(low), 1.f) / 2.f;
        low -= d;
        high += d;
    }
}

// Takes the largest power of ten within the span as step, and the lowest multiple of it at or
// above low as first. For -1..1 the span is 2, so step is 1, first is -1 and count is 3. low and
// high are copies, so the caller's range stays as it was.
void legendTickValues(float low, float high, float& first, float& step, float& count) {
    plot3dWidenRange(low, high);
    const float span = high - low;
    step = std::pow(10.f, std::floor(std::log10(span)));
    // A span at or just above a power of ten would get very few ticks, so the step drops to a
    // tenth: 0..1 gives a step of 0.1 and 11 ticks instead of 2.
    if (span < 1.1f * step) step *= 0.1f;
    count = std::floor(span / step) + 1.f;
    first = std::ceil(low / step) * step;
    // Infinite or undefined data give no ticks rather than an endless loop.
    if (!std::isfinite(count) || !std::isfinite(first)) count = 0.f;
}

// Other modes leave both angles untouched, so callers pass variables that already hold a value.
void getAnglesForViewmode(int mode, float& angleX, float& angleY) {
    switch (mode) {
        case 0: angleX = 22.5f; angleY = -45.f; break;
        case 1: angleX = 0.f; angleY = -90.f; break;
        case 2: angleX = 0.f; angleY = 0.f; break;
        default: break;
    }
}

// Draws the axis line with its ticks and appends its texts to labels. firstOffset and step are
// distances from start towards end in the units of the current transform, while firstValue is the
// number printed at the first tick. Nothing is cleared in labels, so several axes can share one
// list.
void zglLegendScale(FVec3 start, FVec3 end, FVec3 tick, float firstValue, float firstOffset, float step, float count,
                    const char* label, int logFlag, int axis, bool titleAtEnd, std::vector<Plot3dLabel>& labels) {
    FVec3 dir = add(end, times(start, -1.f));
    const float len = dir.mag();
    // An axis of no length keeps a zero direction instead of being divided by zero.
    if (len > 0.f) dir = times(dir, 1.f / len);
    const FVec3 firstStart = add(start, times(dir, firstOffset));
    const FVec3 advance = times(dir, step);

    glBegin(GL_LINES);
    vertex(start);
    vertex(end);
    for (int i = 0; i < count; ++i) {
        const FVec3 p = add(firstStart, times(advance, static_cast<float>(i)));
        vertex(p);
        vertex(add(p, tick));
    }
    glEnd();

    // The texts are placed on screen, so they read at the size of any other text of the window.
    const FVec3 out = screenDirection(start, tick);
    float v = firstValue;
    for (int i = 0; i < count; ++i) {
        const FVec3 tickEnd = add(add(firstStart, times(advance, static_cast<float>(i))), tick);
        // Snapping to the nearest multiple of step keeps rounding errors from building up over the
        // repeated additions: with a step of 0.1, a sum that ends at 7e-8 prints as 0.
        const float value = std::floor(v / step + 0.5f) * step;
        const FVec3 at = windowPoint(tickEnd);
        labels.push_back({logFlag ? fmt::format("1e{:g}", value) : fmt::format("{:g}", value), at.x, at.y, out.x,
                          out.y, false, axis});
        v = value + step;
    }
    if (label && *label) {
        if (titleAtEnd) {
            // The title carries on past the end in the axis's own screen direction, not in that of
            // the ticks.
            const FVec3 along = screenDirection(end, dir);
            const FVec3 at = windowPoint(end);
            labels.push_back({label, at.x, at.y, along.x, along.y, true, axis, true});
        } else {
            // The title starts from the middle of the axis, one tick length out, and runs in the
            // same direction as the numbers.
            const FVec3 at = windowPoint(add(times(add(start, end), 0.5f), tick));
            labels.push_back({label, at.x, at.y, out.x, out.y, true, axis});
        }
    }
}

ZUIPlot3d::ZUIPlot3d() { viewpoint.zviewpointReset(); }

namespace {

struct TextSize {
    float w = 0.f, h = 0.f, d = 0.f;
};

TextSize textSize(const std::string& text, const std::string& font) {
    TextSize t;
    zglFontGetDim(text.c_str(), t.w, t.h, t.d, font.c_str());
    return t;
}

// Every how many numbers of one axis are printed so that neighbours do not overlap on screen.
int labelStride(const std::vector<const Plot3dLabel*>& numbers, const std::string& font, float gap) {
    if (numbers.size() < 2) return 1;
    const float dx = numbers[1]->x - numbers[0]->x, dy = numbers[1]->y - numbers[0]->y;
    const float spacing = std::sqrt(dx * dx + dy * dy);
    // Numbers that fall on one spot, as when the axis points at the viewer, get their count as
    // stride, so just the first is printed. The negated test also catches an undefined distance.
    if (!(spacing > 0.f)) return static_cast<int>(numbers.size());
    float needed = 0.f;
    for (const Plot3dLabel* l : numbers) {
        const TextSize t = textSize(l->text, font);
        needed = std::max(needed, (std::fabs(dx) * t.w + std::fabs(dy) * t.h) / spacing + gap);
    }
    return std::max(1, static_cast<int>(std::ceil(needed / spacing)));
}

}  // namespace

// Finds the width to keep free at each side from the y and z numbers; x is not measured. The
// second number is tried besides the first and last because it can be the widest: 0..1 has 0 and 1
// at its ends, but 0.1 in between.
float ZUIPlot3d::legendMargin() {
    const std::string font = getS("font", "");
    float x0, x1, y0, y1, z0, z1;
    getRanges(x0, x1, y0, y1, z0, z1);
    float widest = 0.f;
    for (const auto& [low, high] : {std::pair{y0, y1}, std::pair{z0, z1}}) {
        float first, step, count;
        legendTickValues(low, high, first, step, count);
        if (count <= 0.f) continue;
        const float last = first + step * (count - 1.f);
        const bool log = getI("plotLogZ", 0) && low == z0 && high == z1;
        for (float v : {first, last, first + step})
            widest = std::max(widest, textSize(log ? fmt::format("1e{:g}", v) : fmt::format("{:g}", v), font).w);
    }
    return widest + 4.f * ZUI_SCALING;
}

// Works in two passes: the first groups the numbers by axis and finds the widest, the second
// prints at positions relative to the plot. The groups point into labels, so the list must not
// change meanwhile. A label's axis serves as an index and must not be negative.
void ZUIPlot3d::drawLegendTexts(const std::vector<Plot3dLabel>& labels, float windowX, float windowY) {
    const std::string font = getS("font", "");
    const float gap = 3.f * ZUI_SCALING;
    std::vector<std::vector<const Plot3dLabel*>> numbers;
    float widest = 0.f;
    for (const Plot3dLabel& l : labels) {
        if (l.title) continue;
        // Groups are made up to the highest axis seen; one in between without numbers stays empty
        // and gets a stride of 1.
        if (static_cast<int>(numbers.size()) <= l.axis) numbers.resize(static_cast<std::size_t>(l.axis) + 1);
        numbers[static_cast<std::size_t>(l.axis)].push_back(&l);
        widest = std::max(widest, textSize(l.text, font).w);
    }
    std::vector<int> strides;
    for (const auto& axis : numbers) strides.push_back(labelStride(axis, font, gap));

    setupColor("axesColor");
    std::vector<int> index(numbers.size(), 0);
    for (const Plot3dLabel& l : labels) {
        // The title test comes first, because a title's axis may have no entry in index. The
        // counter advances for skipped numbers too, so a stride of 2 prints the 1st, 3rd and 5th.
        if (!l.title && index[static_cast<std::size_t>(l.axis)]++ % strides[static_cast<std::size_t>(l.axis)] != 0)
            continue;
        const TextSize t = textSize(l.text, font);
        // A title beside an axis stands beyond the numbers of that side; one beyond the axis's
        // end (outward along it) only needs the gap.
        const bool beside = l.title && !l.atEnd;
        // (half a line more, for the neighbours of the middle number on a slanting axis).
        const float reach =
            gap + (beside ? widest * std::fabs(l.outX) + 1.5f * t.h * std::fabs(l.outY) + gap : 0.f);
        // Anchored on the side that faces the axis: the text runs away from the box.
        float x = l.x - windowX + l.outX * reach - t.w * (0.5f - 0.5f * l.outX);
        // In both directions an out component of 1 starts the text at its anchor, -1 ends it there
        // and 0 centres it: a number 40 wide with outX -1 and a reach of 3 begins 43 pixels left
        // of its tick.
        float y = l.y - windowY + l.outY * reach - t.h * (0.5f - 0.5f * l.outY);
        // A title is always read whole, inside the plot.
        if (l.title) {
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow. A title wider than the plot then starts at 0.
            x = std::clamp(x, 0.f, std::max(0.f, w - t.w));
            y = std::clamp(y, 0.f, std::max(0.f, h - t.h));
        }
        zglFontPrint(l.text.c_str(), x, y + t.d, font.c_str());
    }
}

// The base class goes first, so that the values set here win. The angles repeat what
// getAnglesForViewmode gives for mode 0 and must be changed together with it.
void ZUIPlot3d::factoryInit() {
    ZUIPanel::factoryInit();
    for (const char* key : {"x0", "y0", "z0"}) putF(key, -1.f);
    for (const char* key : {"x1", "y1", "z1"}) putF(key, 1.f);
    putI("clipMessagesToBounds", 1);
    putI("viewmode", 0);
    putI("drawQuads", 1);
    putS("quadColor", "0x80808080");
    putS("quadGridColor", "0xA0A0A080");
    putS("axesColor", "0x000000FF");
    viewpoint.zviewpointSetButtons('L', 'R');
    viewAngleX = 22.5f;
    viewAngleY = -45.f;
}

LayoutCell* ZUIPlot3d::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 100.f;
    outH = 100.f;
    return nullptr;
}

// Wraps at both ends: with 10 frames, a step on from 9 gives 0 and a step back from 0 gives 9. A
// larger n that overshoots lands on the first or last frame, without carrying the remainder over.
void ZUIPlot3d::stepAnimation(int n) {
    const int count = getI("numFrames", 0);
    int f = getI("frameIndex", 0) + n;
    if (f < 0) f = count - 1;
    if (f >= count) f = 0;
    putI("frameIndex", f);
}

// The legend, the box and the callback's transform all take their ranges from here, so they agree.
// With plotLogZ the z range comes back as exponents of ten. Widening comes last, so that it also
// covers ends made equal by the logarithm.
void ZUIPlot3d::getRanges(float& x0, float& x1, float& y0, float& y1, float& z0, float& z1) {
    x0 = getF("x0", -1.f);
    x1 = getF("x1", 1.f);
    y0 = getF("y0", -1.f);
    y1 = getF("y1", 1.f);
    z0 = getF("z0", -1.f);
    z1 = getF("z1", 1.f);
    if (getI("plotLogZ", 0)) {
        const float top = z1 > 0.f ? std::log10(z1) : 0.f;
        // A low end at or below 0 has no logarithm, so it becomes -2, or one decade below the top
        // if that is lower: 0..1000 gives -2..3, and 0..0.001 gives -4..-3.
        z0 = z0 > 0.f ? std::log10(z0) : std::min(top - 1.f, -2.f);
        z1 = top;
    }
    plot3dWidenRange(x0, x1);
    plot3dWidenRange(y0, y1);
    plot3dWidenRange(z0, z1);
}

// Stretches each axis to the half length of the longest: halves of 1, 10 and 5 give scales of 10,
// 1 and 2. The six bounds come back in scaled units, but centre and half stay in data units and
// leave out the border, which is a fraction of the half extent added at each end.
void ZUIPlot3d::getSceneScaledDimsWithBorder(FVec3& centre, FVec3& half, FVec3& scale, float& left, float& right,
                                             float& bottom, float& top, float& nearZ, float& farZ, float border) {
    float x0, x1, y0, y1, z0, z1;
    getRanges(x0, x1, y0, y1, z0, z1);
    half = vec((x1 - x0) / 2.f, (y1 - y0) / 2.f, (z1 - z0) / 2.f);
    centre = vec(x0 + half.x, y0 + half.y, z0 + half.z);
    const float m = std::max({half.x, half.y, half.z});
    scale = vec(m / half.x, m / half.y, m / half.z);
    left = (x0 - half.x * border) * scale.x;
    right = (x1 + half.x * border) * scale.x;
    bottom = (y0 - half.y * border) * scale.y;
    top = (y1 + half.y * border) * scale.y;
    nearZ = (z0 - half.z * border) * scale.z;
    farZ = (z1 + half.z * border) * scale.z;
}

void ZUIPlot3d::getSceneDimsWithBorder(FVec3& centre, FVec3& half, float& left, float& right, float& bottom,
                                       float& top, float& nearZ, float& farZ, float border) {
    float x0, x1, y0, y1, z0, z1;
    getRanges(x0, x1, y0, y1, z0, z1);
    half = vec((x1 - x0) / 2.f, (y1 - y0) / 2.f, (z1 - z0) / 2.f);
    centre = vec(x0 + half.x, y0 + half.y, z0 + half.z);
    if (border != 0.f) {
        half = times(half, 1.f + border);
        x0 = centre.x - half.x;
        x1 = centre.x + half.x;
        y0 = centre.y - half.y;
        y1 = centre.y + half.y;
        z0 = centre.z - half.z;
        z1 = centre.z + half.z;
    }
    left = x0;
    right = x1;
    bottom = y0;
    top = y1;
    nearZ = z0;
    farZ = z1;
}

void ZUIPlot3d::drawLegendAxes(std::vector<Plot3dLabel>& labels) {
    FVec3 centre, half, scale;
    float X0, X1, Y0, Y1, Z0, Z1;
    getSceneScaledDimsWithBorder(centre, half, scale, X0, X1, Y0, Y1, Z0, Z1, 0.1f);
    // Dividing by the scale turns the bounds back into data units, the units of the tick values
    // drawn against them.
    X0 /= scale.x;
    X1 /= scale.x;
    Y0 /= scale.y;
    Y1 /= scale.y;
    Z0 /= scale.z;
    Z1 /= scale.z;
    const FVec3 P0 = vec(X0, Y0, Z0), P1 = vec(X0, Y0, Z1), P2 = vec(X1, Y0, Z1), P3 = vec(X1, Y0, Z0);
    const FVec3 P4 = vec(X0, Y1, Z0), P5 = vec(X0, Y1, Z1), P6 = vec(X1, Y1, Z0);

    float x0, x1, y0, y1, z0, z1;
    getRanges(x0, x1, y0, y1, z0, z1);
    float fx, sx, cx, fy, sy, cy, fz, sz, cz;
    legendTickValues(x0, x1, fx, sx, cx);
    legendTickValues(y0, y1, fy, sy, cy);
    legendTickValues(z0, z1, fz, sz, cz);

    setupColor("axesColor");
    glLineWidth(1.f);
    const FVec3 zTick = vec(0.f, 0.f, (Z1 - Z0) / 20.f);
    const FVec3 xTick = vec((X1 - X0) / 20.f, 0.f, 0.f);
    // These copies own the characters that yl, xl and zl point to, so they must outlive the legend
    // calls. An absent key gives a null title, which zglLegendScale skips.
    const std::string yLabel = getS("y-label", "");
    const std::string xLabel = getS("x-label", "");
    const std::string zLabel = getS("z-label", "");
    const char* yl = has("y-label") ? yLabel.c_str() : nullptr;
    const char* xl = has("x-label") ? xLabel.c_str() : nullptr;
    const char* zl = has("z-label") ? zLabel.c_str() : nullptr;
    // The value axis is titled once, above its top.
    zglLegendScale(P1, P5, zTick, fy, fy - Y0, sy, cy, yl, 0, 0, true, labels);
    zglLegendScale(P1, P2, zTick, fx, fx - X0, sx, cx, xl, 0, 1, false, labels);
    // Runs from Z1 to Z0, so the tick for a value v stands at z0 + z1 - v. For 0..10 the border
    // puts Z0 at -0.5 and Z1 at 10.5; the tick for 2 lies 2.5 from Z1, at 8.
    zglLegendScale(P2, P3, xTick, fz, fz - Z0, sz, cz, zl, getI("plotLogZ", 0), 2, false, labels);
    zglLegendScale(P3, P6, xTick, fy, fy - Y0, sy, cy, nullptr, 0, 3, false, labels);

    if (getI("drawQuads", 1)) {
        // The blending, line width and stipple set in this method last until the glPopAttrib at
        // the end of render.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        setupColor("quadColor");
        glBegin(GL_QUADS);
        glNormal3f(1.f, 0.f, 0.f);
        for (FVec3 p : {P0, P4, P5, P1}) vertex(p);
        glNormal3f(0.f, 0.f, 1.f);
        for (FVec3 p : {P0, P3, P6, P4}) vertex(p);
        glNormal3f(0.f, 1.f, 0.f);
        for (FVec3 p : {P0, P3, P2, P1}) vertex(p);
        glEnd();
    }

    setupColor("axesColor");
    glBegin(GL_LINES);
    for (FVec3 p : {P0, P1, P0, P3, P0, P4}) vertex(p);
    glEnd();

    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x2AAA);
    setupColor("quadGridColor");
    glBegin(GL_LINES);
    for (int i = 0; i < cz; ++i) {
        const float z = fz + sz * static_cast<float>(i);
        vertex(vec(X0, Y0, z));
        vertex(vec(X0, Y1, z));
    }
    for (int i = 0; i < cy; ++i) {
        const float y = fy + sy * static_cast<float>(i);
        for (FVec3 p : {vec(X0, y, Z0), vec(X0, y, Z1), vec(X0, y, Z0), vec(X1, y, Z0)}) vertex(p);
    }
    for (int i = 0; i < cx; ++i) {
        const float x = fx + sx * static_cast<float>(i);
        for (FVec3 p : {vec(x, Y0, Z0), vec(x, Y1, Z0), vec(x, Y0, Z0), vec(x, Y0, Z1)}) vertex(p);
    }
    for (int i = 0; i < cz; ++i) {
        const float z = fz + sz * static_cast<float>(i);
        vertex(vec(X0, Y0, z));
        vertex(vec(X1, Y0, z));
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);
}

void ZUIPlot3d::render() {
    ZUIPanel::render();
    if (!(w > 0.f) || !(h > 0.f)) return;
    // The matching glPopAttrib is the last step of this method, so an early return added in
    // between would have to pop as well.
    glPushAttrib(GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT);
    glEnable(GL_SCISSOR_TEST);
    float wx = 0.f, wy = 0.f;
    getWindowXY(wx, wy);
    scissorIntersect(static_cast<int>(wx) - 1, static_cast<int>(wy) - 1, static_cast<int>(std::ceil(w)) + 1,
                     static_cast<int>(std::ceil(h)) + 1);

    FVec3 centre, half, scale;
    float left, right, bottom, top, nearZ, farZ;
    // Mode 0 shows the box turned by 45 degrees, where a half side m spreads to about 1.41 m. A
    // border of 0.25 would show just 1.25 m to each side; 0.75 shows 1.75 m.
    getSceneScaledDimsWithBorder(centre, half, scale, left, right, bottom, top, nearZ, farZ,
                                 getI("viewmode", 0) == 0 ? 0.75f : 0.25f);
    begin3d(1);
    // Room at the sides for the numbers and at the top and bottom for a line of text, so that
    // the legend is read whole at the window's text size.
    // A thumbnail has no room for text.
    const bool texts = getI("isIconic", 0) == 0;
    const float side = texts ? legendMargin() : 0.f;
    const float line = textSize("Q", getS("font", "")).h + 4.f * ZUI_SCALING;
    // A plot too small for the margins keeps the viewport it had, as the reduced one could shrink
    // to nothing or turn negative.
    if (texts && w > 2.f * side + 20.f && h > 3.f * line + 20.f)
        glViewport(static_cast<int>(wx + side), static_cast<int>(wy + line), static_cast<int>(w - 2.f * side),
                   static_cast<int>(h - 2.f * line));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The fixed depth range is used instead of nearZ and farZ, so corners that turn past those
    // bounds are not cut off.
    glOrtho(left, right, bottom, top, -1000000.0, 1000000.0);
    glMatrixMode(GL_MODELVIEW);

    const FVec3 p = vec(centre.x * scale.x, centre.y * scale.y, centre.z * scale.z);
    // The last of these calls acts on a point first: the box's middle moves to the origin, is
    // turned there and moves back. p is in scaled units, like the bounds given to glOrtho.
    glTranslatef(p.x, p.y, p.z);
    glRotatef(viewAngleX, 1.f, 0.f, 0.f);
    glRotatef(viewAngleY, 0.f, 1.f, 0.f);
    glTranslatef(-p.x, -p.y, -p.z);
    viewpoint.center = centre;
    viewpoint.axisScale = scale;
    viewpoint.zviewpointSetupView();

    std::vector<Plot3dLabel> labels;
    // Must come before the mirroring below, which would flip the legend as well, and before end3d,
    // as the label places are projected here.
    drawLegendAxes(labels);

    const int userid = getI("userid", 0);
    if (auto cb = reinterpret_cast<ZUIPlotUnrangedCallback>(getp("unrangedCallback"))) {
        float x0, x1, y0, y1, z0, z1;
        getRanges(x0, x1, y0, y1, z0, z1);
        // Mirrored about the middle of the z range, as the legend's z axis is,
        // so a value sits at its tick also when the range does not start at 0.
        glTranslatef(0.f, 0.f, z0 + z1);
        glScalef(1.f, 1.f, -1.f);
        cb(userid);
    }
    end3d();
    if (texts) drawLegendTexts(labels, wx, wy);
    if (auto after = reinterpret_cast<ZUIPlotUnrangedCallback>(getp("unrangedCallback2"))) after(userid);
    glPopAttrib();
}

void ZUIPlot3d::sendMouseMsg(const char* text, float wx, float wy, int shift, int ctrl, int alt) {
    if (!text) return;
    zMsgQueue("%s x=%g y=%g shift=%d ctrl=%d alt=%d", text, static_cast<double>(wx), static_cast<double>(wy), shift,
              ctrl, alt);
}

// A thumbnail ignores messages altogether. The viewpoint, and after it the panel, get a message
// only while it is still unused.
void ZUIPlot3d::handleMsg(ZHashTable* msg) {
    if (getI("isIconic", 0)) return;
    if (zuiMsgIs(msg, "type", "ZUIPlot_Reset")) {
        getAnglesForViewmode(getI("viewmode", 0), viewAngleX, viewAngleY);
        viewpoint.zviewpointReset();
        return;
    }
    const int shift = msg->getI("shift", 0);
    const int ctrl = msg->getI("ctrl", 0);
    const int alt = msg->getI("alt", 0);
    const bool click = zuiMsgIs(msg, "type", "ZUIMouseClickOn") || zuiMsgIs(msg, "type", "MouseClick");
    // This click restores the angles but not the viewpoint, and the message goes on through the
    // rest of the handler.
    if (click && zuiMsgIs(msg, "dir", "D") && (zuiMsgIs(msg, "which", "R") || zuiMsgIs(msg, "which", "M")) &&
        shift && ctrl && alt) {
        getAnglesForViewmode(getI("viewmode", 0), viewAngleX, viewAngleY);
    }
    const bool animSync = msg->getI("animSync", 0) != 0;
    // A message with animSync has already been marked as used by the plot that took the key, so it
    // is let through here, wherever the mouse is, to make the same frame change.
    if (animSync || !zuiMsgUsed(msg)) {
        float mx = 0.f, my = 0.f;
        getMouseLocalXY(mx, my);
        if (animSync || containsLocal(mx, my)) {
            bool keyUsed = false;
            if (!zglfwGetShift() && zuiMsgIs(msg, "type", "KeyDown")) {
                const std::string which = msg->getS("which", "");
                keyUsed = true;
                if (which == "up") {
                    putI("frameIndex", 0);
                } else if (which == "down") {
                    putI("frameIndex", getI("numFrames", 0) - 1);
                } else if (which == "left") {
                    stepAnimation(-1);
                } else if (which == "right") {
                    stepAnimation(1);
                } else if (which == "ctrl_p") {
                    putI("freezeAnim", !getI("freezeAnim", 0));
                } else {
                    keyUsed = false;
                }
                if (keyUsed) zuiMsgMarkUsed(msg);
            }
            // Stopping here keeps a synchronised plot from running its own animCallback, which
            // could otherwise pass the message round without end.
            if (animSync) return;
            if (keyUsed) {
                    if (auto cb = reinterpret_cast<ZUIPlot3dAnimCallback>(getp("animCallback"))) {
                        msg->putI("animSync", 1);
                        cb(this, msg);
                }
            }
            if (zuiMsgIs(msg, "type", "ZUIMouseClickOn") && zuiMsgLeftDown(msg) && has("sendMsgOnLClick")) {
                zMsgQueue("%s x=%g y=%g shift=%d ctrl=%d alt=%d", getS("sendMsgOnLClick"), static_cast<double>(mx),
                          static_cast<double>(my), shift, ctrl, alt);
            }
            if (!zuiMsgUsed(msg)) viewpoint.zviewpointHandleMsg(msg);
        }
    }
    if (!zuiMsgUsed(msg)) ZUIPanel::handleMsg(msg);
}

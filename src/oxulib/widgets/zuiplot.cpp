// The 2D plot: a data range mapped onto the widget (or onto its data area
// inside margins for the numbers), the grid, the user's drawing callback in
// data coordinates, pan, zoom and box zoom.

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zplotgrid.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"
#include "trace_log/trace_log.h"

namespace {

// Shows a data range on the widget and lets the user change it by panning, zooming and box
// zooming. Mouse messages alter the stored ends x0 to y1, the scale factors and the pan in pixels;
// getRange() combines these into the visible range and the data units per pixel, from which
// render() builds the transform for the grid and the drawing callbacks. mapCoordX() and
// mapCoordY() go the other way, from widget position to data, for outgoing messages and box zoom.
// Both directions subtract the same labelMargins().
float log10OrZero(float v) { return v == 0.f ? 0.f : std::log10(v); }

constexpr const char* kTitleFont = "controls";

float titleWidth(const char* text) {
    float w = 0.f, h = 0.f, d = 0.f;
    zglFontGetDim(text, w, h, d, kTitleFont);
    return w;
}

// Where the axis titles go and what the numbers leave free: the y title at
// the top left, right of the buttons there; the x title at the right end of
// the row of x numbers. Buttons over the column of y numbers push them down.
struct TitlePlaces {
    PlotLabelRoom room;
    float yTitleX = 2.f;
    float yTitleY = 0.f;
    float xTitleX = 0.f;
};

TitlePlaces titlePlaces(ZUI* plot, const char* xTitle, const char* yTitle) {
    TitlePlaces t;
    const float lineH = zglFontGetLineH(kTitleFont);
    // Four line heights stand for the column of y numbers at the left.
    const float column = 4.f * lineH;
    float buttonsRight = 0.f;
    for (ZUI* child = plot->headChild; child; child = child->next) {
        if (child->hidden) continue;
        // Numbers must stay below any child that starts in that column. In a plot 300 high, a
        // child with y 270 reserves 300 - 270 + 2 = 32 at the top.
        if (child->x < column) t.room.top = std::max(t.room.top, static_cast<double>(plot->h - child->y) + 2.0);
        // Only children whose top edge lies within the title's row push the y title to the right;
        // lower ones do not meet it.
        if (plot->h - (child->y + child->h) < lineH + 2.f) buttonsRight = std::max(buttonsRight, child->x + child->w);
    }
    if (yTitle && *yTitle) {
        t.yTitleX = buttonsRight + 4.f;
        t.yTitleY = plot->h - lineH - 2.f;
        t.room.top = std::max(t.room.top, static_cast<double>(lineH) + 4.0);
    }
    if (xTitle && *xTitle) {
        const float w = titleWidth(xTitle);
        t.xTitleX = plot->w - w - 4.f;
        // A positive room.right also tells render() that there is an x title to print.
        t.room.right = w + 8.0;
    }
    return t;
}

}  // namespace

void ZUIPlot::factoryInit() {
    ZUIPanel::factoryInit();
    putF("x0", -1.f);
    putF("x1", 1.f);
    putF("y0", -1.f);
    putF("y1", 1.f);
    putF("scaleX", 1.f);
    putF("scaleY", 1.f);
    putI("permitTransX", 1);
    putI("permitTransY", 1);
    putI("permitScaleX", 1);
    putI("permitScaleY", 1);
}

LayoutCell* ZUIPlot::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 100.f;
    outH = 100.f;
    return nullptr;
}

// Works out the space the numbers need from this plot alone, without regard to a partner. All
// margins are zero unless labelsOutside is set and the grid is drawn. The left margin comes last,
// because the width of the y numbers depends on the height left after the bottom and top margins.
ZUIPlot::Margins ZUIPlot::ownMargins() {
    Margins m;
    if (!getI("labelsOutside", 0) || getI("skipGrid", 0)) return m;
    const float lineH = zglFontGetLineH(kTitleFont);
    const std::string xTitle = getS("xTitle", "") ? getS("xTitle", "") : "";
    const std::string yTitle = getS("yTitle", "") ? getS("yTitle", "") : "";
    const bool skipX = getI("skipXLabels", 0) != 0, skipY = getI("skipYLabels", 0) != 0;
    if (!skipX) m.bottom = lineH + 2.f;
    if (!skipY && !yTitle.empty()) m.top = lineH + 4.f;
    if (skipY) return m;
    const float sy = getF("scaleY", 1.f);
    double lo = sy * getF("y0", -1.f), hi = sy * getF("y1", 1.f);
    const bool logY = getI("plotLogY", 0) != 0;
    if (logY) {
        lo = getD("minLogscaleExponentY", 0.0);
        hi = hi == 0.0 ? 0.0 : std::ceil(std::log10(hi));
        // The range must not be empty, so a top at or below the lowest exponent becomes one
        // decade; getRange() uses the same fallback.
        if (!(lo < hi)) hi = lo + 1.0;
    }
    const float innerH = h - m.bottom - m.top;
    // Without a positive height or range the units per pixel below would be meaningless, so the
    // left margin stays zero.
    if (!(innerH > 0.f) || !(hi > lo)) return m;
    PlotLabelRoom room = titlePlaces(this, skipX ? "" : xTitle.c_str(), yTitle.c_str()).room;
    // What the top keeps free counts from the data area's top.
    room.top = std::max(0.0, room.top - m.top);
    room.bottom = m.bottom;
    const double widest = plotGridYLabelsWidth(lo, hi, (hi - lo) / innerH, logY ? 1 : 0, skipX ? 1 : 0, room);
    if (widest > 0) m.left = static_cast<float>(std::ceil(widest)) + 6.f;
    return m;
}

// Widens the left margin to that of the plot named in labelsAlignWith, so that the data areas of
// stacked plots start at the same x. It asks the partner for ownMargins() and not labelMargins(),
// so two plots that name each other do not recurse without end.
ZUIPlot::Margins ZUIPlot::labelMargins() {
    Margins m = ownMargins();
    const char* partnerName = getS("labelsAlignWith", "");
    auto* partner = partnerName && *partnerName ? dynamic_cast<ZUIPlot*>(zuiFindByName(partnerName)) : nullptr;
    if (partner && partner != this && !partner->hidden) m.left = std::max(m.left, partner->ownMargins().left);
    return m;
}

// Turns a widget x into a data value by undoing the margin, then the pan, then the range. With w
// 200, no margin, range -1 to 1 and scale 1, x 150 gives -1 + 0.75 * 2 = 0.5; after a pan of 20, x
// 170 gives the same. The raw flag matters only on a logarithmic axis, where it returns the
// exponent instead of the value.
float ZUIPlot::mapCoordX(float wx, int raw) {
    const Margins margins = labelMargins();
    const float u = wx - getF("transX", 0.f) - margins.left;
    const float innerW = w - margins.left;
    const float sx = getF("scaleX", 1.f);
    if (!getI("plotLogX", 0)) {
        const float x0 = getF("x0", -1.f);
        // The scale multiplies both ends of the range, so zooming keeps data zero in its place and
        // not the middle of the view.
        return sx * (x0 + u / innerW * (getF("x1", 1.f) - x0));
    }
    const float m = static_cast<float>(getD("minLogscaleExponentX", 0.0));
    const float e = m + u / innerW * (log10OrZero(sx * getF("x1", 1.f)) - m);
    return raw ? e : std::pow(10.f, e);
}

float ZUIPlot::mapCoordY(float wy, int raw) {
    const Margins margins = labelMargins();
    const float u = wy - getF("transY", 0.f) - margins.bottom;
    const float innerH = h - margins.bottom - margins.top;
    const float sy = getF("scaleY", 1.f);
    const float y0 = getF("y0", -1.f);
    if (!getI("plotLogY", 0)) return sy * (y0 + u / innerH * (getF("y1", 1.f) - y0));
    // The low end is log10("y0") here, not the exponent the drawing starts at.
    const float m = std::log10(y0);
    const float e = m + u / innerH * (log10OrZero(sy * getF("y1", 1.f)) - m);
    return raw ? e : std::pow(10.f, e);
}

void ZUIPlot::sendMouseMsg(const char* text, float wx, float wy, int shift, int ctrl, int alt) {
    if (!text) return;
    // Positions are sent raw, so a logarithmic axis reports exponents.
    zMsgQueue("%s x=%g y=%g shift=%d ctrl=%d alt=%d", text, static_cast<double>(mapCoordX(wx, 1)),
              static_cast<double>(mapCoordY(wy, 1)), shift, ctrl, alt);
}

// Fills in the visible range, in exponents on logarithmic axes, and the data units per pixel. It
// returns 0 with both pixel sizes zero when the margins leave no area; the range then lacks the
// pan.
int ZUIPlot::getRange(float& left, float& bottom, float& right, float& top, float& pixelW, float& pixelH) {
    const float sx = getF("scaleX", 1.f);
    const float sy = getF("scaleY", 1.f);
    if (getI("plotLogX", 0)) {
        left = static_cast<float>(getD("minLogscaleExponentX", 0.0));
        right = log10OrZero(sx * getF("x1", 1.f));
        if (!(left < right)) right = left + 1.f;
    } else {
        left = sx * getF("x0", -1.f);
        right = sx * getF("x1", 1.f);
    }
    if (getI("plotLogY", 0)) {
        bottom = static_cast<float>(getD("minLogscaleExponentY", 0.0));
        const float p = sy * getF("y1", 1.f);
        // The top is rounded up to a whole decade: 500 has the exponent 2.7 and becomes 3. The x
        // axis above is not rounded.
        top = p == 0.f ? 0.f : std::ceil(std::log10(p));
        if (!(bottom < top)) top = bottom + 1.f;
    } else {
        bottom = sy * getF("y0", -1.f);
        top = sy * getF("y1", 1.f);
    }
    pixelW = pixelH = 0.f;
    const Margins margins = labelMargins();
    const float innerW = w - margins.left, innerH = h - margins.bottom - margins.top;
    // A plot without area has no pixel size (and would divide by zero).
    if (!(innerW > 0.f) || !(innerH > 0.f)) return 0;
    float spanY = top - bottom;
    // A flat y range gets a small span so that pixelH is not zero. The x span has no such
    // substitute, which is why render() tests pixelW.
    if (spanY == 0.f) spanY = 0.01f;
    pixelW = (right - left) / innerW;
    pixelH = spanY / innerH;
    // The pan is kept in pixels and turned into data units here. A range of -1 to 1 over 200
    // pixels has 0.01 per pixel, so a pan of 50 shows -1.5 to 0.5 and the data move right with the
    // mouse.
    const float tx = getF("transX", 0.f) * pixelW;
    const float ty = getF("transY", 0.f) * pixelH;
    left -= tx;
    right -= tx;
    bottom -= ty;
    top -= ty;
    return 1;
}

void plotCallback(int, float left, float, float right, float, float pixelW, float) {
    // The loop advances by pixelW, so a zero step would never reach the right end.
    if (!(pixelW > 0.f)) return;
    glColor3ub(255, 0, 0);
    glBegin(GL_LINE_STRIP);
    for (float x = left; x <= right; x += pixelW) glVertex2f(x, std::sin(10.f * x));
    glEnd();
}

void ZUIPlot::render() {
    ZUIPanel::render();
    float left = 0.f, bottom = 0.f, right = 0.f, top = 0.f, pixelW = 0.f, pixelH = 0.f;
    if (!getRange(left, bottom, right, top, pixelW, pixelH)) return;
    // A zero x span gives no transform to draw through.
    if (pixelW == 0.f) return;

    glPushMatrix();
    // Saves the enable flags and scissor box, since the drawing below and the callbacks run
    // between this and the last pop.
    glPushAttrib(GL_SCISSOR_BIT | GL_ENABLE_BIT);
    glEnable(GL_SCISSOR_TEST);
    float wx = 0.f, wy = 0.f;
    getWindowXY(wx, wy);
    scissorIntersect(static_cast<int>(wx) - 1, static_cast<int>(wy) - 1, static_cast<int>(std::ceil(w)) + 1,
                     static_cast<int>(std::ceil(h)) + 1);

    // Copied: property writes may move the table's texts.
    const std::string xTitleText = getS("xTitle", "") ? getS("xTitle", "") : "";
    const std::string yTitleText = getS("yTitle", "") ? getS("yTitle", "") : "";
    const char* xTitle = xTitleText.c_str();
    const char* yTitle = yTitleText.c_str();
    const bool skipGrid = getI("skipGrid", 0) != 0;
    TitlePlaces titles = titlePlaces(this, skipGrid || getI("skipXLabels", 0) ? "" : xTitle,
                                     skipGrid || getI("skipYLabels", 0) ? "" : yTitle);
    const Margins margins = labelMargins();
    // The reserve was measured from the widget's top, while the grid counts from the top of the
    // data area, so the margin is taken off as in ownMargins().
    titles.room.top = std::max(0.0, titles.room.top - margins.top);
    titles.room.left = margins.left;
    titles.room.bottom = margins.bottom;

    // Applied to a vertex from the last call to the first: the range's lower left corner goes to
    // the origin, data units become pixels, and the margins are added. A point at left and bottom
    // therefore lands at the data area's corner.
    glTranslatef(margins.left, margins.bottom, 0.f);
    glScalef(1.f / pixelW, 1.f / pixelH, 1.f);
    glTranslatef(-left, -bottom, 0.f);
    if (!getI("skipGrid", 0)) {
        struct Setter {
            const char* key;
            void (*set)(unsigned char, unsigned char, unsigned char);
        };
        const Setter setters[] = {{"gridLegendColor", plotGridLegendColor3ub},
                                  {"gridAxisColor", plotGridAxisColor3ub},
                                  {"gridMajorColor", plotGridMajorColor3ub},
                                  {"gridMinorColor", plotGridMinorColor3ub}};
        for (const Setter& s : setters) {
            // A colour property that is absent leaves the grid colour as it is, and the alpha byte
            // of a present one is dropped.
            if (!has(s.key)) continue;
            const unsigned int c = getColorI(s.key);
            s.set(static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                  static_cast<unsigned char>(c >> 8));
        }
        plotGridlinesLinLog(left, bottom, right, top, pixelW, pixelH, getI("plotLogX", 0), getI("plotLogY", 0),
                            getI("skipGridMinor", 0), getI("skipXLabels", 0), getI("skipYLabels", 0), titles.room);
    }
    const int userid = getI("userid", 0);
    // Data stay inside their area: the margins hold the numbers.
    glPushAttrib(GL_SCISSOR_BIT);
    if (margins.left > 0.f || margins.bottom > 0.f || margins.top > 0.f)
        scissorIntersect(static_cast<int>(wx + margins.left), static_cast<int>(wy + margins.bottom),
                         static_cast<int>(std::ceil(w - margins.left)),
                         static_cast<int>(std::ceil(h - margins.bottom - margins.top)));
    // The ranged callback takes precedence, and the other runs only in its absence. Both draw in
    // data coordinates.
    if (auto ranged = reinterpret_cast<ZUIPlotRangedCallback>(getp("rangedCallback"))) {
        ranged(userid, left, bottom, right, top, pixelW, pixelH);
    } else if (auto unranged = reinterpret_cast<ZUIPlotUnrangedCallback>(getp("unrangedCallback"))) {
        unranged(userid);
    }
    glPopAttrib();
    // From here on drawing is in widget pixels again, which the titles, the zoom box and the last
    // callback rely on.
    glPopMatrix();

    // Titles over the data or in their margins, in the colour of the numbers.
    if (!skipGrid) {
        glColor3fv(gridLegendColor);
        if (titles.room.right > 0) zglFontPrint(xTitle, titles.xTitleX, 0.f, kTitleFont, 1);
        // The x title's skip flag was already applied in titlePlaces(), but the y title has no
        // such mark and is tested here.
        if (*yTitle && !getI("skipYLabels", 0)) zglFontPrint(yTitle, titles.yTitleX, titles.yTitleY, kTitleFont, 1);
    }

    // The box shows while a left drag has a current point; the release clears that point. It
    // appears with or without alt, though only a release with alt zooms.
    if (getI("boxZoom", 0) && has("dragCurrentX") && getF("dragCurrentX", -1.f) >= 0.f) {
        const float x0 = getF("dragStartX", 0.f), y0 = getF("dragStartY", 0.f);
        const float x1 = getF("dragCurrentX", 0.f), y1 = getF("dragCurrentY", 0.f);
        glColor4ub(255, 255, 255, 92);
        glDisable(GL_BLEND);
        glBegin(GL_LINE_LOOP);
        glVertex2f(x0, y0);
        glVertex2f(x1, y0);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
        glEnd();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBegin(GL_QUADS);
        glVertex2f(x0, y0);
        glVertex2f(x1, y0);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
        glEnd();
        glDisable(GL_BLEND);
    }
    // Runs last, so its drawing lies over the data, the titles and the zoom box.
    if (auto after = reinterpret_cast<ZUIPlotUnrangedCallback>(getp("unrangedCallback2"))) after(userid);
    glPopAttrib();
}

// Takes the mouse and records the position, pan and scale at the press. Drag messages compute from
// these values, so moving the mouse back to its start restores the old view.
void ZUIPlot::startDrag(ZHashTable* msg) {
    requestExclusiveMouse(0, 1);
    putF("dragStartX", msg->getF("localX", 0.f));
    putF("dragStartY", msg->getF("localY", 0.f));
    putF("transStartX", getF("transX", 0.f));
    putF("transStartY", getF("transY", 0.f));
    putF("scaleStartX", getF("scaleX", 1.f));
    putF("scaleStartY", getF("scaleY", 1.f));
    zuiMsgMarkUsed(msg);
}

// Puts back the range saved before the first box zoom. Call it only while boxZoomCachedExtents is
// present, since a missing saved value would be written as zero.
void ZUIPlot::restoreRange() {
    static const char* const keys[][2] = {{"x0", "orgX0"},         {"x1", "orgX1"},        {"y0", "orgY0"},
                                          {"y1", "orgY1"},         {"scaleX", "orgScaleX"}, {"scaleY", "orgScaleY"}};
    for (const auto& k : keys) putF(k[0], getF(k[1], 0.f));
    ZHashTable::putP("transX", nullptr, 0, 1);
    ZHashTable::putP("transY", nullptr, 0, 1);
    ZHashTable::putP("boxZoomCachedExtents", nullptr, 0, 1);
}

void ZUIPlot::handleMsg(ZHashTable* msg) {
    const int shift = msg->getI("shift", 0);
    const int ctrl = msg->getI("ctrl", 0);
    const int alt = msg->getI("alt", 0);
    const float lx = msg->getF("localX", 0.f);
    const float ly = msg->getF("localY", 0.f);

    if (zuiMsgIs(msg, "type", "ZUIMouseClickOn") && zuiMsgIs(msg, "dir", "D")) {
        if (zuiMsgIs(msg, "which", "R") || zuiMsgIs(msg, "which", "M")) {
            // A right or middle press without modifiers drags at once; with one it sends its
            // message, and drags only if dragOnRClick is set.
            if (!shift && !ctrl && !alt) {
                startDrag(msg);
            } else {
                if (has("sendMsgOnRClick")) {
                    sendMouseMsg(getS("sendMsgOnRClick"), lx, ly, shift, ctrl, alt);
                    zuiMsgMarkUsed(msg);
                }
                if (getI("dragOnRClick", 0)) startDrag(msg);
            }
        } else if (zuiMsgIs(msg, "which", "L")) {
            if (has("sendMsgOnLClick")) {
                sendMouseMsg(getS("sendMsgOnLClick"), lx, ly, shift, ctrl, alt);
                zuiMsgMarkUsed(msg);
            }
            if (getI("dragOnLClick", 0) || getI("boxZoom", 0)) startDrag(msg);
        }
    } else if (zuiMsgIs(msg, "type", "ZUIMouseReleaseDrag")) {
        trace("Release drag, alt is %d\n", alt);
        if (!msg->getI("doubleClick", 0)) {
            requestExclusiveMouse(0, 0);
            const float sx = getF("dragStartX", 0.f), sy = getF("dragStartY", 0.f);
            const float cx = getF("dragCurrentX", 0.f), cy = getF("dragCurrentY", 0.f);
            // A box without width or height would give an empty range, so it is ignored.
            if (getI("boxZoom", 0) && alt && has("dragCurrentX") && cx != sx && cy != sy) {
                // All four edges are mapped before any property is written, because the mapping
                // reads the very range, scale and pan replaced below. The min and max make the
                // result independent of the drag's direction.
                const float nx0 = mapCoordX(std::min(sx, cx), 0), nx1 = mapCoordX(std::max(sx, cx), 0);
                const float ny0 = mapCoordY(std::min(sy, cy), 0), ny1 = mapCoordY(std::max(sy, cy), 0);
                // Saved only at the first of several nested zooms, so that a double click returns
                // to the original range and not the previous box.
                if (!has("boxZoomCachedExtents")) {
                    putF("orgX0", getF("x0", -1.f));
                    putF("orgX1", getF("x1", 1.f));
                    putF("orgY0", getF("y0", -1.f));
                    putF("orgY1", getF("y1", 1.f));
                    putF("orgScaleX", getF("scaleX", 1.f));
                    putF("orgScaleY", getF("scaleY", 1.f));
                    putI("boxZoomCachedExtents", 1);
                }
                putF("x0", nx0);
                putF("x1", nx1);
                putF("y0", ny0);
                putF("y1", ny1);
                // The mapped edges already include the scale and the pan, so leaving either in
                // force would apply it twice.
                putF("scaleX", 1.f);
                putF("scaleY", 1.f);
                ZHashTable::putP("transX", nullptr, 0, 1);
                ZHashTable::putP("transY", nullptr, 0, 1);
            }
        } else if (has("boxZoomCachedExtents")) {
            restoreRange();
        }
        ZHashTable::putP("dragCurrentX", nullptr, 0, 1);
        ZHashTable::putP("dragCurrentY", nullptr, 0, 1);
        if (has("sendMsgOnDragRelease")) sendMouseMsg(getS("sendMsgOnDragRelease"), lx, ly, shift, ctrl, alt);
        zuiMsgMarkUsed(msg);
    } else if (zuiMsgIs(msg, "type", "ZUIExclusiveMouseDrag")) {
        const float dx = lx - getF("dragStartX", 0.f);
        const float dy = ly - getF("dragStartY", 0.f);
        if (msg->getI("l", 0)) {
            putF("dragCurrentX", lx);
            putF("dragCurrentY", ly);
        }
        if (msg->getI("r", 0)) {
            if (getI("permitTransX", 1)) putF("transX", getF("transStartX", 0.f) + dx);
            if (getI("permitTransY", 1)) putF("transY", getF("transStartY", 0.f) + dy);
            zuiMsgMarkUsed(msg);
        }
        if (msg->getI("m", 0)) {
            // Each 50 pixels change the scale by a factor of e: dragging 50 to the right gives
            // exp(-1) = 0.37 of the starting range, a zoom in. The exponential never turns the
            // sign.
            if (getI("permitScaleX", 1)) putF("scaleX", getF("scaleStartX", 1.f) * std::exp(-dx / 50.f));
            if (getI("permitScaleY", 1)) putF("scaleY", getF("scaleStartY", 1.f) * std::exp(-dy / 50.f));
            zuiMsgMarkUsed(msg);
        }
        if (has("sendMsgOnDrag")) {
            sendMouseMsg(getS("sendMsgOnDrag"), lx, ly, shift, ctrl, alt);
            zuiMsgMarkUsed(msg);
        }
    }

    // Wheel and key zoom go by where the mouse is now, not by the position in the message.
    float mx = 0.f, my = 0.f;
    getMouseLocalXY(mx, my);
    const bool inside = containsLocal(mx, my);
    if (inside && zuiMsgIs(msg, "type", "Key")) {
        float factor = 0.f;
        // A larger scale widens the range, so 1.1 zooms out and 0.9 zooms in. The two are not
        // exact inverses: one step each way leaves 0.99.
        if (zuiMsgIs(msg, "which", "wheelforward") || zuiMsgIs(msg, "which", ",")) factor = 1.1f;
        if (zuiMsgIs(msg, "which", "wheelbackward") || zuiMsgIs(msg, "which", ".")) factor = 0.9f;
        if (factor != 0.f) {
            if (getI("permitScaleX", 1)) putF("scaleX", getF("scaleX", 1.f) * factor);
            if (getI("permitScaleY", 1)) putF("scaleY", getF("scaleY", 1.f) * factor);
            zuiMsgMarkUsed(msg);
        }
    }
    if (inside && zuiMsgIs(msg, "type", "KeyDown") && zuiMsgIs(msg, "which", "ctrl_w") &&
        has("boxZoomCachedExtents")) {
        restoreRange();
    }
    // Messages marked as used are passed on too, so the panel's own press, drag and release
    // handling also runs for a plot; after a double click it is what gives the mouse back.
    ZUIPanel::handleMsg(msg);
}

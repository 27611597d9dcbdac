// The container widget: background frames and gradients, scrolling with the
// right button and the wheel, dragging the panel, starting a drag and drop,
// and a message on a left press.

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/widgets/zui_drawing_rules.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {

// Draws a panel's background and turns mouse, wheel and reshape messages into changes of its
// stored properties. A press records a starting point in handleMsg(), and later drag messages are
// measured against it. With scrollYToContent set, layout() places the children, then
// scrollYFitContent() derives the scroll limits from them and clamps scrollY; the wheel, the
// right-button drag and the thumb drawn by recurseRender() read the same limits. scrollYSeen_ and
// placed_ carry state from one layout to the next. Packed colours hold red in the top byte and
// alpha in the lowest.
void colorOf(unsigned int rgba) {
    glColor4ub(static_cast<GLubyte>(rgba >> 24), static_cast<GLubyte>(rgba >> 16), static_cast<GLubyte>(rgba >> 8),
               static_cast<GLubyte>(rgba));
}

}  // namespace

// Maps the scroll position to a thumb measured upwards from the panel's bottom edge. With h 100,
// home -300, most 0 and minLength 24, the length is 100 * 100 / 400 = 25; scrollY -300 puts the
// thumb at 100 down to 75, and scrollY 0 puts it at 25 down to 0. It returns false and leaves out
// untouched when the panel has no height or the range is under one unit, which also keeps the
// division below from meeting zero.
bool zuiScrollThumb(float h, float scrollY, float home, float most, float minLength, ZUIScrollThumb& out) {
    const float range = most - home;
    if (h <= 0.f || range < 1.f) return false;
    // The outer min wins over minLength, so a panel shorter than the minimum gets a thumb of its
    // own height and not one that sticks out.
    const float length = std::min(h, std::max(minLength, h * h / (h + range)));
    const float along = std::clamp((scrollY - home) / range, 0.f, 1.f);
    out.top = h - along * (h - length);
    out.bottom = out.top - length;
    return true;
}

void ZUIPanel::factoryInit() { container = 1; }

void ZUIPanel::recurseRender(int index) {
    ZUI::recurseRender(index);
    if (hidden || !getI("scrollIndicator", 0)) return;
    // Drawn over the children, in the parent's frame where the walk leaves us.
    ZUIScrollThumb thumb;
    if (!zuiScrollThumb(h, scrollY, std::floor(getF("scrollYHome", 0.f)), getF("maxScrollY", 0.f), 24.f, thumb))
        return;
    // The bar is placed from the panel's own x and y plus its translation, because the panel's
    // local frame is no longer in force here; it takes the rightmost three units.
    const float x0 = std::floor(x + translateX) + w - 3.f;
    const float y0 = std::floor(y + translateY);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(255, 255, 255, 40);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x0 + 3.f, y0);
    glVertex2f(x0 + 3.f, y0 + h);
    glVertex2f(x0, y0 + h);
    glColor4ub(200, 210, 225, 170);
    glVertex2f(x0, y0 + thumb.bottom);
    glVertex2f(x0 + 3.f, y0 + thumb.bottom);
    glVertex2f(x0 + 3.f, y0 + thumb.top);
    glVertex2f(x0, y0 + thumb.top);
    glEnd();
    glDisable(GL_BLEND);
}

void ZUIPanel::render() { renderBase(0.f, 0.f, w, h); }

// Draws the background at an offset and size that may differ from the widget's own; the local w
// and h below hide the members on purpose of the arguments. A panelFrame of 0 is a bare fill, 1
// adds a black outline, 2 a two-tone edge, 3 and 4 rounded corners, and other values draw nothing.
void ZUIPanel::renderBase(float bx, float by, float bw, float bh) {
    setupColor("panelColor");
    glPushMatrix();
    glTranslatef(bx, by, 0.f);
    const bool gradient = getI("panelUseColorGradient", 0) != 0;
    unsigned int g[4] = {0, 0, 0, 0};
    // With the gradient on but no panelColorGradient0, the four colours stay zero, alpha included,
    // so the blended fill leaves no mark.
    if (gradient && has("panelColorGradient0")) {
        g[0] = getColorI("panelColorGradient0");
        g[1] = getColorI("panelColorGradient1");
        g[2] = getColorI("panelColorGradient2");
        g[3] = getColorI("panelColorGradient3");
    }
    if (gradient) {
        // Corner colours may be translucent.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Corners run counter-clockwise from the bottom left, and colour g[i] belongs to corner i. The
    // rounded frame below keeps the same order, so a gradient looks alike in both.
    auto quad = [&](float x0, float y0, float x1, float y1) {
        glBegin(GL_QUADS);
        if (gradient) colorOf(g[0]);
        glVertex2f(x0, y0);
        if (gradient) colorOf(g[1]);
        glVertex2f(x1, y0);
        if (gradient) colorOf(g[2]);
        glVertex2f(x1, y1);
        if (gradient) colorOf(g[3]);
        glVertex2f(x0, y1);
        glEnd();
    };
    const int frame = getI("panelFrame", 0);
    const float w = bw;
    const float h = bh;
    if (frame == 0 || frame == 1) {
        quad(0.f, 0.f, w, h);
        if (gradient) glDisable(GL_BLEND);
        if (frame == 1) {
            glColor4ub(0, 0, 0, 255);
            glBegin(GL_LINE_LOOP);
            glVertex2f(0.5f, 0.5f);
            glVertex2f(w - 0.5f, 0.5f);
            glVertex2f(w - 0.5f, h - 0.5f);
            glVertex2f(0.5f, h - 0.5f);
            glEnd();
        }
    } else if (frame == 2) {
        quad(1.f, 1.f, w - 1.f, h - 1.f);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBegin(GL_LINE_STRIP);
        glColor4ub(255, 255, 255, 192);
        glVertex2f(0.5f, 0.5f);
        glVertex2f(w - 0.5f, 0.5f);
        glVertex2f(w - 0.5f, h - 0.5f);
        glColor4ub(0, 0, 0, 192);
        // The corner is repeated in the new colour so that the change happens in a segment of zero
        // length; otherwise the next edge would fade from white to black under smooth shading.
        glVertex2f(w - 0.5f, h - 0.5f);
        glVertex2f(1.5f, h - 0.5f);
        glVertex2f(1.5f, 1.5f);
        glEnd();
        glDisable(GL_BLEND);
    } else if (frame == 3 || frame == 4) {
        constexpr float r = 10.f;
        constexpr float kPi = 3.14159265358979f;
        const float cx[4] = {r, w - 11.f, w - 11.f, r};
        const float cy[4] = {r, r, h - 11.f, h - 11.f};
        float px[16];
        float py[16];
        for (int corner = 0; corner < 4; ++corner) {
            for (int k = 0; k < 4; ++k) {
                // Each corner is a quarter circle of four points, 30 degrees apart. Corner 0 runs
                // from 180 to 270 degrees around (10, 10), so from (0, 10) to (10, 0); corner 1
                // goes on from 270 at the bottom right.
                const float a = (180.f + 90.f * static_cast<float>(corner) + 30.f * static_cast<float>(k)) * kPi / 180.f;
                px[corner * 4 + k] = cx[corner] + r * std::cos(a);
                py[corner * 4 + k] = cy[corner] + r * std::sin(a);
            }
        }
        glBegin(GL_POLYGON);
        for (int i = 0; i < 16; ++i) {
            if (gradient) colorOf(g[i / 4]);
            glVertex2f(px[i], py[i]);
        }
        glEnd();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_LINE_SMOOTH);
        glLineWidth(2.f);
        // The strip goes counter-clockwise from the left edge: points 1 to 8, the bottom and right
        // sides, take the second colour, and the rest takes the first. Frame 3 is thus dark at the
        // top and left and light opposite, and frame 4 is the reverse.
        const GLubyte first = frame == 3 ? 0 : 255;
        const GLubyte second = frame == 3 ? 255 : 0;
        glBegin(GL_LINE_STRIP);
        glColor4ub(first, first, first, 128);
        glVertex2f(px[0], py[0]);
        glColor4ub(second, second, second, 128);
        for (int i = 1; i <= 8; ++i) glVertex2f(px[i], py[i]);
        glColor4ub(first, first, first, 128);
        for (int i = 9; i < 16; ++i) glVertex2f(px[i], py[i]);
        glVertex2f(px[0], py[0]);
        glEnd();
        glLineWidth(1.f);
        glDisable(GL_BLEND);
        glDisable(GL_LINE_SMOOTH);
    } else if (gradient) {
        glDisable(GL_BLEND);
    }
    glPopMatrix();
}

// For a panel kept to its content, the anchor has to be taken before the children move, against
// the places stored by the previous layout. It is taken only while scrollY still equals
// scrollYSeen_ and the mouse is over the window, so a scroll position set from elsewhere is not
// shifted. Both records are renewed last, for the next layout.
void ZUIPanel::layout(float lw, float lh) {
    if (!getI("scrollYToContent", 0)) {
        ZUI::layout(lw, lh);
        return;
    }
    ZUIPointerAnchor under;
    if (scrollY == scrollYSeen_ && zMouseMsgOverWindow) {
        float mx = 0.f;
        float my = 0.f;
        getMouseLocalXY(mx, my);
        under = ZUIPointerAnchor::under(this, mx, my, placed_);
    }
    ZUI::layout(lw, lh);
    scrollYFitContent(under.shift());
    scrollYSeen_ = scrollY;
    zuiCollectPlaced(this, placed_);
}

// Finds the extent of the visible children from goalY and sets the limits so that either end can
// be brought to the panel's edge. In a panel 200 high, children spanning -150 to 260 give home =
// 200 - 260 = -60 and most = 150. Zero stays within the limits, and with no visible child both are
// zero.
void ZUIPanel::scrollYFitContent(float shift) {
    bool any = false;
    float bottom = 0.f;
    float top = 0.f;
    for (ZUI* c = headChild; c; c = c->next) {
        if (c->hidden) continue;
        bottom = any ? std::min(bottom, c->goalY) : c->goalY;
        top = any ? std::max(top, c->goalY + c->h) : c->goalY + c->h;
        any = true;
    }
    const float home = any ? std::min(0.f, std::floor(h - top)) : 0.f;
    const float most = any ? std::max(0.f, std::ceil(-bottom)) : 0.f;
    putF("scrollYHome", home);
    putF("maxScrollY", most);
    const float wanted = scrollY + shift;
    const float kept = std::clamp(wanted, home, most);
    // While a press is held (a row pressed to select it or to drag it), the
    // view may stand past the content's end rather than move what is under
    // the pointer: it keeps its place until the press ends.
    if (kept < wanted && zMouseMsgIsExclusiveDrag()) {
        if (wanted != scrollY) {
            dirty();
            putF("scrollY", wanted);
        }
        // Keeps update() in play, which asks for a new layout once the press is over; that layout
        // then applies the clamp skipped here.
        setUpdate(1);
        return;
    }
    if (kept != scrollY) {
        dirty();
        putF("scrollY", kept);
    }
}

void ZUIPanel::update() {
    // A view kept in place during a press settles once the press ends.
    if (zMouseMsgIsExclusiveDrag()) return;
    setUpdate(0);
    layoutRequest();
}

void ZUIPanel::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    // Scrolling needs both the permission and a positive maximum, so a panel whose maximum is zero
    // leaves right presses unused.
    const bool scrollXApplies = getI("permitScrollX", 0) && getF("maxScrollX", 0.f) > 0.f;
    const bool scrollYApplies = getI("permitScrollY", 0) && getF("maxScrollY", 0.f) > 0.f;
    if (type == "ZUIMouseClickOn") {
        if (getI("panelConsumeClicks", 0)) zuiMsgMarkUsed(msg);
        const bool down = zuiMsgIs(msg, "dir", "D");
        if (down && zuiMsgIs(msg, "which", "L")) {
            if (getI("permitDragDropInit", 0)) {
                requestExclusiveMouse(0, 1);
                zuiMsgMarkUsed(msg);
            }
            if (has("sendMsg")) {
                // The text goes through "%s" so that a percent sign in it is not read as a format.
                zMsgQueue("%s", getS("sendMsg", ""));
                zuiMsgMarkUsed(msg);
            }
            if (getI("permitTranslate", 0)) {
                dirty();
                requestExclusiveMouse(0, 1);
                putF("translateStartMouseX", msg->getF("x", 0.f));
                putF("translateStartMouseY", msg->getF("y", 0.f));
                zuiMsgMarkUsed(msg);
            }
        } else if (down && zuiMsgIs(msg, "which", "R")) {
            if (scrollXApplies || scrollYApplies) {
                dirty();
                requestExclusiveMouse(0, 1);
                zuiMsgMarkUsed(msg);
            }
            if (scrollXApplies) {
                putF("scrollStartX", scrollX);
                putF("scrollStartMouseX", msg->getF("x", 0.f));
            }
            if (scrollYApplies) {
                putF("scrollStartY", scrollY);
                putF("scrollStartMouseY", msg->getF("y", 0.f));
            }
        }
        return;
    }
    // Wheel steps arrive as key messages.
    if (type == "Key" && msg->getI("on", 0)) {
        const std::string which = msg->getS("which", "");
        if (which != "wheelforward" && which != "wheelbackward") return;
        if (getI("panelConsumeClicks", 0)) zuiMsgMarkUsed(msg);
        const float step = static_cast<float>(getI("scrollYStep", 80));
        const float home = std::floor(getF("scrollYHome", 0.f));
        if (!getI("permitScrollY", 0)) return;
        // A panel kept to its content stops at both of its ends.
        const bool toContent = getI("scrollYToContent", 0) != 0;
        const float most = getF("maxScrollY", 0.f);
        // Without scrollYToContent the forward wheel acts only above zero, though a step may still
        // land below it, down to home. With it, the wheel works all the way to home.
        if (which == "wheelforward" && scrollY > (toContent ? home : 0.f)) {
            dirty();
            putF("scrollY", std::max(std::floor(scrollY) - step, home));
            // Noting the wheel's own scroll keeps the comparison in layout() true, so the pointer
            // anchor still applies afterwards.
            scrollYSeen_ = scrollY;
            zuiMsgMarkUsed(msg);
        } else if (which == "wheelbackward" && most > scrollY) {
            dirty();
            const float next = std::max(std::floor(scrollY) + step, home);
            // From scrollY 100 with step 80 and a maximum of 150, a panel kept to its content
            // stops at 150, while another goes on to 180 and takes no further backward steps.
            putF("scrollY", toContent ? std::min(next, most) : next);
            scrollYSeen_ = scrollY;
            zuiMsgMarkUsed(msg);
        }
        return;
    }
    if (type == "ZUIMouseReleaseDrag") {
        dirty();
        requestExclusiveMouse(0, 0);
        if (getI("dragAndDropping", 0)) endDragAndDrop();
        zuiMsgMarkUsed(msg);
        return;
    }
    if (type == "ZUIExclusiveMouseDrag") {
        // A running drag and drop comes first, so the panel neither scrolls nor moves while
        // something is being carried.
        if (getI("dragAndDropping", 0)) {
            updateDragAndDrop();
            zuiMsgMarkUsed(msg);
        } else if (msg->getI("r", 0)) {
            if (scrollXApplies) {
                // Horizontally home is the upper bound of scrollX, whereas vertically it is the
                // lower bound of scrollY.
                putF("scrollX", std::min(std::floor(getF("scrollStartX", 0.f)) +
                                             (msg->getF("x", 0.f) - getF("scrollStartMouseX", 0.f)),
                                         std::floor(getF("scrollXHome", 0.f))));
                dirty();
                zuiMsgMarkUsed(msg);
            }
            if (scrollYApplies) {
                // The position is computed from the values stored at the press, not from the last
                // message, so rounding does not build up during the drag.
                float next = std::max(std::floor(getF("scrollStartY", 0.f)) +
                                          (msg->getF("y", 0.f) - getF("scrollStartMouseY", 0.f)),
                                      std::floor(getF("scrollYHome", 0.f)));
                if (getI("scrollYToContent", 0)) next = std::min(next, getF("maxScrollY", 0.f));
                putF("scrollY", next);
                scrollYSeen_ = scrollY;
                dirty();
                zuiMsgMarkUsed(msg);
            }
        } else if (msg->getI("l", 0)) {
            // Moving the panel wins over starting a drag and drop when both are permitted.
            if (getI("permitTranslate", 0)) {
                dirty();
                const float mx = msg->getF("x", 0.f);
                const float my = msg->getF("y", 0.f);
                // Here the reference point is replaced on each message, so only the movement since
                // the previous one is added.
                putF("translateX", translateX + mx - getF("translateStartMouseX", 0.f));
                putF("translateY", translateY + my - getF("translateStartMouseY", 0.f));
                putF("translateStartMouseX", mx);
                putF("translateStartMouseY", my);
                dirty();
                zuiMsgMarkUsed(msg);
            } else if (getI("permitDragDropInit", 0)) {
                if (!getI("dragAndDropping", 0)) beginDragAndDrop(msg->getF("localX", 0.f), msg->getF("localY", 0.f));
                zuiMsgMarkUsed(msg);
            }
        }
        if (!zuiMsgUsed(msg)) ZUI::handleMsg(msg);
        return;
    }
    if (type == "ZUIReshape") {
        const bool sx = getI("permitScrollX", 0) != 0;
        const bool sy = getI("permitScrollY", 0) != 0;
        if (sx || sy) {
            dirty();
            int vw = static_cast<int>(rootW);
            int vh = static_cast<int>(rootH);
            if (zuiHooks.viewportSize) zuiHooks.viewportSize(vw, vh);
            // Only panels larger than 5000 are placed anew: a height of 6000 in a viewport of 800
            // gives a scroll and home of -5200.
            if (sy && h > 5000.f) {
                const int v = static_cast<int>(-h) + vh;
                putF("scrollY", static_cast<float>(v));
                putI("scrollYHome", v);
            }
            if (sx && w > 5000.f) {
                const int v = static_cast<int>(-w) + vw;
                putF("scrollX", static_cast<float>(v));
                putI("scrollXHome", v);
            }
        }
        return;
    }
    if (!zuiMsgUsed(msg)) ZUI::handleMsg(msg);
}

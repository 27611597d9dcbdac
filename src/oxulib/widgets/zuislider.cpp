// The value slider with a diamond handle.

#include <GL/gl.h>

#include <algorithm>
#include <string>

#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

// Lets the user drag a value between min and max, and draws it as a diamond on a line. A left
// press claims the mouse, drags write val, and the release gives the mouse back. The change is
// reported from render, so several drags between two draws send one message. With min and max both
// starting at 100 the range is empty until they are set.
void ZUISlider::factoryInit() {
    ZUIPanel::factoryInit();
    putS("mouseRequest", "over");
    putI("min", 100);
    putI("max", 100);
}

LayoutCell* ZUISlider::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 20.f;
    outH = 16.f;
    return nullptr;
}

// An empty range gives 0 instead of a division by zero.
float ZUISlider::fraction() {
    const float lo = getF("min", 0.f);
    const float range = getF("max", 0.f) - lo;
    return range != 0.f ? (getF("val", 0.f) - lo) / range : 0.f;
}

void ZUISlider::reportValue() {
    const float val = getF("val", 0.f);
    if (val == getF("lastVal", 0.f)) return;
    if (has("sendMsg")) zMsgQueue("%s val=%f", getS("sendMsg", ""), static_cast<double>(val));
    putF("lastVal", val);
}

void ZUISlider::render() {
    ZUIPanel::render();
    const float f = fraction();
    reportValue();
    const float t = getF("size", std::min(w, h) / 2.f);
    const bool vertical = h > w;
    setupColor("sliderLineColor");
    glBegin(GL_LINES);
    if (vertical) {
        glVertex2f(w / 2.f, t);
        glVertex2f(w / 2.f, h - t);
    } else {
        glVertex2f(t, h / 2.f);
        glVertex2f(w - t, h / 2.f);
    }
    glEnd();
    // The centre stays t away from both ends, so the diamond never sticks out: with w 100, t 8 and
    // a fraction of 0.5 it sits at 0.5 * 84 + 8 = 50.
    const float cx = vertical ? w / 2.f : f * (w - 2.f * t) + t;
    const float cy = vertical ? f * (h - 2.f * t) + t : h / 2.f;
    setupColor("sliderHandleColor");
    glBegin(GL_QUADS);
    glVertex2f(cx, cy - t);
    glVertex2f(cx + t, cy);
    glVertex2f(cx, cy + t);
    glVertex2f(cx - t, cy);
    glEnd();
}

void ZUISlider::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    if (type == "ZUIMouseClickOn" && zuiMsgLeftDown(msg)) {
        requestExclusiveMouse(0, 1);
        zuiMsgMarkUsed(msg);
        return;
    }
    if (type == "ZUIMouseReleaseDrag") {
        requestExclusiveMouse(0, 0);
        zuiMsgMarkUsed(msg);
        return;
    }
    if (type == "ZUIExclusiveMouseDrag" && msg->getI("l", 0)) {
        const bool vertical = h > w;
        float p = vertical ? (h != 0.f ? msg->getF("localY", 0.f) / h : 0.f)
                           : (w != 0.f ? msg->getF("localX", 0.f) / w : 0.f);
        // A claimed mouse can leave the widget, so the position is limited to its ends. With 0..50
        // and p 0.25, val becomes 12.5.
        p = std::clamp(p, 0.f, 1.f);
        const float lo = getF("min", 0.f);
        putF("val", lo + (getF("max", 0.f) - lo) * p);
        dirty();
    }
    ZUIPanel::handleMsg(msg);
}

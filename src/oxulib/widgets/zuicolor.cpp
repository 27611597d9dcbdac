// The colour picker: a hue and saturation wheel with a value ring (upper
// half) and an alpha ring (lower half).

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "oxulib/image/zrgbhsv.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {
constexpr float kPi = 3.14159265358979f;

// fmod keeps the sign of its input, so a negative remainder gets one turn added: -pi/2 becomes
// 3pi/2. atan2 gives such negative angles for the lower half of the wheel.
float wrapTurn(float t) {
    float r = std::fmod(t, 2.f * kPi);
    if (r < 0.f) r += 2.f * kPi;
    return r;
}
}  // namespace

// The four values are fractions from 0 to 1 kept in the widget's table. With both drag flags at 0,
// a drag acts on the wheel.
void ZUIColor::factoryInit() {
    putF("val", 0.5f);
    putF("sat", 0.5f);
    putF("hue", 0.5f);
    putF("alpha", 1.f);
    draggingVal = 0;
    draggingAlpha = 0;
}

LayoutCell* ZUIColor::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 100.f;
    outH = 100.f;
    return nullptr;
}

void ZUIColor::sendMsg() {
    // Without a message to send, changes stay in the widget's table and nothing is reported.
    if (!has("sendMsg")) return;
    const float hue = getF("hue", 0.5f), sat = getF("sat", 0.5f), val = getF("val", 0.5f), a = getF("alpha", 1.f);
    float r = 0.f, g = 0.f, b = 0.f;
    zHSVF_to_RGBF(hue, sat, val, r, g, b);
    const unsigned int packed = static_cast<unsigned int>(zRGBAF_to_RGBAI(r, g, b, a));
    zMsgQueue("%s h=%f s=%f v=%f r=%f g=%f b=%f a=%f rgbaHex=0x%X", getS("sendMsg", ""), static_cast<double>(hue),
              static_cast<double>(sat), static_cast<double>(val), static_cast<double>(r), static_cast<double>(g),
              static_cast<double>(b), static_cast<double>(a), packed);
}

void ZUIColor::render() {
    // Half the shorter side is both the radius and the centre's coordinates: a 100 by 60 widget
    // has its centre at (30, 30) and its wheel ends at 25.5. handleMsg must use the same figures,
    // or presses would miss what is drawn.
    const float e = std::min(w, h) / 2.f;
    const float g = 0.85f * e;
    const float val = getF("val", 0.5f);
    auto at = [&](float t, float q) {
        glVertex2f(e + q * std::cos(t), e + q * std::sin(t));
    };
    float r = 0.f, gg = 0.f, b = 0.f;
    glDisable(GL_BLEND);
    // 1. Wheel.
    glBegin(GL_TRIANGLE_FAN);
    // The centre has no saturation and the rim has all of it; OpenGL blends the colours between
    // them.
    zHSVF_to_RGBF(0.f, 0.f, val, r, gg, b);
    glColor3f(r, gg, b);
    glVertex2f(e, e);
    // Runs to 32 inclusive, as the last rim point has to meet the first to close the fan. Step 8
    // is a quarter turn, hue 0.25.
    for (int i = 0; i <= 32; ++i) {
        const float t = static_cast<float>(i) * kPi / 16.f;
        zHSVF_to_RGBF(t / (2.f * kPi), 1.f, val, r, gg, b);
        glColor3f(r, gg, b);
        at(t, g);
    }
    glEnd();
    // 2. Value ring over the upper half, black on the right; 3. alpha ring below.
    for (int half = 0; half < 2; ++half) {
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= 32; ++i) {
            // The first half runs from 0 to pi, the second from pi to 2pi, and each goes from
            // black to white. The alpha ring is therefore black on the left and white on the
            // right.
            const float t = kPi * static_cast<float>(half) + static_cast<float>(i) * kPi / 32.f;
            const float grey = static_cast<float>(i) / 32.f;
            glColor3f(grey, grey, grey);
            at(t, g);
            at(t, e);
        }
        glEnd();
    }
    // 4. Markers.
    glLineWidth(2.f);
    glColor3ub(255, 40, 40);
    glBegin(GL_LINES);
    // Follows the scale of the rings: a value of 0.25 is marked at 45 degrees, an alpha of 0.25 at
    // 225.
    at(val * kPi, g);
    at(val * kPi, e);
    at(kPi + getF("alpha", 1.f) * kPi, g);
    at(kPi + getF("alpha", 1.f) * kPi, e);
    glEnd();
    glLineWidth(1.f);
    // 5. Hue and saturation point.
    glPointSize(4.f);
    // Picks the shade that stands out against a bright or a dark wheel.
    if (val > 0.5f) glColor3ub(0, 0, 0);
    else glColor3ub(255, 255, 255);
    glBegin(GL_POINTS);
    // Saturation is the share of the wheel's radius; the clamp keeps the point on the wheel when a
    // message has set a value out of range.
    at(wrapTurn(getF("hue", 0.5f) * 2.f * kPi), g * std::clamp(getF("sat", 0.5f), 0.f, 1.f));
    glEnd();
    glPointSize(1.f);
}

void ZUIColor::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    const float s = std::min(w, h) / 2.f;
    const float dx = msg->getF("localX", 0.f) - s;
    const float dy = msg->getF("localY", 0.f) - s;
    if (type == "ZUIMouseClickOn") {
        if (!zuiMsgLeftDown(msg)) return;
        draggingVal = 0;
        draggingAlpha = 0;
        // The same 0.85 as in render: in a 100 by 100 widget the ring begins 42.5 from the centre.
        // The test on s keeps an empty widget from dividing by zero.
        if (s > 0.f && std::sqrt(dx * dx + dy * dy) / s > 0.85f) {
            if (msg->getF("localY", 0.f) > h / 2.f) draggingVal = 1;
            else draggingAlpha = 1;
        }
        // The press only chooses the part and asks for the mouse. The values change with the drag
        // messages, so the one sent here still carries the old ones.
        requestExclusiveMouse(0, 1);
        sendMsg();
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIExclusiveMouseDrag") {
        const float t = std::atan2(dy, dx);
        if (draggingVal) {
            float v = 0.f;
            // Below the ring's half the value holds at the nearer end, so a drag past the left end
            // stays at 1 and past the right end at 0. An angle of pi/4 gives 0.25.
            if (t < -kPi / 2.f) v = 1.f;
            else if (t >= 0.f) v = t / kPi;
            putF("val", v);
        } else if (draggingAlpha) {
            float a = 0.f;
            // The mirror of the value ring: -pi/2, straight down, gives 0.5, and the upper left
            // quarter holds at 0.
            if (t > kPi / 2.f) a = 0.f;
            else if (t <= 0.f) a = t / kPi + 1.f;
            else a = 1.f;  // between 0 and pi/2 the angle counts as 0
            putF("alpha", a);
        } else {
            putF("hue", wrapTurn(t) / (2.f * kPi));
            // Past the wheel's rim the saturation stays at 1, so hue can still be turned from
            // outside. With s = 50, a distance of 21.25 gives 0.5.
            putF("sat", s > 0.f ? std::min(std::sqrt(dx * dx + dy * dy) / (0.85f * s), 1.f) : 0.f);
        }
        sendMsg();
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIMouseReleaseDrag") {
        requestExclusiveMouse(0, 0);
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIColor_SetColor") {
        float hue = 0.f, sat = 0.f, val = 0.f;
        bool set = true;
        // The first form found wins: "r", then "hue", then "colorI". Only the packed colour brings
        // an alpha of its own.
        if (msg->has("r")) {
            zRGBF_to_HSVF(msg->getF("r", 0.f), msg->getF("g", 0.f), msg->getF("b", 0.f), hue, sat, val);
        } else if (msg->has("hue")) {
            // As the message's own names for the three read "h", "s" and "v".
            hue = msg->getF("h", 0.f);
            sat = msg->getF("s", 0.f);
            val = msg->getF("v", 0.f);
        } else if (msg->has("colorI")) {
            float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
            zRGBAI_to_RGBAF(static_cast<int>(msg->getU("colorI", 0)), r, g, b, a);
            zRGBF_to_HSVF(r, g, b, hue, sat, val);
            putF("alpha", a);
        } else {
            set = false;
        }
        if (set) {
            putF("hue", hue);
            putF("sat", sat);
            putF("val", val);
        }
        // Read last and apart from the colour, so "a" overrides a packed alpha, and a message with
        // "a" alone changes nothing else.
        if (msg->has("a")) putF("alpha", msg->getF("a", 1.f));
        sendMsg();
    }
}

// The push button: glossy body in four state colours, press, release and
// click messages, toggles bound to a property, a program variable or an int
// of the program, and key bindings (single keys and key sequences).

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/runtime/zvars.h"
#include "oxulib/widgets/zui_drawing_rules.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {

// Both sides of a key comparison pass through here, so "Ctrl" in a binding matches "ctrl" in a
// message. The cast to unsigned char is needed because tolower is undefined for negative char
// values.
std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The brightest band of a flattened light button.
constexpr float kMaxButtonGloss = 0.95f;

// Empty pieces are kept: "a.b" gives two tokens, "a..b" gives three with an empty middle one, and
// an empty text gives one empty token, so the result has at least one element.
std::vector<std::string> splitDots(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        out.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

// Fills eight brightness factors, top band first, which the caller multiplies into the colour and
// clamps to 1.
void zuiButtonShading(float r, float g, float b, float out[8]) {
    static const float kFactor[8] = {1.84f, 1.685f, 1.53f, 1.375f, 1.22f, 1.225f, 1.23f, 1.235f};
    // A light colour whose every channel clips in the top band would draw a
    // white body: its gloss is flattened so the brightest band stays just
    // below white. Colours keeping a hue at the top are shaded as they are.
    const float lo = std::min({r, g, b});
    const float hi = std::max({r, g, b});
    float gloss = 1.f;
    // Scales the gloss so that the strongest channel lands on 0.95 in the top band. Grey 0.8 gives
    // (0.95 / 0.8 - 1) / 0.84 = 0.223, so the top factor is 1.1875 and 0.8 becomes 0.95. From 0.95
    // upwards the gloss is 0 and the body is flat.
    if (lo * kFactor[0] > 1.f && hi > 0.f) gloss = std::max(0.f, (kMaxButtonGloss / hi - 1.f) / (kFactor[0] - 1.f));
    for (int k = 0; k < 8; ++k) out[k] = 1.f + (kFactor[k] - 1.f) * gloss;
}

// setPressed only stores the property and does not call dirty() itself; the redraw for a press
// relies on this notification.
void ZUIButton::factoryInit() { setNotifyMsg("pressed", "type=ZUIDirty toZUI=$this"); }

std::string ZUIButton::getText() {
    // A bound pointer wins over the "text" property and is read again on each call, so a changed
    // string shows at the next draw.
    if (const char* p = static_cast<const char*>(getp("textPtr"))) return p;
    return getS("text", "");
}

// Looks for the state in a fixed order: program variable, 64-bit int, int, then the widget's own
// property. With truth set, the variable and the property are reduced to 0 or 1; the two pointer
// bindings return their number as it is, so test for non-zero instead of comparing with 1.
int ZUIButton::getSelected(int truth) {
    if (has("selectedVar")) {
        if (ZVarPtr* v = zVarsLookup(getS("selectedVar", ""))) {
            // The fraction is cut off before the test, so a variable holding 0.5 counts as
            // unselected.
            const int value = static_cast<int>(v->getDouble());
            return truth ? (value != 0) : value;
        }
    }
    if (auto* p64 = static_cast<std::int64_t*>(getp("selectedPtr64"))) return static_cast<int>(*p64 & 0xffffffff);
    if (auto* p = static_cast<int*>(getp("selectedPtr"))) return *p;
    const int value = getI("selected", 0);
    return truth ? (value != 0) : value;
}

// Writes to one place only, in the same order of preference as getSelected; a bound button does
// not keep a copy in "selected". With truth set, 5 is stored as 1. The select messages are not
// sent from here but by checkSendSelectedMsg at the next render.
void ZUIButton::setSelected(int value, int truth) {
    dirty();
    const int stored = truth ? (value != 0) : value;
    if (has("selectedVar")) {
        if (ZVarPtr* v = zVarsLookup(getS("selectedVar", ""))) v->setFromDouble(stored);
        return;
    }
    if (auto* p64 = static_cast<std::int64_t*>(getp("selectedPtr64"))) {
        *p64 = static_cast<std::int64_t>(stored);
    } else if (auto* p = static_cast<int*>(getp("selectedPtr"))) {
        *p = stored;
    } else {
        putI("selected", stored);
    }
}

// Turns the state into one message per change. Because it polls from render, it also catches
// changes the program makes directly in a bound variable. The two flags start unset, so the first
// render reports the initial state too.
void ZUIButton::checkSendSelectedMsg() {
    if (getSelected(1)) {
        if (!getI("sentSelectedMsg", 0)) {
            // The flags flip even when no message is configured, so a message added later waits
            // for the next change of state.
            putI("sentSelectedMsg", 1);
            putI("sentUnselectedMsg", 0);
            if (has("sendMsgOnSelect")) zMsgQueue("%s", getS("sendMsgOnSelect", ""));
        }
    } else if (!getI("sentUnselectedMsg", 0)) {
        putI("sentUnselectedMsg", 1);
        putI("sentSelectedMsg", 0);
        if (has("sendMsgOnUnselect")) zMsgQueue("%s", getS("sendMsgOnUnselect", ""));
    }
}

void ZUIButton::setPressed(int pressed) {
    const int old = getI("pressed", 0);
    putI("pressed", pressed);
    // Repeated calls with the same value are silent, so Enter and Leave during a drag can call
    // this freely without doubling the down and up messages.
    if (old == pressed) return;
    const char* key = pressed ? "sendMsgOnDown" : "sendMsgOnUp";
    if (has(key)) zMsgQueue("%s", getS(key, ""));
}

// A binding without a dot is a single key; one with dots is a sequence whose progress is held in
// "keyState", the index of the token expected next.
void ZUIButton::handleKeyBinding(ZHashTable* msg) {
    if (!has("keyBinding")) return;
    const std::string binding = getS("keyBinding", "");
    const std::string key = lowered(msg->getS("which", ""));
    auto fire = [&]() {
        zMsgQueue("type=ZUIButton_clearPressed toZUI=%s __countdown__=1", name ? name : "");
        if (getI("toggle", 0)) setSelected(!getSelected(1), 1);
        // A key sends "sendMsg" for toggles as well, whereas a mouse release sends it only for
        // buttons that are not toggles.
        if (has("sendMsg")) zMsgQueue("%s", getS("sendMsg", ""));
    };
    if (binding.find('.') == std::string::npos) {
        if (lowered(binding) == key) fire();
        return;
    }
    const std::vector<std::string> tokens = splitDots(binding);
    const int state = getI("keyState", 0);
    // The range check matters because the binding can be replaced by a shorter one while
    // "keyState" still holds an old index. For "g.o", "g" moves the state from 0 to 1 and "o" then
    // matches the last token and fires.
    if (state >= 0 && state < static_cast<int>(tokens.size()) && lowered(tokens[state]) == key) {
        if (state + 1 < static_cast<int>(tokens.size())) {
            modalKeysBind(this);
            putI("keyState", state + 1);
        } else {
            fire();
            modalKeysClear();
            putI("keyState", 0);
            zuiMsgMarkUsed(msg);
        }
    } else if (state > 0) {
        // A wrong key drops the whole sequence and is not tried as a new first key.
        putI("keyState", 0);
        modalKeysUnbind(this);
    }
}

void ZUIButton::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    const bool addressed = msg->has("toZUI") || msg->has("toZUIGroup");
    // Handled ahead of the disabled check, otherwise a disabled button could never be enabled
    // again. Without an explicit target the message is ignored.
    if (type == "ZUIEnable" || type == "ZUIDisable") {
        if (!addressed) return;
        putI("disabled", type == "ZUIDisable");
        layoutRequest();
        ZUI::handleMsg(msg);
        return;
    }
    // A disabled button skips all the press, selection and key handling below and leaves the
    // message to the base class.
    if (getI("disabled", 0)) {
        ZUI::handleMsg(msg);
        return;
    }
    if (type == "ZUISelect" || type == "ZUIDeselect") {
        if (!addressed) return;
        setSelected(type == "ZUISelect", 1);
        layoutRequest();
    } else if (type == "ZUIMouseClickOn") {
        if (zuiMsgIs(msg, "dir", "D") && zuiMsgIs(msg, "which", "L")) {
            zuiMsgMarkUsed(msg);
            // Requested on press and given up in the release branch, so the two calls must stay
            // paired.
            requestExclusiveMouse(0, 1);
            setPressed(1);
            return;
        }
    } else if (type == "ZUIMouseEnter") {
        // While dragging, the pressed state follows the pointer. Leaving clears it, so a release
        // outside the button triggers nothing, and coming back arms it again.
        if (msg->getI("dragging", 0)) setPressed(1);
    } else if (type == "ZUIMouseLeave") {
        if (msg->getI("dragging", 0)) setPressed(0);
    } else if (type == "ZUIMouseReleaseDrag") {
        const int wasPressed = getI("pressed", 0);
        if (wasPressed) {
            if (getI("toggle", 0)) {
                const int selected = getSelected(1);
                // A sticky toggle can be switched on by the mouse but not off; another click
                // leaves it selected.
                if (!(getI("sticky", 0) && selected)) setSelected(!selected, 1);
            } else if (has("sendMsg")) {
                zMsgQueue("%s", getS("sendMsg", ""));
            }
        }
        setPressed(0);
        requestExclusiveMouse(0, 0);
    } else if (type == "ZUIModalKeysClear") {
        putI("keyState", 0);
    } else if (type == "Key") {
        handleKeyBinding(msg);
    } else if (type == "ZUIButton_clearPressed") {
        setPressed(0);
    }
    ZUI::handleMsg(msg);
}

LayoutCell* ZUIButton::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    // The key label is measured together with the text because render draws them side by side. The
    // size goes back through outW and outH: a 100 by 14 label asks for 116 by 22, and with scaling
    // above 1 the height rises to 35.
    const std::string label = getText() + zuiKeyBindingLabel(this);
    float tw = 0.f, th = 0.f, td = 0.f;
    zglFontGetDim(label.c_str(), tw, th, td, getS("font", ""));
    outW = tw + 16.f;
    outH = th + 8.f;
    if (ZUI_SCALING > 1.f) {
        outW = std::max(outW, 35.f);
        outH = std::max(outH, 35.f);
    }
    return nullptr;
}

void ZUIButton::renderButtonBase(float bw, float bh, int square) {
    // The order decides which colour wins: disabled over pressed, pressed over selected.
    if (getI("disabled", 0)) setupColor("buttonDisabledColor");
    else if (getI("pressed", 0)) setupColor("buttonPressedColor");
    else if (getSelected(1)) setupColor("buttonSelectedColor");
    else setupColor("buttonColor");
    // setupColor leaves the chosen colour in currentColor, packed with red in the top byte and
    // alpha in the lowest; it is unpacked here so each band can be shaded.
    const unsigned int base = currentColor;
    const float r = static_cast<float>((base >> 24) & 0xff) / 255.f;
    const float g = static_cast<float>((base >> 16) & 0xff) / 255.f;
    const float b = static_cast<float>((base >> 8) & 0xff) / 255.f;
    const float a = static_cast<float>(base & 0xff) / 255.f;

    // Points 0 to 7 run down the left edge and 8 to 15 up the right edge, with y growing upwards.
    // Points k and 15 - k therefore share a height, which the quad strip and the outline depend
    // on.
    float px[16];
    float py[16];
    constexpr float kPi = 3.14159265358979f;
    if (square) {
        for (int i = 0; i < 8; ++i) {
            px[i] = 0.f;
            py[i] = bh - bh * static_cast<float>(i) / 7.f;
            px[8 + i] = bw - 1.f;
            py[8 + i] = bh * static_cast<float>(i) / 7.f;
        }
    } else {
        const float rad = bh / 2.f;
        for (int i = 0; i < 8; ++i) {
            // The left cap sweeps from 90 to 270 degrees, top to bottom, and the right one from
            // -90 to 90, so both shapes keep the same point order.
            const float al = (90.f + 180.f * static_cast<float>(i) / 7.f) * kPi / 180.f;
            px[i] = rad + rad * std::cos(al);
            py[i] = rad + rad * std::sin(al);
            const float ar = (-90.f + 180.f * static_cast<float>(i) / 7.f) * kPi / 180.f;
            px[8 + i] = bw - rad - 1.f + rad * std::cos(ar);
            py[8 + i] = rad + rad * std::sin(ar);
        }
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    float shade[8];
    zuiButtonShading(r, g, b, shade);
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k < 8; ++k) {
        glColor4f(std::min(r * shade[k], 1.f), std::min(g * shade[k], 1.f), std::min(b * shade[k], 1.f), a);
        glVertex2f(px[k], py[k]);
        glVertex2f(px[15 - k], py[15 - k]);
    }
    glEnd();
    glLineWidth(1.f);
    glColor4ub(0, 0, 0, 160);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < 8; ++i) glVertex2f(px[i], py[i]);
    glEnd();
    glBegin(GL_LINE_STRIP);
    for (int i = 8; i < 16; ++i) glVertex2f(px[i], py[i]);
    glEnd();
    // The straight bottom and top edges are filled quads one unit thick, joining the two outline
    // strips; line smoothing does not affect them.
    glBegin(GL_QUADS);
    glVertex2f(px[7], py[7]);
    glVertex2f(px[8], py[8]);
    glVertex2f(px[8], py[8] + 1.f);
    glVertex2f(px[7], py[7] + 1.f);
    glVertex2f(px[15], py[15] - 1.f);
    glVertex2f(px[0], py[0] - 1.f);
    glVertex2f(px[0], py[0]);
    glVertex2f(px[15], py[15]);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
    // The outline colour was set by a direct GL call, so currentColor is brought in line with it:
    // black with alpha 160, which is 0xa0.
    currentColor = 0x000000a0u;
}

void ZUIButton::renderCheck() {
    // Saves the GL colour so the mark's colour does not leak into later drawing.
    glPushAttrib(GL_CURRENT_BIT);
    glDisable(GL_BLEND);
    setupColor("buttonCheckColor");
    const float s = ZUI_SCALING;
    glBegin(GL_POLYGON);
    glVertex2f(5.f * s, 4.f * s);
    glVertex2f(kCheckMarkW * s, 19.f * s);
    glVertex2f(5.f * s, 8.f * s);
    glVertex2f(0.f, 9.f * s);
    glEnd();
    glPopAttrib();
}

void ZUIButton::render() {
    checkSendSelectedMsg();
    renderButtonBase(w, h, 0);

    float wx = 0.f, wy = 0.f;
    getWindowXY(wx, wy);
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    // This bit covers both the scissor box and whether the test is on, so the pop at the end
    // restores the clipping of the surroundings.
    glPushAttrib(GL_SCISSOR_BIT);
    const bool wasOn = glIsEnabled(GL_SCISSOR_TEST);
    glEnable(GL_SCISSOR_TEST);
    // The scissor box is in window pixels, not local units, hence the window position and viewport
    // origin. The text keeps 2 pixels free on the left and 4 on the right.
    const int sx = static_cast<int>(wx) + vp[0] + 2;
    const int sy = static_cast<int>(wy) + vp[1];
    if (wasOn) {
        // An active clip is narrowed, not replaced, so the label cannot spill out of an enclosing
        // area.
        scissorIntersect(sx, sy, static_cast<int>(w) - 6, static_cast<int>(h));
    } else {
        // A negative width is a GL error and would leave the old box in place, so very narrow
        // buttons are clamped to 0.
        glScissor(sx, sy, std::max(static_cast<int>(w) - 6, 0), static_cast<int>(h));
    }

    const char* font = has("buttonFont") ? getS("buttonFont", "") : getS("font", "");
    const std::string fontName = font ? font : "";
    const std::string text = getText();
    float tw = 0.f, th = 0.f, td = 0.f;
    zglFontGetDim(text.c_str(), tw, th, td, fontName.c_str());
    const std::string key = zuiKeyBindingLabel(this);
    float kw = 0.f, kh = 0.f, kd = 0.f;
    if (!key.empty()) zglFontGetDim(key.c_str(), kw, kh, kd, fontName.c_str());
    // Text and key label are centred as one block and rounded down to whole pixels: width 100 with
    // 50 and 10 gives a start of 20.
    const float tx = std::floor((w - (tw + kw)) / 2.f);
    const float ty = std::floor((h - th) / 2.f + td - 1.f);
    // A pressed button draws its label twice, the second time one pixel to the right, which makes
    // it look bolder.
    const int passes = getI("pressed", 0) ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const float dx = static_cast<float>(pass);
        // Set again in each pass because the key label may have switched the colour to red.
        setupColor(getI("disabled", 0) ? "buttonDisabledTextColor" : "buttonTextColor");
        zglFontPrint(text.c_str(), tx + dx, ty, fontName.c_str());
        if (!key.empty()) {
            // Red marks a key sequence that has begun and awaits its next key.
            if (getI("keyState", 0)) setColorI(0xff0000ffu);
            zglFontPrint(key.c_str(), tx + tw + dx, ty, fontName.c_str());
        }
    }
    glPopAttrib();
}

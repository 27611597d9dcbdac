// The check box: a box with a check mark and a text beside it; its state and
// key bindings are the button's.

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {

// Steps round the full turn without repeating the first point, so the caller's mode has to close
// the shape itself, as GL_LINE_LOOP and GL_POLYGON do.
void circle(float cx, float cy, float r, GLenum mode) {
    constexpr int kSteps = 32;
    glBegin(mode);
    for (int i = 0; i < kSteps; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / kSteps;
        glVertex2f(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    glEnd();
}

// A radio button: a hollow ring, with a dot inside while selected. A filled
// disc on every enabled button and a check mark on the chosen one looked as
// if two were chosen.
void renderRadioMark(ZUIButton& b, float s, float bottom) {
    const float r = s / 2.f;
    // Saves the blending, line and colour state changed below. The matching pop is at the end, so
    // a return added in between would leave the attribute stack one entry deeper.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    const bool disabled = b.getI("disabled", 0) != 0;
    b.setupColor(disabled ? "buttonDisabledColor" : "buttonColor");
    glLineWidth(1.5f);
    // The ring is drawn one unit inside the square so that its line width stays within it: s = 16
    // gives r = 8, a ring of radius 7 and a dot of radius 4.
    circle(r, bottom + r, r - 1.f, GL_LINE_LOOP);
    if (b.getSelected(1)) {
        b.setupColor(disabled ? "buttonDisabledColor" : "buttonSelectedColor");
        circle(r, bottom + r, r * 0.5f, GL_POLYGON);
    }
    glPopAttrib();
}

}  // namespace

void ZUICheck::factoryInit() {
    ZUIButton::factoryInit();
    // The layout adds this to the text height and render takes it off again, so the box keeps to
    // the size of the text. ZUICheckMulti sets it back to 0.
    putI("zuiCheckExtraH", 5);
}

// Returns 0 with both sizes zero when there is no label. Layout and drawing both ask here, so the
// width reserved and the label drawn come from the same text.
int ZUICheck::getKeyBindingText(float& outW, float& outH, std::string& label) {
    label = zuiKeyBindingLabel(this);
    outW = outH = 0.f;
    if (label.empty()) return 0;
    float d = 0.f;
    zglFontGetDim(label.c_str(), outW, outH, d, getS("font", ""));
    return 1;
}

LayoutCell* ZUICheck::layoutQueryNonContainer(float maxW, float maxH, float, float, float& outW, float& outH, int) {
    const std::string text = getText();
    const std::string font = getS("font", "");
    if (text.empty()) {
        // A check without a text is its box alone, a line high as beside a
        // text: measured as nothing it drew its mark over its neighbours.
        float qw = 0.f, qh = 0.f, qd = 0.f;
        zglFontGetDim("Q", qw, qh, qd, font.c_str());
        outH = qh + static_cast<float>(getI("zuiCheckExtraH", 0));
        // The width is the box side that render works out from this height: with a line of 16 and
        // an extra of 5, outH is 21 and the side 21 - 2 - 5 = 14. The mark's own width is the
        // lower limit.
        outW = std::max(qh - 2.f, kCheckMarkW * ZUI_SCALING);
        return nullptr;
    }
    float tw = 0.f, th = 0.f;
    if (getI("wordWrap", 0)) {
        printWordWrap(text.c_str(), 0.f, 0.f, maxW, maxH, &tw, &th);
    } else {
        float td = 0.f;
        zglFontGetDim(text.c_str(), tw, th, td, font.c_str());
    }
    outW = tw;
    outH = th + static_cast<float>(getI("zuiCheckExtraH", 0));
    float kw = 0.f, kh = 0.f;
    std::string label;
    // The key label adds only width; its height is not used, so a row stays as high as its text.
    if (getKeyBindingText(kw, kh, label)) outW += kw;
    float qw = 0.f, qh = 0.f, qd = 0.f;
    zglFontGetDim("Q", qw, qh, qd, font.c_str());
    // Room for the box and the gaps: a text 50 wide, a label of 20 and a "Q" of 10 ask for 92.
    outW += qw + 12.f;
    return nullptr;
}

void ZUICheck::renderCheckText(float keyLabelY) {
    const std::string font = getS("font", "");
    float qw = 0.f, qh = 0.f, qd = 0.f;
    zglFontGetDim("Q", qw, qh, qd, font.c_str());
    const std::string text = getText();
    glPushMatrix();
    // Zero stands for no colour of its own, and the text then takes whatever colour is current.
    if (const unsigned int c = getU("checkTextColor", 0)) setColorI(c);
    if (getI("wordWrap", 0)) {
        printWordWrap(text.c_str(), qw + 4.f, 0.f, w, h);
    } else {
        zglFontPrint(text.c_str(), h + 2.f, qd + 1.f, font.c_str());
    }
    float kw = 0.f, kh = 0.f;
    std::string label;
    if (getKeyBindingText(kw, kh, label)) {
        float tw = 0.f, th = 0.f, td = 0.f;
        zglFontGetDim(text.c_str(), tw, th, td, font.c_str());
        // Only the colour is saved, so the red shown while keyState is set ends with the label.
        glPushAttrib(GL_CURRENT_BIT);
        if (getI("keyState", 0)) glColor4ub(255, 0, 0, 255);
        zglFontPrint(label.c_str(), qw + 4.f + tw, keyLabelY, font.c_str());
        glPopAttrib();
    }
    glPopMatrix();
}

void ZUICheck::render() {
    const std::string font = getS("font", "");
    float qw = 0.f, qh = 0.f, qd = 0.f;
    zglFontGetDim("Q", qw, qh, qd, font.c_str());
    // Comes before the radio branch, which returns early, so both looks go through it.
    checkSendSelectedMsg();
    const float s = h - 2.f - static_cast<float>(getI("zuiCheckExtraH", 0));
    if (getI("circularButton", 0)) {
        renderRadioMark(*this, s, qd);
        renderCheckText(h - qh + qd - 2.f);
        return;
    }
    glPushMatrix();
    glTranslatef(0.f, qd, 0.f);
    renderButtonBase(s, s, getI("circularButton", 0) ? 0 : 1);
    glTranslatef(0.f, -2.f, 0.f);
    if (getSelected(1)) renderCheck();
    glPopMatrix();
    renderCheckText(h - qh + qd - 2.f);
}

// A disabled check skips its own handling but still passes the message to ZUI::handleMsg. A left
// press ends here, while a right press is marked used and goes on to the base.
void ZUICheck::handleMsg(ZHashTable* msg) {
    if (!getI("disabled", 0)) {
        const std::string type = msg->getS("type", "");
        if (type == "ZUIMouseClickOn" && zuiMsgIs(msg, "dir", "D")) {
            if (zuiMsgIs(msg, "which", "L")) {
                setSelected(!getSelected(1), 1);
                zuiMsgMarkUsed(msg);
                return;
            }
            if (zuiMsgIs(msg, "which", "R")) {
                // Passed as an argument to "%s", so a percent sign in the stored message is not
                // read as a format.
                if (has("sendMsgOnRightClick")) zMsgQueue("%s", getS("sendMsgOnRightClick", ""));
                zuiMsgMarkUsed(msg);
            }
        } else if (type == "ZUIModalKeysClear") {
            putI("keyState", 0);
        } else if (type == "Key") {
            // Set before the call, so that it is in place when the binding is handled.
            putI("toggle", 1);
            handleKeyBinding(msg);
        }
    }
    ZUI::handleMsg(msg);
}

// The check box: a box with a check mark and a text beside it; its state and
// key bindings are the button's.

#include <GL/gl.h>

#include <algorithm>
#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

void ZUICheck::factoryInit() {
    ZUIButton::factoryInit();
    putI("zuiCheckExtraH", 5);
}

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
    if (text.empty()) return nullptr;
    const std::string font = getS("font", "");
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
    if (getKeyBindingText(kw, kh, label)) outW += kw;
    float qw = 0.f, qh = 0.f, qd = 0.f;
    zglFontGetDim("Q", qw, qh, qd, font.c_str());
    outW += qw + 12.f;
    return nullptr;
}

void ZUICheck::renderCheckText(float keyLabelY) {
    const std::string font = getS("font", "");
    float qw = 0.f, qh = 0.f, qd = 0.f;
    zglFontGetDim("Q", qw, qh, qd, font.c_str());
    const std::string text = getText();
    glPushMatrix();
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
    checkSendSelectedMsg();
    glPushMatrix();
    glTranslatef(0.f, qd, 0.f);
    const float s = h - 2.f - static_cast<float>(getI("zuiCheckExtraH", 0));
    renderButtonBase(s, s, getI("circularButton", 0) ? 0 : 1);
    glTranslatef(0.f, -2.f, 0.f);
    if (getSelected(1)) renderCheck();
    glPopMatrix();
    renderCheckText(h - qh + qd - 2.f);
}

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
                if (has("sendMsgOnRightClick")) zMsgQueue("%s", getS("sendMsgOnRightClick", ""));
                zuiMsgMarkUsed(msg);
            }
        } else if (type == "ZUIModalKeysClear") {
            putI("keyState", 0);
        } else if (type == "Key") {
            putI("toggle", 1);
            handleKeyBinding(msg);
        }
    }
    ZUI::handleMsg(msg);
}

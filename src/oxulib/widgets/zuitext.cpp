// The text label: plain or word-wrapped, optionally clickable.

#include <GL/gl.h>

#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

std::string ZUIText::getText() {
    if (const char* p = static_cast<const char*>(getp("textPtr"))) return p;
    return getS("text", "");
}

LayoutCell* ZUIText::layoutQueryNonContainer(float maxW, float maxH, float, float, float& outW, float& outH, int) {
    const std::string text = getText();
    if (getI("wordWrap", 0)) {
        printWordWrap(text.c_str(), 0.f, 0.f, maxW, maxH, &outW, &outH);
    } else {
        float d = 0.f;
        outW = outH = 0.f;
        zglFontGetDim(text.c_str(), outW, outH, d, getS("font", ""));
    }
    return nullptr;
}

void ZUIText::render() {
    glPushMatrix();
    setupColor("textColor");
    const std::string text = getText();
    if (getI("wordWrap", 0)) {
        printWordWrap(text.c_str(), 0.f, 0.f, w, h);
    } else {
        const std::string font = getS("font", "");
        float qw = 0.f, qh = 0.f, qd = 0.f;
        zglFontGetDim("Q", qw, qh, qd, font.c_str());
        zglFontPrint(text.c_str(), 0.f, h - qh + qd, font.c_str());
    }
    glPopMatrix();
}

void ZUIText::handleMsg(ZHashTable* msg) {
    if (has("sendMsg") && zuiMsgIs(msg, "type", "ZUIMouseClickOn") && zuiMsgLeftDown(msg)) {
        zMsgQueue("%s", getS("sendMsg", ""));
        zuiMsgMarkUsed(msg);
    }
    ZUI::handleMsg(msg);
}

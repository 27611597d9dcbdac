// The multi-state check box: any number of states drawn from a strip of
// images, cycled by clicks.

#include <GL/gl.h>

#include <algorithm>
#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

void ZUICheckMulti::factoryInit() {
    ZUICheck::factoryInit();
    putI("zuiCheckExtraH", 0);
}

int ZUICheckMulti::stateCount() {
    // No count (or a broken one) cycles between two states rather than dividing by zero.
    const int n = getI("stateCount", 2);
    return n > 0 ? n : 2;
}

// The state itself, not its truth: a multi-state check reports and draws
// every state it has.
void ZUICheckMulti::checkSendSelectedMsg() {
    const int s = getSelected(0);
    const int last = getI("lastSelectedState", -1);
    if (s == last) return;
    const char* key = s ? "sendMsgOnSelect" : "sendMsgOnUnselect";
    if (has(key)) zMsgQueue("%s selected=%d lastSelected=%d", getS(key, ""), s, last);
    putI("lastSelectedState", s);
}

// A state picture without a label (a link-group or hold-fixed selector in a
// table) still needs a square of one text line to be seen and clicked.
LayoutCell* ZUICheckMulti::layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                                   int queryOnly) {
    if (!getText().empty()) return ZUICheck::layoutQueryNonContainer(maxW, maxH, W, H, outW, outH, queryOnly);
    // It draws no box: without a picture there is nothing to see.
    outW = outH = 0.f;
    if (getI("textureID", -1) == -1) return nullptr;
    float qw = 0.f, qh = 0.f, qd = 0.f;
    zglFontGetDim("Q", qw, qh, qd, getS("font", ""));
    outW = outH = qh;
    return nullptr;
}

void ZUICheckMulti::dirty(int left, int right, int top, int bottom) { ZUI::dirty(left, right + 5, top + 1, bottom); }

void ZUICheckMulti::render() {
    const std::string font = getS("font", "");
    float qw = 0.f, qh = 0.f, qd = 0.f;
    zglFontGetDim("Q", qw, qh, qd, font.c_str());
    const int s = getSelected(0);
    checkSendSelectedMsg();
    const int tex = getI("textureID", -1);
    if (tex != -1 && getI("stateCount", 2) != -1) {
        const float cw = getF("textureAspectW", 1.f) / static_cast<float>(stateCount());
        const float side = std::max(w, h);
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glColor4ub(255, 255, 255, 255);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        glPushMatrix();
        glScalef(getF("scaleX", 1.f), getF("scaleY", 1.f), 1.f);
        glBegin(GL_QUADS);
        glTexCoord2f(static_cast<float>(s) * cw, 0.f);
        glVertex2f(0.f, 0.f);
        glTexCoord2f(static_cast<float>(s + 1) * cw, 0.f);
        glVertex2f(side, 0.f);
        glTexCoord2f(static_cast<float>(s + 1) * cw, getF("textureAspectH", 1.f));
        glVertex2f(side, side);
        glTexCoord2f(static_cast<float>(s) * cw, getF("textureAspectH", 1.f));
        glVertex2f(0.f, side);
        glEnd();
        glPopMatrix();
        glPopAttrib();
    }
    renderCheckText(h - qh + qd);
}

void ZUICheckMulti::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    if (type == "ZUIMouseClickOn" && zuiMsgIs(msg, "dir", "D")) {
        if (zuiMsgIs(msg, "which", "L")) {
            setSelected((getSelected(0) + 1) % stateCount(), 0);
            zuiMsgMarkUsed(msg);
            return;
        }
        if (zuiMsgIs(msg, "which", "R")) {
            setSelected(0, 0);
            zuiMsgMarkUsed(msg);
            return;
        }
    }
    ZUICheck::handleMsg(msg);
}

// The text label: plain or word-wrapped, optionally clickable.

#include <GL/gl.h>

#include <functional>
#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/widgets/zui_drawing_rules.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

// Measures and draws a label's text, which may be wrapped, or shortened at its start to fit.
// Layout and drawing both fetch it through getText, so they work on the same source. Shortening
// drops one more leading character at a time until the dots and the rest fit: at one unit per
// character and a limit of 11, "/a/b/file.txt" becomes "...file.txt".
std::string zuiElideStart(const std::string& text, float maxW, const std::function<float(const std::string&)>& width) {
    if (width(text) <= maxW) return text;
    // The longest end that fits after the dots; at least the dots.
    std::size_t from = 1;
    while (from < text.size() && width("..." + text.substr(from)) > maxW) ++from;
    return "..." + text.substr(from);
}

// textPtr wins over the text key and is read at each call, so its owner must keep the characters
// alive while it is set.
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
        // "elideStart": a text wider than the label loses its start (a path keeps its file name).
        const std::string shown = getI("elideStart", 0) ? zuiElideStart(text, w, [&font](const std::string& t) {
            float tw = 0.f, th = 0.f, td = 0.f;
            zglFontGetDim(t.c_str(), tw, th, td, font.c_str());
            return tw;
        })
                                                        : text;
        // The height comes from "Q", not from the text, so labels of equal height and font share a
        // baseline whatever their letters.
        zglFontPrint(shown.c_str(), 0.f, h - qh + qd, font.c_str());
    }
    glPopMatrix();
}

void ZUIText::handleMsg(ZHashTable* msg) {
    if (has("sendMsg") && zuiMsgIs(msg, "type", "ZUIMouseClickOn") && zuiMsgLeftDown(msg)) {
        zMsgQueue("%s", getS("sendMsg", ""));
        zuiMsgMarkUsed(msg);
    }
    // The base class gets the message even after a click was marked as used.
    ZUI::handleMsg(msg);
}

// The tab panel: shows the page of the selected tab.

#include <string>

#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

// Draws the panel's background next to its tab buttons and switches pages. The first child holds
// the buttons and sets how much room the background leaves; the children after it are the pages,
// shown or hidden by queued messages.
void ZUITabPanel::render() {
    const std::string side = getS("buttonSide", "");
    const float firstW = headChild ? headChild->w : 0.f;
    const float firstH = headChild ? headChild->h : 0.f;
    if (!side.empty() && (side[0] == 'L' || side[0] == 'l')) {
        // The background reaches 10 units under the button column, so tabs and page join.
        const float cx = firstW - 10.f;
        renderBase(cx, 0.f, w - cx, h);
    } else if (!side.empty() && (side[0] == 'T' || side[0] == 't')) {
        renderBase(0.f, 0.f, w, h - 0.75f * firstH);
    } else {
        renderBase(0.f, 0.f, w, h);
    }
}

void ZUITabPanel::handleMsg(ZHashTable* msg) {
    ZUIPanel::handleMsg(msg);
    if (zuiMsgUsed(msg)) return;
    if (std::string(msg->getS("type", "")) != "ZUITabButtonSelected" || !headChild) return;
    const int page = msg->getI("slavePanel", 0);
    const std::string own = name ? name : "";
    // Starts at the second child, so the buttons are never hidden. Pages sharing a slavePanel
    // number are shown together.
    for (ZUI* c = headChild->next; c; c = c->next) {
        const char* child = c->name ? c->name : "";
        if (c->getI("slavePanel", 0) == page) {
            zMsgQueue("type=ZUIShow toZUI='%s' tracemsg='ZUIShow (sent by %s) for %s'", child, own.c_str(), child);
        } else {
            zMsgQueue("type=ZUIHide toZUI='%s' tracemsg='ZUIShow (sent by %s) for %s'", child, own.c_str(), child);
        }
    }
}

// The tab button: tells its tab panel which page to show and deselects the
// other tabs.

#include <string>

#include "oxulib/widgets/zui_widgets.h"

void ZUITabButton::factoryInit() {
    putI("toggle", 1);
    putI("sticky", 1);
    ZUIButton::factoryInit();
}

void ZUITabButton::checkSendSelectedMsg() {
    if (getSelected(1)) {
        if (getI("sentSelectedMsg", 0)) return;
        const std::string own = name ? name : "";
        const int page = getI("slavePanel", 0);
        for (ZUI* a = parent; a; a = a->parent) {
            if (a->isS("class", "ZUITabPanel")) {
                zMsgQueue("type=ZUITabButtonSelected toZUI='%s' fromZUI='%s' slavePanel=%d "
                          "tracemsg='ZUITabButtonSelected from %s, slavePanel=%d'",
                          a->name ? a->name : "", own.c_str(), page, own.c_str(), page);
                break;
            }
        }
        if (parent) {
            for (ZUI* c = parent->headChild; c; c = c->next) {
                if (c != this && c->isS("class", "ZUITabButton")) c->putI("selected", 0);
            }
        }
        putI("sentSelectedMsg", 1);
        putI("sentUnselectedMsg", 0);
        if (has("sendMsgOnSelect")) zMsgQueue("%s", getS("sendMsgOnSelect", ""));
        // Without a group the message would travel unaddressed and deselect
        // every widget of the tree, this tab included.
        const std::string group = getS("group", "");
        if (!group.empty()) {
            zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=%s exceptToZUI=%s", group.c_str(), own.c_str());
        }
    } else if (!getI("sentUnselectedMsg", 0)) {
        putI("sentUnselectedMsg", 1);
        putI("sentSelectedMsg", 0);
        if (has("sendMsgOnUnselect")) zMsgQueue("%s", getS("sendMsgOnUnselect", ""));
    }
}

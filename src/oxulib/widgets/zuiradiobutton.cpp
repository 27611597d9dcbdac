// The radio button: a circular check box that deselects its radio siblings.

#include <string>

#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

// Keeps one button selected among siblings of the same class and reports each change of state
// once. A left press selects, and checkSendSelectedMsg then clears the siblings and queues the
// message.
void ZUIRadioButton::factoryInit() {
    ZUICheck::factoryInit();
    putI("circularButton", 1);
}

void ZUIRadioButton::checkSendSelectedMsg() {
    if (getSelected(1)) {
        // The two sent flags exclude each other, so repeated calls in the same state send nothing
        // more.
        if (getI("sentSelectedMsg", 0)) return;
        putI("sentSelectedMsg", 1);
        putI("sentUnselectedMsg", 0);
        if (has("sendMsgOnSelect")) zMsgQueue("%s", getS("sendMsgOnSelect", ""));
        if (getI("selected", 0) && parent) {
            for (ZUI* c = parent->headChild; c; c = c->next) {
                if (c == this || !c->isS("class", "ZUIRadioButton")) continue;
                c->dirty();
                c->putI("selected", 0);
            }
        }
    } else if (!getI("sentUnselectedMsg", 0)) {
        putI("sentUnselectedMsg", 1);
        putI("sentSelectedMsg", 0);
        if (has("sendMsgOnUnselect")) zMsgQueue("%s", getS("sendMsgOnUnselect", ""));
    }
}

void ZUIRadioButton::handleMsg(ZHashTable* msg) {
    if (!getI("disabled", 0) && std::string(msg->getS("type", "")) == "ZUIMouseClickOn" && zuiMsgIs(msg, "dir", "D") &&
        zuiMsgIs(msg, "which", "L")) {
        // Pressing a selected button leaves it selected, but the click is still used up.
        if (!getSelected(1)) setSelected(1, 1);
        zuiMsgMarkUsed(msg);
        return;
    }
    ZUICheck::handleMsg(msg);
}

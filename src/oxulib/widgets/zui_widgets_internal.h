#pragma once
// Small message helpers shared by the widget sources; not part of the interface.

#include <cstring>

#include "oxulib/table/zhashtable.h"

inline bool zuiMsgIs(ZHashTable* msg, const char* key, const char* text) {
    return std::strcmp(msg->getS(key, ""), text) == 0;
}
inline bool zuiMsgUsed(ZHashTable* msg) { return msg->getD("__used__", 0.0) != 0.0; }
inline void zuiMsgMarkUsed(ZHashTable* msg) { msg->putI("__used__", 1); }
// A left-button press ("ZUIMouseClickOn" handled by the caller).
inline bool zuiMsgLeftDown(ZHashTable* msg) { return zuiMsgIs(msg, "dir", "D") && zuiMsgIs(msg, "which", "L"); }

// A value widget opens its text editor on the value as shown, often rounded:
// an entry of that very text is no edit, and the value behind it stays whole.
inline void zuiVarRememberShownText(ZHashTable* widget, const char* text) {
    widget->putS("editShownText", text ? text : "");
}
inline bool zuiVarEnteredShownText(ZHashTable* widget, ZHashTable* msg) {
    return widget->has("editShownText") && std::strcmp(msg->getS("text", ""), widget->getS("editShownText", "")) == 0;
}
inline void zuiVarForgetShownText(ZHashTable* widget) { widget->putP("editShownText", nullptr, 0, 1); }

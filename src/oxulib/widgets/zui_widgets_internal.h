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

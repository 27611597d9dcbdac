// Key and character events turned into queued "KeyDown", "Key" and "KeyUp"
// messages. The messages are built as tables, never as message text, so a key
// name holding a quote, a backslash or a semicolon arrives exactly.
#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>

#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"

namespace {

struct KeyName {
    std::string text;
    bool named = false;  // named keys also send "Key" from the key callback
};

const char* fixedName(int key)
{
    switch (key) {
    case GLFW_KEY_ESCAPE: return "escape";
    case GLFW_KEY_TAB: return "tab";
    case GLFW_KEY_BACKSPACE: return "backspace";
    case GLFW_KEY_INSERT: return "insert";
    case GLFW_KEY_DELETE: return "delete";
    case GLFW_KEY_RIGHT: return "right";
    case GLFW_KEY_LEFT: return "left";
    case GLFW_KEY_DOWN: return "down";
    case GLFW_KEY_UP: return "up";
    case GLFW_KEY_PAGE_UP: return "pageup";
    case GLFW_KEY_PAGE_DOWN: return "pagedown";
    case GLFW_KEY_HOME: return "home";
    case GLFW_KEY_END: return "end";
    case GLFW_KEY_CAPS_LOCK: return "casplock";  // the binding name everyone uses
    case GLFW_KEY_SCROLL_LOCK: return "scrolllock";
    case GLFW_KEY_NUM_LOCK: return "numlock";
    case GLFW_KEY_PAUSE: return "pause";
    case GLFW_KEY_MENU: return "menu";
    default: return nullptr;
    }
}

const char* keypadName(int key)
{
    switch (key) {
    case GLFW_KEY_KP_DECIMAL: return ".";
    case GLFW_KEY_KP_DIVIDE: return "/";
    case GLFW_KEY_KP_MULTIPLY: return "*";
    case GLFW_KEY_KP_SUBTRACT: return "-";
    case GLFW_KEY_KP_ADD: return "+";
    case GLFW_KEY_KP_EQUAL: return "=";
    default: return nullptr;
    }
}

// False for a key GLFW could not identify: it has no name.
bool keyName(int key, int mods, KeyName& out)
{
    if (key == GLFW_KEY_UNKNOWN) return false;
    char buf[16] = {};
    bool named = true;
    if (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER || key == 13) {
        buf[0] = '\n';
    } else if (const char* fixed = fixedName(key)) {
        std::snprintf(buf, sizeof buf, "%s", fixed);
    } else if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) {
        std::snprintf(buf, sizeof buf, "f%d", key - GLFW_KEY_F1 + 1);
    } else if (key == GLFW_KEY_SPACE) {
        buf[0] = ' ';
        named = false;
    } else if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) {
        buf[0] = static_cast<char>('0' + key - GLFW_KEY_KP_0);
        named = false;
    } else if (const char* keypad = keypadName(key)) {
        std::snprintf(buf, sizeof buf, "%s", keypad);
        named = false;
    } else if (key >= 33 && key <= 255) {
        char c = static_cast<char>(key);
        if (key >= 'A' && key <= 'Z' && !(mods & GLFW_MOD_SHIFT)) c = static_cast<char>(key - 'A' + 'a');
        const char* prefix = "";
        if (mods & GLFW_MOD_CONTROL) prefix = "ctrl_";
        else if (mods & GLFW_MOD_ALT) prefix = "alt_";
        else if (mods & GLFW_MOD_SUPER) prefix = "cmd_";
        named = *prefix != '\0';
        std::snprintf(buf, sizeof buf, "%s%c", prefix, c);
    } else {
        std::snprintf(buf, sizeof buf, "unknown_key");
    }
    out.text = buf;
    out.named = named;
    return true;
}

int bit(int mods, int mask) { return (mods & mask) ? 1 : 0; }

}  // namespace

void zglfw3KeyHandler(GLFWwindow*, int key, int, int action, int mods)
{
    zglfwLastActivity = zTimeNow();
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    KeyName name;
    if (!keyName(key, mods, name)) return;

    if (action == GLFW_RELEASE) {
        auto* up = new ZHashTable(64);
        up->putS("type", "KeyUp");
        up->putS("which", name.text.c_str());
        zMsgQueue(up);
        return;
    }
    auto* down = new ZHashTable(64);
    down->putS("type", "KeyDown");
    down->putS("which", name.text.c_str());
    zMsgQueue(down);
    if (!name.named) return;
    auto* msg = new ZHashTable(64);
    msg->putS("type", "Key");
    msg->putI("shift", bit(mods, GLFW_MOD_SHIFT));
    msg->putI("ctrl", bit(mods, GLFW_MOD_CONTROL));
    msg->putI("alt", bit(mods, GLFW_MOD_ALT));
    msg->putI("super", bit(mods, GLFW_MOD_SUPER));
    msg->putS("which", name.text.c_str());
    zMsgQueue(msg);
}

void zglfw3CharHandler(GLFWwindow*, unsigned int codepoint, int mods)
{
    zglfwLastActivity = zTimeNow();
    // Receivers read "which" as one byte; a wider code point cut to its low
    // byte would turn U+010A into Enter, so it is not sent at all.
    if (codepoint > 255) return;
    auto* msg = new ZHashTable(64);
    msg->putS("type", "Key");
    msg->putI("shift", bit(mods, GLFW_MOD_SHIFT));
    msg->putI("ctrl", bit(mods, GLFW_MOD_CONTROL));
    msg->putI("alt", bit(mods, GLFW_MOD_ALT));
    const char which[2] = {static_cast<char>(codepoint), '\0'};
    msg->putS("which", which);
    zMsgQueue(msg);
}

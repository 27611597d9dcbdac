// Key and character events through the GLFW callbacks, read back from the queue.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"

namespace {

// Feeds key and character events straight into the GLFW handlers, with a null window, and checks
// the messages they leave in the shared queue. Each test calls a handler, then drains the queue
// into plain records and compares those, so no test sees the raw tables. The queue is global and
// outlives a test, which is why the fixture empties it first: a leftover message would shift the
// indexes the checks use. The modifier fields start at -1, which no check expects, so a missing
// entry cannot pass for a modifier that is up.
struct Msg {
    std::string type, which;
    int shift = -1, ctrl = -1, alt = -1, super = -1;
    bool hasSuper = false;
};

// Dequeues until a null pointer comes back, so the result keeps the queue order and the queue is
// empty afterwards.
std::vector<Msg> drain()
{
    std::vector<Msg> out;
    while (ZHashTable* raw = zMsgDequeue()) {
        // The caller owns each dequeued table; the unique_ptr frees it at the end of the pass.
        std::unique_ptr<ZHashTable> t(raw);
        Msg m;
        m.type = t->getS("type", "");
        m.which = t->getS("which", "");
        m.shift = t->getI("shift", -1);
        m.ctrl = t->getI("ctrl", -1);
        m.alt = t->getI("alt", -1);
        // Presence is recorded apart from the value, because character messages must carry no such
        // entry at all, which is a different claim from carrying 0.
        m.hasSuper = t->has("super");
        m.super = t->getI("super", -1);
        out.push_back(m);
    }
    return out;
}

class KeyInput : public ::testing::Test {
protected:
    void SetUp() override { drain(); }
};

struct KeyCase {
    int key;
    int mods;
    // The name expected on press and on release, with any modifier prefix.
    std::string name;
    bool named;  // a named key also sends "Key" from the key callback
};

TEST_F(KeyInput, EveryNameOfTheKeyTableArrivesExactly)
{
    const int S = GLFW_MOD_SHIFT, C = GLFW_MOD_CONTROL, A = GLFW_MOD_ALT, M = GLFW_MOD_SUPER;
    // Shift alone only picks the case of a letter. Control, alt and super put a prefix before the
    // character and make the key a named one, so control and shift on A give "ctrl_A". Special
    // keys take no prefix: up with control held is still "up".
    const std::vector<KeyCase> cases = {
        {GLFW_KEY_A, 0, "a", false},
        {GLFW_KEY_A, S, "A", false},
        {GLFW_KEY_A, C | S, "ctrl_A", true},
        {GLFW_KEY_S, C, "ctrl_s", true},
        {GLFW_KEY_X, C | A, "ctrl_x", true},  // control wins over alt
        {GLFW_KEY_X, A, "alt_x", true},
        {GLFW_KEY_C, M, "cmd_c", true},
        {GLFW_KEY_1, 0, "1", false},
        {GLFW_KEY_BACKSLASH, 0, "\\", false},
        {GLFW_KEY_APOSTROPHE, 0, "'", false},
        {GLFW_KEY_SEMICOLON, 0, ";", false},
        {GLFW_KEY_APOSTROPHE, C, "ctrl_'", true},
        {GLFW_KEY_BACKSLASH, A, "alt_\\", true},
        {GLFW_KEY_SEMICOLON, M, "cmd_;", true},
        {GLFW_KEY_SPACE, 0, " ", false},
        {GLFW_KEY_ESCAPE, 0, "escape", true},
        {GLFW_KEY_ENTER, 0, "\n", true},
        {GLFW_KEY_KP_ENTER, 0, "\n", true},
        {13, 0, "\n", true},
        {GLFW_KEY_TAB, 0, "tab", true},
        {GLFW_KEY_BACKSPACE, 0, "backspace", true},
        {GLFW_KEY_INSERT, 0, "insert", true},
        {GLFW_KEY_DELETE, 0, "delete", true},
        {GLFW_KEY_RIGHT, 0, "right", true},
        {GLFW_KEY_LEFT, 0, "left", true},
        {GLFW_KEY_DOWN, 0, "down", true},
        {GLFW_KEY_UP, C, "up", true},
        {GLFW_KEY_PAGE_UP, 0, "pageup", true},
        {GLFW_KEY_PAGE_DOWN, 0, "pagedown", true},
        {GLFW_KEY_HOME, 0, "home", true},
        {GLFW_KEY_END, 0, "end", true},
        {GLFW_KEY_CAPS_LOCK, 0, "casplock", true},
        {GLFW_KEY_SCROLL_LOCK, 0, "scrolllock", true},
        {GLFW_KEY_NUM_LOCK, 0, "numlock", true},
        {GLFW_KEY_PAUSE, 0, "pause", true},
        {GLFW_KEY_F1, 0, "f1", true},
        {GLFW_KEY_F11, 0, "f11", true},
        {GLFW_KEY_F25, 0, "f25", true},
        {GLFW_KEY_MENU, 0, "menu", true},
        {GLFW_KEY_KP_0, 0, "0", false},
        {GLFW_KEY_KP_5, 0, "5", false},
        {GLFW_KEY_KP_9, 0, "9", false},
        {GLFW_KEY_KP_DECIMAL, 0, ".", false},
        {GLFW_KEY_KP_DIVIDE, 0, "/", false},
        {GLFW_KEY_KP_MULTIPLY, 0, "*", false},
        {GLFW_KEY_KP_SUBTRACT, 0, "-", false},
        {GLFW_KEY_KP_ADD, 0, "+", false},
        {GLFW_KEY_KP_EQUAL, 0, "=", false},
        {GLFW_KEY_LEFT_SHIFT, S, "unknown_key", true},
        {GLFW_KEY_RIGHT_SUPER, 0, "unknown_key", true},
        {GLFW_KEY_PRINT_SCREEN, 0, "unknown_key", true},
        {5, 0, "unknown_key", true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " mods " + std::to_string(c.mods));
        zglfw3KeyHandler(nullptr, c.key, 0, GLFW_PRESS, c.mods);
        std::vector<Msg> got = drain();
        // A plain character gives KeyDown alone here, as its "Key" message comes from the
        // character callback; a named key gives KeyDown and then "Key". The assertion must stop
        // the test on a wrong count, since the lines below index the vector.
        ASSERT_EQ(got.size(), c.named ? 2u : 1u);
        EXPECT_EQ(got[0].type, "KeyDown");
        EXPECT_EQ(got[0].which, c.name);
        if (c.named) {
            EXPECT_EQ(got[1].type, "Key");
            EXPECT_EQ(got[1].which, c.name);
            // Each mask test turns a bit into 0 or 1. For control and shift on A, shift and ctrl
            // are 1 while alt and super are 0.
            EXPECT_EQ(got[1].shift, (c.mods & S) ? 1 : 0);
            EXPECT_EQ(got[1].ctrl, (c.mods & C) ? 1 : 0);
            EXPECT_EQ(got[1].alt, (c.mods & A) ? 1 : 0);
            EXPECT_EQ(got[1].super, (c.mods & M) ? 1 : 0);
        }
        // Released with the same modifiers, so the name matches the one sent on press. Named or
        // not, a release gives one message.
        zglfw3KeyHandler(nullptr, c.key, 0, GLFW_RELEASE, c.mods);
        got = drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, "KeyUp");
        EXPECT_EQ(got[0].which, c.name);
    }
}

TEST_F(KeyInput, RepeatsAndUnidentifiedKeysQueueNothing)
{
    zglfw3KeyHandler(nullptr, GLFW_KEY_A, 0, GLFW_PRESS, 0);
    for (int i = 0; i < 3; ++i) zglfw3KeyHandler(nullptr, GLFW_KEY_A, 0, GLFW_REPEAT, 0);
    zglfw3KeyHandler(nullptr, GLFW_KEY_A, 0, GLFW_RELEASE, 0);
    const std::vector<Msg> held = drain();
    // Five calls, but only the press and the release leave a message.
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].type, "KeyDown");
    EXPECT_EQ(held[1].type, "KeyUp");

    // GLFW_KEY_UNKNOWN is dropped entirely, unlike an unlisted code such as 5 above, which is
    // still reported as "unknown_key".
    zglfw3KeyHandler(nullptr, GLFW_KEY_UNKNOWN, 0, GLFW_PRESS, 0);
    zglfw3KeyHandler(nullptr, GLFW_KEY_UNKNOWN, 0, GLFW_RELEASE, 0);
    EXPECT_TRUE(drain().empty());
}

// The time fakeClock reports, moved by hand so that the expected stamps are exact.
double fakeNow = 0.0;
double fakeClock() { return fakeNow; }

TEST_F(KeyInput, CharactersArriveAsOneByteWithTheirModifiers)
{
    struct CharCase {
        unsigned int codepoint;
        int mods;
        std::string which;
    } cases[] = {
        {'a', 0, "a"},
        {'A', GLFW_MOD_SHIFT, "A"},
        {'\'', 0, "'"},
        {'"', 0, "\""},
        {'\\', GLFW_MOD_ALT, "\\"},
        {';', GLFW_MOD_CONTROL, ";"},
        {' ', 0, " "},
        {0xE9, 0, "\xE9"},  // Latin-1 e acute keeps its one byte
    };
    for (const CharCase& c : cases) {
        SCOPED_TRACE(c.which);
        // Super is added to every case, so the last check below shows that the entry is left out
        // even while that modifier is held.
        zglfw3CharHandler(nullptr, c.codepoint, c.mods | GLFW_MOD_SUPER);
        const std::vector<Msg> got = drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, "Key");
        EXPECT_EQ(got[0].which, c.which);
        EXPECT_EQ(got[0].shift, (c.mods & GLFW_MOD_SHIFT) ? 1 : 0);
        EXPECT_EQ(got[0].ctrl, (c.mods & GLFW_MOD_CONTROL) ? 1 : 0);
        EXPECT_EQ(got[0].alt, (c.mods & GLFW_MOD_ALT) ? 1 : 0);
        EXPECT_FALSE(got[0].hasSuper);
    }
    // Wider code points would arrive as their low byte: U+010A as Enter,
    // U+0127 as an apostrophe. They are dropped instead.
    for (unsigned int wide : {0x10Au, 0x127u, 0x20ACu, 0x1F600u}) zglfw3CharHandler(nullptr, wide, 0);
    // Cut to one byte, the other two would have become 0xAC and 0x00.
    EXPECT_TRUE(drain().empty());
}

TEST_F(KeyInput, EveryEventMarksTheLastActivity)
{
    zTimeSetClockSource(fakeClock);
    fakeNow = 100.0;
    // A repeat queues nothing but must still count as activity, and so must the dropped wide
    // character below.
    zglfw3KeyHandler(nullptr, GLFW_KEY_A, 0, GLFW_REPEAT, 0);
    EXPECT_EQ(zglfwGetLastActivity(), 100.0);
    fakeNow = 101.5;
    zglfw3CharHandler(nullptr, 0x20AC, 0);
    EXPECT_EQ(zglfwGetLastActivity(), 101.5);
    // The clock source is global; left in place it would go on answering 101.5 in later tests.
    zTimeSetClockSource(nullptr);
    drain();
}

}  // namespace

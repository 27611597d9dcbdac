// Mouse callbacks called directly, with the scale and viewport stubbed through
// the globals (no window exists in this program).
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Copies the table into a map, skipping slots without a key, so the fields can be read after the
// message is gone. Reading a missing field with [] gives an empty string, so tests use count()
// where absence matters.
Fields fieldsOf(ZHashTable* t)
{
    Fields f;
    for (int i = 0; i < t->size; ++i)
        if (const char* key = t->getKey(i)) f[key] = t->getS(key, "");
    return f;
}

// Holds the messages that reached a handler at once; messages still waiting in the queue are read
// through drainQueue instead. Tests clear it between steps to index from 0.
std::vector<Fields> dispatched;
void capture(ZHashTable* msg) { dispatched.push_back(fieldsOf(msg)); }

// Takes the messages out without running their handlers. The caller of zMsgDequeue owns each one,
// hence the unique_ptr.
std::vector<Fields> drainQueue()
{
    std::vector<Fields> out;
    while (ZHashTable* raw = zMsgDequeue()) {
        std::unique_ptr<ZHashTable> t(raw);
        out.push_back(fieldsOf(t.get()));
    }
    return out;
}

// The clock source is a plain function, so the time it reports has to live outside it.
double mouseFakeNow = 0.0;
double mouseFakeClock() { return mouseFakeNow; }

class MouseInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests write the scale into zglfw3_window themselves, which holds only while no real
        // window is there.
        ASSERT_FALSE(zglfwWindowInitialized());
        zMsgSetHandler("MouseClick", capture);
        zMsgSetHandler("Drag", capture);
        dispatched.clear();
        drainQueue();
        stub(1.0f, 1024, 700);
        // The mouse state lives in globals that outlast a test, so a drag or a held button left by
        // the previous one is cleared here.
        zMouseMsgCancelExclusiveDrag();
        zMouseMsgLState = zMouseMsgRState = zMouseMsgMState = 0;
        // The update makes the current position the last known one. The moved flag is cleared
        // after it, so each test starts with no movement pending.
        zMouseMsgUpdate();
        zMouseMsgMoved = 0;
    }
    void TearDown() override
    {
        zMouseMsgCancelExclusiveDrag();
        // Movement requests stay registered until cancelled with their text, so one left behind
        // would add messages to the next test.
        zMouseMsgCancelMovement("type=Probe");
        zTimeSetClockSource(nullptr);
        drainQueue();
    }
    static void stub(float scale, int viewportW, int viewportH)
    {
        // The viewport size is kept both as integers and as floats, and the two must agree, so
        // tests change them only together through here.
        zglfw3_window.framebufferScaleX = zglfw3_window.framebufferScaleY = scale;
        zMouseMsgViewportW = viewportW;
        zMouseMsgViewportH = viewportH;
        zMouseMsgViewportWF = static_cast<float>(viewportW);
        zMouseMsgViewportHF = static_cast<float>(viewportH);
    }
};

TEST_F(MouseInput, MotionMapsScreenUnitsToPixelsCountedFromTheBottom)
{
    // Positions are scaled, cut to whole pixels and then counted from the bottom. In the first row
    // 10.4 * 2 = 20.8 gives 20, and 0.2 * 2 = 0.4 gives 0, so y is 1400. In the third row 699.5 is
    // cut to 699 before the subtraction, giving 700 - 699 = 1; subtracting first would give 0.
    struct Case {
        float scale;
        int viewportH;
        double x, y;
        int px, py;
    } cases[] = {
        {2.0f, 1400, 10.4, 0.2, 20, 1400},
        {2.0f, 1400, 512.0, 700.0, 1024, 0},
        {1.0f, 700, 10.9, 699.5, 10, 1},
        {1.5f, 1050, 3.3, 10.0, 4, 1035},
    };
    for (const Case& c : cases) {
        stub(c.scale, 2048, c.viewportH);
        zMouseMsgMotionHandler(nullptr, c.x, c.y);
        EXPECT_EQ(zMouseMsgX, c.px) << c.x;
        EXPECT_EQ(zMouseMsgY, c.py) << c.y;
        EXPECT_EQ(zMouseMsgRealX, c.px);
        EXPECT_EQ(zMouseMsgRealY, c.py);
    }
}

// Where the pointer is counts only while it is over the window: known from
// a motion or a spoofed move, unknown again once it left.
TEST_F(MouseInput, ThePointerIsOverTheWindowFromAMotionUntilItLeaves)
{
    zMouseMsgOverWindow = 0;
    zMouseMsgEnterHandler(nullptr, 1);
    EXPECT_EQ(zMouseMsgOverWindow, 0) << "entering tells no place";
    zMouseMsgMotionHandler(nullptr, 5, 5);
    EXPECT_EQ(zMouseMsgOverWindow, 1);
    zMouseMsgEnterHandler(nullptr, 0);
    EXPECT_EQ(zMouseMsgOverWindow, 0);
    zMsgDispatchNow(zHashTable("type=MouseSpoof action=MouseMove inPixels=1 x=20 y=30"));
    EXPECT_EQ(zMouseMsgOverWindow, 1);
    // SetUp does not reset this flag, so the test puts it back itself.
    zMouseMsgOverWindow = 0;
}

TEST_F(MouseInput, TheLastMotionOfAFrameWinsAndMovesAreSentOncePerFrame)
{
    zMouseMsgRequestMovement("type=Probe tag=a");
    zMouseMsgMotionHandler(nullptr, 5, 5);
    zMouseMsgMotionHandler(nullptr, 50, 60);
    // The position follows each motion at once; only the messages wait for the update. Here y is
    // 700 - 60 = 640.
    EXPECT_EQ(zMouseMsgX, 50);
    EXPECT_EQ(zMouseMsgY, 640);

    // A click in the same frame lands where the mouse is now.
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    // Clicks go straight to the handler, so they are found in dispatched and not in the queue.
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[0]["x"], "50");
    EXPECT_EQ(dispatched[0]["y"], "640");

    zMouseMsgUpdate();
    std::vector<Fields> moves = drainQueue();
    // Two motions came in, but one message goes out, carrying the last position along with the
    // request's own fields.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["type"], "Probe");
    EXPECT_EQ(moves[0]["tag"], "a");
    EXPECT_EQ(moves[0]["x"], "50");
    EXPECT_EQ(moves[0]["y"], "640");
    EXPECT_EQ(moves[0]["w"], "1024");
    EXPECT_EQ(moves[0]["h"], "700");
    EXPECT_EQ(moves[0]["zMouseMsg"], "1");
    EXPECT_EQ(zMouseMsgLastX, 50);

    // No movement, no message; a cancelled request hears nothing.
    zMouseMsgUpdate();
    EXPECT_TRUE(drainQueue().empty());
    zMouseMsgCancelMovement("type=Probe tag=a");
    zMouseMsgMotionHandler(nullptr, 7, 7);
    zMouseMsgUpdate();
    EXPECT_TRUE(drainQueue().empty());
}

TEST_F(MouseInput, ButtonsMapToLettersAndControlLeftIsTheRightButton)
{
    // state points at the global that must follow the button. Control with left counts as "R" in
    // both the message and the state, while the ctrl field still reports the key. Button 5 falls
    // under "M" like the middle one.
    struct Case {
        int button, mods;
        const char* which;
        int* state;
    } cases[] = {
        {GLFW_MOUSE_BUTTON_LEFT, 0, "L", &zMouseMsgLState},
        {GLFW_MOUSE_BUTTON_LEFT, GLFW_MOD_CONTROL, "R", &zMouseMsgRState},
        {GLFW_MOUSE_BUTTON_RIGHT, GLFW_MOD_SHIFT | GLFW_MOD_ALT, "R", &zMouseMsgRState},
        {GLFW_MOUSE_BUTTON_MIDDLE, 0, "M", &zMouseMsgMState},
        {GLFW_MOUSE_BUTTON_5, 0, "M", &zMouseMsgMState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        dispatched.clear();
        zMouseMsgButtonHandler(nullptr, c.button, GLFW_PRESS, c.mods);
        EXPECT_EQ(*c.state, 1);
        zMouseMsgButtonHandler(nullptr, c.button, GLFW_RELEASE, c.mods);
        EXPECT_EQ(*c.state, 0);
        ASSERT_EQ(dispatched.size(), 2u);
        EXPECT_EQ(dispatched[0]["dir"], "D");
        EXPECT_EQ(dispatched[1]["dir"], "U");
        EXPECT_EQ(dispatched[0]["which"], c.which);
        EXPECT_EQ(dispatched[0]["shift"], (c.mods & GLFW_MOD_SHIFT) ? "1" : "0");
        EXPECT_EQ(dispatched[0]["ctrl"], (c.mods & GLFW_MOD_CONTROL) ? "1" : "0");
        EXPECT_EQ(dispatched[0]["alt"], (c.mods & GLFW_MOD_ALT) ? "1" : "0");
        EXPECT_EQ(dispatched[0]["w"], "1024");
        EXPECT_EQ(dispatched[0]["h"], "700");
    }
}

TEST_F(MouseInput, DoubleClicksFollowTheSteadyClock)
{
    zTimeSetClockSource(mouseFakeClock);
    mouseFakeNow = 1024.0;
    // The steps below use the right button after this left press, so the interval runs from the
    // previous button event, whichever button it was.
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);  // starts the clock
    // Intervals in 1/1024 s, so the sums stay exact.
    struct Step {
        // Presses and releases both count as events. The steps sit close to the two limits: 5/1024
        // s is too short and 11/1024 s is enough, 307/1024 s still counts and 308/1024 s does not.
        double after;  // seconds since the previous button event
        int action;
        const char* doubleclick;
    } steps[] = {
        {5 / 1024.0, GLFW_RELEASE, "0"},  // 4.9 ms: too quick, a bounce
        {205 / 1024.0, GLFW_PRESS, "1"},  // 200 ms
        {308 / 1024.0, GLFW_RELEASE, "0"},  // 300.8 ms: too slow
        {11 / 1024.0, GLFW_PRESS, "1"},  // 10.7 ms
        {307 / 1024.0, GLFW_RELEASE, "1"},  // 299.8 ms
        {2.0, GLFW_PRESS, "0"},
    };
    for (const Step& s : steps) {
        mouseFakeNow += s.after;
        dispatched.clear();
        zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_RIGHT, s.action, 0);
        ASSERT_EQ(dispatched.size(), 1u);
        EXPECT_EQ(dispatched[0]["doubleclick"], s.doubleclick) << s.after;
    }
}

TEST_F(MouseInput, AnExclusiveReceiverTakesMotionAndTheReleaseThenLetsGo)
{
    zMouseMsgRequestMovement("type=Probe");
    // Returns 1 when the drag is granted. While one receiver holds it, a second request gets 0 and
    // changes nothing, so id 7 is the one seen later.
    ASSERT_EQ(zMouseMsgRequestExclusiveDrag("type=Drag id=7"), 1);
    EXPECT_EQ(zMouseMsgRequestExclusiveDrag("type=Drag id=8"), 0);
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 't');

    // No button held: the movement requests hear the motion, the receiver not.
    zMouseMsgMotionHandler(nullptr, 10, 10);
    zMouseMsgUpdate();
    std::vector<Fields> moves = drainQueue();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["type"], "Probe");

    // Left held: only the receiver.
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    // The press itself still goes out as a MouseClick; the receiver takes over from the motion
    // that follows.
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0]["type"], "MouseClick");
    zMouseMsgMotionHandler(nullptr, 30, 40);
    zMouseMsgUpdate();
    moves = drainQueue();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["type"], "Drag");
    EXPECT_EQ(moves[0]["id"], "7");
    EXPECT_EQ(moves[0]["l"], "1");
    EXPECT_EQ(moves[0]["x"], "30");

    // The release goes to the receiver, not as a MouseClick, and frees it.
    dispatched.clear();
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, GLFW_MOD_ALT);
    ASSERT_EQ(dispatched.size(), 1u);
    Fields release = dispatched[0];
    EXPECT_EQ(release["type"], "Drag");
    EXPECT_EQ(release["id"], "7");
    EXPECT_EQ(release["releaseDrag"], "1");
    EXPECT_EQ(release["zMouseMsg"], "1");
    EXPECT_EQ(release["which"], "L");
    EXPECT_EQ(release["x"], "30");
    EXPECT_EQ(release["y"], "660");
    EXPECT_EQ(release["alt"], "1");
    EXPECT_EQ(release["ctrl"], "0");
    // The release message to a receiver spells this key with a capital C, while MouseClick uses
    // "doubleclick". Handlers look keys up by name, so the two spellings are not interchangeable.
    EXPECT_TRUE(release.count("doubleClick"));
    EXPECT_FALSE(release.count("doubleclick"));
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);

    dispatched.clear();
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[1]["type"], "MouseClick");

    // A long receiver text arrives whole.
    const std::string payload(300, 'p');
    ASSERT_EQ(zMouseMsgRequestExclusiveDrag(("type=Drag payload=" + payload).c_str()), 1);
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    zMouseMsgMotionHandler(nullptr, 31, 41);
    zMouseMsgUpdate();
    moves = drainQueue();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["payload"], payload);
    EXPECT_EQ(moves[0]["x"], "31");
    dispatched.clear();
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0]["payload"], payload);
    EXPECT_EQ(dispatched[0]["shift"], "0");

    zMouseMsgRequestExclusiveDrag("type=Drag");
    // Cancelling frees the receiver without any button release.
    zMouseMsgCancelExclusiveDrag();
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
}

// Keys typed before a click in the same frame are still queued when the click
// arrives: they run first, so they reach the field they were typed into.
TEST_F(MouseInput, AClickRunsTheKeysQueuedBeforeIt)
{
    zMsgSetHandler("Key", capture);
    for (const char* which : {"2", ".", "5"}) zMsgQueue("type=Key which=%s", which);
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    // This key is queued between press and release, so it must run before the release and after
    // the press.
    zMsgQueue("type=Key which=7");
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    // Handlers outlast the test, so this one is removed before the queue is checked.
    zMsgSetHandler("Key", nullptr);
    std::vector<std::string> order;
    for (Fields& f : dispatched) order.push_back(f["type"] + " " + f["which"]);
    EXPECT_EQ(order, (std::vector<std::string>{"Key 2", "Key .", "Key 5", "MouseClick L", "Key 7", "MouseClick L"}));
    EXPECT_TRUE(drainQueue().empty());
}

TEST_F(MouseInput, MouseSpoofMovesAndClicks)
{
    stub(1.0f, 800, 600);
    // The message is dispatched directly, so its effect on the globals can be checked on the next
    // line.
    auto spoof = [](const char* text) { zMsgDispatchNow(zHashTable("type=MouseSpoof %s", text)); };

    // Without inPixels the coordinates are fractions of the viewport, counted from the bottom: 0.5
    // * 800 = 400 and 0.25 * 600 = 150.
    spoof("action=MouseMove x=0.5 y=0.25");
    EXPECT_EQ(zMouseMsgX, 400);
    EXPECT_EQ(zMouseMsgY, 150);
    EXPECT_EQ(zMouseMsgMoved, 1);

    zMouseMsgRealX = -5;
    spoof("action=MouseMove x=17 y=33 inPixels=1");
    EXPECT_EQ(zMouseMsgX, 17);
    EXPECT_EQ(zMouseMsgY, 33);
    EXPECT_EQ(zMouseMsgRealX, -5);  // only GLFW moves the real position

    dispatched.clear();
    spoof("action=MouseClick dir=D which=R x=10 y=20 inPixels=1");
    EXPECT_EQ(zMouseMsgRState, 1);
    // An unknown button letter is treated as the middle one, and a missing one, as in the next
    // call, as the left.
    spoof("action=MouseClick dir=D which=X x=0.1 y=0.1");
    EXPECT_EQ(zMouseMsgMState, 1);
    spoof("action=MouseClick dir=U x=0 y=0");
    ASSERT_EQ(dispatched.size(), 3u);
    EXPECT_EQ(dispatched[0]["which"], "R");
    EXPECT_EQ(dispatched[0]["dir"], "D");
    EXPECT_EQ(dispatched[0]["x"], "10");
    EXPECT_EQ(dispatched[0]["y"], "20");
    EXPECT_EQ(dispatched[1]["which"], "M");
    EXPECT_EQ(dispatched[1]["x"], "80");
    EXPECT_EQ(dispatched[2]["which"], "L");
    EXPECT_EQ(dispatched[2]["dir"], "U");

    // Both globals get known values first, so a change made by the unknown action would show.
    zMouseMsgMoved = 0;
    zMouseMsgX = 3;
    spoof("action=Wiggle x=0.9 y=0.9");
    EXPECT_EQ(zMouseMsgX, 3);
    EXPECT_EQ(zMouseMsgMoved, 0);
}

TEST_F(MouseInput, TheWheelSendsKeysAndASidewaysScrollNothing)
{
    // The sign of dy picks the key, and x and y carry the sizes without sign, cut to whole
    // numbers: -2.7 gives 2. A dy of -0.5 still sends a key although its y is 0, while a dy of
    // exactly 0 sends nothing, whatever dx is.
    struct Case {
        double dx, dy;
        const char* which;  // null: nothing queued
        const char* x;
        const char* y;
    } cases[] = {
        {0.0, -2.7, "wheelbackward", "0", "2"},
        {0.0, 1.2, "wheelforward", "0", "1"},
        {-1.5, 3.0, "wheelforward", "1", "3"},
        {0.0, -0.5, "wheelbackward", "0", "0"},
        {3.0, 0.0, nullptr, nullptr, nullptr},
        {-0.2, 0.0, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        zMouseScrollHandler(nullptr, c.dx, c.dy);
        std::vector<Fields> got = drainQueue();
        if (!c.which) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["type"], "Key");
        EXPECT_EQ(got[0]["which"], c.which);
        EXPECT_EQ(got[0]["x"], c.x);
        EXPECT_EQ(got[0]["y"], c.y);
    }
}

}  // namespace

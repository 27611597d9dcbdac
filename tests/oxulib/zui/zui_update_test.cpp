// The per-frame step, base widget messages, modal stack and focus, and the
// dirty-rectangle list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/support/scratch_dir.h"
#include "oxulib/zui/support/zui_test_widgets.h"
#include "oxulib/zui/zui.h"

namespace {

// Drives whole frames through ZUI::zuiUpdate and single widgets through addressed messages, then
// reads the result from widget fields, the test log and the static members of ZUI. Those members,
// among them the modal and focus stacks, the root size, the layout request and the dirty-rectangle
// list, are shared by all widgets, which is why the fixture resets them around each test. A change
// to a style or a size usually shows only after the next zuiUpdate, so many tests change
// something, run a frame and then compare.
class ZuiUpdate : public ::testing::Test {
protected:
    void SetUp() override { zuiTestReset(); }
    void TearDown() override { zuiTestReset(); }

    // Delivers a message to the widget as an addressed message.
    static void send(ZUI* w, const char* text) {
        // The text goes in through %s, so a percent sign in it is not taken as a format. The name
        // is not quoted, so it must not contain spaces.
        ZHashTable* msg = zHashTable("%s toZUI=%s", text, w->name);
        ZUI::zuiDispatchTree(msg);
        delete msg;
    }
};

TEST_F(ZuiUpdate, ZUISetReadsWholeNumbersAndKeepsOtherTextAsText) {
    ZUI* w = ZUI::factory("w", "ZUI");
    // The number cases follow C's rules for unsigned integers: -1 wraps to 4294967295, 0x10 is 16
    // and 010 is octal 8. Text after the number, as in '12 samples', keeps the value a string. A
    // toggle looks at the whole part of the old value, so 0.7 counts as 0 and becomes 1, while 3
    // becomes 0. Limits apply last: 0 plus a delta of 5 is cut to the max of 3, and 1 is raised to
    // the min of 5.
    struct Case {
        const char* msg;
        const char* before;  // prior value, or null
        int wantType;
        const char* want;
    } cases[] = {
        {"type=ZUISet key=v val=12", nullptr, zhDBL, "12.000000"},
        {"type=ZUISet key=v val=abc", nullptr, zhSTR, "abc"},
        {"type=ZUISet key=v val=''", nullptr, zhSTR, ""},
        {"type=ZUISet key=v val=-1", nullptr, zhDBL, "4294967295.000000"},
        {"type=ZUISet key=v val=0x10", nullptr, zhDBL, "16.000000"},
        {"type=ZUISet key=v val=010", nullptr, zhDBL, "8.000000"},
        {"type=ZUISet key=v val=2.5", nullptr, zhDBL, "2.500000"},
        {"type=ZUISet key=v val='12 samples'", nullptr, zhSTR, "12 samples"},
        {"type=ZUISet key=v toggle=1", "0.7", zhDBL, "1.000000"},
        {"type=ZUISet key=v toggle=1", nullptr, zhDBL, "1.000000"},
        {"type=ZUISet key=v toggle=1", "3", zhDBL, "0.000000"},
        {"type=ZUISet key=v delta=5 max=3", "0", zhDBL, "3.000000"},
        {"type=ZUISet key=v scale=2", "4", zhDBL, "8.000000"},
        {"type=ZUISet key=v val=1 min=5", nullptr, zhDBL, "5.000000"},
    };
    for (const Case& c : cases) {
        // A null value removes the key, so no case sees what the one before it stored.
        w->ZHashTable::putS("v", c.before);
        send(w, c.msg);
        EXPECT_EQ(w->ZHashTable::getType("v"), c.wantType) << c.msg;
        // The default tells a missing key from an empty string, which the val='' case has to
        // store.
        EXPECT_STREQ(w->getS("v", "<absent>"), c.want) << c.msg;
    }
    send(w, "type=ZUISet key=x val=7");  // a bound member
    EXPECT_FLOAT_EQ(w->x, 7.f);
    // The typed forms fix the stored type whatever the text looks like: the same 3 becomes zhS32
    // here and zhSTR below, where a plain ZUISet would store zhDBL.
    send(w, "type=ZUISetI key=n val=3");
    EXPECT_EQ(w->ZHashTable::getType("n"), zhS32);
    send(w, "type=ZUISetS key=s val=3");
    EXPECT_EQ(w->ZHashTable::getType("s"), zhSTR);
}

TEST_F(ZuiUpdate, HideAndShowActOnlyWhenAddressed) {
    ZUI* root = ZUI::factory("root", "ZUITestPanel");
    ZHashTable* hide = zHashTable("type=ZUIHide");
    ZUI::zuiDispatchTree(hide);  // a broadcast
    delete hide;
    EXPECT_EQ(root->hidden, 0);
    send(root, "type=ZUIHide");
    EXPECT_EQ(root->hidden, 1);
    EXPECT_GT(ZUI::zuiLayoutRequest, 0);
    // One message does both: it shows the widget and puts it on the modal stack.
    send(root, "type=ZUIShow modal=1");
    EXPECT_EQ(root->hidden, 0);
    EXPECT_EQ(ZUI::modalStackTop, 1);
}

TEST_F(ZuiUpdate, VisibilityNoticesSkipSubtreesUnderAHiddenAncestor) {
    ZUI* top = ZUI::factory("top", "ZUITestPanel");
    ZUI* mid = ZUI::factory("mid", "ZUITestPanel");
    ZUI* leaf = ZUI::factory("leaf", "ZUITestBox");
    ZUI* hiddenLeaf = ZUI::factory("hiddenLeaf", "ZUITestBox");
    mid->attachTo(top);
    leaf->attachTo(mid);
    hiddenLeaf->attachTo(mid);
    hiddenLeaf->hidden = 1;
    mid->hidden = 1;
    // The leaf under "mid" is told it went out of sight. The other leaf was hidden on its own
    // account, so nothing changed for it and it hears nothing.
    send(mid, "type=ZUINotifyHiddenChanged");
    EXPECT_EQ(zuiTestLog(), (std::vector<std::string>{"mid:ZUINotifyHiddenChanged", "leaf:ZUINotifyHide"}));
    zuiTestLog().clear();
    // With the grandparent hidden, nothing below "mid" was visible either way, so only the
    // addressed widget itself sees the message.
    top->hidden = 1;
    send(mid, "type=ZUINotifyHiddenChanged");
    EXPECT_EQ(zuiTestLog(), (std::vector<std::string>{"mid:ZUINotifyHiddenChanged"}));
}

TEST_F(ZuiUpdate, TheFrameFreesRunsStylesUpdatesAndLayout) {
    ZUI::zuiLayoutRequest = 1;
    ZUI::zuiUpdate(0.5);  // no root: the request still clears
    EXPECT_EQ(ZUI::zuiLayoutRequest, 0);
    EXPECT_EQ(ZUI::postLayoutRender, 1);

    ZUI* root = ZUI::factory("root", "ZUITestPanel");
    ZUI* shown = ZUI::factory("shown", "ZUITestBox");
    ZUI* quiet = ZUI::factory("quiet", "ZUITestBox");
    ZUI* awake = ZUI::factory("awake", "ZUITestBox");
    for (ZUI* w : {shown, quiet, awake}) {
        w->attachTo(root);
        w->setUpdate(1);
    }
    // Both are hidden and both asked for updates; only the one with updateWhenHidden may still get
    // them.
    quiet->hidden = 1;
    awake->hidden = 1;
    awake->putI("updateWhenHidden", 1);
    // The star marks a value for the descendants: after the style pass "shown" has it as plain
    // "font".
    root->putS("*font", "f");
    ZUI::rootW = 300;
    ZUI::rootH = 200;
    ZUI::zuiUpdate(1.0);
    std::vector<std::string> log = zuiTestLog();
    // Sorted because the order of updates among widgets is not part of what is tested.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"awake:update", "shown:update"}));
    EXPECT_STREQ(shown->getS("font"), "f");
    EXPECT_EQ(shown->stylePending, 0);
    EXPECT_FLOAT_EQ(root->w, 300);
    EXPECT_EQ(ZUI::zuiFrameCounter > 0, true);
    // zuiLastTime holds the time of the frame before the current one, so after the frame at 1.0 it
    // reads 0.5.
    EXPECT_DOUBLE_EQ(ZUI::zuiLastTime, 0.5);
    shown->setUpdate(0);
    zuiTestLog().clear();
    ZUI::zuiUpdate(2.0);
    EXPECT_EQ(zuiTestLog(), (std::vector<std::string>{"awake:update"}));
}

// A hidden manual panel costs the layout pass nothing, and every way of
// showing it again has it placed at the current window size before it draws.
TEST_F(ZuiUpdate, AHiddenManualPanelIsSkippedAndPlacedWhenShown) {
    const char* const ways[] = {"putI", "putS", "ZUISet", "ZUIShow"};
    for (const char* way : ways) {
        // Each way builds widgets with the same names, so the previous round has to be cleared
        // first.
        zuiTestReset();
        ZUI* root = ZUI::factory("root", "ZUITestPanel");
        ZUI* plot = ZUI::factory("plot", "ZUITestPanel");
        // The manual values are postfix expressions over the window size. At 400 x 300, 'H 2 /'
        // gives 150 and 'W 20 -' gives 380.
        plot->putEncoded("pack_side=T pack_fillOpposite=1 layoutManual_x=10 layoutManual_y='H 2 /' layoutManual_w='W 20 -' layoutManual_h='H 2 /'");
        plot->layoutManual = 1;
        plot->attachTo(root);
        ZUI* inner = ZUI::factory("inner", "ZUITestBox");
        inner->putEncoded("testW=30 testH=40 layout_cellFill=w");
        inner->attachTo(plot);
        plot->hidden = 1;
        ZUI::rootW = 300;
        ZUI::rootH = 200;
        ZUI::zuiUpdate(1.0);
        ZUI::rootW = 400;
        ZUI::rootH = 300;
        ZUI::layoutRequest();
        // Zeroed after the first frame, so the count covers only the layout pass for the new
        // window size, during which the panel is still hidden.
        ZUITestBox::queries = 0;
        ZUI::zuiUpdate(2.0);
        EXPECT_EQ(ZUITestBox::queries, 0) << way;

        const std::string how = way;
        // The test makes no layout request of its own here: each way of showing the panel has to
        // cause one, or the next frame would leave it at its old place.
        if (how == "putI") plot->putI("hidden", 0);
        else if (how == "putS") plot->putS("hidden", "0");
        else if (how == "ZUISet") send(plot, "type=ZUISet key=hidden val=0");
        else send(plot, "type=ZUIShow");
        ASSERT_EQ(plot->hidden, 0) << way;
        ZUI::zuiUpdate(3.0);
        EXPECT_FLOAT_EQ(plot->x, 10) << way;
        EXPECT_FLOAT_EQ(plot->y, 150) << way;
        EXPECT_FLOAT_EQ(plot->w, 380) << way;
        EXPECT_FLOAT_EQ(plot->h, 150) << way;
        EXPECT_FLOAT_EQ(inner->w, 380) << way;  // its own children are laid out too
        // The inner box is 40 high and y grows upwards, so the top of a panel 150 high puts it at
        // 150 - 40 = 110.
        EXPECT_FLOAT_EQ(inner->y, 110) << way;  // at the top of the shown panel
    }
}

// The style pass takes the widgets queued since the last one: a widget that
// died (and was freed) in between is not read, and one moved under another
// parent is styled again from its new ancestors.
TEST_F(ZuiUpdate, StylePassTakesTheQueuedWidgets) {
    ZUI* a = ZUI::factory("a", "ZUI");
    ZUI* b = ZUI::factory("b", "ZUI");
    a->putS("*font", "fa");
    b->putS("*font", "fb");
    ZUI* w = ZUI::factory("w", "ZUI");
    w->attachTo(a);
    ZUI* gone = ZUI::factory("gone", "ZUI");
    gone->attachTo(a);
    // Dies while still queued for styling, so the next frame must free it without leaving the
    // style pass a pointer to it.
    gone->die();
    ZUI::zuiUpdate(1.0);  // frees it, then styles
    EXPECT_STREQ(w->getS("font"), "fa");
    EXPECT_EQ(w->stylePending, 0);
    // The font taken from the first parent is already stored on the widget, and the new parent's
    // value has to replace it.
    w->attachTo(b);
    EXPECT_EQ(w->stylePending, 1);
    ZUI::zuiUpdate(2.0);
    EXPECT_STREQ(w->getS("font"), "fb");
    EXPECT_EQ(w->stylePending, 0);
}

TEST_F(ZuiUpdate, ReshapeQueuesTheSizesAndDirtiesTheWindow) {
    ZUI::rootW = 100;
    ZUI::rootH = 50;
    ZUI::zuiReshape(640, 480);
    ZHashTable* msg = zMsgDequeue();
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg->getS("type"), "ZUIReshape");
    // The old size must be put into the message before rootW is overwritten: the message says 100
    // while rootW already reads 640.
    EXPECT_FLOAT_EQ(msg->getF("oldW"), 100);
    EXPECT_FLOAT_EQ(msg->getF("newH"), 480);
    // A dequeued message belongs to the caller.
    delete msg;
    EXPECT_EQ(ZUI::dirtyRectCount, 1);
    EXPECT_EQ(ZUI::dirtyRects[0].w, 100000);
    EXPECT_FLOAT_EQ(ZUI::rootW, 640);
}

TEST_F(ZuiUpdate, FocusAndTheModalStack) {
    ZUI* a = ZUI::factory("a", "ZUI");
    ZUI* b = ZUI::factory("b", "ZUI");
    a->focus(1);
    // Releasing focus on a widget that does not hold it changes nothing: "a" stays on the stack.
    EXPECT_EQ(b->focus(0), 1);
    EXPECT_EQ(ZUI::focusStack[0], a);
    EXPECT_EQ(a->focus(0), 0);
    EXPECT_EQ(ZUI::focusStackTop, 0);
    // The same widget may be pushed repeatedly, and each push takes an entry of its own, so one
    // widget is enough to fill the stack.
    for (int i = 0; i < ZUI_STACK_SIZE; ++i) a->modal(1);
    b->modal(1);  // the 17th push is refused
    EXPECT_EQ(ZUI::modalStackTop, ZUI_STACK_SIZE);
    EXPECT_EQ(ZUI::modalStack[ZUI_STACK_SIZE - 1], a);
}

TEST_F(ZuiUpdate, StyleChangedCopiesFontAndColourKeysAsText) {
    ZUI* style = ZUI::factory("st", "ZUI");
    ZUI* w = ZUI::factory("w", "ZUI");
    style->putS("font", "big");
    style->putI("panelColor", 5);
    // Neither a font nor a colour key, so it must not be copied.
    style->putS("size", "9");
    w->putS("style", "st");
    // The widget reacts because its own "style" names the same style as the message. The integer 5
    // set for panelColor arrives as a string.
    send(w, "type=ZUIStyleChanged which=st");
    EXPECT_STREQ(w->getS("font"), "big");
    EXPECT_EQ(w->ZHashTable::getType("panelColor"), zhSTR);
    EXPECT_FALSE(w->has("size"));
}

TEST_F(ZuiUpdate, DumpAtMouseWritesTheWidgetUnderTheMouse) {
    ZUI* root = ZUI::factory("root", "ZUITestPanel");
    ZUI* box = ZUI::factory("box", "ZUITestBox");
    ZUI* out = ZUI::factory("out", "ZUI");
    box->attachTo(root);
    root->w = root->h = 100;
    box->x = 10; box->y = 10; box->w = box->h = 20;
    // The point 15,15 lies both in the root and in the box, which spans 10 to 30. The dump must be
    // the box's, recognised by its parent=root, and it lands in the "text" of the widget named by
    // sendTo.
    zuiHooks.mousePosition = [](int& x, int& y) { x = 15; y = 15; };
    zMsgDispatchNow(zHashTable("type=ZUIDumpAtMouse sendTo=out"));
    EXPECT_NE(std::string(out->getS("text", "")).find("parent=root"), std::string::npos);
    EXPECT_TRUE(box->has("debugFlash"));
}

TEST_F(ZuiUpdate, DirtyRectanglesMergeByContainmentAndCollapseAt64) {
    ZUI::dirtyRectAdd(0, 0, 10, 10);
    ZUI::dirtyRectAdd(2, 2, 3, 3);  // inside: unchanged
    EXPECT_EQ(ZUI::dirtyRectCount, 1);
    ZUI::dirtyRectAdd(20, 0, 10, 10);
    ZUI::dirtyRectAdd(50, 0, 5, 5);
    // This one reaches to 40 and so swallows the rectangles ending at 10 and 30, but not the one
    // at 50. The survivor moves to the front and the new one is appended behind it.
    ZUI::dirtyRectAdd(0, 0, 40, 40);  // covers the first two
    ASSERT_EQ(ZUI::dirtyRectCount, 2);
    EXPECT_EQ(ZUI::dirtyRects[0].x, 50);
    EXPECT_EQ(ZUI::dirtyRects[1].w, 40);
    ZUI::dirtyRectAdd(0, 0, 0, 5);  // empty: ignored
    EXPECT_EQ(ZUI::dirtyRectCount, 2);
    ZUI::dirtyRectCount = 0;
    // Steps of 10 with a width of 5 keep the rectangles apart, so none contains another and all 64
    // are stored.
    for (int i = 0; i < 64; ++i) ZUI::dirtyRectAdd(i * 10, 0, 5, 5);
    EXPECT_EQ(ZUI::dirtyRectCount, 64);  // the list holds 64; the next one collapses it
    ZUI::dirtyRectAdd(1000, 100, 5, 5);
    ASSERT_EQ(ZUI::dirtyRectCount, 1);
    EXPECT_EQ(ZUI::dirtyRects[0].w, 100000);
}

TEST_F(ZuiUpdate, AWidgetPartlyLeftOfTheWindowIsDirtyFromZero) {
    ZUI* w = ZUI::factory("w", "ZUI");
    ZUI::rootW = 200;
    ZUI::rootH = 100;
    w->x = 10.5f; w->y = 20.5f; w->w = 30; w->h = 10;
    // The 15 extends the area to the left: 10.5 - 15 = -4.5, which is clamped to 0. The width is
    // still 30 + 15 plus one spare unit, 46, so it reaches past the right edge at 40.5. The spare
    // unit makes up for rounding the origin down: y 20 with height 11 ends at 31, beyond the real
    // edge at 30.5.
    w->dirty(15, 0, 0, 0);
    ASSERT_EQ(ZUI::dirtyRectCount, 1);
    EXPECT_EQ(ZUI::dirtyRects[0].x, 0);
    EXPECT_EQ(ZUI::dirtyRects[0].y, 20);
    EXPECT_EQ(ZUI::dirtyRects[0].w, 15 + 31);
    EXPECT_EQ(ZUI::dirtyRects[0].h, 11);
}

using ZuiUpdateDeathTest = ZuiUpdate;

TEST_F(ZuiUpdateDeathTest, BrokenModalInvariantsAreFatal) {
    ScratchDir scratch;
    ZUI* a = ZUI::factory("a", "ZUI");
    ZUI* b = ZUI::factory("b", "ZUI");
    // Two rules of the modal stack: it cannot be popped when empty, and only the widget on top may
    // pop itself. The push between the two checks happens in this process, so "a" is on top when
    // "b" tries.
    EXPECT_DEATH((scratch.enter(), a->modal(0)), "ZUI::modalStackTop >= 0");
    a->modal(1);
    EXPECT_DEATH((scratch.enter(), b->modal(0)), "ZUI::modalStack\\[ZUI::modalStackTop\\] == this");
}

}  // namespace

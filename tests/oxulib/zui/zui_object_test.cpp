// Widget properties: bound members and table entries, notify messages,
// messages from a widget, colours, coordinates, style and inheritance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/support/scratch_dir.h"
#include "oxulib/zui/support/zui_test_widgets.h"
#include "oxulib/zui/zui.h"

namespace {

// Resets on both sides because the name registry, message queue and scaling are process-wide:
// SetUp clears what an earlier suite left, and TearDown kills the widgets, which the tests never
// delete themselves.
class ZuiObject : public ::testing::Test {
protected:
    void SetUp() override { zuiTestReset(); }
    void TearDown() override { zuiTestReset(); }
};

TEST_F(ZuiObject, BoundMembersConvertThroughTheGettersAndSetters) {
    ZUI* w = ZUI::factory("b", "ZUI");
    w->x = 12.5f;
    EXPECT_EQ(w->getI("x", -1), 12);
    w->putS("w", "40");
    EXPECT_FLOAT_EQ(w->w, 40.f);
    w->putS("hidden", "1");
    EXPECT_EQ(w->hidden, 1);
    w->putD("layoutManual", 3.7);
    EXPECT_EQ(w->layoutManual, 3);
    EXPECT_STREQ(w->getS("name"), "b");
    EXPECT_TRUE(w->has("goalY"));
    EXPECT_FALSE(w->has("nothing"));
    EXPECT_EQ(w->getI("nothing", 7), 7);
    w->putS("count", "0x10");
    EXPECT_EQ(w->getI("count", 0), 16);
    EXPECT_DOUBLE_EQ(w->getD("count", 0.0), 16.0);
    EXPECT_TRUE(w->isS("count", "0x10"));
    EXPECT_FALSE(w->isS("count", nullptr));
    EXPECT_TRUE(w->isS("absent", ""));
}

// Lookup keeps using the name given to factory(), so writing the bound member changes only what
// the widget reports. A double written to this text member is formatted with six decimals.
TEST_F(ZuiObject, RenamingTheNameMemberLeavesTheRegistryAlone) {
    ZUI* w = ZUI::factory("old", "ZUI");
    w->putS("name", "new");
    EXPECT_STREQ(w->name, "new");
    EXPECT_EQ(ZUI::zuiFindByName("old"), w);
    EXPECT_EQ(ZUI::zuiFindByName("new"), nullptr);
    w->putD("name", 2.5);
    EXPECT_STREQ(w->name, "2.500000");
}

TEST_F(ZuiObject, NotifyTextQueuesEveryWriteWithThisAndFromFilledIn) {
    ZUI* w = ZUI::factory("n", "ZUI");
    zuiTestDrainQueue();
    // $this becomes the widget's name, and a quoted semicolon stays inside its value, so this text
    // makes two messages, not three. Only A names a toZUI; both get fromZUI.
    w->setNotifyMsg("val", "type=A toZUI=$this; type=B text='x;y'");
    zuiTestDrainQueue();
    w->putI("val", 1);
    EXPECT_EQ(zuiTestDrainQueue(), (std::vector<std::string>{"A to=n from=n", "B from=n"}));
    w->putI("val", 1);  // unchanged value still notifies
    EXPECT_EQ(zuiTestDrainQueue().size(), 2u);
    // putKeyStr sets off the notify text twice, and each time queues A and B: 2 x 2 = 4.
    w->putKeyStr("val", "%d", 5);  // queued twice
    EXPECT_EQ(zuiTestDrainQueue().size(), 4u);
    EXPECT_EQ(w->getI("val", 0), 5);
}

TEST_F(ZuiObject, AppendingToAnEmptyNotifyTextStartsWithASeparator) {
    ZUI* w = ZUI::factory("a", "ZUI");
    w->appendNotifyMsg("k", "type=X");
    EXPECT_STREQ(w->getNotifyMsg("k"), ";type=X");
    zuiTestDrainQueue();
    w->putS("k", "v");
    // The empty piece before the leading separator still becomes a message, carrying only fromZUI,
    // so one write queues two.
    EXPECT_EQ(zuiTestDrainQueue(), (std::vector<std::string>{" from=a", "X from=a"}));
    // The factory's own text on "hidden": a bare message, a redraw, a notify.
    w->putI("hidden", 1);
    EXPECT_EQ(zuiTestDrainQueue(),
              (std::vector<std::string>{" from=a", "ZUIDirty to=a from=a", "ZUINotifyHiddenChanged to=a from=a"}));
}

TEST_F(ZuiObject, LongMessageTextsNeedNoFixedBuffer) {
    ZUI* w = ZUI::factory("long", "ZUI");
    const std::string text(3000, 'q');
    w->zMsgQueue("type=Big text=%s", text.c_str());
    w->putKeyStr("k", "%s", text.c_str());
    EXPECT_EQ(std::string(w->getS("k", "")).size(), 3000u);
    // The queue was not drained after factory(), so this also relies on creation leaving nothing
    // ahead of Big.
    ZHashTable* m = zMsgDequeue();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->getS("text", "")).size(), 3000u);
    delete m;
}

TEST_F(ZuiObject, ColoursFromNamesNumbersAndAbsence) {
    ZUI* w = ZUI::factory("c", "ZUI");
    struct Case {
        const char* value;
        unsigned int colour;
        int blend;
    } cases[] = {{"red", 0xff0000ff, 0}, {"0x80808080", 0x80808080, 1}, {"-1", 0xffffffff, 0},
                 {nullptr, 0xffffffff, 0}, {"nosuch", 0, 1}};
    for (const Case& c : cases) {
        w->putS("color", c.value);
        // A preset that none of the cases expects, so a setupColor that left the colour unwritten
        // would show up.
        ZUI::currentColor = 1;
        w->setupColor("color");
        EXPECT_EQ(ZUI::currentColor, c.colour) << (c.value ? c.value : "absent");
        EXPECT_EQ(ZUI::currentBlend, c.blend) << (c.value ? c.value : "absent");
    }
    w->putS("color", "cyan");
    // getColorI puts alpha in the top byte: cyan is ff, then red 00, green ff, blue ff.
    EXPECT_EQ(w->getColorI("color"), 0xff00ffffu);
    EXPECT_EQ(w->getColorI("absent"), 0xffffffffu);
    EXPECT_EQ(ZUI::byteOrderReverse(0x11223344u), 0x44332211u);
}

// Each ancestor adds its position, translation and scroll. For x that is 110 from root, 9 from mid
// and 7 from leaf, 126 in all; y comes to 240. getLocalXY subtracts the same sums, so (128, 243)
// maps back to (2, 3).
TEST_F(ZuiObject, WindowAndLocalCoordinatesAddTranslationAndAncestorScroll) {
    ZUI* root = ZUI::factory("root", "ZUITestPanel");
    ZUI* mid = ZUI::factory("mid", "ZUITestPanel");
    ZUI* leaf = ZUI::factory("leaf", "ZUI");
    mid->attachTo(root);
    leaf->attachTo(mid);
    root->x = 10; root->y = 20; root->scrollX = 100; root->scrollY = 200;
    mid->x = 1; mid->y = 2; mid->translateX = 3; mid->translateY = 4; mid->scrollX = 5; mid->scrollY = 6;
    leaf->x = 7; leaf->y = 8; leaf->scrollX = 1000;  // its own scroll moves only its children
    float wx = 0, wy = 0;
    leaf->getWindowXY(wx, wy);
    EXPECT_FLOAT_EQ(wx, 10 + 100 + 1 + 3 + 5 + 7);
    EXPECT_FLOAT_EQ(wy, 20 + 200 + 2 + 4 + 6 + 8);
    float lx = wx + 2, ly = wy + 3;
    leaf->getLocalXY(lx, ly);
    EXPECT_FLOAT_EQ(lx, 2);
    EXPECT_FLOAT_EQ(ly, 3);
}

// The chain runs from the named style up through its parents: font comes from styleBase, but the
// nearer styleBtn wins for color.
TEST_F(ZuiObject, StyleCopiesTheStyleChainAndKeepsOwnValues) {
    ZUI* base = ZUI::factory("styleBase", "ZUI");
    ZUI* style = ZUI::factory("styleBtn", "ZUI");
    style->attachTo(base);
    base->putS("font", "f8");
    base->putS("color", "blue");
    style->putS("color", "red");
    ZUI* w = ZUI::factory("styled", "ZUI");
    w->putS("style", "styleBtn");
    w->putS("mine", "own");
    style->putS("mine", "styled");
    w->styleUpdate();
    EXPECT_STREQ(w->getS("font"), "f8");
    EXPECT_STREQ(w->getS("color"), "red");
    EXPECT_STREQ(w->getS("mine"), "own");
    // Values copied by an earlier styleUpdate do not count as the widget's own, so the second call
    // replaces red with green and still leaves mine alone.
    style->putS("color", "green");
    w->styleUpdate();
    EXPECT_STREQ(w->getS("color"), "green");
    EXPECT_STREQ(w->getS("mine"), "own");
}

// A key with a leading star offers its value to descendants under the plain name. With both
// containers offering a font, outer beats the nearer inner, but a font set on the widget itself
// beats both.
TEST_F(ZuiObject, TheOutermostAncestorDecidesAnInheritedValue) {
    ZUI* outer = ZUI::factory("outer", "ZUITestPanel");
    ZUI* inner = ZUI::factory("inner", "ZUITestPanel");
    ZUI* leaf = ZUI::factory("leaf2", "ZUI");
    inner->attachTo(outer);
    leaf->attachTo(inner);
    outer->putS("*font", "outerFont");
    inner->putS("*font", "innerFont");
    leaf->propertiesInherit();
    EXPECT_STREQ(leaf->getS("font"), "outerFont");
    ZUI* own = ZUI::factory("own", "ZUI");
    own->attachTo(inner);
    own->putS("font", "mine");
    own->propertiesInherit();
    EXPECT_STREQ(own->getS("font"), "mine");
}

using ZuiObjectDeathTest = ZuiObject;

// EXPECT_DEATH runs its statement in a child process, so scratch.enter() and the fatal write leave
// this process as it was. Entering the scratch directory comes first, so that files written by
// relative path while dying land there.
TEST_F(ZuiObjectDeathTest, TypeMismatchesOnBoundMembersAreFatal) {
    ScratchDir scratch;
    ZUI* w = ZUI::factory("t", "ZUI");
    EXPECT_DEATH((scratch.enter(), w->putI("x", 1)), "_valType == zhS32");
    EXPECT_DEATH((scratch.enter(), w->putF("hidden", 1.f)), "_valType == zhFLT");
    EXPECT_DEATH((scratch.enter(), w->putU("w", 1u)), "_valType == zhU32");
    EXPECT_DEATH((scratch.enter(), w->geti("x")), "0");
    // The matching setters succeed on the same members: an integer for hidden, a float for x.
    w->putI("hidden", 1);
    w->putF("x", 2.f);
    EXPECT_EQ(w->hidden, 1);
    EXPECT_FLOAT_EQ(w->x, 2.f);
}

}  // namespace

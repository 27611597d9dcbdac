// The class registry and factory, names, tree links, deferred death, cloning.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/support/scratch_dir.h"
#include "oxulib/zui/support/zui_test_widgets.h"
#include "oxulib/zui/zui.h"

namespace {

// Builds small widget trees through ZUI::factory and attachTo, then checks name lookup, child
// order, cloning, placement and death. Death has two stages: die() takes the widget out of the
// name registry and the shared lists at once, and the memory stays on ZUI::deadHead until
// zuiGarbageCollect or the next zuiUpdate frees it. The registry, the stacks and the dead list are
// static members shared by all tests, so the fixture resets them before and after each one.
class ZuiTree : public ::testing::Test {
protected:
    void SetUp() override { zuiTestReset(); }
    void TearDown() override { zuiTestReset(); }
};

// Reads the list forwards only; the prev links need checks of their own where a test moves
// widgets.
std::vector<std::string> childNames(ZUI* w) {
    std::vector<std::string> out;
    for (ZUI* c = w->headChild; c; c = c->next) out.push_back(c->name);
    return out;
}

// A linker may leave out an object file of a static library that nothing refers to, and its
// self-registration goes with it. The lookups by name here would then fail.
TEST_F(ZuiTree, EveryRegisteredClassIsReachableInAStaticLink) {
    // The core's class, a test class from its own source, and the core's handlers.
    EXPECT_TRUE(ZUI::classRegistered("ZUI"));
    EXPECT_TRUE(ZUI::classRegistered("ZUITestBox"));
    EXPECT_TRUE(ZUI::classIsA("ZUITestBox", "ZUI"));
    EXPECT_FALSE(ZUI::classIsA("ZUI", "ZUITestBox"));
    EXPECT_FALSE(ZUI::classIsA(nullptr, "ZUI"));
    ZUI* w = ZUI::factory("box", "ZUITestBox");
    EXPECT_NE(dynamic_cast<ZUITestBox*>(w), nullptr);
    EXPECT_STREQ(w->getS("class"), "ZUITestBox");
    EXPECT_EQ(w->stylePending, 1);
    // The binding shows up only if the core's handler for this message type was registered.
    zMsgDispatchNow(zHashTable("type=ZUIBindKey key=f5 sendMsg='type=Five'"));
    EXPECT_STREQ(ZUI::globalKeyBindings.getS("f5"), "type=Five");
}

// A null name and an empty one both ask for a generated name. One counter serves all classes, so a
// "zui-7" of one class is followed by a "zui-8" of another.
TEST_F(ZuiTree, GeneratedNamesCountUpAcrossClasses) {
    ZUI* a = ZUI::factory(nullptr, "ZUI");
    ZUI* b = ZUI::factory("", "ZUITestBox");
    int na = 0, nb = 0;
    ASSERT_EQ(std::sscanf(a->name, "zui-%d", &na), 1);
    ASSERT_EQ(std::sscanf(b->name, "zui-%d", &nb), 1);
    EXPECT_EQ(nb, na + 1);
    EXPECT_EQ(ZUI::zuiFindByName(b->name), b);
}

TEST_F(ZuiTree, ANameIsFreeAgainOnceItsWidgetDied) {
    ZUI* first = ZUI::factory("same", "ZUI");
    first->die();
    EXPECT_EQ(ZUI::zuiFindByName("same"), nullptr);
    ZUI* second = ZUI::factory("same", "ZUI");
    EXPECT_EQ(ZUI::zuiFindByName("same"), second);
    // Both widgets exist at this point, the dead one only on the dead list, so the name lookup has
    // to be what tells them apart.
    EXPECT_EQ(ZUI::deadHead, first);  // still allocated until collected
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(ZUI::deadHead, nullptr);
}

TEST_F(ZuiTree, PathsFindDescendantsByLocalName) {
    ZUI* top = ZUI::factory("dlg", "ZUITestPanel");
    ZUI* mid = ZUI::factory(nullptr, "ZUITestPanel");
    ZUI* deep = ZUI::factory(nullptr, "ZUI");
    mid->attachTo(top);
    deep->attachTo(mid);
    // The local name contains a slash itself, so only the first part of the path, "dlg", is a
    // registered name and the whole rest, "ok/btn", is compared. The widget between them has no
    // local name and is searched through.
    deep->putS("localName", "ok/btn");
    EXPECT_EQ(ZUI::zuiFindByName("dlg/ok/btn"), deep);
    EXPECT_EQ(ZUI::zuiFindByName("nosuch/ok/btn"), nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("dlg/none"), nullptr);
}

TEST_F(ZuiTree, LongChildListsNeedNoFixedSearchStack) {
    ZUI* list = ZUI::factory("list", "ZUITestPanel");
    // Makes 600 rows with two children each, 1800 descendants in all, with the target under the
    // very first row. A search that kept its pending widgets in a small fixed array would run out
    // of room on a list this long.
    for (int i = 0; i < 600; ++i) {
        ZUI* row = ZUI::factory(nullptr, "ZUITestPanel");
        row->attachTo(list);
        ZUI* a = ZUI::factory(nullptr, "ZUI");
        a->attachTo(row);
        ZUI* b = ZUI::factory(nullptr, "ZUI");
        b->attachTo(row);
        if (i == 0) b->putS("localName", "target");
    }
    ASSERT_NE(ZUI::zuiFindByName("list/target"), nullptr);
}

TEST_F(ZuiTree, AnImmortalChildSurvivesKillChildrenDetachedWithItsChildren) {
    ZUI* p = ZUI::factory("p", "ZUITestPanel");
    ZUI* keep = ZUI::factory("keep", "ZUITestPanel");
    ZUI* gone = ZUI::factory("gone", "ZUI");
    ZUI* kid = ZUI::factory("kid", "ZUI");
    keep->attachTo(p);
    gone->attachTo(p);
    kid->attachTo(keep);
    keep->putI("immortal", 1);
    p->killChildren();
    // Collected before the checks, so that reading "keep" and its child afterwards shows they were
    // really spared and not merely waiting to be freed.
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(p->headChild, nullptr);
    EXPECT_EQ(keep->parent, nullptr);
    EXPECT_EQ(keep->headChild, kid);
    EXPECT_EQ(ZUI::zuiFindByName("gone"), nullptr);
}

TEST_F(ZuiTree, OrderAboveAndBelowMoveOnlyWhenNeeded) {
    ZUI* p = ZUI::factory("p", "ZUITestPanel");
    ZUI* a = ZUI::factory("a", "ZUI");
    ZUI* b = ZUI::factory("b", "ZUI");
    ZUI* c = ZUI::factory("c", "ZUI");
    // Attaching appends, and a later child counts as above an earlier one, so the starting order
    // a, b, c has c on top.
    for (ZUI* w : {a, b, c}) w->attachTo(p);
    ZUI::orderAbove(c, a);  // already above
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"a", "b", "c"}));
    ZUI::orderBelow(a, nullptr);
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"a", "b", "c"}));
    // A null reference means all siblings: above them is the end of the list, below them its head.
    ZUI::orderAbove(a, nullptr);
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"b", "c", "a"}));
    ZUI::orderBelow(a, b);
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"a", "b", "c"}));
    // The name lists were read through next alone. These three check the ends and the prev link,
    // which a faulty move could leave stale.
    EXPECT_EQ(p->headChild->prev, nullptr);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->prev, b);
}

TEST_F(ZuiTree, ACloneCopiesClassPropertiesAndChildOrder) {
    ZUI* src = ZUI::factory("src", "ZUITestPanel");
    ZUI* one = ZUI::factory("one", "ZUITestBox");
    ZUI* two = ZUI::factory("two", "ZUI");
    one->attachTo(src);
    two->attachTo(src);
    one->putS("label", "first");
    src->hidden = 1;
    src->x = 50;
    ZUI* copy = ZUI::clone(src, "copy");
    ASSERT_EQ(copy->childCount(), 2);
    EXPECT_EQ(copy->hidden, 1);
    EXPECT_EQ(copy->container, 1);
    // The position is not copied: the source has x at 50 and the clone starts at 0, although
    // hidden does carry over.
    EXPECT_FLOAT_EQ(copy->x, 0.f);
    ZUI* c1 = copy->headChild;
    EXPECT_NE(dynamic_cast<ZUITestBox*>(c1), nullptr);
    EXPECT_STREQ(c1->getS("label"), "first");
    EXPECT_STREQ(c1->next->getS("class"), "ZUI");
    // Names are unique, so a cloned child cannot keep the name of its source.
    EXPECT_NE(std::string(c1->name), "one");
    for (ZUI* w : {copy, c1, c1->next}) EXPECT_EQ(w->stylePending, 1);
}

TEST_F(ZuiTree, ADeadWidgetLeavesEveryListTheRouterAndUpdateRead) {
    ZUI* dlg = ZUI::factory("dlg", "ZUITestPanel");
    ZUI* other = ZUI::factory("other", "ZUITestPanel");
    ZUI* field = ZUI::factory("field", "ZUITestBox");
    field->attachTo(dlg);
    dlg->modal(1);
    other->modal(1);
    field->focus(1);
    field->setUpdate(1);
    ZUI::modalKeysBind(field);
    ZUI::dragZuiSource = field;
    // Kills the field along with its parent. The dialog was entry 0 of the modal stack and "other"
    // entry 1, so the stack must close the gap and move "other" down to 0.
    dlg->die();  // below the top of the modal stack
    EXPECT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(ZUI::modalStack[0], other);
    EXPECT_EQ(ZUI::focusStackTop, 0);
    EXPECT_EQ(ZUI::modalKeysCount(), 0);
    EXPECT_EQ(ZUI::dragZuiSource, nullptr);
    ZUI::zuiUpdate(1.0);  // frees them; nothing may touch the freed widgets
    ZHashTable* key = zHashTable("type=Key which=a");
    ZUI::zuiDispatchTree(key);
    delete key;
    EXPECT_EQ(zuiTestLog(), (std::vector<std::string>{"other:Key"}));
}

TEST_F(ZuiTree, MoveNearPlacesAboveOrBelowTheOtherWidgetClampedToTheWindow) {
    ZUI* root = ZUI::factory("root", "ZUITestPanel");
    ZUI* anchor = ZUI::factory("anchor", "ZUI");
    ZUI* pop = ZUI::factory("pop", "ZUI");
    anchor->attachTo(root);
    pop->attachTo(root);
    root->x = 10;
    anchor->x = 100; anchor->y = 200; anchor->h = 30;
    pop->h = 50;
    // With "T" the widget sits on the anchor's upper edge: y = 200 + 30 = 230, and x = 100 + 5.
    // With "B" its own height goes below the anchor: y = 200 - 50 = 150. The parent's x of 10 does
    // not enter, as both are placed relative to it.
    pop->moveNear("anchor", "T", 5, 0);
    EXPECT_FLOAT_EQ(pop->x, 105);
    EXPECT_FLOAT_EQ(pop->y, 230);
    pop->moveNear("anchor", "B", 0, 0);  // a second call lands on the same rule
    EXPECT_FLOAT_EQ(pop->x, 100);
    EXPECT_FLOAT_EQ(pop->y, 150);
    pop->moveNear("anchor", "B", 0, -1000);
    EXPECT_FLOAT_EQ(pop->y, 0);  // clamped to the window bottom
}

using ZuiTreeDeathTest = ZuiTree;

TEST_F(ZuiTreeDeathTest, DuplicatesUnknownClassesAndNullParentsAreFatalFromCode) {
    ScratchDir scratch;
    ZUI* w = ZUI::factory("dup", "ZUI");
    // The statement runs in a child process, so the failed call leaves this process as it was and
    // "dup" still exists here once.
    EXPECT_DEATH((scratch.enter(), ZUI::factory("dup", "ZUI")), "duplicate name exists");
    EXPECT_DEATH((scratch.enter(), ZUI::factory("x", "NoSuchClass")), "ZUI widget not found");
    EXPECT_DEATH((scratch.enter(), w->attachTo(nullptr)), "_parent");
    // With the trap on, the same unknown class is recorded instead of ending the program, and the
    // factory falls back to a plain ZUI. No script is running, so the message carries no file or
    // line.
    ZUI::zuiSetErrorTrap(1);
    ZUI* plain = ZUI::factory("plain", "NoSuchClass");
    EXPECT_STREQ(plain->getS("class"), "ZUI");
    EXPECT_STREQ(ZUI::zuiErrorMsg, "ZUI Error: Factory failed to find type=NoSuchClass\n");
}

}  // namespace

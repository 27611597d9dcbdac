// Message routing: which widgets a message reaches, in which order, and with
// which widget-level mouse messages and local coordinates.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/support/zui_test_widgets.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_route_claims.h"

namespace {

using Log = std::vector<std::string>;

class ZuiRoute : public ::testing::Test {
protected:
    // root (0,0 400x300) holds panel (100,100 200x100) holding a and b
    // (a at 10,10 50x50; b at 100,10 50x50), and a hidden box.
    ZUI* root = nullptr;
    ZUI* panel = nullptr;
    ZUI* a = nullptr;
    ZUI* b = nullptr;
    ZUI* hiddenBox = nullptr;
    ZUI* hiddenKid = nullptr;

    void SetUp() override {
        zuiTestReset();
        root = make("root", "ZUITestPanel", nullptr, 0, 0, 400, 300);
        panel = make("panel", "ZUITestPanel", root, 100, 100, 200, 100);
        a = make("a", "ZUITestBox", panel, 10, 10, 50, 50);
        b = make("b", "ZUITestBox", panel, 100, 10, 50, 50);
        hiddenBox = make("hid", "ZUITestPanel", root, 0, 0, 10, 10);
        hiddenKid = make("hidKid", "ZUITestBox", hiddenBox, 0, 0, 10, 10);
        hiddenBox->hidden = 1;
    }
    void TearDown() override { zuiTestReset(); }

    static ZUI* make(const char* name, const char* cls, ZUI* parent, float x, float y, float w, float h) {
        ZUI* z = ZUI::factory(name, cls);
        if (parent) z->attachTo(parent);
        z->x = x; z->y = y; z->w = w; z->h = h;
        return z;
    }

    static Log route(const char* text) {
        zuiTestLog().clear();
        ZHashTable* msg = zHashTable("%s", text);
        ZUI::zuiDispatchTree(msg);
        delete msg;
        return zuiTestLog();
    }
};

TEST_F(ZuiRoute, AddressedAndBroadcastDeliveries) {
    struct Case {
        const char* msg;
        Log want;
    } cases[] = {
        {"type=T toZUI=hid", {"hid:T"}},  // hidden, reached directly, children not visited
        {"type=T toZUI=nobody", {}},
        {"type=T", {"b:T", "a:T", "panel:T", "root:T"}},  // hidden subtree skipped, last child first
        {"type=T toZUIGroup=g exceptToZUI=b", {"a:T"}},
        {"type=T toZUISiblings=1 fromZUI=b", {"panel:T", "hid:T"}},  // the sender's parent, then its siblings
        {"type=T toZUIParents=1 fromZUI=a", {"panel:T", "root:T"}},
        {"type=ZUISet key=x val=1", {}},  // unaddressed: dropped, not fatal
    };
    a->putS("group", "g");
    b->putS("group", "g");
    for (const Case& c : cases) EXPECT_EQ(route(c.msg), c.want) << c.msg;
    panel->putS("use", "T");  // a sibling chain stops once used
    EXPECT_EQ(route("type=T toZUISiblings=1 fromZUI=a"), (Log{"panel:T"}));
}

// Group messages are answered from an index kept beside the name registry:
// every way a widget's "group" changes, or the widget comes or goes, shows.
TEST_F(ZuiRoute, AGroupMessageReachesTheGroupAsItIsNow) {
    const auto members = [](const char* group) {
        Log got = route(("type=T toZUIGroup=" + std::string(group)).c_str());
        std::sort(got.begin(), got.end());
        return got;
    };
    a->putS("group", "g");
    b->putS("group", "g");
    EXPECT_EQ(members("g"), (Log{"a:T", "b:T"}));

    // Regrouped by message and by the table's own writer, emptied, removed.
    route("type=ZUISet toZUI=b key=group val=h");
    EXPECT_EQ(members("g"), (Log{"a:T"}));
    EXPECT_EQ(members("h"), (Log{"b:T"}));
    b->ZHashTable::putEncoded("group=g");
    EXPECT_EQ(members("g"), (Log{"a:T", "b:T"}));
    EXPECT_EQ(members("h"), Log{});
    a->putS("group", "");
    EXPECT_EQ(members("g"), (Log{"b:T"}));
    b->ZHashTable::putS("group", nullptr);
    EXPECT_EQ(members("g"), Log{});

    // Inherited from an ancestor's "*group", and copied by a clone.
    panel->putS("*group", "g");
    ZUI* c = make("c", "ZUITestBox", panel, 0, 0, 5, 5);
    c->propertiesInherit();
    EXPECT_EQ(members("g"), (Log{"c:T"}));
    ZUI* copy = ZUI::clone(c, "cCopy");
    EXPECT_EQ(members("g"), (Log{"c:T", "cCopy:T"}));

    // Registered under a new name it stays; dead and freed it is gone.
    c->registerAs("c2");
    EXPECT_EQ(members("g"), (Log{"c2:T", "cCopy:T"}));
    copy->die();
    EXPECT_EQ(members("g"), (Log{"c2:T"}));
    ZUI::zuiGarbageCollect();
    c->die();
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(members("g"), Log{});

    // A fresh widget, perhaps at a freed one's address, starts outside every group.
    ZUI* d = make("d", "ZUITestBox", root, 0, 0, 5, 5);
    EXPECT_EQ(members("g"), Log{});
    d->putS("group", "g");
    EXPECT_EQ(members("g"), (Log{"d:T"}));
}

TEST_F(ZuiRoute, TheModalWidgetAndItsFocusHolderTakeEverything) {
    panel->modal(1);
    EXPECT_EQ(route("type=Key which=x"), (Log{"b:Key", "a:Key", "panel:Key"}));
    EXPECT_EQ(route("type=ZUIShow toZUI=hid"), (Log{"hid:ZUIShow"}));
    // An unaddressed show passes the modal rule but widgets ignore it.
    EXPECT_EQ(route("type=ZUIShow").back(), "root:ZUIShow");
    a->focus(1);
    EXPECT_EQ(route("type=T"), (Log{"a:T", "b:T", "panel:T"}));  // the focus holder once, first
    a->putS("use", "T");
    EXPECT_EQ(route("type=T"), (Log{"a:T"}));
}

// A plug-in's own message that has a handler goes to that handler without
// the walk through the tree; one without a handler, or of another prefix,
// still reaches every visible widget, and the focus holder still sees a
// claimed one first. A layout request is only counted.
TEST_F(ZuiRoute, ClaimedMessagesGoToTheirHandlerNotThroughTheTree) {
    static int handled = 0;
    zuiRouteClaimPrefix("Plug_");
    zMsgSetHandler("Plug_Handled", [](ZHashTable*) { ++handled; });
    const Log everyone{"b:X", "a:X", "panel:X", "root:X"};
    const auto walked = [&](const char* type) {
        Log want = everyone;
        for (std::string& entry : want) entry.replace(entry.size() - 1, 1, type);
        return want;
    };
    EXPECT_EQ(route("type=Plug_Handled"), Log{});
    EXPECT_EQ(route("type=Plug_Unhandled"), walked("Plug_Unhandled"));
    EXPECT_EQ(route("type=Other_Handled"), walked("Other_Handled"));
    EXPECT_EQ(route("type=Plug_Handled toZUI=a"), (Log{"a:Plug_Handled"}));

    // Through the queue: the handler runs once, no widget sees it.
    handled = 0;
    zuiTestLog().clear();
    zMsgSetHandler("default", ZUI::zuiDispatchTree);
    zMsgQueue("type=Plug_Handled");
    zMsgDispatch(0.0);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(zuiTestLog(), Log{});

    a->focus(1);
    EXPECT_EQ(route("type=Plug_Handled"), (Log{"a:Plug_Handled"}));
    a->focus(0);

    ZUI::zuiLayoutRequest = 0;
    EXPECT_EQ(route("type=ZUILayout"), Log{});
    EXPECT_EQ(ZUI::zuiLayoutRequest, 1);
    zMsgSetHandler("Plug_Handled", nullptr);
    zMsgSetHandler("default", nullptr);
}

TEST_F(ZuiRoute, KeyBindingsAndModalKeyBinders) {
    ZUI::zuiBindKey("f1", "type=One; type=Two");
    zuiTestDrainQueue();
    EXPECT_EQ(route("type=Key which=f1"), (Log{}));
    EXPECT_EQ(zuiTestDrainQueue(), (std::vector<std::string>{"One", "Two"}));
    ZUI::modalKeysBind(a);
    ZUI::modalKeysBind(b);
    EXPECT_EQ(route("type=Key which=f1"), (Log{"b:Key", "a:Key"}));  // newest first, binding never fires
    EXPECT_TRUE(zuiTestDrainQueue().empty());
    ZUI::modalKeysUnbind(b);
    b->putS("use", "Key");
    a->putS("use", "Key");
    EXPECT_EQ(route("type=Key which=f1"), (Log{"a:Key"}));
}

TEST_F(ZuiRoute, AClickBecomesClickOnOrOutsidePerWidget) {
    // Window point (115, 115) lies in a (window origin 110, 110).
    EXPECT_EQ(route("type=MouseClick x=115 y=115"),
              (Log{"b:ZUIMouseClickOutside", "a:ZUIMouseClickOn", "panel:ZUIMouseClickOn", "root:ZUIMouseClickOn"}));
    EXPECT_EQ(a->getI("mouseWasInside", 0), 1);
    a->putS("use", "ZUIMouseClickOn");
    EXPECT_EQ(route("type=MouseClick x=115 y=115"), (Log{"b:ZUIMouseClickOutside", "a:ZUIMouseClickOn"}));
}

TEST_F(ZuiRoute, LocalCoordinatesFollowTranslationAndScroll) {
    panel->translateX = 5;
    panel->scrollX = 20;
    panel->scrollY = 30;
    ZHashTable* msg = zHashTable("type=ZUIMouseMove x=140 y=150");
    zuiTestLog().clear();
    msg->putS("toZUI", "a");
    ZUI::zuiDispatchTree(msg);
    // a's window origin: 100 + 5 + 20 + 10 = 135, 100 + 30 + 10 = 140.
    EXPECT_FLOAT_EQ(msg->getF("localX"), 5);
    EXPECT_FLOAT_EQ(msg->getF("localY"), 10);
    EXPECT_EQ(msg->getI("on"), 1);
    EXPECT_EQ(zuiTestLog(), (Log{"a:ZUIMouseMove", "a:ZUIMouseEnter"}));
    msg->putS("x", "0");
    zuiTestLog().clear();
    ZUI::zuiDispatchTree(msg);
    EXPECT_EQ(zuiTestLog(), (Log{"a:ZUIMouseMove", "a:ZUIMouseLeave"}));
    delete msg;
    // A broadcast leaves the outermost widget's values.
    msg = zHashTable("type=ZUIMouseMove x=7 y=9");
    ZUI::zuiDispatchTree(msg);
    EXPECT_FLOAT_EQ(msg->getF("localX"), 7);
    delete msg;
}

TEST_F(ZuiRoute, AReleasedDragArrivesAsReleaseDrag) {
    zuiTestLog().clear();
    ZHashTable* msg = zHashTable("type=ZUIExclusiveMouseDrag toZUI=a x=115 y=115 releaseDrag=1 alt=1");
    ZUI::zuiDispatchTree(msg);
    delete msg;
    EXPECT_EQ(zuiTestLog(), (Log{"a:ZUIMouseReleaseDrag", "a:ZUIMouseEnter"}));
}

TEST_F(ZuiRoute, TheWheelTakesItsPositionFromTheMouse) {
    zuiHooks.mousePosition = [](int& x, int& y) { x = 115; y = 115; };
    a->putI("clipMessagesToBounds", 1);
    b->putI("clipMessagesToBounds", 1);
    ZHashTable* msg = zHashTable("type=Key which=wheelforward x=0 y=3");
    zuiTestLog().clear();
    ZUI::zuiDispatchTree(msg);
    EXPECT_EQ(zuiTestLog(), (Log{"a:Key", "panel:Key", "root:Key"}));
    EXPECT_FLOAT_EQ(msg->getF("localX"), 115);  // the root's, left last
    delete msg;
    float lx = 0, ly = 0;
    a->getMouseLocalXY(lx, ly);
    EXPECT_FLOAT_EQ(lx, 5);
    EXPECT_FLOAT_EQ(ly, 5);
}

TEST_F(ZuiRoute, OrderMessagesAndExclusiveMouse) {
    route("type=ZUIOrderAbove toMove=a");
    EXPECT_EQ(panel->headChild, b);
    route("type=ZUIOrderBelow toMove=a reference=b");
    EXPECT_EQ(panel->headChild, a);
    route("type=ZUIOrderAbove toMove=a reference=hid");  // different parents: nothing
    EXPECT_EQ(panel->headChild, a);
    static std::string asked;
    zuiHooks.requestExclusiveDrag = [](const char* m) { asked = m; return 1; };
    EXPECT_EQ(a->requestExclusiveMouse(1, 1), 1);
    EXPECT_EQ(asked, "type=ZUIExclusiveMouseDrag toZUI='a'");
    EXPECT_EQ(a->getI("mouseExclusiveDrag"), 1);
}

// A hold's motion and release are addressed to the widget pressed. When a
// rebuild replaced it meanwhile (the field the click left committed and its
// panel was built anew), the widget now in its place takes them: a named one
// by its name, one without a name by its place under its nearest named
// ancestor, if it is of the same kind.
TEST_F(ZuiRoute, AHoldEndsOnTheWidgetARebuildPutInPlaceOfThePressedOne) {
    static std::string asked;
    zuiHooks.requestExclusiveDrag = [](const char* m) { asked = m; return 1; };
    struct Case {
        const char* rebuiltClass;
        Log reached;
    };
    for (const Case& c : {Case{"ZUITestBox", {"zui-:ZUIMouseReleaseDrag"}}, Case{"ZUITestPanel", {}}}) {
        SCOPED_TRACE(c.rebuiltClass);
        auto row = [&](const char* cls) {
            ZUI* r = make(nullptr, "ZUITestPanel", panel, 0, 60, 200, 20);
            make(nullptr, "ZUITestPanel", r, 0, 0, 20, 20);
            return make(nullptr, cls, r, 30, 0, 50, 20);
        };
        ZUI* pressed = row("ZUITestBox");
        pressed->requestExclusiveMouse(0, 1);
        EXPECT_NE(asked.find("pressedAnchor='panel' pressedPath=2.1 pressedClass=ZUITestBox"), std::string::npos)
            << asked;
        pressed->parent->die();
        row(c.rebuiltClass);
        Log log = route((asked + " x=150 y=175 releaseDrag=1").c_str());
        for (std::string& line : log) line = line.starts_with("zui-") ? "zui-" + line.substr(line.find(':')) : line;
        std::erase_if(log, [](const std::string& line) { return line.ends_with("ZUIMouseEnter"); });
        EXPECT_EQ(log, c.reached);
        panel->headChild->next->next->die();
    }
}

}  // namespace

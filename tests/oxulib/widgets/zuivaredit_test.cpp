// The variable editor: scroll limits, drag arithmetic against closed forms,
// list order, rows of deleted variables and the option menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/runtime/zvars.h"
#include "oxulib/widgets/support/widgets_fixture.h"

namespace {

// Tests hand messages straight to handleMsg, so the effect on the widget can be checked on the
// next line. What the widget sends in reply stays in the queue until a test drains it, which is
// why some checks drain first to drop older messages.
class VarEdit : public ::testing::Test {
protected:
    void SetUp() override { wtest::reset(); }
    void TearDown() override {
        wtest::reset();
        zVarsDel("varEditT");
    }
    // The name and the size both matter to the tests: the option menu's entry message is expected
    // to carry "toZUI=ve", and a width of 200 puts localX=20 inside the widget and localX=500
    // outside.
    static ZUIVarEdit* make() {
        auto* e = static_cast<ZUIVarEdit*>(wtest::make("ZUIVarEdit", "ve"));
        e->w = 200.f;
        e->h = 120.f;
        e->putS("font", "test");
        return e;
    }
    static void send(ZUI* w, const std::string& text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text.c_str()));
        w->handleMsg(m.get());
    }
    // Local y at the middle of a row with scroll 0.
    static float rowY(ZUIVarEdit* e, int row) { return e->h - e->getLineH() * (static_cast<float>(row) + 0.5f); }
    // The leading space lets the result be appended directly to a message that already has other
    // keys.
    static std::string y(float v) { return " localX=20 localY=" + std::to_string(v); }
};

TEST_F(VarEdit, ScrollStaysBetweenMinusTenAndCountMinusFive) {
    // The variables are static because the registry is given their addresses, and TearDown runs
    // only after the test body has returned.
    static double a = 1, b = 2, c = 3;
    zVarsAdd("varEditT_a", &a);
    zVarsAdd("varEditT_b", &b);
    zVarsAdd("varEditT_c", &c);
    ZUIVarEdit* e = make();
    send(e, "type=ZUIVarEdit_Add regexp=^varEditT_");
    ASSERT_EQ(e->names.size(), 3u);
    for (int i = 0; i < 10; ++i) send(e, "type=Key which=wheelbackward" + y(50.f));
    // Three names give an upper limit of 3 - 5 = -2; ten wheel steps are enough to run into it.
    EXPECT_EQ(e->getI("scroll", 99), -2);
    for (int i = 0; i < 10; ++i) send(e, "type=Key which=wheelforward" + y(50.f));
    EXPECT_EQ(e->getI("scroll", 99), -10);
    // Scroll stands at its lower limit here and this wheel direction raises it, so an unchanged
    // -10 shows the event was dropped and not clamped.
    send(e, "type=Key which=wheelbackward localX=500 localY=50");  // outside: ignored
    EXPECT_EQ(e->getI("scroll", 99), -10);

    // Right-button drag scrolls by rows from the press.
    send(e, "type=ZUIMouseClickOn dir=D which=R" + y(10.f));
    // Three line heights above the press add three rows to the scroll held at the press: -10 + 3 =
    // -7.
    send(e, "type=ZUIExclusiveMouseDrag r=1" + y(10.f + 3.f * e->getLineH()));
    EXPECT_EQ(e->getI("scroll", 99), -7);
    // The same hold continues. Forty rows from the press would give -10 + 40 = 30, which is cut to
    // the limit of -2.
    send(e, "type=ZUIExclusiveMouseDrag r=1" + y(10.f + 40.f * e->getLineH()));
    EXPECT_EQ(e->getI("scroll", 99), -2);
}

TEST_F(VarEdit, DragFollowsExponentialAndLinearRules) {
    static double d = 2.0;
    static int n = 5;
    zVarsAdd("varEditT_d", &d);
    zVarsAdd("varEditT_n", &n);
    ZVarPtr* vd = zVarsLookup("varEditT_d");
    ZVarPtr* vn = zVarsLookup("varEditT_n");
    ASSERT_TRUE(vd && vn);
    // With 50 here a drag multiplies the value by exp(pixels / 50); a linIncrement of 1 adds one
    // per pixel.
    vd->expIncrement = 50.0;
    vn->linIncrement = 1.0;
    ZUIVarEdit* e = make();
    e->addVar("varEditT_d");
    e->addVar("varEditT_n");

    // Exponential: 50 pixels up multiplies by e; the value follows the press offset.
    const float y0 = rowY(e, 0);
    send(e, "type=ZUIMouseClickOn dir=D which=L" + y(y0));
    send(e, "type=ZUIExclusiveMouseDrag l=1" + y(y0 + 20.f));
    // Two drag events show that offsets do not add up: the result is 2 * exp(50 / 50), about 5.44,
    // where summing 20 and 50 would give 2 * exp(1.4), about 8.11.
    send(e, "type=ZUIExclusiveMouseDrag l=1" + y(y0 + 50.f));
    EXPECT_NEAR(d, 2.0 * std::exp(1.0), 1e-12);
    send(e, "type=ZUIMouseReleaseDrag");
    EXPECT_EQ(e->selectedRow, -1);
    std::vector<std::string> types = wtest::drainTypes();
    // One changing report for each of the two drag events, then a single closing report on
    // release.
    EXPECT_EQ(std::count(types.begin(), types.end(), "ZUIVarEdit_VarChanging"), 2);
    EXPECT_EQ(types.back(), "ZUIVarEdit_VarDoneChange");

    // Ctrl: linear, one step per pixel from the value plus 0.4.
    const float y1 = rowY(e, 1);
    send(e, "type=ZUIMouseClickOn dir=D which=L ctrl=1" + y(y1));
    EXPECT_DOUBLE_EQ(e->dragStartVal, 5.4);
    send(e, "type=ZUIExclusiveMouseDrag l=1" + y(y1 + 3.f));
    // 5.4 + 3 = 8.4 is stored in the int as 8. The next event goes below the press and gives 5.4 -
    // 3 = 2.4, stored as 2, again counted from the start value and not from 8.
    EXPECT_EQ(n, 8);
    send(e, "type=ZUIExclusiveMouseDrag l=1" + y(y1 - 3.f));
    EXPECT_EQ(n, 2);
    send(e, "type=ZUIMouseReleaseDrag");

    // A "sendMsg" replaces the changing report.
    e->putS("sendMsg", "type=Mine");
    wtest::drain();
    send(e, "type=ZUIMouseClickOn dir=D which=L" + y(y0));
    send(e, "type=ZUIExclusiveMouseDrag l=1" + y(y0 + 1.f));
    // Exact equality also shows that the press itself queues nothing.
    EXPECT_EQ(wtest::drainTypes(), (std::vector<std::string>{"Mine"}));
    send(e, "type=ZUIMouseReleaseDrag");

    // Ctrl+Shift doubles (left) or halves (right) the linear step.
    send(e, "type=ZUIMouseClickOn dir=D which=L ctrl=1 shift=1" + y(y1));
    send(e, "type=ZUIMouseClickOn dir=D which=L ctrl=1 shift=1" + y(y1));
    send(e, "type=ZUIMouseClickOn dir=D which=R ctrl=1 shift=1" + y(y1));
    // Two left clicks and one right click take the step from 1 to 2 to 4 and back to 2.
    EXPECT_DOUBLE_EQ(vn->linIncrement, 2.0);
}

TEST_F(VarEdit, ListOrderDuplicatesAndDeletedVariables) {
    static int z = 0, a = 0, m = 0;
    zVarsAdd("varEditT_Z", &z);
    zVarsAdd("varEditT_a", &a);
    zVarsAdd("varEditT_M", &m);
    ZUIVarEdit* e = make();
    for (const char* n : {"varEditT_a", "varEditT_M", "varEditT_Z", "varEditT_none", "varEditT_a"}) {
        send(e, std::string("type=ZUIVarEdit_Add name=") + n);
    }
    // Besides the second varEditT_a, the list keeps varEditT_none, a name no variable was
    // registered under.
    EXPECT_EQ(e->names.size(), 5u);  // duplicates are kept
    send(e, "type=ZUIVarEdit_Sort which=order");
    // This is the order of registration, Z, a, M, with the unregistered name last.
    EXPECT_EQ(e->names, (std::vector<std::string>{"varEditT_Z", "varEditT_a", "varEditT_a", "varEditT_M",
                                                  "varEditT_none"}));
    send(e, "type=ZUIVarEdit_Sort which=name");
    // Case is ignored: plain byte order would put M and Z ahead of a.
    EXPECT_EQ(e->names, (std::vector<std::string>{"varEditT_a", "varEditT_a", "varEditT_M", "varEditT_none",
                                                  "varEditT_Z"}));

    // The mouse maps rows over live variables only, as rows are drawn.
    EXPECT_EQ(e->listIndexAt(rowY(e, 3)), 4);
    zVarsDel("varEditT_M");
    // Names stay in the list when their variable goes, so rows and list indexes drift apart. The
    // list is a, a, M, none, Z; with M deleted the drawn rows are a, a, Z, and row 2 is index 4.
    EXPECT_EQ(e->listIndexAt(rowY(e, 2)), 4);
    EXPECT_EQ(e->listIndexAt(rowY(e, 9)), 4);  // below the last row: the last row
    send(e, "type=ZUIMouseClickOn dir=D which=L" + y(rowY(e, 2)));
    EXPECT_EQ(e->getSelectedVar(e->selectedRow), zVarsLookup("varEditT_Z"));
    send(e, "type=ZUIMouseReleaseDrag");

    z = 9;
    // The list still holds two names without a variable, so the reset has to pass over them to
    // reach z, which returns to the 0 it had when registered.
    send(e, "type=ZUIVarEdit_ResetAll");
    EXPECT_EQ(z, 0);
    send(e, "type=ZUIVarEdit_Clear");
    EXPECT_TRUE(e->names.empty());
    EXPECT_EQ(e->listIndexAt(rowY(e, 0)), -1);
}

TEST_F(VarEdit, ShiftClickOpensOptionMenu) {
    static double v = 0.5;
    zVarsAdd("varEditT_v", &v);
    // The menu is attached to this panel and not to the editor, so root has to exist before the
    // menu is created.
    wtest::make("ZUIPanel", "root");
    ZUIVarEdit* e = make();
    e->addVar("varEditT_v");
    send(e, "type=ZUIMouseClickOn dir=D which=L shift=1" + y(rowY(e, 0)));
    auto lines = wtest::drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("type=ZUIVarEdit_CreateOptionMenu"), std::string::npos);
    EXPECT_NE(lines[0].find("key=varEditT_v"), std::string::npos);

    // The shift-click only queued this request; handling it is what builds the menu, so the test
    // delivers it by hand.
    send(e, "type=ZUIVarEdit_CreateOptionMenu key=varEditT_v val=0.5");
    EXPECT_EQ(e->optionMenuOpen, 1);
    ZUI* menu = ZUI::zuiFindByName("varEditOptMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->parent->name, "root");
    std::vector<std::string> texts;
    std::vector<std::string> sends;
    for (ZUI* c = menu->headChild; c; c = c->next) {
        texts.emplace_back(c->getS("text", ""));
        sends.emplace_back(c->getS("sendMsg", ""));
    }
    // The order counts, since the checks below pick entries by position: index 1 is Reset and
    // index 7 is the entry field showing the current 0.5.
    EXPECT_EQ(texts, (std::vector<std::string>{"Done", "Reset", "Neg", "+", "-", "0", "1", "5.00e-01"}));
    EXPECT_EQ(sends[1], "type=SetVar key=varEditT_v reset=1");
    EXPECT_EQ(sends[7], "type=ZUIVarEdit_CreateOptionMenuDirectEntry toZUI=ve key=varEditT_v");
    const auto types = wtest::drainTypes();
    EXPECT_EQ(types, (std::vector<std::string>{"ZUIMoveNear", "ZUISetModal"}));

    // The typed entry is read from the editor that sent it.
    menu->headChild->next->next->next->next->next->next->next->putS("text", "2.5");
    const std::string editorName = menu->headChild->next->next->next->next->next->next->next->name;
    // The message carries no number, only the sender's name in fromZUI; the widget looks up that
    // editor and puts its text, 2.5, into the SetVar message it queues.
    send(e, "type=ZUIVarEdit_CreateOptionMenuDirectEntry key=varEditT_v fromZUI=" + editorName);
    lines = wtest::drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("type=SetVar"), std::string::npos);
    EXPECT_NE(lines[0].find("val=2.5"), std::string::npos);

    send(e, "type=ZUIVarEdit_CreateOptionMenuDone");
    EXPECT_EQ(e->optionMenuOpen, 0);
    EXPECT_EQ(e->selectedRow, -1);
}

}  // namespace

// Buttons, check boxes, radio buttons and tabs: their state machines and the
// messages they send.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oxulib/runtime/zvars.h"
#include "oxulib/widgets/support/widgets_fixture.h"
#include "oxulib/widgets/zui_drawing_rules.h"

namespace {

// Resets the toolkit before and after each test, so widgets, queued messages and the display scale
// do not leak between tests. send() hands a message straight to one widget's handleMsg(), without
// the queue or the routing through the tree, and frees it afterwards. What the widget sends in
// reply waits in the queue until a test drains it.
class Buttons : public ::testing::Test {
protected:
    void SetUp() override { wtest::reset(); }
    void TearDown() override { wtest::reset(); }
    static void send(ZUI* w, const char* text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text));
        w->handleMsg(m.get());
    }
};

TEST_F(Buttons, PressMoveOutAndBackSendsDownUpTwiceAndOneClick) {
    ZUI* b = wtest::make("ZUIButton", "b");
    b->putS("sendMsgOnDown", "type=Down");
    b->putS("sendMsgOnUp", "type=Up");
    b->putS("sendMsg", "type=Click");
    send(b, "type=ZUIMouseClickOn dir=D which=L");
    // Leaving with the button held counts as a release and sends Up; coming back counts as a new
    // press and sends Down. The final release inside sends Click before its Up, which gives the
    // five messages expected below.
    send(b, "type=ZUIMouseLeave dragging=1");
    send(b, "type=ZUIMouseEnter dragging=1");
    send(b, "type=ZUIMouseReleaseDrag");
    std::vector<std::string> types;
    for (const std::string& t : wtest::drainTypes()) {
        // Widgets also queue ZUIDirty messages, which would break the exact comparison.
        if (t != "ZUIDirty") types.push_back(t);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"Down", "Up", "Down", "Click", "Up"}));

    // Released outside: no click.
    send(b, "type=ZUIMouseClickOn dir=D which=L");
    send(b, "type=ZUIMouseLeave dragging=1");
    send(b, "type=ZUIMouseReleaseDrag");
    for (const std::string& t : wtest::drainTypes()) EXPECT_NE(t, "Click");
}

// checkSendSelectedMsg() sends only when the state differs from the one last reported. The fresh
// button reports Unsel, the first click Sel, and the second click leaves the state at 1 and so
// adds nothing.
TEST_F(Buttons, StickyToggleSelectsOnceAndNeverDeselects) {
    ZUI* raw = wtest::make("ZUIButton", "t");
    auto* b = static_cast<ZUIButton*>(raw);
    b->putI("toggle", 1);
    b->putI("sticky", 1);
    b->putS("sendMsgOnSelect", "type=Sel");
    b->putS("sendMsgOnUnselect", "type=Unsel");
    b->checkSendSelectedMsg();  // a fresh button reports its state once
    for (int click = 0; click < 2; ++click) {
        send(b, "type=ZUIMouseClickOn dir=D which=L");
        send(b, "type=ZUIMouseReleaseDrag");
        b->checkSendSelectedMsg();
        EXPECT_EQ(b->getSelected(1), 1);
    }
    std::vector<std::string> sel;
    for (const std::string& t : wtest::drainTypes()) {
        if (t == "Sel" || t == "Unsel") sel.push_back(t);
    }
    EXPECT_EQ(sel, (std::vector<std::string>{"Unsel", "Sel"}));
}

TEST_F(Buttons, SelectionFollowsPointerAndVariableBindings) {
    auto* b = static_cast<ZUIButton*>(wtest::make("ZUIButton", "p"));
    int program = 0;
    b->putP("selectedPtr", &program);
    // The 5 arrives in the bound int as 1: a plain button stores a truth value, not the number
    // given.
    b->setSelected(5, 1);
    EXPECT_EQ(program, 1);
    // The program changes its own variable behind the button's back, and getSelected() must see
    // it, so the state is read through the pointer and not from a copy.
    program = 0;
    EXPECT_EQ(b->getSelected(1), 0);

    auto* v = static_cast<ZUIButton*>(wtest::make("ZUIButton", "v"));
    // Static because the variable registry still holds this address after the test ends.
    static int bound = 0;
    zVarsAdd("widgetsTestSelected", &bound);
    v->putS("selectedVar", "widgetsTestSelected");
    v->setSelected(1, 1);
    EXPECT_EQ(bound, 1);
    // A variable that does not exist: nothing is stored anywhere.
    v->putS("selectedVar", "noSuchVariable");
    v->setSelected(1, 1);
    EXPECT_FALSE(v->has("selected"));
}

TEST_F(Buttons, KeySequenceFiresOnlyWhenComplete) {
    ZUI* b = wtest::make("ZUIButton", "k");
    // Dots separate the steps of the sequence, and "keyState" counts the steps matched so far. Key
    // names compare without regard to case, so CTRL_S counts as the second step.
    b->putS("keyBinding", "ctrl_x.ctrl_s.f5");
    b->putS("sendMsg", "type=Fired");
    // Counting empties the queue, so each call sees only the messages sent since the previous one.
    auto fired = []() {
        int n = 0;
        for (const std::string& t : wtest::drainTypes()) n += t == "Fired";
        return n;
    };
    send(b, "type=Key which=ctrl_x");
    send(b, "type=Key which=CTRL_S");
    EXPECT_EQ(b->getI("keyState"), 2);
    EXPECT_EQ(fired(), 0);
    send(b, "type=Key which=a");  // a wrong key resets the sequence
    EXPECT_EQ(b->getI("keyState"), 0);
    // The last key alone must not fire: after the reset the sequence waits for ctrl_x again.
    send(b, "type=Key which=f5");
    EXPECT_EQ(fired(), 0);
    for (const char* k : {"type=Key which=ctrl_x", "type=Key which=ctrl_s", "type=Key which=f5"}) send(b, k);
    EXPECT_EQ(fired(), 1);
    EXPECT_EQ(b->getI("keyState"), 0);
}

TEST_F(Buttons, LongKeyBindingIsMeasuredWhole) {
    ZUI* b = wtest::make("ZUIButton", "long");
    b->putS("font", "test");
    const std::string binding(150, 'k');  // a script may bind any text
    b->putS("keyBinding", binding.c_str());
    float w = 0.f, h = 0.f;
    b->layoutQueryNonContainer(1000.f, 1000.f, 1000.f, 1000.f, w, h, 1);
    // The binding is shown as " (" + keys + ")", three characters more than the 150, so the width
    // is 153 * 8 + 16 = 1240 and the height 12 + 8 = 20.
    EXPECT_FLOAT_EQ(w, (150.f + 3.f) * wtest::kAdvance + 16.f);
    EXPECT_FLOAT_EQ(h, wtest::kLineH + 8.f);

    // At display scale 2 even an empty button asks for 35 by 35.
    ZUI* empty = wtest::make("ZUIButton", "empty");
    empty->putS("font", "test");
    // The scale is global, so it goes back to 1 right after the query; the check box below is
    // measured at scale 1.
    ZUI_SCALING = 2.f;
    empty->layoutQueryNonContainer(1000.f, 1000.f, 1000.f, 1000.f, w, h, 1);
    ZUI_SCALING = 1.f;
    EXPECT_FLOAT_EQ(w, 35.f);
    EXPECT_FLOAT_EQ(h, 35.f);

    auto* c = static_cast<ZUICheck*>(wtest::make("ZUICheck", "longCheck"));
    c->putS("font", "test");
    c->putS("keyBinding", (binding + ".x").c_str());
    std::string label;
    float kw = 0.f, kh = 0.f;
    ASSERT_EQ(c->getKeyBindingText(kw, kh, label), 1);
    // The dot between steps is left out of the label. That makes 2 + 150 + 2 = 154 characters, or
    // 1232 wide.
    EXPECT_EQ(label, " (" + binding + "x)");
    EXPECT_FLOAT_EQ(kw, static_cast<float>(label.size()) * wtest::kAdvance);
}

TEST_F(Buttons, DisableAndSelectNeedAnAddress) {
    auto* b = static_cast<ZUIButton*>(wtest::make("ZUIButton", "d"));
    // Without "toZUI" the message leaves the button as it was; naming the button makes it take
    // effect.
    send(b, "type=ZUIDisable");
    EXPECT_EQ(b->getI("disabled"), 0);
    send(b, "type=ZUIDisable toZUI=d");
    EXPECT_EQ(b->getI("disabled"), 1);
    // A disabled button must ignore the press entirely, so "pressed" stays 0.
    send(b, "type=ZUIMouseClickOn dir=D which=L");
    EXPECT_EQ(b->getI("pressed"), 0);
    send(b, "type=ZUIEnable toZUI=d");
    send(b, "type=ZUISelect toZUI=d");
    EXPECT_EQ(b->getSelected(1), 1);
}

TEST_F(Buttons, CheckFlipsOnPressAndIgnoresSelectMessages) {
    auto* c = static_cast<ZUICheck*>(wtest::make("ZUICheck", "c"));
    // No release is sent anywhere in this test: the press alone flips the check. The deselect
    // message is ignored even though it names this check.
    send(c, "type=ZUIMouseClickOn dir=D which=L");
    EXPECT_EQ(c->getSelected(1), 1);
    send(c, "type=ZUIDeselect toZUI=c");
    EXPECT_EQ(c->getSelected(1), 1);
    send(c, "type=ZUIMouseClickOn dir=D which=L");
    EXPECT_EQ(c->getSelected(1), 0);
}

TEST_F(Buttons, MultiStateCheckCyclesAndReportsFirstDrawing) {
    struct Case {
        int stateCount;
        std::vector<int> cycle;
    };
    // No count, or a count of 0, cycles between two states.
    for (const Case& k : {Case{3, {1, 2, 0, 1}}, Case{0, {1, 0, 1, 0}}, Case{-5, {1, 0, 1, 0}}}) {
        // Every case builds a widget named "m" and expects exactly one queued message, so the
        // earlier widget and its messages have to go first.
        wtest::reset();
        auto* m = static_cast<ZUICheckMulti*>(wtest::make("ZUICheckMulti", "m"));
        m->putI("stateCount", k.stateCount);
        m->putS("sendMsgOnUnselect", "type=Off");
        // State 0 is reported through "sendMsgOnUnselect", and a last state of -1 marks that
        // nothing was reported before.
        m->checkSendSelectedMsg();
        const std::vector<std::string> first = wtest::drain();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_NE(first[0].find("lastSelected=-1"), std::string::npos) << first[0];
        for (int expected : k.cycle) {
            send(m, "type=ZUIMouseClickOn dir=D which=L");
            EXPECT_EQ(m->getSelected(0), expected) << "stateCount " << k.stateCount;
        }
        // A right click goes to state 0 and does not step. With three states the cycle ended at 1,
        // so this moves it back; the two-state cases ended at 0 and must stay there, not flip to
        // 1.
        send(m, "type=ZUIMouseClickOn dir=D which=R");
        EXPECT_EQ(m->getSelected(0), 0);
    }
}

// A check of many states (a link-group selector) reports the state itself.
TEST_F(Buttons, MultiStateCheckReportsItsStateNotItsTruth) {
    auto* m = static_cast<ZUICheckMulti*>(wtest::make("ZUICheckMulti", "m"));
    m->putI("stateCount", 28);
    m->putI("selected", 3);
    // With the last reported state already equal to the current one, the first check has nothing
    // to send. The click then steps from 3 to 4, and the single report carries both numbers.
    m->putI("lastSelectedState", 3);
    m->putS("sendMsgOnSelect", "type=Group");
    m->checkSendSelectedMsg();
    EXPECT_TRUE(wtest::drain().empty());
    send(m, "type=ZUIMouseClickOn dir=D which=L");
    m->checkSendSelectedMsg();
    const std::vector<std::string> sent = wtest::drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("selected=4"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("lastSelected=3"), std::string::npos) << sent[0];
    EXPECT_EQ(m->getI("lastSelectedState"), 4);
}

// A selector drawn only from its picture strip still gets a line-high square;
// a label-less check without a picture stays empty.
TEST_F(Buttons, MultiStatePictureWithoutLabelTakesOneLine) {
    auto* m = static_cast<ZUICheckMulti*>(wtest::make("ZUICheckMulti", "pictured"));
    m->putS("font", "test");
    // Starting from -1 proves that the query writes both sizes, here 12 by 12.
    float w = -1.f, h = -1.f;
    m->putI("textureID", 7);
    m->layoutQueryNonContainer(1000.f, 1000.f, 1000.f, 1000.f, w, h, 1);
    EXPECT_FLOAT_EQ(w, wtest::kLineH);
    EXPECT_FLOAT_EQ(h, wtest::kLineH);

    auto* bare = static_cast<ZUICheckMulti*>(wtest::make("ZUICheckMulti", "bare"));
    bare->putS("font", "test");
    w = h = 0.f;
    bare->layoutQueryNonContainer(1000.f, 1000.f, 1000.f, 1000.f, w, h, 1);
    EXPECT_FLOAT_EQ(w, 0.f);
    EXPECT_FLOAT_EQ(h, 0.f);
}

// A check or radio button without a text is its box: a line high (with the
// check's extra height) and as wide as the mark; with a text, the text, the
// box before it and its extra height, as before.
TEST_F(Buttons, CheckWithoutTextMeasuresItsBox) {
    struct Case {
        const char* cls;
        const char* text;
        float w, h;
    };
    // The mark's width comes from the widget class, so the textless cases follow it if it changes.
    // With "abc" the width is 3 * 8 + 8 + 12 = 44, and the height is 12 + 5 = 17 in all four
    // cases.
    const float markW = ZUIButton::kCheckMarkW;
    const Case cases[] = {
        {"ZUICheck", "", markW, wtest::kLineH + 5.f},
        {"ZUIRadioButton", "", markW, wtest::kLineH + 5.f},
        {"ZUICheck", "abc", 3.f * wtest::kAdvance + wtest::kAdvance + 12.f, wtest::kLineH + 5.f},
        {"ZUIRadioButton", "abc", 3.f * wtest::kAdvance + wtest::kAdvance + 12.f, wtest::kLineH + 5.f},
    };
    for (const Case& c : cases) {
        ZUI* check = wtest::make(c.cls, "sized");
        check->putS("font", "test");
        check->putS("text", c.text);
        float w = 0.f, h = 0.f;
        check->layoutQueryNonContainer(1000.f, 1000.f, 1000.f, 1000.f, w, h, 1);
        EXPECT_FLOAT_EQ(w, c.w) << c.cls << " '" << c.text << "'";
        EXPECT_FLOAT_EQ(h, c.h) << c.cls << " '" << c.text << "'";
        // The next case uses the name "sized" again.
        wtest::reset();
    }
    // At display scale 2 the mark, and so the box, is twice as wide.
    ZUI* big = wtest::make("ZUICheck", "big");
    big->putS("font", "test");
    // Without the extra height only the line is left, which stays 12 at scale 2 because the test
    // font's metrics are fixed; the mark's width does scale.
    big->putI("zuiCheckExtraH", 0);
    float w = 0.f, h = 0.f;
    ZUI_SCALING = 2.f;
    big->layoutQueryNonContainer(1000.f, 1000.f, 1000.f, 1000.f, w, h, 1);
    ZUI_SCALING = 1.f;
    EXPECT_FLOAT_EQ(w, 2.f * markW);
    EXPECT_FLOAT_EQ(h, wtest::kLineH);
}

TEST_F(Buttons, RadioSelectionClearsSiblingsAndNeverDeselectsByClick) {
    ZUI* box = wtest::make("ZUIPanel", "radios");
    auto* a = static_cast<ZUIRadioButton*>(wtest::make("ZUIRadioButton", "ra", box));
    auto* b = static_cast<ZUIRadioButton*>(wtest::make("ZUIRadioButton", "rb", box));
    ZUI* other = wtest::make("ZUICheck", "notRadio", box);
    // A selected check in the same panel shows that the clearing reaches radio buttons and not
    // other kinds of sibling.
    other->putI("selected", 1);
    b->putI("selected", 1);
    b->checkSendSelectedMsg();
    send(a, "type=ZUIMouseClickOn dir=D which=L");
    // The second click must leave the button selected, unlike a check, which would flip back.
    send(a, "type=ZUIMouseClickOn dir=D which=L");
    EXPECT_EQ(a->getSelected(1), 1);
    // The sibling is examined after this call, because reporting the new selection is the step
    // that clears the other radio buttons.
    a->checkSendSelectedMsg();
    EXPECT_EQ(b->getI("selected"), 0);
    EXPECT_EQ(other->getI("selected"), 1);
}

TEST_F(Buttons, TabSelectionShowsItsPageOneDispatchLater) {
    ZUI* root = wtest::make("ZUIPanel", "root");
    ZUI* tabs = wtest::make("ZUITabPanel", "tabs", root);
    ZUI* row = wtest::make("ZUIPanel", "row", tabs);
    auto* t0 = static_cast<ZUITabButton*>(wtest::make("ZUITabButton", "t0", row));
    auto* t1 = static_cast<ZUITabButton*>(wtest::make("ZUITabButton", "t1", row));
    // "slavePanel" ties a tab to its page: the tab and the page holding the same number belong
    // together.
    t0->putI("slavePanel", 0);
    t1->putI("slavePanel", 1);
    t0->putI("selected", 1);
    ZUI* p0 = wtest::make("ZUIPanel", "page0", tabs);
    ZUI* p1 = wtest::make("ZUIPanel", "page1", tabs);
    ZUI* loose = wtest::make("ZUIPanel", "pageLoose", tabs);  // no "slavePanel"
    p0->putI("slavePanel", 0);
    p1->putI("slavePanel", 1);
    p1->hidden = 1;
    // Delivers what the set-up queued, so the click below starts from a settled tree.
    wtest::pump();

    send(t1, "type=ZUIMouseClickOn dir=D which=L");
    send(t1, "type=ZUIMouseReleaseDrag");
    EXPECT_EQ(t1->getSelected(1), 1);
    // Reporting the selection clears the other tab at once, but the page change travels as a
    // queued message. Page 1 is therefore still hidden until the next pump().
    t1->checkSendSelectedMsg();
    EXPECT_EQ(t0->getI("selected"), 0);
    EXPECT_EQ(p1->hidden, 1);
    wtest::pump();
    EXPECT_EQ(p1->hidden, 0);
    EXPECT_EQ(p0->hidden, 1);
    // A page without a number matches no tab, so it is hidden with the unselected ones.
    EXPECT_EQ(loose->hidden, 1);
    // A sticky tab: a click on the selected one changes nothing.
    send(t1, "type=ZUIMouseClickOn dir=D which=L");
    send(t1, "type=ZUIMouseReleaseDrag");
    EXPECT_EQ(t1->getSelected(1), 1);
}

}  // namespace

namespace {

// A light grey (the idle colour of the long-run buttons) keeps a grey body:
// no band turns white, the top stays brighter than the bottom. A colour with
// a hue at the top (the default blue) is shaded with the full gloss.
TEST(ButtonShading, LightGreyStaysGreyAndColoursKeepTheFullGloss) {
    // This grey is 168 / 255, about 0.66. The full top factor of 1.84 would take it to about 1.21,
    // beyond white, so the factors have to stay below about 1.46 to keep under the 0.96 limit.
    const float grey = 0xa8 / 255.f;
    float shade[8];
    zuiButtonShading(grey, grey, grey, shade);
    for (int k = 0; k < 8; ++k) {
        EXPECT_LT(grey * shade[k], 0.96f) << "band " << k;
        EXPECT_GE(shade[k], 1.f) << "band " << k;
    }
    EXPECT_GT(grey * (shade[0] - shade[4]), 0.1f) << "a visible gloss from top to middle";

    // Factors from top to bottom: they fall by 0.155 a band to 1.22 in the middle, then rise by
    // 0.005 a band.
    const float full[8] = {1.84f, 1.685f, 1.53f, 1.375f, 1.22f, 1.225f, 1.23f, 1.235f};
    // The blue channel, about 0.72, also passes 1 at a factor of 1.84, yet the gloss is not
    // reduced. Brightness alone must not trigger the softer shading; the lack of a hue matters
    // too.
    zuiButtonShading(0x4a / 255.f, 0x78 / 255.f, 0xb8 / 255.f, shade);
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(shade[k], full[k]) << "band " << k;
    zuiButtonShading(0xE4 / 255.f, 0x7A / 255.f, 0x7A / 255.f, shade);
    EXPECT_FLOAT_EQ(shade[0], 1.84f) << "the red of a running computation";
}

}  // namespace

// The value widget: drag arithmetic against closed forms, number formats,
// escape and typed entry, and its three value sources.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/runtime/zvars.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/widgets/support/widgets_fixture.h"

namespace {

ZUI* createStandInEditor() { return new ZUIPanel(); }

class ValueWidget : public ::testing::Test {
protected:
    void SetUp() override {
        wtest::reset();
        // Typed entry only needs a child to carry properties.
        if (!ZUI::classRegistered("ZUITextEditor")) {
            ZUI::factoryRegisterClass(&createStandInEditor, static_cast<int>(sizeof(ZUIPanel)), "ZUITextEditor",
                                      "ZUIPanel");
        }
    }
    void TearDown() override { wtest::reset(); }

    static ZUIVar* make(const char* name, const char* type, double val) {
        auto* v = static_cast<ZUIVar*>(wtest::make("ZUIVar", name));
        v->putS("type", type);
        v->putD("val", val);
        return v;
    }
    static void send(ZUI* w, const std::string& text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text.c_str()));
        w->handleMsg(m.get());
    }
    static void press(ZUI* w, float y) { send(w, "type=ZUIMouseClickOn dir=D which=L localX=5 localY=" + std::to_string(y)); }
    static void drag(ZUI* w, float y, bool alt = false) {
        send(w, "type=ZUIExclusiveMouseDrag l=1 localX=5 localY=" + std::to_string(y) + (alt ? " alt=1" : ""));
    }
    // A "key=value" setting ("" sets nothing).
    static void putSetting(ZUI* w, const std::string& setting) {
        const auto eq = setting.find('=');
        if (eq != std::string::npos) w->putS(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str());
    }
    // The number that follows `key` in a message line; NaN when absent.
    static double numberAfter(const std::string& line, const char* key) {
        const std::string padded = " " + line;
        const std::size_t at = padded.find(key);
        if (at == std::string::npos) return std::nan("");
        return std::strtod(padded.c_str() + at + std::strlen(key), nullptr);
    }
    // Queued lines whose text holds `needle`.
    static std::vector<std::string> linesWith(const char* needle) {
        std::vector<std::string> out;
        for (const std::string& l : wtest::drain()) {
            if (l.find(needle) != std::string::npos) out.push_back(l);
        }
        return out;
    }
};

TEST_F(ValueWidget, DragFollowsClosedForms) {
    struct Case {
        const char* type;
        double start;
        double dy;
        bool alt;
        double rangeLow, rangeHigh;  // both 0: no range
        double expected;
    };
    const Case cases[] = {
        {"d", 2.0, 50, false, 0, 0, 2.0 * std::exp(1.0)},
        {"d", 2.0, 50, true, 0, 0, 2.0 * std::exp(50.0 / 1000.0)},
        {"d", 0.0, 50, false, 0, 0, 0.001 * std::exp(1.0)},
        {"d", 0.0, -50, false, 0, 0, -0.001 * std::exp(-1.0)},
        {"i", 3.0, 25, false, -10, 10, 5.0},    // one unit per 10 pixels, truncated
        {"i", 3.0, -200, false, -10, 10, -10.0},  // clamped to the range
        {"d", 5.0, 1e6, false, 0, 8, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " start " + std::to_string(c.start) + " dy " + std::to_string(c.dy));
        wtest::reset();
        ZUIVar* v = make("v", c.type, c.start);
        if (c.rangeLow != 0 || c.rangeHigh != 0) {
            v->putD("rangeLow", c.rangeLow);
            v->putD("rangeHigh", c.rangeHigh);
        }
        press(v, 100.f);
        drag(v, 100.f + 7.f, c.alt);  // an intermediate event must not accumulate
        drag(v, 100.f + static_cast<float>(c.dy), c.alt);
        EXPECT_NEAR(v->getDouble(), c.expected, 1e-9 * std::fabs(c.expected) + 1e-12);
    }
}

// A cell whose value must stay off both ends of its range (a fraction above 0
// and below 1): a drag past an end stops where the value last was, and the
// end typed in is refused with the reason.
TEST_F(ValueWidget, AnOpenRangeIsNeverReachedByADragNorTaken) {
    struct Case {
        double dy;  // the last step of the drag
        double expected;
    };
    const double first = 0.9 * std::exp(2.0 / 50.0);
    for (const Case& c : {Case{50.0, first}, Case{1e6, first}, Case{-1e6, first}, Case{-10.0, 0.9 * std::exp(-0.2)}}) {
        SCOPED_TRACE(c.dy);
        wtest::reset();
        ZUIVar* v = make("v", "d", 0.9);
        v->putD("rangeLow", 0.0);
        v->putI("rangeLowExclusive", 1);
        v->putD("rangeHigh", 1.0);
        v->putI("rangeHighExclusive", 1);
        press(v, 100.f);
        drag(v, 102.f);
        ASSERT_NEAR(v->getDouble(), first, 1e-12);
        drag(v, 100.f + static_cast<float>(c.dy));
        EXPECT_NEAR(v->getDouble(), c.expected, 1e-12);
        send(v, "type=ZUIMouseReleaseDrag");
        wtest::drain();
        send(v, "type=ZUIVar_EditCallback text=1");
        EXPECT_NEAR(v->getDouble(), c.expected, 1e-12);
        EXPECT_STREQ(v->getS("refusal", ""), "below 1");
    }
}

TEST_F(ValueWidget, DragReportsAndReleaseCompletesWithoutEditing) {
    ZUIVar* v = make("v", "d", 2.0);
    v->putS("sendMsgOnVarChanging", "type=Changing");
    v->putS("sendMsgOnEditComplete", "type=Done");
    v->putI("significantDigits", 3);
    press(v, 0.f);
    drag(v, 50.f);
    EXPECT_DOUBLE_EQ(v->getDouble(), 5.44);  // stored already rounded
    send(v, "type=ZUIMouseReleaseDrag");
    EXPECT_EQ(v->getI("dragging", 1), 0);
    EXPECT_EQ(v->getI("inEditMode", 0), 0);
    const std::vector<std::string> lines = wtest::drain();
    int changing = 0;
    std::string done;
    for (const std::string& l : lines) {
        if (l.find("type=Changing") != std::string::npos) ++changing;
        if (l.find("twiddleComplete=1") != std::string::npos) done = l;
    }
    EXPECT_EQ(changing, 1);
    EXPECT_NE(done.find("key=v"), std::string::npos) << done;
    EXPECT_EQ(numberAfter(done, " oldval="), 2.0) << done;
    EXPECT_DOUBLE_EQ(v->getD("startVal", 0.0), 5.44);
}

// Receivers keep linked values in ratio by dividing by "val" and "oldval":
// both must read back as the very doubles the widget held.
TEST_F(ValueWidget, MessagesCarryValuesThatReadBackExactly) {
    const double start = 1.0 / 3.0;
    ZUIVar* v = make("v", "d", start);
    v->putS("sendMsgOnVarChanging", "type=Changing");
    v->putS("sendMsgOnEditComplete", "type=Done");
    press(v, 0.f);
    drag(v, 13.f);
    const double dragged = v->getDouble();
    ASSERT_NE(dragged, start);
    const std::vector<std::string> changing = linesWith("type=Changing");
    ASSERT_EQ(changing.size(), 1u);
    EXPECT_EQ(numberAfter(changing[0], " oldval="), start) << changing[0];
    EXPECT_EQ(numberAfter(changing[0], " val="), dragged) << changing[0];
    send(v, "type=ZUIMouseReleaseDrag");
    const std::vector<std::string> done = linesWith("twiddleComplete=1");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(numberAfter(done[0], " val="), dragged) << done[0];
    EXPECT_EQ(numberAfter(done[0], " oldval="), start) << done[0];
}

TEST_F(ValueWidget, EscapeDuringDragRestoresStartValue) {
    for (const bool quiet : {false, true}) {
        wtest::reset();
        ZUIVar* v = make("v", "d", 2.0);
        v->putS("sendMsgOnEditComplete", "type=Done");
        if (quiet) v->putI("noMsgOnEscape", 1);
        press(v, 0.f);
        drag(v, 30.f);
        wtest::drain();
        send(v, "type=Key which=escape");
        EXPECT_DOUBLE_EQ(v->getDouble(), 2.0);
        EXPECT_EQ(v->getI("dragging", 1), 0);
        const auto lines = linesWith("fromEscape=1");
        if (quiet) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("changed=0"), std::string::npos);
        }
    }
}

TEST_F(ValueWidget, ClickWithoutDragOpensEditorAndTypedEntryReportsChange) {
    ZUIVar* v = make("v", "d", 12.5);
    v->putI("formatShortest", 1);
    v->putD("rangeHigh", 100.0);
    v->putS("sendMsgOnEditComplete", "type=Done");
    press(v, 4.f);
    send(v, "type=ZUIMouseReleaseDrag");
    ZUI* editor = v->headChild;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(v->getI("inEditMode", 0), 1);
    EXPECT_EQ(editor->hidden, 0);
    EXPECT_STREQ(editor->getS("text", ""), "12.5");
    EXPECT_STREQ(editor->getS("sendMsg", ""), "type=ZUIVar_EditCallback toZUI=v");
    EXPECT_EQ(linesWith("ZUITakeFocus").size(), 1u);

    struct Typed {
        const char* text;
        double stored;
        int changed;
    };
    for (const Typed& t : {Typed{"12.5", 12.5, 0}, Typed{" 80 ", 80.0, 1}}) {
        SCOPED_TRACE(t.text);
        send(v, std::string("type=ZUIVar_EditCallback text='") + t.text + "'");
        EXPECT_DOUBLE_EQ(v->getDouble(), t.stored);
        const auto lines = linesWith("type=Done");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("changed=" + std::to_string(t.changed)), std::string::npos) << lines[0];
        EXPECT_EQ(editor->hidden, 1);
    }

    // Text that is not a number of the cell leaves the value and reports
    // nothing; the editor stays over the cell saying why, in red, and the
    // cell asks to be laid out as wide as the reason.
    struct Refused {
        const char* text;
        const char* says;
    };
    for (const Refused& r : {Refused{"7abc", "not a number"}, Refused{"junk", "not a number"},
                             Refused{"nan", "not a number"}, Refused{"0x1p3", "not a number"},
                             Refused{"inf", "not a number"}, Refused{"1e9", "at most 100"},
                             Refused{"1e999", "at most 100"}, Refused{"", "number needed"}}) {
        SCOPED_TRACE(r.text);
        const int layouts = ZUI::zuiLayoutRequest;
        send(v, std::string("type=ZUIVar_EditCallback text='") + r.text + "'");
        EXPECT_EQ(v->getDouble(), 80.0);
        EXPECT_TRUE(linesWith("type=Done").empty());
        EXPECT_EQ(editor->hidden, 0);
        EXPECT_STREQ(editor->getS("text", ""), r.says);
        EXPECT_STREQ(editor->getS("textEditTextColor", ""), "0xFF0000FF");
        EXPECT_STREQ(v->getS("refusal", ""), r.says);
        EXPECT_GT(ZUI::zuiLayoutRequest, layouts);
    }
    // The next entry the cell takes clears the mark.
    send(v, "type=ZUIVar_EditCallback text=90");
    EXPECT_EQ(v->getDouble(), 90.0);
    EXPECT_FALSE(v->has("refusal"));
    EXPECT_STRNE(editor->getS("textEditTextColor", ""), "0xFF0000FF");
    EXPECT_EQ(editor->hidden, 1);
    wtest::drain();

    // An int cell takes whole numbers only.
    ZUIVar* count = make("count", "i", 10);
    for (const Refused& r : {Refused{"2.5", "whole number"}, Refused{"1e10", "at most 2.14748e+09"}}) {
        SCOPED_TRACE(r.text);
        send(count, std::string("type=ZUIVar_EditCallback text=") + r.text);
        EXPECT_EQ(count->getDouble(), 10.0);
        EXPECT_STREQ(count->getS("refusal", ""), r.says);
    }

    // Cancel puts the value from before the edit back.
    press(v, 4.f);
    send(v, "type=ZUIMouseReleaseDrag");
    v->setDouble(55.0);
    send(v, "type=ZUIVar_EditCancelCallback");
    EXPECT_DOUBLE_EQ(v->getDouble(), 90.0);
    EXPECT_EQ(v->getI("inEditMode", 1), 0);
}

// A refused entry typed with keys, longer than the cell: the editor had
// scrolled to keep the cursor in view and built its lines for that text. The
// reason it shows instead is drawn from its first letter, in lines of its
// own, and the editor is as wide as the reason.
TEST_F(ValueWidget, ARefusalOfALongTypedEntryIsDrawnWholeFromItsFirstLetter) {
    ZUIVar* v = make("long", "d", 3.0);
    v->putS("font", "test");
    v->w = 80.f;
    v->h = 15.f;
    press(v, 4.f);
    send(v, "type=ZUIMouseReleaseDrag");
    auto* editor = dynamic_cast<ZUITextEditor*>(v->headChild);
    ASSERT_NE(editor, nullptr);
    editor->putS("font", "test");
    wtest::pump();
    ASSERT_EQ(editor->getI("focused", 0), 1);
    const auto key = [&](const std::string& which, bool ctrl = false) {
        ZHashTable m(16);
        m.putS("type", "Key");
        m.putS("which", which.c_str());
        if (ctrl) m.putI("ctrl", 1);
        editor->handleMsg(&m);
    };
    const std::string typed = "1234567890123456789x";
    key("ctrl_a", true);
    for (const char c : typed) key(std::string(1, c));
    ASSERT_STREQ(editor->getS("text", ""), typed.c_str());
    ASSERT_GT(editor->getF("viewWindowPixelX", 0.f), 0.f);
    key("\n");
    wtest::pump();
    EXPECT_STREQ(editor->getS("text", ""), "not a number");
    EXPECT_EQ(editor->hidden, 0);
    ASSERT_EQ(editor->lineCount, 1);
    EXPECT_EQ(editor->lines[0], 0);
    EXPECT_EQ(editor->lines[1], 12);
    EXPECT_EQ(editor->getF("viewWindowPixelX", -1.f), 0.f);
    EXPECT_GE(editor->w, 12 * wtest::kAdvance + 6.f);
}

// A cell shows its value rounded; clicking into it and leaving (the editor
// hands back the text it opened on) keeps the value to the last bit, whatever
// the source and format. Typing the shown text counts the same.
TEST_F(ValueWidget, AValueOnlyLookedAtStaysWhole) {
    struct Case {
        const char* type;
        double value;
        const char* setting;  // "key=value" or ""
        const char* shown;
    };
    const Case cases[] = {
        {"d", 1.99502345678, "significantDigits=3", "2.00e+00"},
        {"d", 0.123456789012345, "formatShortest=1", "0.123457"},
        {"d", 1e-12 / 3.0, "", "3.33e-13"},
        {"f", 0.123456f, "significantDigits=3", "1.23e-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        wtest::reset();
        double d = c.value;
        float f = static_cast<float>(c.value);
        ZUIVar* v = make("v", c.type, 0.0);
        v->putP("valPtr", *c.type == 'f' ? static_cast<void*>(&f) : static_cast<void*>(&d));
        // The shown value lies outside the range: a stored text would be clamped too.
        v->putD("rangeLow", 0.0);
        v->putD("rangeHigh", c.value * 0.999999);
        v->putS("sendMsgOnEditComplete", "type=Done");
        putSetting(v, c.setting);
        const double before = v->getDouble();
        press(v, 4.f);
        send(v, "type=ZUIMouseReleaseDrag");
        ASSERT_STREQ(v->headChild->getS("text", ""), c.shown);
        wtest::drain();
        send(v, std::string("type=ZUIVar_EditCallback text=") + c.shown);
        if (*c.type == 'f') EXPECT_EQ(f, static_cast<float>(c.value));
        else EXPECT_EQ(d, c.value);
        const auto done = linesWith("type=Done");
        ASSERT_EQ(done.size(), 1u);
        EXPECT_NE(done[0].find("changed=0"), std::string::npos) << done[0];
        EXPECT_EQ(numberAfter(done[0], " val="), before) << done[0];
        EXPECT_EQ(numberAfter(done[0], " oldval="), before) << done[0];

        // Escape in the editor leaves it as it is too, outside its range or not.
        press(v, 4.f);
        send(v, "type=ZUIMouseReleaseDrag");
        send(v, "type=ZUIVar_EditCancelCallback");
        EXPECT_EQ(v->getDouble(), before);

        // The next entry is read as typed, to the last digit.
        v->putP("rangeHigh", nullptr, 0, 1);
        press(v, 4.f);
        send(v, "type=ZUIMouseReleaseDrag");
        send(v, "type=ZUIVar_EditCallback text=2.71828182845904523");
        EXPECT_EQ(v->getDouble(), *c.type == 'f' ? static_cast<double>(2.71828182845904523f) : 2.71828182845904523);
        // The shown text of an earlier opening is no longer the measure.
        send(v, std::string("type=ZUIVar_EditCallback text=") + c.shown);
        const double read = std::strtod(c.shown, nullptr);
        EXPECT_EQ(v->getDouble(), *c.type == 'f' ? static_cast<double>(static_cast<float>(read)) : read);
    }
}

// A press whose hand slides sideways is still a click: the value is neither
// rounded nor moved off 0, and the release opens the editor. A drag back to
// where it started gives the start value whole. So too for a cell built anew
// between the press and the release (a field the click left committed and
// the table was rebuilt), which gets the hold's motion without its press: the
// hold starts where the motion finds it.
TEST_F(ValueWidget, ASidewaysSlideIsAClick) {
    for (const bool pressedHere : {true, false}) {
        for (const double start : {1.99502345678, 0.0}) {
            SCOPED_TRACE(std::to_string(start) + (pressedHere ? "" : ", pressed on the cell it replaced"));
            wtest::reset();
            ZUIVar* v = make("v", "d", start);
            v->putI("significantDigits", 3);
            v->putS("sendMsgOnVarChanging", "type=Changing");
            auto hold = [&] {
                if (pressedHere) {
                    press(v, 40.f);
                } else {
                    // Built anew, it gets motion before its first layout too.
                    v->w = v->h = 0.f;
                    send(v, "type=ZUIExclusiveMouseDrag l=1 localX=9 localY=-150");
                    v->w = 90.f;
                    v->h = 15.f;
                }
                send(v, "type=ZUIExclusiveMouseDrag l=1 localX=9 localY=40");
            };
            hold();
            EXPECT_EQ(v->getDouble(), start);
            EXPECT_TRUE(linesWith("type=Changing").empty());
            send(v, "type=ZUIMouseReleaseDrag");
            EXPECT_EQ(v->getI("inEditMode", 0), 1);
            EXPECT_EQ(v->getDouble(), start);

            send(v, "type=ZUIVar_EditCancelCallback");
            hold();
            drag(v, 60.f);
            ASSERT_NE(v->getDouble(), start);
            drag(v, 40.f);
            EXPECT_EQ(v->getDouble(), start);
        }
    }
}

TEST_F(ValueWidget, ANewWidgetQueuesNothingForItsHiddenInnerEditor) {
    wtest::drain();
    ZUIVar* v = make("v", "d", 2.0);
    ZUI* editor = v->headChild;
    ASSERT_NE(editor, nullptr);
    const std::string editorName = editor->name;
    EXPECT_EQ(editor->hidden, 1);
    // A table of a thousand value widgets would otherwise queue two thousand messages.
    EXPECT_TRUE(linesWith(("toZUI=" + editorName).c_str()).empty());

    // Hiding it after an edit still tells it to redraw.
    press(v, 4.f);
    send(v, "type=ZUIMouseReleaseDrag");
    EXPECT_EQ(editor->hidden, 0);
    wtest::drain();
    send(v, "type=ZUIVar_EditCallback text=3");
    EXPECT_EQ(editor->hidden, 1);
    const std::vector<std::string> notices = linesWith("ZUINotifyHiddenChanged");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("toZUI=" + editorName), std::string::npos) << notices[0];
}

TEST_F(ValueWidget, NumberFormats) {
    struct Case {
        const char* type;
        double val;
        const char* setting;  // "key=value" or ""
        const char* expected;
    };
    const Case cases[] = {
        {"d", 12.5, "", "1.25e+01"},
        {"d", 12.5, "stdNotationPowLimit=3", "12.5000"},
        {"d", 12345.0, "stdNotationPowLimit=3", "1.23e+04"},
        {"d", 0.0, "stdNotationPowLimit=0", "0.0000"},
        {"d", 0.001234, "formatShortest=1", "0.001234"},
        {"d", 3.14159, "significantDigits=3", "3.14e+00"},
        {"f", 0.1, "formatString={:.3f}", "0.100"},
        {"d", 2.0, "formatString={:q}", "2.00e+00"},  // a bad format falls back
        {"i", 42.9, "", "42"},
        {"i", 7.0, "formatString={:04}", "0007"},
        {"d", 1e300, "formatString={:f}", nullptr},  // longer than any fixed buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.val));
        ZUIVar* v = make("f", c.type, c.val);
        putSetting(v, c.setting);
        const std::string text = v->getDoubleStr();
        if (c.expected) EXPECT_EQ(text, c.expected);
        else EXPECT_EQ(text.size(), 308u);
        v->die();
        ZUI::zuiGarbageCollect();
    }
}

TEST_F(ValueWidget, ValueSourcesAndIntClamping) {
    float f = 1.5f;
    ZUIVar* p = make("p", "f", 0.0);
    p->putP("valPtr", &f);
    EXPECT_DOUBLE_EQ(p->getDouble(), 1.5);
    p->setDouble(2.25);
    EXPECT_EQ(f, 2.25f);

    static double bound = 3.0;
    zVarsAdd("valueWidgetTestD", &bound);
    auto* z = static_cast<ZUIVar*>(wtest::make("ZUIVar", "z"));
    z->putS("zvar", "valueWidgetTestD");
    EXPECT_EQ(z->getType(), 3);
    z->setDouble(4.5);
    EXPECT_EQ(bound, 4.5);

    int n = 0;
    ZUIVar* i = make("i", "i", 0.0);
    i->putP("valPtr", &n);
    i->setDouble(1e12);
    EXPECT_EQ(n, INT_MAX);
    i->setDouble(-2.9);
    EXPECT_EQ(n, -2);

    // A text value is shown as it stands and ignores presses.
    ZUIVar* s = make("s", "s", 0.0);
    s->putS("val", "hello");
    EXPECT_STREQ(s->getDoubleStr(), "hello");
    press(s, 1.f);
    EXPECT_EQ(s->getI("dragging", 0), 0);
}

}  // namespace

namespace {

// Through the queue and the router: the inner editor's Enter reaches the
// value widget, which stores the typed number.
TEST(ValueWidgetWithEditor, TypedEntryTravelsThroughTheQueue) {
    wtest::reset();
    ZUI* root = wtest::make("ZUIPanel", "root");
    root->w = 400.f;
    root->h = 300.f;
    auto* v = static_cast<ZUIVar*>(wtest::make("ZUIVar", "v", root));
    v->w = 80.f;
    v->h = 20.f;
    v->putS("type", "d");
    v->putD("val", 1.0);
    v->putS("font", "test");
    v->putS("sendMsgOnEditComplete", "type=Done");
    ZHashTable press(8);
    zStrHashSplit("type=ZUIMouseClickOn dir=D which=L localX=3 localY=3", &press);
    v->handleMsg(&press);
    ZHashTable release(8);
    zStrHashSplit("type=ZUIMouseReleaseDrag", &release);
    v->handleMsg(&release);
    wtest::pump();  // the editor takes the focus
    auto* editor = static_cast<ZUITextEditor*>(v->headChild);
    ASSERT_EQ(editor->getI("focused", 0), 1);
    for (const char* k : {"backspace", "backspace", "backspace", "backspace", "backspace", "backspace", "backspace",
                          "backspace", "4", ".", "5", "\n"}) {
        ZHashTable key(8);
        key.putS("type", "Key");
        key.putS("which", k);
        editor->handleMsg(&key);
    }
    wtest::pump(2);
    EXPECT_DOUBLE_EQ(v->getDouble(), 4.5);
    EXPECT_EQ(v->getI("inEditMode", 1), 0);
    EXPECT_EQ(editor->hidden, 1);
    wtest::reset();
}

}  // namespace

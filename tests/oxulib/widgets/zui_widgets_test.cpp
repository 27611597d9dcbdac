// Labels, word wrap, panel scrolling, slider and colour-picker arithmetic,
// the frame-rate graph, drag and drop, and creation by class name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/support/widgets_fixture.h"
#include "oxulib/widgets/zui_drawing_rules.h"

namespace {

class Widgets : public ::testing::Test {
protected:
    void SetUp() override { wtest::reset(); }
    void TearDown() override { wtest::reset(); }
    static void send(ZUI* w, const char* text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text));
        w->handleMsg(m.get());
    }
};

TEST_F(Widgets, EveryClassIsCreatedByName) {
    for (const char* cls : {"ZUIPanel", "ZUIButton", "ZUICheck", "ZUICheckMulti", "ZUIRadioButton", "ZUITabButton",
                            "ZUITabPanel", "ZUIText", "ZUILine", "ZUIPicture", "ZUIColor", "ZUISlider", "ZUIFPSGraph",
                            "ZUIPluginView"}) {
        ASSERT_TRUE(ZUI::classRegistered(cls)) << cls;
        ZUI* w = wtest::make(cls, nullptr);
        EXPECT_STREQ(w->getS("class", ""), cls);
    }
    EXPECT_TRUE(ZUI::classIsA("ZUIRadioButton", "ZUIButton"));
    EXPECT_TRUE(ZUI::classIsA("ZUISlider", "ZUIPanel"));
}

TEST_F(Widgets, WordWrapMeasuresLines) {
    // Advance 8: a width of 40 holds five characters.
    struct Case {
        const char* text;
        float width;
        float lines;
        float widest;
    };
    const Case cases[] = {
        {"", 40.f, 1.f, 0.f},
        {"abc", 40.f, 1.f, 24.f},
        {"abcdefghijkl", 40.f, 3.f, 40.f},       // no blanks: breaks at each overflow
        {"ab cd ef", 40.f, 2.f, 40.f},           // breaks at the blank, which is dropped
        {"ab\nabcdefgh", 40.f, 3.f, 40.f},       // the long word after a line feed breaks by itself
        {"abcd efgh", 32.f, 2.f, 32.f},          // an overflowing blank is dropped
    };
    ZUI* label = wtest::make("ZUIText", "label");
    label->putS("font", "test");
    for (const Case& c : cases) {
        float w = -1.f, h = -1.f;
        label->printWordWrap(c.text, 0.f, 0.f, c.width, 100.f, &w, &h);
        EXPECT_FLOAT_EQ(h, c.lines * wtest::kLineH) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(w, c.widest) << '"' << c.text << '"';
    }
    // Without a font nothing is measured, and nothing breaks.
    label->putS("font", "noSuchFont");
    float w = -1.f, h = -1.f;
    label->printWordWrap("abc def", 0.f, 0.f, 1.f, 100.f, &w, &h);
    EXPECT_FLOAT_EQ(w, 0.f);
}

TEST_F(Widgets, LabelSizeAndClicks) {
    auto* t = static_cast<ZUIText*>(wtest::make("ZUIText", "t"));
    t->putS("font", "test");
    std::string text = "hello";
    t->putS("text", "ignored");
    t->putP("textPtr", text.data());
    float w = 0.f, h = 0.f;
    t->layoutQueryNonContainer(500.f, 500.f, 500.f, 500.f, w, h, 1);
    EXPECT_FLOAT_EQ(w, 40.f);
    text = "hi";
    EXPECT_EQ(t->getText(), "hi");
    t->putP("textPtr", nullptr);

    std::unique_ptr<ZHashTable> click(wtest::message("type=ZUIMouseClickOn dir=D which=L"));
    t->handleMsg(click.get());
    EXPECT_FALSE(click->has("__used__"));
    t->putS("sendMsg", "type=Clicked");
    t->handleMsg(click.get());
    EXPECT_TRUE(click->has("__used__"));
    EXPECT_EQ(wtest::drainTypes(), std::vector<std::string>{"Clicked"});
}

// A label too narrow for a path shows "..." and the path's end, so the file
// name stays readable; a text that fits is left whole.
TEST(LabelElision, TheStartGivesWayToDotsAndTheFileNameStays) {
    auto width = [](const std::string& t) { return 8.f * static_cast<float>(t.size()); };
    const std::string path = "/home/someone/projects/kinetics/run.mec";
    struct Case {
        float maxW;
        std::string shown;
    };
    const Case cases[] = {
        {8.f * 39, path},                        // fits exactly
        {8.f * 20, ".../kinetics/run.mec"},      // 20 characters wide: dots and the last 17
        {8.f * 10, "...run.mec"},                // the file name alone
        {8.f * 4, "...c"},
        {8.f * 2, "..."},                        // nothing but the dots left
    };
    for (const Case& c : cases) EXPECT_EQ(zuiElideStart(path, c.maxW, width), c.shown) << c.maxW;
}

// The column of 700 over content of 2100: the thumb is a third as long, at
// the top at home, at the bottom at the end, in between on the way.
TEST(ScrollThumb, StandsWhereTheViewStandsInTheContent) {
    struct Case {
        const char* where;
        float scrollY;
        float bottom;
        float top;
    };
    const float home = -400.f, most = 1000.f;  // 1400 to scroll
    for (const Case& c : {Case{"top", home, 700.f - 700.f / 3.f, 700.f},
                          Case{"end", most, 0.f, 700.f / 3.f},
                          Case{"half way", 300.f, (700.f - 700.f / 3.f) / 2.f, (700.f - 700.f / 3.f) / 2.f + 700.f / 3.f},
                          Case{"past the end, as while a layout is due", 1200.f, 0.f, 700.f / 3.f}}) {
        SCOPED_TRACE(c.where);
        ZUIScrollThumb t;
        ASSERT_TRUE(zuiScrollThumb(700.f, c.scrollY, home, most, 24.f, t));
        EXPECT_NEAR(t.bottom, c.bottom, 1e-3);
        EXPECT_NEAR(t.top, c.top, 1e-3);
    }
    ZUIScrollThumb t;
    EXPECT_FALSE(zuiScrollThumb(700.f, 0.f, 0.f, 0.f, 24.f, t)) << "content that fits has no thumb";
    // Very long content: the thumb keeps a length to see.
    ASSERT_TRUE(zuiScrollThumb(700.f, 0.f, 0.f, 1e6f, 24.f, t));
    EXPECT_FLOAT_EQ(t.top - t.bottom, 24.f);
}

TEST_F(Widgets, EmbossedLineHeight) {
    ZUI* line = wtest::make("ZUILine", "line");
    line->putI("lineEmbossed", 1);
    line->putI("lineSpaceTop", 4);
    line->putI("lineSpaceBot", 3);
    float w = 0.f, h = 0.f;
    line->layoutQueryNonContainer(100.f, 100.f, 100.f, 100.f, w, h, 1);
    EXPECT_FLOAT_EQ(h, 8.f);
    EXPECT_STREQ(line->getS("layout_cellFill", ""), "wh");
}

TEST_F(Widgets, PanelWheelSteps) {
    struct Case {
        float scrollY;
        float home;
        float maxScroll;
        const char* which;
        float expected;
        bool used;
    };
    const Case cases[] = {
        {30.f, -500.f, 1000.f, "wheelforward", -50.f, true},
        {-50.f, -500.f, 1000.f, "wheelforward", -50.f, false},  // no longer positive
        {30.f, 0.f, 1000.f, "wheelforward", 0.f, true},
        {950.f, 0.f, 1000.f, "wheelbackward", 1030.f, true},    // may pass the maximum by one step
        {1030.f, 0.f, 1000.f, "wheelbackward", 1030.f, false},
    };
    for (const Case& c : cases) {
        wtest::reset();
        ZUI* p = wtest::make("ZUIPanel", "p");
        p->putI("permitScrollY", 1);
        p->putF("scrollYHome", c.home);
        p->putF("maxScrollY", c.maxScroll);
        p->scrollY = c.scrollY;
        std::unique_ptr<ZHashTable> m(wtest::message((std::string("type=Key on=1 which=") + c.which).c_str()));
        p->handleMsg(m.get());
        EXPECT_FLOAT_EQ(p->scrollY, c.expected) << c.scrollY << " " << c.which;
        EXPECT_EQ(m->has("__used__") != 0, c.used) << c.scrollY << " " << c.which;
    }
}

// A 300-pixel column kept to its content, packing a 1000-pixel block from
// its top; laid out.
ZUI* columnKeptToContent(ZUI*& block) {
    ZUI* p = wtest::make("ZUIPanel", "column");
    p->putI("permitScrollY", 1);
    p->putI("scrollYToContent", 1);
    p->putI("scrollYStep", 80);
    p->putS("pack_side", "T");
    block = wtest::make("ZUIPanel", "block", p);
    block->putI("layout_forceW", 100);
    block->putI("layout_forceH", 1000);
    p->resize(100.f, 300.f, 0);
    p->layout(100.f, 300.f);
    return p;
}

TEST_F(Widgets, PanelKeptToItsContentScrollsBetweenTheContentEnds) {
    ZUI* block = nullptr;
    ZUI* p = columnKeptToContent(block);
    EXPECT_FLOAT_EQ(p->getF("maxScrollY"), 700.f);  // the part below the column
    EXPECT_FLOAT_EQ(p->getF("scrollYHome"), 0.f);
    auto wheel = [&](const char* which) {
        std::unique_ptr<ZHashTable> m(wtest::message((std::string("type=Key on=1 which=") + which).c_str()));
        p->handleMsg(m.get());
        return m->has("__used__") != 0;
    };
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(wheel("wheelbackward"));
    EXPECT_FLOAT_EQ(p->scrollY, 640.f);
    EXPECT_TRUE(wheel("wheelbackward"));  // the last step stops at the content's end
    EXPECT_FLOAT_EQ(p->scrollY, 700.f);
    EXPECT_FALSE(wheel("wheelbackward"));
    EXPECT_TRUE(wheel("wheelforward"));
    EXPECT_FLOAT_EQ(p->scrollY, 620.f);
    // A shrinking block pulls the scroll back; one that fits leaves none.
    for (const auto& [height, kept] : {std::pair{700, 400.f}, {200, 0.f}}) {
        block->putI("layout_forceH", height);
        p->layout(100.f, 300.f);
        EXPECT_FLOAT_EQ(p->scrollY, kept) << height;
    }
    EXPECT_FALSE(wheel("wheelbackward"));
    EXPECT_FALSE(wheel("wheelforward"));
}

// A press that selects a row may shrink what lies below it (a shorter
// options panel): at the end of the column the view keeps its place while
// the press is held, so the row under the pointer stays there for a drag, and
// settles within the content once the press ends.
TEST_F(Widgets, PanelKeepsItsViewWhileAPressIsHeld) {
    ZUI* block = nullptr;
    ZUI* p = columnKeptToContent(block);
    p->scrollY = 700.f;
    ASSERT_TRUE(zMouseMsgRequestExclusiveDrag("type=ZUIExclusiveMouseDrag toZUI='row'"));
    block->putI("layout_forceH", 900);
    p->layout(100.f, 300.f);
    EXPECT_FLOAT_EQ(p->scrollY, 700.f);
    ZUI::zuiUpdate(1.0);  // still held
    EXPECT_EQ(ZUI::zuiLayoutRequest, 0);
    EXPECT_EQ(p->getI("update", 0), 1);
    zMouseMsgCancelExclusiveDrag();
    ZUI::zuiLayoutRequest = 0;
    p->update();  // the press has ended: the panel asks for a layout
    EXPECT_GT(ZUI::zuiLayoutRequest, 0);
    EXPECT_EQ(p->getI("update", 0), 0);
    p->layout(100.f, 300.f);
    EXPECT_FLOAT_EQ(p->scrollY, 600.f);
}

// A 100 x 300 column kept to its content, packing blocks of the given
// heights from its top, 100 pixels wide; not laid out yet.
ZUI* columnOfBlocks(std::initializer_list<std::pair<const char*, int>> blocks) {
    ZUI* column = wtest::make("ZUIPanel", "column");
    column->putI("permitScrollY", 1);
    column->putI("scrollYToContent", 1);
    column->putS("pack_side", "T");
    for (const auto& [name, height] : blocks) {
        ZUI* b = wtest::make("ZUIPanel", name, column);
        b->putI("layout_forceW", 100);
        b->putI("layout_forceH", height);
    }
    column->resize(100.f, 300.f, 0);
    return column;
}

// A 300-pixel column kept to its content: 200 pixels above a 40-pixel row,
// a 1000-pixel block below it. Content above the pointer that grows or
// shrinks scrolls the column by as much, so the row under the pointer keeps
// its place; with the pointer elsewhere, content below changing, or the
// column at an end it cannot pass, the view stays within its content.
TEST_F(Widgets, ColumnKeepsTheRowUnderThePointerWhereItWas) {
    static int pointerX = 0;
    static int pointerY = 0;
    struct Case {
        const char* what;
        float startScroll;
        const char* under;  // the widget under the pointer; "" outside the column, to its right;
                            // null where no motion told where the pointer is (it stands on the row)
        int aboveH, belowH;
        float scroll;       // afterwards
    };
    // At scroll 100 the row's top stands 100 pixels under the column's top.
    const Case cases[] = {
        {"above grows", 100.f, "row", 350, 1000, 250.f},
        {"above shrinks", 100.f, "row", 120, 1000, 20.f},
        {"above grows, the pointer outside", 100.f, "", 350, 1000, 100.f},
        {"above grows, the pointer on the block below", 100.f, "below", 350, 1000, 250.f},
        {"below grows", 100.f, "row", 200, 1300, 100.f},
        {"below shrinks", 100.f, "row", 200, 700, 100.f},
        {"above shrinks at the top: clamped home", 0.f, "row", 100, 1000, 0.f},
        {"above shrinks near the top: clamped home", 50.f, "row", 100, 1000, 0.f},
        {"below shrinks at the end: clamped to the new end", 940.f, "below", 200, 900, 840.f},
        {"above grows, the pointer never seen over the window", 100.f, nullptr, 350, 1000, 100.f},
    };
    struct OverWindow {
        ~OverWindow() { zMouseMsgOverWindow = 0; }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wtest::reset();
        zuiHooks.mousePosition = [](int& x, int& y) { x = pointerX; y = pointerY; };
        ZUI* column = columnOfBlocks({{"above", 200}, {"row", 40}, {"below", 1000}});
        ZUI* above = ZUI::zuiFindByName("above");
        ZUI* row = ZUI::zuiFindByName("row");
        ZUI* below = ZUI::zuiFindByName("below");
        column->layout(100.f, 300.f);
        column->putF("scrollY", c.startScroll);
        column->layout(100.f, 300.f);  // the view the hand saw
        ASSERT_FLOAT_EQ(column->scrollY, c.startScroll);
        float rx = 0.f, ry = 0.f;
        row->getWindowXY(rx, ry);
        const float rowTop = ry + row->h;
        float ux = 0.f, uy = 0.f;
        ZUI* under = c.under && *c.under ? ZUI::zuiFindByName(c.under) : row;
        under->getWindowXY(ux, uy);
        zMouseMsgOverWindow = c.under ? 1 : 0;
        pointerX = !c.under || *c.under ? 50 : 150;
        pointerY = static_cast<int>(std::max(uy, 0.f) + 20.f);
        above->putI("layout_forceH", c.aboveH);
        below->putI("layout_forceH", c.belowH);
        column->layout(100.f, 300.f);
        EXPECT_FLOAT_EQ(column->scrollY, c.scroll);
        row->getWindowXY(rx, ry);
        if (c.scroll == c.startScroll + static_cast<float>(c.aboveH - 200)) {
            EXPECT_FLOAT_EQ(ry + row->h, rowTop) << "the row moved";
        }
    }
}

// What the column keeps under the pointer is what its last layout placed
// there: a panel shown since stands where it was last laid out, maybe over
// the pointer, and is not taken for it. A scroll asked for since the last
// layout (a panel brought into view) is done as asked.
TEST_F(Widgets, ColumnKeepsOnlyWhatItPlacedAndYieldsToAScrollAskedFor) {
    static int pointerY = 0;
    zuiHooks.mousePosition = [](int& x, int& y) { x = 50; y = pointerY; };
    zMouseMsgOverWindow = 1;
    ZUI* column = columnOfBlocks({{"above", 200}, {"row", 40}, {"below", 1000}, {"late", 100}});
    ZUI* above = ZUI::zuiFindByName("above");
    ZUI* row = ZUI::zuiFindByName("row");
    ZUI* late = ZUI::zuiFindByName("late");
    late->putI("hidden", 1);
    column->layout(100.f, 300.f);
    // Where an earlier layout left it: over the row.
    late->move(0.f, row->y - 30.f);
    late->resize(100.f, 100.f, 0);
    float rx = 0.f, ry = 0.f;
    row->getWindowXY(rx, ry);
    pointerY = static_cast<int>(ry + 20.f);
    late->putI("hidden", 0);
    above->putI("layout_forceH", 260);
    column->layout(100.f, 300.f);
    EXPECT_FLOAT_EQ(column->scrollY, 60.f);
    float nx = 0.f, ny = 0.f;
    row->getWindowXY(nx, ny);
    EXPECT_FLOAT_EQ(ny, ry);

    // Brought into view: 300 pixels further, while the content above grows.
    column->putF("scrollY", column->scrollY + 300.f);
    above->putI("layout_forceH", 300);
    column->layout(100.f, 300.f);
    EXPECT_FLOAT_EQ(column->scrollY, 360.f);
    zMouseMsgOverWindow = 0;
}

TEST_F(Widgets, PanelRightDragScrollsOnlyWithAMaximum) {
    ZUI* p = wtest::make("ZUIPanel", "p");
    p->putI("permitScrollY", 1);
    std::unique_ptr<ZHashTable> press(wtest::message("type=ZUIMouseClickOn dir=D which=R x=10 y=100"));
    p->handleMsg(press.get());
    EXPECT_FALSE(press->has("__used__"));

    p->putF("maxScrollY", 500.f);
    p->putF("scrollYHome", -300.f);
    std::unique_ptr<ZHashTable> press2(wtest::message("type=ZUIMouseClickOn dir=D which=R x=10 y=100"));
    p->handleMsg(press2.get());
    EXPECT_TRUE(press2->has("__used__"));
    send(p, "type=ZUIExclusiveMouseDrag r=1 x=10 y=60");
    EXPECT_FLOAT_EQ(p->scrollY, -40.f);
    send(p, "type=ZUIExclusiveMouseDrag r=1 x=10 y=-1000");
    EXPECT_FLOAT_EQ(p->scrollY, -300.f);  // never below home

    // A tall panel meeting a reshape aligns its top with the window's.
    p->resize(100.f, 10000.f, 0);
    zuiHooks.viewportSize = [](int& w, int& h) { w = 900; h = 700; };
    send(p, "type=ZUIReshape");
    EXPECT_FLOAT_EQ(p->scrollY, 700.f - 10000.f);
    EXPECT_EQ(p->getI("scrollYHome"), 700 - 10000);
}

TEST_F(Widgets, PanelLeftPressSendsOnceAndTranslates) {
    ZUI* p = wtest::make("ZUIPanel", "p");
    p->putS("sendMsg", "type=Pressed");
    p->putI("permitTranslate", 1);
    send(p, "type=ZUIMouseClickOn dir=D which=L x=100 y=100");
    send(p, "type=ZUIExclusiveMouseDrag l=1 x=110 y=95");
    send(p, "type=ZUIExclusiveMouseDrag l=1 x=130 y=95");
    EXPECT_FLOAT_EQ(p->translateX, 30.f);
    EXPECT_FLOAT_EQ(p->translateY, -5.f);
    int pressed = 0;
    for (const std::string& t : wtest::drainTypes()) pressed += t == "Pressed";
    EXPECT_EQ(pressed, 1);
}

TEST_F(Widgets, SliderMapsDragsIntoItsRange) {
    struct Case {
        float w, h, min, max, localX, localY, expected;
    };
    const Case cases[] = {
        {200.f, 20.f, 0.f, 10.f, 50.f, 0.f, 2.5f},     // horizontal
        {200.f, 20.f, 0.f, 10.f, 500.f, 0.f, 10.f},    // clamped
        {200.f, 20.f, 0.f, 10.f, -5.f, 0.f, 0.f},
        {20.f, 200.f, -1.f, 1.f, 0.f, 150.f, 0.5f},    // vertical: bottom is min
        {200.f, 20.f, 100.f, 100.f, 150.f, 0.f, 100.f}, // no range set
    };
    for (const Case& c : cases) {
        wtest::reset();
        auto* s = static_cast<ZUISlider*>(wtest::make("ZUISlider", "s"));
        s->resize(c.w, c.h, 0);
        if (c.min != 100.f || c.max != 100.f) {
            s->putF("min", c.min);
            s->putF("max", c.max);
        }
        const std::string drag =
            "type=ZUIExclusiveMouseDrag l=1 localX=" + std::to_string(c.localX) + " localY=" + std::to_string(c.localY);
        send(s, drag.c_str());
        EXPECT_NEAR(s->getF("val"), c.expected, 1e-5) << c.w << "x" << c.h << " at " << c.localX << "," << c.localY;
    }
    EXPECT_EQ(static_cast<ZUISlider*>(wtest::make("ZUISlider", "fresh"))->fraction(), 0.f);
}

TEST_F(Widgets, SliderReportsEachChangeOnce) {
    auto* s = static_cast<ZUISlider*>(wtest::make("ZUISlider", "s"));
    s->putS("sendMsg", "type=Val");
    s->putF("val", 3.f);
    s->reportValue();
    s->reportValue();
    s->putF("val", 3.f);
    s->reportValue();
    const std::vector<std::string> out = wtest::drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("val=3.000000"), std::string::npos) << out[0];
}

TEST_F(Widgets, ColourPickerRingsAndWheel) {
    auto* c = static_cast<ZUIColor*>(wtest::make("ZUIColor", "col"));
    c->resize(100.f, 100.f, 0);
    struct Case {
        float pressX, pressY, dragX, dragY;
        const char* key;
        float expected;
    };
    const float kPi = 3.14159265f;
    const Case cases[] = {
        {50.f, 99.f, 0.f, 40.f, "val", 1.f},      // value ring, dragged to the lower left
        {50.f, 99.f, 99.f, 40.f, "val", 0.f},     // lower right
        {50.f, 99.f, 0.f, 50.f, "val", 1.f},      // left: angle pi
        {50.f, 99.f, 50.f + 25.f, 50.f + 25.f * std::sqrt(3.f), "val", 1.f / 3.f},
        {50.f, 1.f, 99.f, 60.f, "alpha", 1.f},    // alpha ring: upper right counts as 0
        {50.f, 1.f, 0.f, 60.f, "alpha", 0.f},
        {50.f, 1.f, 50.f, 0.f, "alpha", 0.5f},    // straight down
        {50.f, 50.f, 500.f, 50.f, "sat", 1.f},    // far outside the wheel
        {50.f, 50.f, 50.f, 50.f + 0.85f * 50.f * 0.5f, "sat", 0.5f},
    };
    (void)kPi;
    for (const Case& k : cases) {
        send(c, ("type=ZUIMouseClickOn which=L dir=D localX=" + std::to_string(k.pressX) +
                 " localY=" + std::to_string(k.pressY)).c_str());
        send(c, ("type=ZUIExclusiveMouseDrag localX=" + std::to_string(k.dragX) + " localY=" +
                 std::to_string(k.dragY)).c_str());
        EXPECT_NEAR(c->getF(k.key), k.expected, 1e-4) << k.key << " drag to " << k.dragX << "," << k.dragY;
    }
    // The hue of a point straight up is a quarter turn.
    send(c, "type=ZUIMouseClickOn which=L dir=D localX=50 localY=50");
    send(c, "type=ZUIExclusiveMouseDrag localX=50 localY=70");
    EXPECT_NEAR(c->getF("hue"), 0.25f, 1e-5);
}

TEST_F(Widgets, ColourPickerSetColor) {
    auto* c = static_cast<ZUIColor*>(wtest::make("ZUIColor", "col"));
    c->putS("sendMsg", "type=Picked");
    send(c, "type=ZUIColor_SetColor colorI=0xff000080");
    EXPECT_NEAR(c->getF("hue"), 0.f, 1e-6);
    EXPECT_NEAR(c->getF("sat"), 1.f, 1e-6);
    EXPECT_NEAR(c->getF("val"), 1.f, 1e-6);
    EXPECT_NEAR(c->getF("alpha"), 128.f / 255.f, 1e-6);
    const std::vector<std::string> out = wtest::drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("rgbaHex=0xFF000080"), std::string::npos) << out[0];

    send(c, "type=ZUIColor_SetColor r=0 g=0 b=0.5 a=0.25");
    EXPECT_NEAR(c->getF("hue"), 2.f / 3.f, 1e-5);
    EXPECT_NEAR(c->getF("val"), 0.5f, 1e-6);
    EXPECT_NEAR(c->getF("alpha"), 0.25f, 1e-6);
    send(c, "type=ZUIColor_SetColor hue=1 h=0.1 s=0.2 v=0.3");
    EXPECT_NEAR(c->getF("hue"), 0.1f, 1e-6);
    EXPECT_NEAR(c->getF("sat"), 0.2f, 1e-6);
    EXPECT_NEAR(c->getF("val"), 0.3f, 1e-6);
}

TEST_F(Widgets, FrameRateGraphKeepsAtMost200Samples) {
    auto* g = static_cast<ZUIFPSGraph*>(wtest::make("ZUIFPSGraph", "fps"));
    g->putI("maxCount", 300);
    for (int frame = 1; frame <= 450; ++frame) {
        zTimeFrameCount = frame;
        zTimeFPS = frame;
        g->takeSample();
        g->takeSample();  // once per frame only
    }
    EXPECT_EQ(g->sampleCount, 199);
    EXPECT_FLOAT_EQ(g->samples[199], 450.f);
    EXPECT_FLOAT_EQ(g->samples[0], 251.f);
    EXPECT_FLOAT_EQ(g->drawScale(), 449.f);  // the newest is not yet shown
    g->putF("scale", 60.f);
    EXPECT_FLOAT_EQ(g->drawScale(), 60.f);
}

TEST_F(Widgets, PluginViewWithoutPluginStillPassesMessages) {
    ZUI* v = wtest::make("ZUIPluginView", "pv");
    v->putS("plugin", "noSuchPlugin");
    v->update();
    send(v, "type=ZUISet key=seen val=7");
    EXPECT_EQ(v->getI("seen"), 7);
}

// ---- drag and drop

struct DragScene {
    ZUI* root = nullptr;
    ZUI* source = nullptr;
    ZUI* acceptor = nullptr;
    static int mouseX, mouseY;
    static double now;
    static int deleted;

    DragScene() {
        root = wtest::make("ZUIPanel", "root");
        root->resize(400.f, 400.f, 0);
        source = wtest::make("ZUIPanel", "src", root);
        source->move(10.f, 10.f);
        source->resize(40.f, 20.f, 0);
        source->putI("permitDragDropInit", 1);
        source->putS("dragEmitObjectType", "trace");
        source->putS("sendMsgOnDragEnd", "type=DragEnd");
        acceptor = wtest::make("ZUIPanel", "acc", root);
        acceptor->move(200.f, 200.f);
        acceptor->resize(100.f, 100.f, 0);
        acceptor->putS("dragAcceptObjectType", "trace");
        ZUI* child = wtest::make("ZUIPanel", "accChild", acceptor);  // does not accept
        child->resize(50.f, 50.f, 0);
        zuiHooks.mousePosition = [](int& x, int& y) { x = mouseX; y = mouseY; };
        zuiHooks.timeNow = []() { return now; };
        zuiHooks.snapshotTexture = [](ZUI*) { return 42; };
        zuiHooks.deleteTexture = [](int) { ++deleted; };
        deleted = 0;
    }
    void dragTo(int x, int y) {
        mouseX = x;
        mouseY = y;
        std::unique_ptr<ZHashTable> m(wtest::message("type=ZUIExclusiveMouseDrag l=1 localX=5 localY=5"));
        source->handleMsg(m.get());
    }
    void release() {
        std::unique_ptr<ZHashTable> m(wtest::message("type=ZUIMouseReleaseDrag"));
        source->handleMsg(m.get());
    }
};
int DragScene::mouseX = 0;
int DragScene::mouseY = 0;
double DragScene::now = 0.0;
int DragScene::deleted = 0;

TEST_F(Widgets, DropOnAcceptorSendsItsMessageWithTheSourceKeys) {
    DragScene s;
    s.acceptor->putS("sendMsgOnDragAccept", "type=Dropped");
    s.dragTo(20, 20);
    EXPECT_EQ(ZUI::dragZuiSource, s.source);
    EXPECT_EQ(ZUI::dragTextureId, 42);
    s.dragTo(220, 220);  // over the child, which does not accept
    EXPECT_EQ(ZUI::dragZuiTarget, s.acceptor);
    s.release();
    const std::vector<std::string> out = wtest::drain();
    bool dropped = false, ended = false;
    for (const std::string& m : out) {
        if (m.find("type=Dropped") != std::string::npos) {
            dropped = true;
            EXPECT_NE(m.find("zuiAccept=acc"), std::string::npos) << m;
            EXPECT_NE(m.find("dragAcceptObject=0"), std::string::npos) << m;
            EXPECT_NE(m.find("fromZUI=src"), std::string::npos) << m;
        }
        if (m.find("type=DragEnd") != std::string::npos) {
            ended = true;
            EXPECT_NE(m.find("cancel=0"), std::string::npos) << m;
        }
    }
    EXPECT_TRUE(dropped && ended);
    EXPECT_EQ(ZUI::dragZuiSource, nullptr);
    EXPECT_EQ(ZUI::dragTextureId, -1);
    EXPECT_EQ(DragScene::deleted, 1);
    EXPECT_EQ(s.source->getI("dragAndDropping"), 0);
}

TEST_F(Widgets, DropElsewhereCancelsAndANewDragEndsTheReturn) {
    DragScene s;
    DragScene::now = 10.0;
    s.dragTo(20, 20);
    s.dragTo(350, 50);
    s.release();
    EXPECT_EQ(ZUI::cancelTime, 10.0);
    EXPECT_EQ(ZUI::cancelX, 350);
    EXPECT_EQ(ZUI::dragZuiSource, s.source);  // kept for the return animation
    bool cancelled = false;
    for (const std::string& m : wtest::drain()) cancelled |= m.find("cancel=1") != std::string::npos;
    EXPECT_TRUE(cancelled);
    // A new drag during the return first frees the old image.
    s.dragTo(20, 20);
    EXPECT_EQ(DragScene::deleted, 1);
    EXPECT_EQ(ZUI::cancelTime, -1.0);
}

TEST_F(Widgets, SourceDyingMidDragIsForgotten) {
    DragScene s;
    s.dragTo(20, 20);
    s.source->die();
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(ZUI::dragZuiSource, nullptr);
    s.acceptor->die();
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(ZUI::dragZuiTarget, nullptr);
}

}  // namespace

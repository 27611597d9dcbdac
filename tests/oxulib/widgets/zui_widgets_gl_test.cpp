// The drawn widgets on a real (virtual) display: the demo scene against its
// reviewed golden images, input through "MouseSpoof" and queued keys, a deep
// clipped tree, and dirty-rectangle drawing.

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/support/widgets_fixture.h"
#include "tools/zui_demo/zui_demo_scene.h"

namespace {

// Drives the widgets through a real GL context and checks the result by pixels read back, widget
// keys and GL state. The demo scene tests load a whole scene, and their input helpers queue
// messages and run a frame so that the messages take effect before the next step. The tree tests
// build small widget trees by hand and mostly render them directly, setting clocks, goals and
// mouse globals themselves. Much of the state is global (dirty-rectangle mode, hooks, mouse
// state), so the fixtures reset it around each test. This frame counter is shared too: it keeps
// rising from one test to the next.
int frameNo = 0;

// Pixels differing by more than 2 levels in a channel (smoothed lines may
// round differently under a scissor box).
int differingPixels(const gltest::Image& a, const gltest::Image& b) {
    // Images of different size give -1, so a comparison with 0 fails and the loop never reads past
    // the shorter image.
    if (a.rgb.size() != b.rgb.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            // A pixel counts once however many channels differ: 100 against 102 is equal, 100
            // against 103 counts, and the break goes on to the next pixel.
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > 2) {
                ++n;
                break;
            }
        }
    }
    return n;
}
// Types of the demo messages in order of arrival. It outlives the fixture, so SetUp clears it;
// being at namespace scope, it is reached by the handlers without a capture.
std::vector<std::string> seen;

class DemoScene : public ::testing::Test {
protected:
    void SetUp() override {
        PELLAN_REQUIRE_GL_WINDOW();
        wtest::reset();
        gltest::resetState();
        // The scene starts in whole-tree drawing; a test that wants dirty rectangles turns them on
        // itself, and TearDown turns them off again.
        useDirtyRects = 0;
        seen.clear();
        for (const char* type : {"DemoPushed", "DemoKeys"}) {
            zMsgSetHandler(type, [](ZHashTable* m) { seen.emplace_back(m->getS("type", "")); });
        }
        // A fatal failure here makes the test framework skip the test body, so the bodies may rely
        // on the scene being loaded.
        ASSERT_TRUE(zuiDemoLoad(zuiDemoDefaultScript(), zuiDemoDefaultToolkit()));
        // The bodies read widget boxes at once through at(), so some frames have to have run
        // before they start.
        frames(3);
    }
    void TearDown() override {
        useDirtyRects = 0;
        // The left button state and the exclusive drag are globals. A test that stops between a
        // press and its release must not hand them to the next one.
        zMouseMsgLState = 0;
        zMouseMsgExclusive.clear();
        wtest::reset();
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) zuiDemoFrame(++frameNo);
    }
    // The window point at a fraction of a widget's box.
    static void at(const char* name, float fx, float fy, int& x, int& y) {
        // The assertion leaves only this function: with an unknown name the caller carries on with
        // the x and y it passed in, which the helpers below set to 0.
        ZUI* w = ZUI::zuiFindByName(name);
        ASSERT_NE(w, nullptr) << name;
        float wx = 0.f, wy = 0.f;
        w->getWindowXY(wx, wy);
        // Window y grows upward, so a larger fy is higher on the screen. Results are cut to whole
        // pixels: a box at 100 that is 51 wide gives 125 for fx 0.5.
        x = static_cast<int>(wx + fx * w->w);
        y = static_cast<int>(wy + fy * w->h);
    }
    static void spoof(const char* action, int x, int y, const char* dir = "") {
        // Queuing alone does nothing yet; the frame that follows handles the message, so
        // successive calls are seen in separate frames and in order.
        zMsgQueue("type=MouseSpoof action=%s inPixels=1 x=%d y=%d which=L dir=%s", action, x, y, dir);
        frames(1);
    }
    static void clickOn(const char* name, float fx = 0.5f, float fy = 0.5f) {
        int x = 0, y = 0;
        at(name, fx, fy, x, y);
        // The pointer is brought to the spot before the press, as a hand would do it, and press
        // and release fall in different frames.
        spoof("MouseMove", x, y);
        spoof("MouseClick", x, y, "D");
        spoof("MouseClick", x, y, "U");
    }
    static void dragOn(const char* name, float fx0, float fy0, float fx1, float fy1) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        at(name, fx0, fy0, x0, y0);
        at(name, fx1, fy1, x1, y1);
        spoof("MouseMove", x0, y0);
        spoof("MouseClick", x0, y0, "D");
        // A stop half way gives the drag two motions while the button is down. From 0.2 to 0.75 of
        // a slider it stands at about 0.475 here.
        spoof("MouseMove", (x0 + x1) / 2, (y0 + y1) / 2);
        spoof("MouseMove", x1, y1);
        spoof("MouseClick", x1, y1, "U");
    }
};

TEST_F(DemoScene, MatchesTheReviewedGolden) {
    // The frame-rate graph gains one sample per drawn frame, so the number of frames run here is
    // part of the picture; changing it changes the image to compare.
    frames(30);
    EXPECT_TRUE(gltest::matchesGolden("widgets/demo", gltest::readBackBuffer(), 2, 20));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A radio group shows one choice: the chosen button holds a dot, the other
// is a hollow ring around the panel's own colour.
TEST_F(DemoScene, OnlyTheChosenRadioButtonIsFilled) {
    frames(3);
    const gltest::Image image = gltest::readBackBuffer();
    // Centre of a button's ring and a point of the panel just left of it, top-down image rows.
    auto sample = [&](const char* name, const unsigned char*& centre, const unsigned char*& panel) {
        // A missing widget leaves both pointers null, which the caller checks. Otherwise they
        // point into the image and are valid only as long as it lives.
        ZUI* w = ZUI::zuiFindByName(name);
        ASSERT_NE(w, nullptr) << name;
        float wx = 0.f, wy = 0.f;
        w->getWindowXY(wx, wy);
        // The ring's side is taken from the widget's height: a height of 20 with no extra gives
        // 18, which puts the centre 9 pixels in from the left.
        const float s = w->h - 2.f - static_cast<float>(w->getI("zuiCheckExtraH", 0));
        float qw = 0.f, qh = 0.f, qd = 0.f;
        zglFontGetDim("Q", qw, qh, qd, w->getS("font", ""));
        // The ring stands above the font's descender, hence qd. Window y counts up and image rows
        // count down, so in an image 700 high window y 10 is row 689.
        const int y = image.h - 1 - static_cast<int>(wy + qd + s / 2.f);
        centre = image.at(static_cast<int>(wx + s / 2.f), y);
        panel = image.at(static_cast<int>(wx) - 2, y);
    };
    auto distance = [](const unsigned char* a, const unsigned char* b) {
        int d = 0;
        // The largest difference of the three channels, not their sum: (10, 20, 30) against (10,
        // 90, 35) is 70.
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
        return d;
    };
    const unsigned char *chosenCentre = nullptr, *chosenPanel = nullptr;
    const unsigned char *otherCentre = nullptr, *otherPanel = nullptr;
    sample("radioA", chosenCentre, chosenPanel);
    sample("radioB", otherCentre, otherPanel);
    ASSERT_TRUE(chosenCentre && otherCentre);
    // The two limits lie far apart on purpose of the check: a faint mark, with a distance of 9 to
    // 60, passes neither as a dot nor as hollow.
    EXPECT_GT(distance(chosenCentre, chosenPanel), 60) << "the chosen button's dot";
    EXPECT_LE(distance(otherCentre, otherPanel), 8) << "the other button is hollow";
}

TEST_F(DemoScene, MouseAndKeysDriveTheWidgets) {
    clickOn("check", 0.1f, 0.5f);
    EXPECT_EQ(static_cast<ZUIButton*>(ZUI::zuiFindByName("check"))->getSelected(1), 1);

    clickOn("tabTwo");
    frames(1);
    EXPECT_EQ(ZUI::zuiFindByName("pageTwo")->hidden, 0);
    EXPECT_EQ(ZUI::zuiFindByName("pageOne")->hidden, 1);

    // Nothing is checked right after this click. The whole list in seen is compared after the
    // keys, so a missing, repeated or misplaced message fails there.
    clickOn("pushButton");
    clickOn("toggleButton");
    EXPECT_EQ(static_cast<ZUIButton*>(ZUI::zuiFindByName("toggleButton"))->getSelected(1), 1);

    dragOn("slider", 0.2f, 0.5f, 0.75f, 0.5f);
    // The drag ends at 0.75 of the width, which is 7.5 on a range of 0 to 10; the tolerance leaves
    // room for whole-pixel positions.
    EXPECT_NEAR(ZUI::zuiFindByName("slider")->getF("val"), 7.5f, 0.2f);

    // The hue and saturation point, dragged to straight above the centre.
    dragOn("color", 0.5f, 0.5f, 0.5f, 0.7f);
    ZUI* color = ZUI::zuiFindByName("color");
    // Hue is the angle around the centre as a part of a full turn, so straight up is 0.25.
    EXPECT_NEAR(color->getF("hue"), 0.25f, 0.02f);
    // Saturation is the distance from the centre over the wheel's radius: 0.2 of the box over
    // 0.425 of it, about 0.47.
    EXPECT_NEAR(color->getF("sat"), 0.2f / 0.425f, 0.05f);

    // DemoKeys needs both keys in sequence: ctrl_k alone must not send it, and the f5 that follows
    // must.
    zMsgQueue("type=Key which=ctrl_k");
    frames(1);
    EXPECT_TRUE(seen.empty() || seen.back() != "DemoKeys");
    zMsgQueue("type=Key which=f5");
    frames(3);
    EXPECT_EQ(seen, (std::vector<std::string>{"DemoPushed", "DemoKeys"}));

    spoof("MouseMove", 1000, 10);  // the mouse away from every widget
    // The graph holds one sample per drawn frame, and how many frames the drags
    // draw is not this test's concern: it is left out of the picture.
    ZUI* fps = ZUI::zuiFindByName("fpsGraph");
    fps->setUpdate(0);
    fps->putI("hidden", 1);
    frames(3);
    EXPECT_TRUE(gltest::matchesGolden("widgets/demo_after_input", gltest::readBackBuffer(), 2, 20));
}

TEST_F(DemoScene, DirtyRectangleDrawingMatchesWholeTreeDrawing) {
    // The graph changes every frame; without it the scene stands still.
    ZUI* fps = ZUI::zuiFindByName("fpsGraph");
    fps->setUpdate(0);
    fps->putI("hidden", 1);
    frames(3);
    // The reference is drawn with dirty rectangles still off, before the mode is switched.
    const gltest::Image whole = gltest::readBackBuffer();
    useDirtyRects = 1;
    frames(2);
    EXPECT_EQ(differingPixels(gltest::readBackBuffer(), whole), 0);
    // Nothing changed: nothing is drawn, yet the window shows the kept pixels.
    ZUI::zuiFindByName("pushButton")->dirty();
    frames(1);
    // The frame has used up the rectangle that dirty() asked for, so the next render starts with
    // none.
    EXPECT_EQ(ZUI::dirtyRectCount, 0);
    // The window is filled with magenta so that pixels the render fails to bring back show up as
    // differences.
    glClearColor(1.f, 0.f, 1.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ZUI::zuiRenderTree(nullptr);
    EXPECT_EQ(differingPixels(gltest::readBackBuffer(), whole), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A value widget prints its number where a label of the same height prints
// the same text: the descender below the baseline, the line centred.
TEST_F(DemoScene, ValueNumbersSitOnTheLabelsBaseline) {
    ZUI* root = ZUI::zuiFindByName("root");
    ASSERT_NE(root, nullptr);
    ZUI* box = wtest::make("ZUIPanel", "valueBox", root);
    box->layoutManual = 1;
    for (const auto& [key, val] : {std::pair{"layoutManual_x", "600"}, std::pair{"layoutManual_y", "20"},
                                   std::pair{"layoutManual_w", "200"}, std::pair{"layoutManual_h", "60"}})
        box->putS(key, val);
    // Black behind white text leaves the glyphs as the only light pixels, which the row search
    // below depends on.
    box->putS("panelColor", "0x000000ff");
    // Both widgets get the same y, width and height and differ only in x. At 10 and 100 with a
    // width of 60 they share no column, so each search sees one text.
    auto place = [&](const char* cls, const char* name, const char* x, const char* h) {
        ZUI* w = wtest::make(cls, name, box);
        w->layoutManual = 1;
        w->putS("layoutManual_x", x);
        w->putS("layoutManual_y", "10");
        w->putS("layoutManual_w", "60");
        w->putS("layoutManual_h", h);
        return w;
    };
    float qw = 0.f, qh = 0.f, qd = 0.f;
    zglFontGetDim("Q", qw, qh, qd, "demoFont");
    const std::string lineH = std::to_string(static_cast<int>(qh));
    ZUI* label = place("ZUIText", "valueLabel", "10", lineH.c_str());
    label->putS("text", "0.8");
    label->putS("textColor", "0xffffffff");
    ZUI* value = place("ZUIVar", "valueNumber", "100", lineH.c_str());
    value->putS("type", "double");
    value->putD("val", 0.8);
    // With the shortest format 0.8 prints as "0.8", the same glyphs as the label, so their rows
    // can be compared exactly.
    value->putI("formatShortest", 1);
    value->putS("varTextColor", "0xffffffff");
    value->putS("panelColor", "0x000000ff");
    // These widgets were added after the fixture's frames, so a new layout has to be asked for
    // before they are drawn.
    ZUI::layoutRequest();
    frames(3);
    const gltest::Image image = gltest::readBackBuffer();
    // Top and bottom image rows holding light pixels in a widget's box.
    auto rows = [&](ZUI* w, int& top, int& bottom) {
        float wx = 0.f, wy = 0.f;
        w->getWindowXY(wx, wy);
        // -1 stands for no light pixel at all. The caller rejects it first, since two empty boxes
        // would otherwise compare as equal.
        top = bottom = -1;
        for (int y = 0; y < image.h; ++y)
            for (int x = static_cast<int>(wx); x < static_cast<int>(wx + w->w); ++x) {
                const int gy = image.h - 1 - y;
                // The loop runs down the image while the box is given upward from its bottom edge,
                // so each row is turned back to window y before the test. The upper bound is
                // exclusive.
                if (gy < static_cast<int>(wy) || gy >= static_cast<int>(wy + w->h)) continue;
                if (image.at(x, y)[0] > 128) {
                    // Rows come from the top down, so the first light one stays as top and the
                    // last one seen remains as bottom.
                    if (top < 0) top = y;
                    bottom = y;
                }
            }
    };
    int labelTop = 0, labelBottom = 0, valueTop = 0, valueBottom = 0;
    rows(label, labelTop, labelBottom);
    rows(value, valueTop, valueBottom);
    ASSERT_GE(labelTop, 0);
    ASSERT_GE(valueTop, 0);
    EXPECT_EQ(valueTop, labelTop);
    EXPECT_EQ(valueBottom, labelBottom);
}

class DeepTree : public ::testing::Test {
protected:
    void SetUp() override {
        PELLAN_REQUIRE_GL_WINDOW();
        wtest::reset();
        // No demo scene is loaded for these tests, so the fixture installs the drawing hooks
        // itself.
        zuiWidgetsInstallGraphicsHooks();
        gltest::resetState();
    }
    void TearDown() override { wtest::reset(); }
};

// OpenGL promises only 32 modelview matrices and 16 attribute levels. Forty nested panels and
// twenty nested clips exceed both, so drawing that kept one stack entry per level could overflow.
TEST_F(DeepTree, FortyLevelsAndTwentyNestedClipsDrawWithinGLStacks) {
    ZUI* root = wtest::make("ZUIPanel", "root");
    root->putS("panelColor", "0x202020ff");
    ZUI* parent = root;
    // Each level steps 5 pixels in and is 10 smaller; every other level
    // clips, and each carries a child too wide for it (cut by the clips).
    for (int level = 0; level < 40; ++level) {
        ZUI* p = wtest::make("ZUIPanel", ("deep" + std::to_string(level)).c_str(), parent);
        p->layoutManual = 1;
        // Sizes run from 600 at level 0 to 132 at level 39. Being 12 smaller and set in by 6, each
        // panel leaves a margin of 6 on all sides of its parent.
        const int size = 600 - 12 * level;
        p->putS("layoutManual_x", "6");
        p->putS("layoutManual_y", "6");
        p->putS("layoutManual_w", std::to_string(size).c_str());
        p->putS("layoutManual_h", std::to_string(size).c_str());
        const unsigned int shade = 40u + static_cast<unsigned int>(level) * 5u;
        // Red rises and green falls with depth, and blue alternates, so neighbouring levels can be
        // told apart. Level 0 is 0x28d73cff, level 1 is 0x2dd2c8ff; shade ends at 235 and stays
        // within a byte.
        const unsigned int rgba = (shade << 24) | ((255u - shade) << 16) | (((level % 2) ? 200u : 60u) << 8) | 0xffu;
        p->putU("panelColor", rgba);
        if (level % 2 == 0) {
            p->putI("clipToBounds", 1);
            ZUI* wide = wtest::make("ZUIPanel", ("wide" + std::to_string(level)).c_str(), p);
            wide->layoutManual = 1;
            // Starting 20 pixels left of its parent and 2000 wide, the strip sticks out on both
            // sides, so both edges of the clip are tested.
            wide->putS("layoutManual_x", "-20");
            wide->putS("layoutManual_y", "3");
            wide->putS("layoutManual_w", "2000");
            wide->putS("layoutManual_h", "2");
            wide->putS("panelColor", "0xffffffff");
        }
        parent = p;
    }
    ZUI::layoutRequest();
    GLint matDepth = 0, attDepth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matDepth);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attDepth);
    // Each call returns and clears one recorded error. Emptying them first makes the check after
    // the frames speak for those frames only.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (int i = 0; i < 2; ++i) zuiRunFrame(10.0 + i);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint matAfter = 0, attAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matAfter);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attAfter);
    // Equal depths before and after show that each push made while drawing was matched by a pop.
    EXPECT_EQ(matAfter, matDepth);
    EXPECT_EQ(attAfter, attDepth);
    EXPECT_TRUE(gltest::matchesGolden("widgets/deep_tree", gltest::readBackBuffer(), 2, 0));
}

// A widget whose drawing leaves a matrix pushed.
class ZUIUnbalanced : public ZUI {
public:
    void render() override { glPushMatrix(); }
};

TEST_F(DeepTree, UnbalancedWidgetDrawingIsFatal) {
    // In this style the child process runs the test again from its start instead of going on from
    // a fork, so it sets up its own GL context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The class has to be registered under its name before wtest::make can create it by that name.
    ZUI::factoryRegisterClass([]() -> ZUI* { return new ZUIUnbalanced(); }, static_cast<int>(sizeof(ZUIUnbalanced)),
                              "ZUIUnbalanced", "ZUI");
    ZUI* root = wtest::make("ZUIPanel", "root");
    ZUI* bad = wtest::make("ZUIUnbalanced", "bad", root);
    bad->resize(10.f, 10.f, 0);
    // The text is matched against what the dying child prints: the failed comparison of matrix
    // depths before and after drawing. The parent's own matrix stack is left alone.
    EXPECT_DEATH(ZUI::zuiRenderTree(nullptr), "matDepth1 == matDepth2");
}

// Fills its box under a scissor narrowed to that box, as text fields and
// plots clip their drawing.
class ZUIScissoredFill : public ZUI {
public:
    void render() override {
        // Saves the scissor box, its enable flag and the colour, so that the pop below gives the
        // next widget the state this one found.
        glPushAttrib(GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
        glEnable(GL_SCISSOR_TEST);
        float wx = 0.f, wy = 0.f;
        getWindowXY(wx, wy);
        // The scissor is given in window pixels, while the rectangle below is drawn in the
        // widget's own coordinates.
        scissorIntersect(static_cast<int>(wx), static_cast<int>(wy), static_cast<int>(w), static_cast<int>(h));
        glColor3ub(0, 255, 0);
        glRectf(0.f, 0.f, w, h);
        glPopAttrib();
    }
};

TEST_F(DeepTree, AClipEndsWithItsWidget) {
    ZUI::factoryRegisterClass([]() -> ZUI* { return new ZUIScissoredFill(); },
                              static_cast<int>(sizeof(ZUIScissoredFill)), "ZUIScissoredFill", "ZUI");
    ZUI* root = wtest::make("ZUIPanel", "root");
    root->putS("panelColor", "0x000000ff");
    root->resize(1024.f, 700.f, 0);
    // A clipped column on the left, drawn before two fields: one beside it,
    // one straddling its right edge.
    ZUI* column = wtest::make("ZUIPanel", "column", root);
    column->putI("clipToBounds", 1);
    column->putS("panelColor", "0x0000ffff");
    // The column ends at x 440: the field at 600 to 900 lies wholly outside it, the one at 300 to
    // 700 crosses its edge.
    column->resize(440.f, 700.f, 0);
    ZUI* beside = wtest::make("ZUIScissoredFill", "beside", root);
    beside->move(600.f, 100.f);
    beside->resize(300.f, 40.f, 0);
    ZUI* across = wtest::make("ZUIScissoredFill", "across", root);
    across->move(300.f, 300.f);
    across->resize(400.f, 40.f, 0);
    for (ZUI* w : {beside, across}) {  // no easing toward a goal elsewhere
        w->goalX = w->x;
        w->goalY = w->y;
    }
    for (const int dirty : {0, 1}) {
        useDirtyRects = dirty;
        // Marks everything for drawing, so that the pass with dirty rectangles repaints the scene
        // too.
        ZUI::dirtyAll();
        ZUI::postLayoutRender = 0;
        ZUI::zuiRenderTree(nullptr);
        const gltest::Image shot = gltest::readBackBuffer();
        // Points 10 pixels in from each end of both fields, at half their height. A column clip
        // that stayed in force would lose all of them but 310, which lies within the column.
        for (const auto& [x, y] : {std::pair{610, 120}, {890, 120}, {310, 320}, {690, 320}}) {
            // Green is 0 in both the black root and the blue column, so 255 can only come from a
            // field.
            EXPECT_EQ(shot.at(x, 699 - y)[1], 255) << "dirty " << dirty << " at " << x << "," << y;
        }
    }
    useDirtyRects = 0;
}

TEST_F(DeepTree, HiddenWidgetNeitherDrawsNorEases) {
    ZUI* root = wtest::make("ZUIPanel", "root");
    root->putS("panelColor", "0x000000ff");
    ZUI* box = wtest::make("ZUIPanel", "box", root);
    box->putS("panelColor", "0xff0000ff");
    box->resize(50.f, 50.f, 0);
    root->resize(1024.f, 700.f, 0);
    box->goalX = 200.f;
    box->hidden = 1;
    // A full second passes between the two times, enough for the box to reach its goal if it were
    // not hidden.
    ZUI::zuiLastTime = 0.0;
    ZUI::zuiTime = 1.0;
    ZUI::zuiRenderTree(nullptr);
    EXPECT_FLOAT_EQ(box->x, 0.f);
    EXPECT_EQ(gltest::readBackBuffer().at(10, 699 - 10)[0], 0);
    box->hidden = 0;
    ZUI::zuiRenderTree(nullptr);
    EXPECT_FLOAT_EQ(box->x, 200.f);  // a step of 1/6 s or more reaches the goal
    const gltest::Image shot = gltest::readBackBuffer();
    // The box now covers 200 to 250, so its red is at 210 and its old place shows the black root.
    EXPECT_EQ(shot.at(210, 699 - 10)[0], 255);
    EXPECT_EQ(shot.at(10, 699 - 10)[0], 0);
}

TEST_F(DeepTree, CancelledDragFliesBackAndEnds) {
    // Static, so that the hook's lambda can read it without a capture; the test moves time by
    // assigning to it.
    static double now = 0.0;
    zuiHooks.timeNow = []() { return now; };
    ZUI* root = wtest::make("ZUIPanel", "root");
    root->resize(1024.f, 700.f, 0);
    ZUI* src = wtest::make("ZUIPanel", "src", root);
    src->move(100.f, 100.f);
    src->resize(40.f, 40.f, 0);
    ZUI::zuiRenderTree(nullptr);
    zMouseMsgX = 120;
    zMouseMsgY = 120;
    src->beginDragAndDrop(0.f, 0.f);
    ASSERT_NE(ZUI::dragTextureId, -1);
    // The release is 380 pixels to the right of where the drag began, and that is the way the
    // image has to fly back.
    zMouseMsgX = 500;
    zMouseMsgY = 120;
    src->endDragAndDrop();  // nothing accepts: the image returns
    ASSERT_GE(ZUI::cancelTime, 0.0);
    // The distance flown fits 1000 t + 5000 t², so 380 pixels take a little under 0.2 s: 0.1 is
    // still on the way, 0.5 is past the end.
    now = 0.1;  // 100 + 50 pixels of 380 travelled
    ZUI::zuiRenderTree(nullptr);
    EXPECT_NE(ZUI::dragZuiSource, nullptr);
    now = 0.5;  // 500 + 1250 pixels: home
    ZUI::zuiRenderTree(nullptr);
    EXPECT_EQ(ZUI::dragZuiSource, nullptr);
    EXPECT_EQ(ZUI::dragTextureId, -1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DeepTree, PictureKeepsItsTextureUntilTheFileChanges) {
    ZUI* pic = wtest::make("ZUIPicture", "pic");
    const std::string file = wtest::sourceDir() + "/src/tools/zui_demo/demo_picture.png";
    pic->putS("filename", file.c_str());
    float w = 0.f, h = 0.f;
    // The size query is what loads the picture; no frame is run in this test.
    pic->layoutQueryNonContainer(500.f, 500.f, 500.f, 500.f, w, h, 1);
    EXPECT_FLOAT_EQ(w, 64.f);
    EXPECT_FLOAT_EQ(h, 48.f);
    EXPECT_FLOAT_EQ(pic->getF("texW"), 1.f);        // 64 is a power of two
    // The 48 rows sit in a texture 64 high, so only 0.75 of its height holds picture.
    EXPECT_FLOAT_EQ(pic->getF("texH"), 48.f / 64.f);
    const int tex = pic->getI("tex");
    ASSERT_NE(tex, 0);
    pic->layoutQueryNonContainer(500.f, 500.f, 500.f, 500.f, w, h, 1);
    // A second query with the same file name keeps the texture instead of making another.
    EXPECT_EQ(pic->getI("tex"), tex);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(tex)));

    pic->putS("filename", "/no/such/picture.png");
    pic->layoutQueryNonContainer(500.f, 500.f, 500.f, 500.f, w, h, 1);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(tex)));  // the old one is freed
    // A file that cannot be loaded still leaves a non-zero texture; the failure shows in the size
    // of 0 by 0.
    EXPECT_NE(pic->getI("tex"), 0);
    EXPECT_FLOAT_EQ(w, 0.f);
    EXPECT_FLOAT_EQ(h, 0.f);
}

}  // namespace

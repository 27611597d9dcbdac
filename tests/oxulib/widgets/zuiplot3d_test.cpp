// The 3D plot: legend tick rules, the fitted scene box (logarithmic z and
// empty or inverted ranges included), view presets, and the animation keys.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "oxulib/widgets/support/widgets_fixture.h"

namespace {

// Checks the 3D plot at two levels: free functions for legend ticks, range widening and preset
// angles, called with plain numbers, and a whole widget driven by messages. The widget tests share
// a fixture that builds a 200 by 100 plot and replaces the mouse hook, so a test decides whether
// the pointer is over the plot. They set keys on the plot, send it a message as text, then read
// back keys, angles or queued messages. Nothing is drawn here.
TEST(Plot3dTicks, FollowTheDecadeRule) {
    struct Case {
        float low, high;
        float first, step, count;
    };
    // The step is the power of ten at or below the span, or a tenth of it when the span is under
    // 1.1 times that power. The count is the whole steps in the span plus one, not the ticks
    // inside it: 0.25..2.75 spans 2.5 and gives 3, though only 1 and 2 lie within.
    const Case cases[] = {
        {-1.f, 1.f, -1.f, 1.f, 3.f},      // span 2 is not below 1.1 x 1
        {0.f, 400.f, 0.f, 100.f, 5.f},
        {0.f, 1.f, 0.f, 0.1f, 11.f},      // span 1 is below 1.1 x 1: a tenth
        {0.25f, 2.75f, 1.f, 1.f, 3.f},    // first tick rounded up to the step
        {1.f, -1.f, -1.f, 1.f, 3.f},      // inverted: swapped
        {5.f, 5.f, 3.f, 1.f, 6.f},        // empty: 2.5..7.5
        {0.f, 0.f, -0.5f, 0.1f, 11.f},    // empty at 0: -0.5..0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        float first = 0.f, step = 0.f, count = 0.f;
        legendTickValues(c.low, c.high, first, step, count);
        EXPECT_NEAR(first, c.first, 1e-5f);
        EXPECT_NEAR(step, c.step, 1e-6f);
        EXPECT_EQ(count, c.count);
    }
    // Endless data gives no ticks, not an endless loop.
    float first = 0.f, step = 0.f, count = 0.f;
    legendTickValues(0.f, INFINITY, first, step, count);
    EXPECT_EQ(count, 0.f);
}

TEST(Plot3dTicks, WidenRangeOnlyWhenEmptyOrInverted) {
    struct Case {
        float low, high, outLow, outHigh;
    };
    // The margin for an empty range is half the value's magnitude, but at least 0.5: -4 widens by
    // 2 to -6..-2, and 0 by 0.5. A valid range must come back unchanged.
    const Case cases[] = {{-2.f, 3.f, -2.f, 3.f}, {3.f, -2.f, -2.f, 3.f}, {-4.f, -4.f, -6.f, -2.f}, {0.f, 0.f, -0.5f, 0.5f}};
    for (const Case& c : cases) {
        float l = c.low, h = c.high;
        plot3dWidenRange(l, h);
        EXPECT_FLOAT_EQ(l, c.outLow);
        EXPECT_FLOAT_EQ(h, c.outHigh);
    }
}

class Plot3d : public ::testing::Test {
protected:
    // Static because the hook in SetUp is a lambda without captures, which can't reach members of
    // the fixture object.
    static int mouseX, mouseY;
    ZUIPlot3d* plot = nullptr;

    void SetUp() override {
        wtest::reset();
        plot = static_cast<ZUIPlot3d*>(wtest::make("ZUIPlot3d", "plot3d"));
        plot->w = 200.f;
        plot->h = 100.f;
        mouseX = 100;
        mouseY = 50;
        zuiHooks.mousePosition = [](int& x, int& y) { x = mouseX; y = mouseY; };
    }
    void TearDown() override { wtest::reset(); }

    // Returns the message after handling so a test can read what the handler wrote into it. The
    // pointer is good only until the next send, which frees the table.
    ZHashTable* send(const std::string& text) {
        last.reset(wtest::message(text.c_str()));
        plot->handleMsg(last.get());
        return last.get();
    }
    std::unique_ptr<ZHashTable> last;
};
int Plot3d::mouseX = 0;
int Plot3d::mouseY = 0;

TEST_F(Plot3d, SceneBoxIsScaledToACube) {
    plot->putF("x0", 0.f);
    plot->putF("x1", 400.f);
    plot->putF("z0", 0.f);
    plot->putF("z1", 10.f);
    FVec3 c, half, s;
    float l, r, b, t, n, f;
    // The ranges give half extents 200, 1 and 5 (y is left at its default -1..1). Each scale is
    // the longest half over the axis's own, so 200/1 = 200 and 200/5 = 40. The border of 0.5 then
    // grows the common half to 300, and x runs from 200 - 300 to 200 + 300.
    plot->getSceneScaledDimsWithBorder(c, half, s, l, r, b, t, n, f, 0.5f);
    EXPECT_FLOAT_EQ(half.x, 200.f);
    EXPECT_FLOAT_EQ(half.y, 1.f);
    EXPECT_FLOAT_EQ(half.z, 5.f);
    EXPECT_FLOAT_EQ(c.x, 200.f);
    EXPECT_FLOAT_EQ(c.y, 0.f);
    EXPECT_FLOAT_EQ(c.z, 5.f);
    EXPECT_FLOAT_EQ(s.x, 1.f);
    EXPECT_FLOAT_EQ(s.y, 200.f);
    EXPECT_FLOAT_EQ(s.z, 40.f);
    EXPECT_FLOAT_EQ(l, -100.f);
    EXPECT_FLOAT_EQ(r, 500.f);
    EXPECT_FLOAT_EQ(b, -300.f);
    EXPECT_FLOAT_EQ(t, 300.f);
    EXPECT_FLOAT_EQ(n, -100.f);
    EXPECT_FLOAT_EQ(f, 500.f);

    // Unscaled form with a border: half extents grow by the border.
    plot->getSceneDimsWithBorder(c, half, l, r, b, t, n, f, 0.5f);
    // Here the half extents come back with the border included, unlike the scaled form above: 200
    // x 1.5 = 300. For z, 5 x 1.5 = 7.5 around centre 5 puts the near side at -2.5.
    EXPECT_FLOAT_EQ(half.x, 300.f);
    EXPECT_FLOAT_EQ(l, -100.f);
    EXPECT_FLOAT_EQ(r, 500.f);
    EXPECT_FLOAT_EQ(n, -2.5f);
}

TEST_F(Plot3d, ZRangeOnLogAxisAndConstantTraces) {
    struct Case {
        int log;
        float z0, z1;
        float low, high;
    };
    // The logarithm is taken before an empty range is widened. For 100..100 the exponent 2 widens
    // by 1 to 1..3; widening first would give 50..150, about 1.7..2.2.
    const Case cases[] = {
        {1, 0.f, 1000.f, -2.f, 3.f},   // non-positive z0: min(3 - 1, -2)
        {1, 0.f, 0.01f, -3.f, -2.f},   // min(-2 - 1, -2)
        {1, 10.f, 1000.f, 1.f, 3.f},
        {0, 0.3f, 0.3f, -0.2f, 0.8f},  // a constant trace: widened by 0.5
        {1, 100.f, 100.f, 1.f, 3.f},   // constant on a log axis: exponent 2 +- 1
        {0, 2.f, -2.f, -2.f, 2.f},     // inverted: swapped
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.z0) + ".." + std::to_string(k.z1) + " log " + std::to_string(k.log));
        // One plot serves all the cases, so each pass must set all three keys or a value would
        // carry over from the case before.
        plot->putI("plotLogZ", k.log);
        plot->putF("z0", k.z0);
        plot->putF("z1", k.z1);
        float x0, x1, y0, y1, z0, z1;
        plot->getRanges(x0, x1, y0, y1, z0, z1);
        EXPECT_NEAR(z0, k.low, 1e-6f);
        EXPECT_NEAR(z1, k.high, 1e-6f);
        // The fitted box stays finite, so the plot draws.
        FVec3 c, half, s;
        float l, r, b, t, n, f;
        plot->getSceneScaledDimsWithBorder(c, half, s, l, r, b, t, n, f, 0.75f);
        // A zero half extent would make the scale a division by zero, so finite values here show
        // that the range was widened before the box was fitted.
        for (float v : {s.x, s.y, s.z, l, r, b, t, n, f}) EXPECT_TRUE(std::isfinite(v));
        EXPECT_LT(n, f);
    }
}

TEST_F(Plot3d, ViewPresetsAndReset) {
    EXPECT_FLOAT_EQ(plot->viewAngleX, 22.5f);
    EXPECT_FLOAT_EQ(plot->viewAngleY, -45.f);
    EXPECT_EQ(plot->viewpoint.rotateButton, 'L');
    EXPECT_EQ(plot->viewpoint.translateButton, 'R');

    plot->putI("viewmode", 1);
    // The mode takes effect at the reset; the key by itself turns nothing.
    send("type=ZUIPlot_Reset");
    EXPECT_FLOAT_EQ(plot->viewAngleX, 0.f);
    EXPECT_FLOAT_EQ(plot->viewAngleY, -90.f);

    // The reset chord: a right press with shift, ctrl and alt.
    plot->putI("viewmode", 0);
    send("type=ZUIMouseClickOn dir=D which=R shift=1 ctrl=1");
    // Still -90 for two reasons: storing mode 0 does not move the view, and the chord is
    // incomplete without alt.
    EXPECT_FLOAT_EQ(plot->viewAngleY, -90.f);
    send("type=ZUIMouseClickOn dir=D which=R shift=1 ctrl=1 alt=1");
    EXPECT_FLOAT_EQ(plot->viewAngleX, 22.5f);
    EXPECT_FLOAT_EQ(plot->viewAngleY, -45.f);

    // An unknown mode keeps the angles.
    float ax = 7.f, ay = 8.f;
    getAnglesForViewmode(5, ax, ay);
    EXPECT_EQ(ax, 7.f);
    EXPECT_EQ(ay, 8.f);
}

TEST_F(Plot3d, ArrowKeysStepFramesWithWrap) {
    plot->putI("numFrames", 4);
    struct Case {
        int start;
        const char* key;
        int expected;
    };
    // With 4 frames the valid indices are 0..3. Left and right wrap at the ends, up jumps to frame
    // 0 and down to the last, 3.
    const Case cases[] = {{0, "left", 3}, {3, "right", 0}, {1, "right", 2}, {2, "up", 0}, {1, "down", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.start));
        plot->putI("frameIndex", c.start);
        ZHashTable* m = send(std::string("type=KeyDown which=") + c.key);
        EXPECT_EQ(plot->getI("frameIndex"), c.expected);
        // The handler must mark the key as used in the message itself, which is why send hands the
        // table back.
        EXPECT_NE(m->getI("__used__", 0), 0);
    }
    send("type=KeyDown which=ctrl_p");
    EXPECT_EQ(plot->getI("freezeAnim"), 1);
    send("type=KeyDown which=ctrl_p");
    EXPECT_EQ(plot->getI("freezeAnim"), 0);

    // Outside the plot the keys do nothing, unless shared by another plot.
    mouseX = 300;
    plot->putI("frameIndex", 1);
    send("type=KeyDown which=right");
    EXPECT_EQ(plot->getI("frameIndex"), 1);
    // The pointer is still outside, so animSync alone lets this key through.
    send("type=KeyDown which=right animSync=1");
    EXPECT_EQ(plot->getI("frameIndex"), 2);

    // Iconic plots ignore everything.
    mouseX = 100;
    // The pointer is back over the plot, so only the iconic state can stop the key.
    plot->putI("isIconic", 1);
    send("type=KeyDown which=right");
    EXPECT_EQ(plot->getI("frameIndex"), 2);
}

// The callback is passed as a plain function pointer and can carry no state, so its target and its
// call count live at namespace scope.
ZUIPlot3d* sharedWith = nullptr;
int sharedCalls = 0;
void shareKey(ZUIPlot3d*, ZHashTable* msg) {
    ++sharedCalls;
    if (sharedWith) sharedWith->handleMsg(msg);
}

TEST_F(Plot3d, AnimationKeyIsSharedOnceThroughTheCallback) {
    auto* other = static_cast<ZUIPlot3d*>(wtest::make("ZUIPlot3d", "other"));
    other->x = 1000.f;  // the mouse is not over it
    other->w = other->h = 50.f;
    other->putI("numFrames", 5);
    // The other plot gets the same callback on purpose. If it passed the shared key on again,
    // shareKey would run a second time and the count would exceed 1.
    other->putP("animCallback", reinterpret_cast<void*>(&shareKey));
    plot->putI("numFrames", 5);
    plot->putP("animCallback", reinterpret_cast<void*>(&shareKey));
    sharedWith = other;
    sharedCalls = 0;
    send("type=KeyDown which=right");
    EXPECT_EQ(plot->getI("frameIndex"), 1);
    EXPECT_EQ(other->getI("frameIndex"), 1);
    EXPECT_EQ(sharedCalls, 1);  // the shared copy is not passed on again
    // The widget goes away with the fixture's reset, so the global must not keep pointing to it.
    sharedWith = nullptr;
}

TEST_F(Plot3d, LeftClickSendsWidgetPixels) {
    plot->putS("sendMsgOnLClick", "type=Plot3dClick");
    mouseX = 30;
    mouseY = 40;
    send("type=ZUIMouseClickOn dir=D which=L localX=30 localY=40 ctrl=1");
    const auto lines = wtest::drain();
    // An assertion rather than an expectation, since the loop below indexes lines[0].
    ASSERT_EQ(lines.size(), 1u);
    // The coordinates are the click's own pixels, not mapped to data. Modifiers missing from the
    // click must still be sent, as 0.
    for (const char* kv : {"type=Plot3dClick", "x=30", "y=40", "shift=0", "ctrl=1", "alt=0"}) {
        EXPECT_NE(lines[0].find(kv), std::string::npos) << lines[0];
    }
}

}  // namespace

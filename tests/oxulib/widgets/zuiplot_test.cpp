// The 2D plot: pixel-to-data mapping (linear and logarithmic), the drawn
// range, pan and zoom drags, box zoom with its restore, the wheel, and the
// messages it sends in data coordinates.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/widgets/support/widgets_fixture.h"

namespace {

class Plot2d : public ::testing::Test {
protected:
    static int mouseX, mouseY;
    ZUIPlot* plot = nullptr;

    void SetUp() override {
        wtest::reset();
        plot = static_cast<ZUIPlot*>(wtest::make("ZUIPlot", "plot"));
        plot->x = 0.f;
        plot->y = 0.f;
        plot->w = 200.f;
        plot->h = 100.f;
        mouseX = 100;
        mouseY = 50;
        zuiHooks.mousePosition = [](int& x, int& y) { x = mouseX; y = mouseY; };
    }
    void TearDown() override { wtest::reset(); }

    void send(const std::string& text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text.c_str()));
        plot->handleMsg(m.get());
    }
    void press(const char* which, float x, float y, const char* mods = "") {
        send(std::string("type=ZUIMouseClickOn dir=D which=") + which + " localX=" + std::to_string(x) +
             " localY=" + std::to_string(y) + " " + mods);
    }
    void dragTo(const char* button, float x, float y) {
        send(std::string("type=ZUIExclusiveMouseDrag ") + button + "=1 localX=" + std::to_string(x) +
             " localY=" + std::to_string(y));
    }
    void release(const char* extra = "") { send(std::string("type=ZUIMouseReleaseDrag localX=0 localY=0 ") + extra); }
    void boxZoom(float x0, float y0, float x1, float y1) {
        press("L", x0, y0);
        dragTo("l", x1, y1);
        release("alt=1");
    }
    std::vector<float> range() {
        return {plot->getF("x0"), plot->getF("x1"), plot->getF("y0"), plot->getF("y1")};
    }
};
int Plot2d::mouseX = 0;
int Plot2d::mouseY = 0;

TEST_F(Plot2d, DefaultRangeMapsPixelsToData) {
    float l, b, r, t, pw, ph;
    ASSERT_TRUE(plot->getRange(l, b, r, t, pw, ph));
    EXPECT_FLOAT_EQ(pw, 0.01f);
    EXPECT_FLOAT_EQ(ph, 0.02f);
    EXPECT_FLOAT_EQ(plot->mapCoordX(100.f, 1), 0.f);
    EXPECT_FLOAT_EQ(plot->mapCoordY(50.f, 1), 0.f);
    EXPECT_FLOAT_EQ(plot->mapCoordX(0.f, 1), -1.f);
    EXPECT_FLOAT_EQ(plot->mapCoordY(100.f, 1), 1.f);

    // A pan of 20 pixels moves both the mapping and the drawn range.
    plot->putF("transX", 20.f);
    EXPECT_FLOAT_EQ(plot->mapCoordX(120.f, 1), 0.f);
    ASSERT_TRUE(plot->getRange(l, b, r, t, pw, ph));
    EXPECT_FLOAT_EQ(l, -1.2f);
    EXPECT_FLOAT_EQ(r, 0.8f);

    // A scale multiplies the whole range.
    plot->putF("transX", 0.f);
    plot->putF("scaleX", 2.f);
    EXPECT_FLOAT_EQ(plot->mapCoordX(200.f, 1), 2.f);

    // No area: no pixel size, rather than a division by zero.
    plot->w = 0.f;
    EXPECT_FALSE(plot->getRange(l, b, r, t, pw, ph));
}

TEST_F(Plot2d, LogarithmicAxesSpanDecades) {
    struct Case {
        const char* axis;
        double minExp;
        float low, high;  // "y0" / "x1" or "y1"
        float lowOut, highOut;
    };
    const Case cases[] = {
        {"x", 0.0, 0.f, 1000.f, 0.f, 3.f},
        {"x", 0.0, 0.f, 1.f, 0.f, 1.f},  // empty span: one decade
        {"y", -1.0, 0.1f, 50.f, -1.f, 2.f},  // top is ceil(log10 50)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.axis) + " top " + std::to_string(c.high));
        float l, b, r, t, pw, ph;
        if (c.axis[0] == 'x') {
            plot->putI("plotLogX", 1);
            plot->putD("minLogscaleExponentX", c.minExp);
            plot->putF("x1", c.high);
            ASSERT_TRUE(plot->getRange(l, b, r, t, pw, ph));
            EXPECT_FLOAT_EQ(l, c.lowOut);
            EXPECT_FLOAT_EQ(r, c.highOut);
        } else {
            plot->putI("plotLogY", 1);
            plot->putD("minLogscaleExponentY", c.minExp);
            plot->putF("y0", c.low);
            plot->putF("y1", c.high);
            ASSERT_TRUE(plot->getRange(l, b, r, t, pw, ph));
            EXPECT_FLOAT_EQ(b, c.lowOut);
            EXPECT_FLOAT_EQ(t, c.highOut);
        }
    }
    // Mapping on the log x axis (0..3): a third of the width is 10^1.
    plot->putF("x1", 1000.f);
    EXPECT_NEAR(plot->mapCoordX(200.f / 3.f, 0), 10.f, 1e-3f);
    EXPECT_NEAR(plot->mapCoordX(200.f / 3.f, 1), 1.f, 1e-5f);
    // The log y mapping starts at log10("y0"), here 0.1: the middle is the
    // geometric mean of 0.1 and 50.
    EXPECT_NEAR(plot->mapCoordY(50.f, 0), std::sqrt(0.1f * 50.f), 1e-4f);
}

TEST_F(Plot2d, DragsPanAndZoomWithinPermissions) {
    // Right drag of 30 px pans by 30 px, unless the axis forbids it.
    for (int permit : {1, 0}) {
        SCOPED_TRACE(permit);
        plot->putF("transX", 0.f);
        plot->putI("permitTransX", permit);
        press("R", 10.f, 10.f);
        dragTo("r", 40.f, 10.f);
        release();
        EXPECT_FLOAT_EQ(plot->getF("transX", 0.f), permit ? 30.f : 0.f);
        EXPECT_FLOAT_EQ(plot->getF("transY", 0.f), 0.f);
    }
    // Middle drag of 50 px to the right divides the x scale by e.
    press("M", 10.f, 10.f);
    dragTo("m", 60.f, 10.f);
    release();
    EXPECT_NEAR(plot->getF("scaleX"), 1.f / std::exp(1.f), 1e-6f);
    EXPECT_FLOAT_EQ(plot->getF("scaleY"), 1.f);
}

TEST_F(Plot2d, BoxZoomReplacesRangeAndRestoresTheFirst) {
    plot->putI("boxZoom", 1);
    const std::vector<float> original = range();

    // Without alt the box goes away and the range stays.
    press("L", 50.f, 25.f);
    dragTo("l", 150.f, 75.f);
    EXPECT_TRUE(plot->has("dragCurrentX"));
    release();
    EXPECT_FALSE(plot->has("dragCurrentX"));
    EXPECT_EQ(range(), original);

    // Box (50,25)-(150,75) of a 200x100 plot over -1..1 is -0.5..0.5 both ways;
    // drawn from the far corner it is the same box.
    boxZoom(150.f, 75.f, 50.f, 25.f);
    const std::vector<float> half = range();
    ASSERT_EQ(half.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(half[i], i % 2 ? 0.5f : -0.5f, 1e-6f);

    boxZoom(0.f, 0.f, 100.f, 50.f);  // a second zoom keeps the first saved range
    EXPECT_NEAR(plot->getF("x1"), 0.f, 1e-6f);
    release("doubleClick=1");
    EXPECT_EQ(range(), original);
    EXPECT_FALSE(plot->has("boxZoomCachedExtents"));

    // Control-W restores too, only with the mouse over the plot.
    boxZoom(50.f, 25.f, 150.f, 75.f);
    mouseX = 500;
    send("type=KeyDown which=ctrl_w");
    EXPECT_NEAR(plot->getF("x1"), 0.5f, 1e-6f);
    mouseX = 100;
    send("type=KeyDown which=ctrl_w");
    EXPECT_EQ(range(), original);
}

TEST_F(Plot2d, WheelZoomsOnlyOverThePlot) {
    plot->putI("permitScaleY", 0);
    send("type=Key which=wheelforward");
    EXPECT_FLOAT_EQ(plot->getF("scaleX"), 1.1f);
    EXPECT_FLOAT_EQ(plot->getF("scaleY"), 1.f);
    send("type=Key which=.");
    EXPECT_FLOAT_EQ(plot->getF("scaleX"), 1.1f * 0.9f);
    mouseX = 201;
    send("type=Key which=wheelforward");
    EXPECT_FLOAT_EQ(plot->getF("scaleX"), 1.1f * 0.9f);
}

TEST_F(Plot2d, SendsClicksAndDragsInDataCoordinates) {
    plot->putS("sendMsgOnLClick", "type=PlotClick");
    plot->putS("sendMsgOnRClick", "type=PlotRClick");
    plot->putS("sendMsgOnDragRelease", "type=PlotRelease");
    press("L", 150.f, 75.f, "shift=1");
    press("R", 50.f, 25.f);                 // plain right press: a pan, no message
    press("R", 50.f, 25.f, "ctrl=1 alt=1");  // with a modifier: the message
    send("type=ZUIMouseReleaseDrag localX=100 localY=50");
    const std::vector<std::string> lines = wtest::drain();
    ASSERT_EQ(lines.size(), 3u);
    const char* expected[] = {"type=PlotClick x=0.5 y=0.5 shift=1 ctrl=0 alt=0",
                              "type=PlotRClick x=-0.5 y=-0.5 shift=0 ctrl=1 alt=1",
                              "type=PlotRelease x=0 y=0 shift=0 ctrl=0 alt=0"};
    for (int i = 0; i < 3; ++i) {
        std::string want = expected[i];
        size_t pos = 0;
        // Every key=value of the sent text arrives in the message.
        while (pos < want.size()) {
            const size_t end = want.find(' ', pos) == std::string::npos ? want.size() : want.find(' ', pos);
            EXPECT_NE(lines[i].find(want.substr(pos, end - pos)), std::string::npos) << lines[i];
            pos = end + 1;
        }
    }
}

TEST(Plot2dFactory, CreatedByNameWithDefaults) {
    wtest::reset();
    ZUI* p = wtest::make("ZUIPlot", "p");
    ASSERT_NE(dynamic_cast<ZUIPlot*>(p), nullptr);
    float w = 0.f, h = 0.f;
    p->layoutQueryNonContainer(0, 0, 0, 0, w, h, 1);
    EXPECT_EQ(w, 100.f);
    EXPECT_EQ(h, 100.f);
    wtest::reset();
}

}  // namespace

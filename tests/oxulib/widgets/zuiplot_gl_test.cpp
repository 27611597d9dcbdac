// The plots drawn under a display: a sine through the sample callback on the
// 2D grid, and a 3D plot of a constant trace with its legend, each compared
// with a reviewed golden image.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/widgets/support/widgets_fixture.h"

namespace {

class PlotScene : public ::testing::Test {
protected:
    ZUI* root = nullptr;

    void SetUp() override {
        PELLAN_REQUIRE_GL_WINDOW();
        wtest::reset();
        zuiWidgetsInstallGraphicsHooks();
        gltest::resetState();
        zglFontLoad("controls", "verdana.ttf", 10.f, 32, 126);
        zglFontLoad("verdana60", "verdana.ttf", 60.f, 32, 126);
        root = wtest::make("ZUIPanel", "root");
        root->putS("panelColor", "0x202020ff");
    }
    void TearDown() override { wtest::reset(); }

    ZUI* place(const char* cls, const char* name, int px, int py, int pw, int ph) {
        ZUI* w = wtest::make(cls, name, root);
        w->layoutManual = 1;
        w->putS("layoutManual_x", std::to_string(px).c_str());
        w->putS("layoutManual_y", std::to_string(py).c_str());
        w->putS("layoutManual_w", std::to_string(pw).c_str());
        w->putS("layoutManual_h", std::to_string(ph).c_str());
        w->putS("panelColor", "0x000000ff");
        return w;
    }
    static void drawFrames() {
        ZUI::layoutRequest();
        while (glGetError() != GL_NO_ERROR) {
        }
        for (int i = 0; i < 2; ++i) zuiRunFrame(20.0 + i);
    }
};

TEST_F(PlotScene, SineThroughTheSampleCallback) {
    ZUI* plot = place("ZUIPlot", "sine", 40, 40, 600, 400);
    plot->putF("x0", -3.2f);
    plot->putF("x1", 3.2f);
    plot->putF("y0", -1.5f);
    plot->putF("y1", 1.5f);
    plot->putP("rangedCallback", reinterpret_cast<void*>(&plotCallback));
    GLint matDepth = 0, attDepth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matDepth);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attDepth);
    drawFrames();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint matAfter = 0, attAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matAfter);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attAfter);
    EXPECT_EQ(matAfter, matDepth);
    EXPECT_EQ(attAfter, attDepth);
    const gltest::Image image = gltest::readBackBuffer();
    // The curve crosses zero at x = 0: the pixel column through the plot's
    // centre is red at the centre row (an independent check of the mapping).
    const int cx = 40 + 300, cy = image.h - 1 - (40 + 200);
    bool red = false;
    for (int dy = -2; dy <= 2 && !red; ++dy) {
        const unsigned char* p = image.at(cx, cy + dy);
        red = p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(gltest::matchesGolden("widgets/plot_sine", image, 2, 20));
}

void drawConstantTrace(int) {
    glColor3ub(255, 255, 0);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i <= 20; ++i) glVertex3f(-1.f + 0.1f * static_cast<float>(i), 0.f, 0.3f);
    glEnd();
}

TEST_F(PlotScene, ConstantTraceIn3dDrawsWithItsLegend) {
    ZUI* plot = place("ZUIPlot3d", "flat", 40, 40, 600, 500);
    plot->putS("panelColor", "0xd0d0d0ff");  // the black axes and numbers show on it
    plot->putF("z0", 0.3f);
    plot->putF("z1", 0.3f);
    // The legend's numbers and titles in the plot's own font, as any text of the window.
    plot->putS("font", "controls");
    plot->putS("x-label", "x");
    plot->putS("y-label", "y");
    plot->putS("z-label", "z");
    plot->putP("unrangedCallback", reinterpret_cast<void*>(&drawConstantTrace));
    drawFrames();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const gltest::Image image = gltest::readBackBuffer();
    // The trace runs through the middle of the widened z range (0.3 in
    // -0.2..0.8), the centre of the box, which projects to the widget's centre.
    const int cx = 40 + 300, cy = image.h - 1 - (40 + 250);
    bool yellow = false;
    for (int dy = -2; dy <= 2 && !yellow; ++dy) {
        for (int dx = -2; dx <= 2 && !yellow; ++dx) {
            const unsigned char* p = image.at(cx + dx, cy + dy);
            yellow = p[0] > 200 && p[1] > 200 && p[2] < 80;
        }
    }
    EXPECT_TRUE(yellow);
    EXPECT_TRUE(gltest::matchesGolden("widgets/plot3d_constant", image, 2, 40));
}

}  // namespace

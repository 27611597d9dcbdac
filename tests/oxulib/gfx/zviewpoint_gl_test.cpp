// The camera and the grid on a real context: the composed modelview, its dump,
// the projection helpers and a grid drawn with GL.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/gfx/zplotgrid.h"
#include "oxulib/gfx/zviewpoint.h"

namespace {

// The camera's state is global, so it is reset both before and after each test; a scale or
// translation left behind would otherwise carry over into the next test.
class CameraGl : public ::testing::Test {
protected:
    void SetUp() override {
        PELLAN_REQUIRE_GL_WINDOW();
        gltest::resetState();
        zviewpointReset();
        // Both tests rely on this size: one reads the 800 back, the other derives its pixel size
        // from it.
        glViewport(0, 0, 800, 600);
    }
    void TearDown() override { zviewpointReset(); }
};

TEST_F(CameraGl, SetupViewComposesScaleTranslationRotationAndRecords) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -5);
    zviewpointScale = 2;
    zviewpointTrans = FVec3{1, 0, 0};
    // The camera is multiplied onto the matrix already loaded, scale before translation: the x
    // offset 1 becomes 2 * 1 = 2 in m[12]. The other order would leave 1 there.
    zviewpointSetupView();
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 2);
    EXPECT_FLOAT_EQ(m[12], 2);
    EXPECT_FLOAT_EQ(m[14], -5);
    EXPECT_DOUBLE_EQ(zviewpointReferenceModel.m[3][2], -5);
    EXPECT_EQ(zviewpointReferenceViewport[2], 800);

    // The scale was 2, yet the dump must start with 1 once scaling is forbidden.
    zviewpointSetPermitScale(0);
    std::string path = "viewpoint_dump_" + std::to_string(::getpid()) + ".txt";
    zviewpointDumpInCFormat(path.c_str());
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("float _m[] = { 1.000000f, 0.000000f", 0), 0u) << line;
    EXPECT_NE(line.find("1.000000f, 0.000000f, 0.000000f, 1.000000f };"), std::string::npos) << line;
    std::remove(path.c_str());
    glLoadIdentity();
}

TEST_F(CameraGl, ProjectionHelpersAndGridWithGl) {
    zglProjectionIdentity();
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 8, 0, 6, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float left, top, right, bottom, dx, dy;
    plotUsingViewpointGetBoundFullscreen(left, top, right, bottom);
    EXPECT_NEAR(left, 0, 1e-4);
    EXPECT_NEAR(right, 8, 1e-4);
    EXPECT_NEAR(top, 6, 1e-4);
    // 8 units over 800 pixels make 0.01 a pixel.
    plotUsingViewpointGetPixelDXDY(dx, dy);
    EXPECT_NEAR(dx, 0.01, 1e-6);
    zglFontLoad("controls", "DejaVuSans.ttf", 10, 32, 126);
    glClear(GL_COLOR_BUFFER_BIT);
    plotUsingViewpointGridlinesFullscreen();
    plotGridlinesLinLog(0, 0, 8, 6, 0.01, 0.01, 0, 1, 0, 0, 0);
    // GL keeps an error until it is asked for, so this also catches errors from the earlier calls.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gltest::Image shot = gltest::readBackBuffer();
    // The major line at x = 1 (grey 0.2) crosses the middle row.
    const unsigned char* p = shot.at(100, shot.h / 2);
    // Grey 0.2 is about 51 of 255; the limit of 20 leaves room for a line that is blended or falls
    // between pixels.
    EXPECT_GT(p[0], 20);
}

}  // namespace

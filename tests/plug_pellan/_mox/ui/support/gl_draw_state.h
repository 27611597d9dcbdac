#pragma once
// The GL state a drawing may change and must put back: enables, widths,
// point size, blend function and the line smoothing hint, read and compared
// before and after a widget draws, on the panels frame with the test window.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "oxulib/gfx/support/gl_window.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace moxtest {

struct GlDrawState {
    bool blend = false;
    bool lineSmooth = false;
    bool pointSmooth = false;
    bool texture = false;
    float lineWidth = 0.f;
    float pointSize = 0.f;
    GLint blendDst = 0;
    GLint lineHint = 0;
};

inline GlDrawState readGlDrawState()
{
    GlDrawState s;
    s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    s.lineSmooth = glIsEnabled(GL_LINE_SMOOTH) == GL_TRUE;
    s.pointSmooth = glIsEnabled(GL_POINT_SMOOTH) == GL_TRUE;
    s.texture = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
    glGetFloatv(GL_POINT_SIZE, &s.pointSize);
    glGetIntegerv(GL_BLEND_DST, &s.blendDst);
    glGetIntegerv(GL_LINE_SMOOTH_HINT, &s.lineHint);
    return s;
}

inline void expectSameGlDrawState(const GlDrawState& before, const GlDrawState& after)
{
    EXPECT_EQ(after.blend, before.blend);
    EXPECT_EQ(after.lineSmooth, before.lineSmooth);
    EXPECT_EQ(after.pointSmooth, before.pointSmooth);
    EXPECT_EQ(after.texture, before.texture);
    EXPECT_FLOAT_EQ(after.lineWidth, before.lineWidth);
    EXPECT_FLOAT_EQ(after.pointSize, before.pointSize);
    EXPECT_EQ(after.blendDst, before.blendDst);
    EXPECT_EQ(after.lineHint, before.lineHint);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A caller's state to draw from: plain, or with its own blending on.
inline void setCallerGlDrawState(bool callerBlends)
{
    if (callerBlends) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    }
    glLineWidth(1.f);
    glPointSize(2.f);
    glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
}

class GlDrawStateTest : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        PELLAN_REQUIRE_GL_WINDOW();
        gltest::resetState();
        gltest::useWindowPixels();
    }
    void TearDown() override
    {
        gltest::resetState();
        FrameTest::TearDown();
    }
};

}  // namespace moxtest

// The network view leaves the GL state as it found it: blending, smoothing,
// line width and point size are its own, so whatever draws after it (the
// Varidome points) looks the same whether the network was drawn or not.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "oxulib/gfx/support/gl_window.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"

namespace {

struct GlEnables {
    bool blend;
    bool lineSmooth;
    bool pointSmooth;
    bool texture;
    float lineWidth;
    float pointSize;
    GLint blendDst;
};

GlEnables readGlEnables()
{
    GlEnables e{};
    e.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    e.lineSmooth = glIsEnabled(GL_LINE_SMOOTH) == GL_TRUE;
    e.pointSmooth = glIsEnabled(GL_POINT_SMOOTH) == GL_TRUE;
    e.texture = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    glGetFloatv(GL_LINE_WIDTH, &e.lineWidth);
    glGetFloatv(GL_POINT_SIZE, &e.pointSize);
    glGetIntegerv(GL_BLEND_DST, &e.blendDst);
    return e;
}

class ModelViewGlState : public frametest::FrameTest {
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

TEST_F(ModelViewGlState, DrawingTheNetworkRestoresEnablesWidthsAndBlendFunction)
{
    // Linked rates draw the group dot with its large points, icons draw textured.
    theDocument().model = kinetics::simtest::makeModel("A + L = B\nB = C\n", {}, {});
    theDocument().model.metadata.modelFitIcons = true;
    theSession().documentReplaced();
    viewModelFSCreate();
    takeQueue();
    ZUIModelView* view = findModelView();
    ASSERT_NE(view, nullptr);
    view->w = 800.f;
    view->h = 600.f;

    // Both a plain state and a caller's own blending must come back unchanged.
    for (bool callerBlends : {false, true}) {
        SCOPED_TRACE(callerBlends ? "caller blends" : "plain state");
        if (callerBlends) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        }
        glLineWidth(1.f);
        glPointSize(2.f);
        const GlEnables before = readGlEnables();
        view->render();
        const GlEnables after = readGlEnables();
        EXPECT_EQ(after.blend, before.blend);
        EXPECT_EQ(after.lineSmooth, before.lineSmooth);
        EXPECT_EQ(after.pointSmooth, before.pointSmooth);
        EXPECT_EQ(after.texture, before.texture);
        EXPECT_FLOAT_EQ(after.lineWidth, before.lineWidth);
        EXPECT_FLOAT_EQ(after.pointSize, before.pointSize);
        EXPECT_EQ(after.blendDst, before.blendDst);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace

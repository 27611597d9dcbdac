// The real window under an X server (Xvfb in CI). PELLAN_GL_EXPECT_SCALE gives
// the display scale the server was started with (support/run_scale2.sh).
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/gfx/zmousemsg_glfw3.h"

namespace {

// Checks the window functions against a real window and its current GL context. Each test first
// requires that window, then acts through the zglfw calls and compares the recorded metrics, the
// GLFW state or the mouse globals. The size, the viewport and the redraw hook outlive a test, so a
// test that changes one puts it back at the end. The expected scale comes from the environment and
// is 1 when the variable is unset or empty.
float expectedScale()
{
    const char* s = std::getenv("PELLAN_GL_EXPECT_SCALE");
    return s && *s ? static_cast<float>(std::atof(s)) : 1.0f;
}

TEST(GlWindow, OpensAtTheDisplayScale)
{
    PELLAN_REQUIRE_GL_WINDOW();
    // At a scale of 1.5, for example, the expected window is 1536 by 1050.
    const float scale = expectedScale();
    const ZGLFWWindowMetrics m = zglfwGetWindowMetrics();
    // On X11 the framebuffer equals the window; the content scale (Xft.dpi)
    // grows the window itself.
    EXPECT_EQ(m.w, static_cast<int>(1024 * scale));
    EXPECT_EQ(m.h, static_cast<int>(700 * scale));
    EXPECT_EQ(m.framebufferW, m.w);
    EXPECT_EQ(m.framebufferH, m.h);
    EXPECT_FLOAT_EQ(m.framebufferScaleX, 1.0f);
    EXPECT_FLOAT_EQ(m.framebufferScaleY, 1.0f);
    EXPECT_FLOAT_EQ(m.contentScaleX, scale);
    // With a framebuffer scale of 1 the content scale decides the effective one.
    EXPECT_FLOAT_EQ(m.effectiveScale, scale);
    EXPECT_FLOAT_EQ(zglfwGetScalingFactor(), scale);
    EXPECT_FLOAT_EQ(zglfwGetFramebufferScaling(), 1.0f);
    int fw = 0, fh = 0;
    zglfwGetFrameBufferSize(fw, fh);
    EXPECT_EQ(fw, m.framebufferW);
    EXPECT_EQ(fh, m.framebufferH);
    EXPECT_GE(zglfwGetMonitorCount(), 1);
}

TEST(GlWindow, ASecondWindowIsRefused)
{
    PELLAN_REQUIRE_GL_WINDOW();
    GLFWwindow* first = zglfwWindowPtr();
    const ZGLFWWindowMetrics before = zglfwGetWindowMetrics();
    // The request must return without touching anything: the same window, the same current context
    // and the same recorded width.
    zglfwCreateWindow(300, 200, "second", false);
    EXPECT_EQ(zglfwWindowPtr(), first);
    EXPECT_EQ(glfwGetCurrentContext(), first);
    EXPECT_EQ(zglfwGetWindowMetrics().w, before.w);
}

TEST(GlWindow, AGlfwErrorLeavesTheWindowOpen)
{
    PELLAN_REQUIRE_GL_WINDOW();
    GLFWwindow* window = zglfwWindowPtr();
    // 9999 lies beyond the last GLFW key, so the call reports an error and returns GLFW_RELEASE.
    EXPECT_EQ(glfwGetKey(window, 9999), GLFW_RELEASE);  // GLFW_INVALID_ENUM
    EXPECT_EQ(zglfwWindowPtr(), window);
    EXPECT_FALSE(zglfwWindowCloseSignaled());
    zglfwSwapBuffers();
    glfwPollEvents();
    EXPECT_FALSE(zglfwWindowCloseSignaled());
    EXPECT_EQ(zglfwGetShift() + zglfwGetCtrl() + zglfwGetAlt() + zglfwGetSuper(), 0);
}

// Counts hook calls. Its address also serves below as a window pointer that is not ours.
int redraws = 0;
void countRedraw() { ++redraws; }

TEST(GlWindow, RefreshAndContentScaleCallbacksRedrawEverything)
{
    PELLAN_REQUIRE_GL_WINDOW();
    GLFWwindow* window = zglfwWindowPtr();
    zglfwWindowRefreshHandler(window);  // no hook yet: nothing to call
    zglfwSetRedrawAllHook(countRedraw);
    redraws = 0;
    zglfwWindowRefreshHandler(window);
    EXPECT_EQ(redraws, 1);
    zglfwWindowContentScaleCallback(reinterpret_cast<GLFWwindow*>(&redraws), 2.0f, 2.0f);  // not ours
    EXPECT_EQ(redraws, 1);
    zglfwWindowContentScaleCallback(window, 1.0f, 1.0f);
    EXPECT_EQ(redraws, 2);
    // The hook is global, and the first call in this test relies on none being set.
    zglfwSetRedrawAllHook(nullptr);
}

TEST(GlWindow, ResizingRefreshesTheRecord)
{
    PELLAN_REQUIRE_GL_WINDOW();
    const ZGLFWWindowMetrics before = zglfwGetWindowMetrics();
    zglfwSetWindowSize(640, 480);
    int x, y, w, h;
    // Read right after the resize with no event polling between, so zglfwSetWindowSize must itself
    // bring the record up to date.
    zglfwGetWindowGeom(x, y, w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(zglfwGetWindowMetrics().framebufferW, 640);
    zglfwSetWindowSize(before.w, before.h);
    EXPECT_EQ(zglfwGetWindowMetrics().w, before.w);
    EXPECT_EQ(zglfwGetWindowMetrics().h, before.h);
}

TEST(GlWindow, MouseMessagesSampleTheLiveViewport)
{
    PELLAN_REQUIRE_GL_WINDOW();
    // A size unlike the window's, so the values below must come from the GL viewport and not from
    // the window record.
    glViewport(0, 0, 600, 400);
    zMouseMsgUpdate();
    EXPECT_EQ(zMouseMsgHook, 1);
    EXPECT_EQ(zMouseMsgViewportW, 600);
    EXPECT_EQ(zMouseMsgViewportH, 400);
    EXPECT_FLOAT_EQ(zMouseMsgViewportHF, 400.0f);
    zMouseMsgMotionHandler(zglfwWindowPtr(), 10.0, 0.0);
    // Mouse y counts down from the top and GL y up from the bottom, so 0 in a viewport 400 high
    // becomes 400.
    EXPECT_EQ(zMouseMsgY, 400);
    const ZGLFWWindowMetrics m = zglfwGetWindowMetrics();
    glViewport(0, 0, m.framebufferW, m.framebufferH);
}

}  // namespace

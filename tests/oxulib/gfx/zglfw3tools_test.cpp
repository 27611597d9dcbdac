// The display-scale rules and the window functions' behaviour without a window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "oxulib/gfx/zglfw3tools.h"

namespace {

TEST(DisplayScale, FramebufferScaleIsTheRatioOfPositiveSizes)
{
    struct Case {
        int framebuffer, window;
        float scale;
    } cases[] = {{2048, 1024, 2.0f}, {1024, 1024, 1.0f}, {1536, 1024, 1.5f},
                 {0, 1024, 1.0f},    {2048, 0, 1.0f},    {-4, 2, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(zglfwComputeFramebufferScale(c.framebuffer, c.window), c.scale)
            << c.framebuffer << "/" << c.window;
}

TEST(DisplayScale, EffectiveScaleIsTheLargerOfFramebufferAndContentScale)
{
    struct Case {
        float fx, fy, cx, cy, effective;
    } cases[] = {
        {2, 2, 2, 2, 2},      // high-density display
        {2, 2, 1, 1, 2},      // framebuffer doubled, content scale 1
        {1, 1, 1.5f, 1.5f, 1.5f},
        {1, 1, 2, 1, 2},      // either axis counts
        {1, 1, 0, 0, 1},      // content scale unreported
        {2, 1, 0, 0, 2},
        {1, 1, 0.5f, 0.5f, 1},
        {1, 1, -1, 0.5f, 1},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(zglfwComputeEffectiveScale(c.fx, c.fy, c.cx, c.cy), c.effective)
            << c.fx << " " << c.fy << " " << c.cx << " " << c.cy;
}

TEST(WindowWithoutDisplay, QueriesAnswerSafelyBeforeAnyWindow)
{
    ASSERT_FALSE(zglfwWindowInitialized());
    EXPECT_TRUE(zglfwWindowCloseSignaled());
    int w = 0, h = 0;
    zglfwGetFullScreenSize(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    zglfwGetWindowSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(zglfwGetShift() + zglfwGetCtrl() + zglfwGetAlt() + zglfwGetSuper(), 0);
    zglfwSignalClose();
    zglfwSwapBuffers();
    zglfwRegisterCallbacks();
    EXPECT_EQ(zglfwWindowPtr(), nullptr);
}

// Without a display GLFW cannot start; the window request then ends the
// program with status 1 and GLFW's reason.
void createWindowWithoutDisplay()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    zglfwInitialize();  // fails quietly: traced only
    int w = 0;
    int h = 0;
    zglfwGetFullScreenSize(w, h);
    if (w != 1920 || h != 1080) std::_Exit(3);
    zglfwCreateWindow(1024, 700, "no display", false);
    std::_Exit(4);
}

TEST(WindowWithoutDisplayDeathTest, OnlyCreatingTheWindowStopsTheProgramWithTheCause)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(createWindowWithoutDisplay(), ::testing::ExitedWithCode(1),
                "Cannot open the program window: .*DISPLAY");
}

}  // namespace

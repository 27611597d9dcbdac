// The clipboard through a real GLFW window, as the shell installs it. Its own
// program (it links GLFW, which the base library does not); skipped without a
// display. CTest runs it under xvfb-run when that is installed.
#include "oxulib/platform/zplatform.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(GlfwClipboard, TextRoundTripsThroughTheWindowSystem)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    if (!glfwInit()) GTEST_SKIP() << "GLFW cannot start on this display";
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "clipboard", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        GTEST_SKIP() << "no window";
    }
    static GLFWwindow* shellWindow = nullptr;
    shellWindow = window;
    zplatformSetClipboardHandlers([](const char* text) { glfwSetClipboardString(shellWindow, text); },
                                  []() -> const char* { return glfwGetClipboardString(shellWindow); });

    const std::string text = "a\nb \xc3\xa9t\xc3\xa9";
    zplatformCopyToClipboard(text.data(), static_cast<int>(text.size()));
    char buffer[64] = {};
    ASSERT_EQ(zplatformGetTextFromClipboard(buffer, sizeof buffer), static_cast<int>(text.size()));
    EXPECT_EQ(std::string(buffer), text);

    const std::string crlf = "one\r\ntwo\r";
    zplatformCopyToClipboard(crlf.data(), static_cast<int>(crlf.size()));
    zplatformGetTextFromClipboard(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "one\ntwo\n");

    zplatformSetClipboardHandlers(nullptr, nullptr);
    glfwDestroyWindow(window);
    glfwTerminate();
}

} // namespace

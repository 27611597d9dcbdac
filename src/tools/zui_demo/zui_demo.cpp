// zui_demo [script.zui] [--toolkit script.zui] [--frames N] [--screenshot out.png]
// Shows every drawn widget. With --frames it runs N frames on a fixed clock,
// optionally writes the last one as an image, and exits.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <GLFW/glfw3.h>

#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "tools/zui_demo/zui_demo_scene.h"

int main(int argc, char** argv) {
    std::string script = zuiDemoDefaultScript();
    std::string toolkit = zuiDemoDefaultToolkit();
    std::string screenshot;
    // Negative means no limit: the loop then runs until the window is asked to close.
    int frames = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last, without its value, fails this test and ends in the usage branch
        // because it starts with a dash. Text that atoi cannot read gives 0, which runs no frames.
        if (a == "--frames" && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
        } else if (a == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (a == "--toolkit" && i + 1 < argc) {
            toolkit = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            script = a;
        } else {
            std::fprintf(stderr, "usage: zui_demo [script.zui] [--toolkit script.zui] [--frames N] [--screenshot out.png]\n");
            return 2;
        }
    }
    // The window comes first because loading the scene creates a texture, which needs a current GL
    // context.
    zglfwInitialize();
    zglfwCreateWindow(1024, 700, "zui demo", false);
    if (!zglfwWindowInitialized()) {
        std::fprintf(stderr, "zui_demo: no window (is DISPLAY set?)\n");
        return 1;
    }
    zglfwRegisterCallbacks();
    if (!zuiDemoLoad(script, toolkit)) {
        std::fprintf(stderr, "zui_demo: %s made no root widget\n", script.c_str());
        return 1;
    }
    int rc = 0;
    for (int frame = 1; frames < 0 ? !zglfwWindowCloseSignaled() : frame <= frames; ++frame) {
        glfwPollEvents();
        // Without a frame limit the widgets follow real time; with one, the time depends on the
        // frame number alone.
        if (frames < 0) {
            zTimeTick();
            zuiRunFrame(zTimeNow());
        } else {
            zuiDemoFrame(frame);
        }
        // Taken before the swap, since the back buffer's contents are undefined afterwards. A
        // failed write sets the exit code but still lets the window close normally.
        if (frame == frames && !screenshot.empty() && !zuiDemoScreenshot(screenshot)) {
            std::fprintf(stderr, "zui_demo: cannot write %s\n", screenshot.c_str());
            rc = 1;
        }
        zglfwSwapBuffers();
    }
    zglfwDestroyWindow();
    return rc;
}

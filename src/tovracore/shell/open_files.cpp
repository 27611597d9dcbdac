/*
 * Routes a path from the desktop one of two ways, depending on a flag that setFinishedLaunching
 * switches: into the start-up arguments before, into the message queue after.
 */
#include "tovracore/shell/open_files.h"

#include <GLFW/glfw3.h>

#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "tovracore/config/app_args.h"

namespace {

bool launched = false;

void dropCallback(GLFWwindow*, int count, const char** paths) {
    for (int i = 0; i < count; ++i) HandleOpenedPath(paths[i]);
}

}  // namespace

bool registerOpenFilesHandler() {
    if (GLFWwindow* window = zglfwWindowPtr()) glfwSetDropCallback(window, dropCallback);
    return false;
}

void HandleOpenedPath(const char* path) {
    if (!path || !*path) return;
    if (launched) {
        zMsgQueue("type=Mox_Open confirmReplace=1 filespec=%s", zMsgQuoteValue(path).c_str());
        return;
    }
    std::string& inputFile = AppArgs::instance().inputFile;
    // With two files dropped during launch, the first fills the empty field and the second is
    // discarded.
    if (inputFile.empty()) inputFile = path;
}

void setFinishedLaunching(bool finished) { launched = finished; }

bool finishedLaunching() { return launched; }

#include "tovracore/shell/shell_state.h"

#include <algorithm>

#include "oxulib/gfx/zglfw3tools.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "tovracore/logging/trace_log.h"

bool bFullScreen = false;
std::string statusLineText;
int copyPixels = -1;
int zprofDumpFlag = 0;
int zprofToggleFlag = 0;

namespace {
int exitStatus = 0;
bool quitRequested = false;
std::string windowTitle;
}  // namespace

std::string programBanner() { return "Pellan " + mox::getVersionString(); }

void shellSetWindowTitle(const std::string& title) {
    if (title == windowTitle) return;
    windowTitle = title;
    zglfwSetWindowTitle(title.c_str());
    trace("Window title '%s'\n", title.c_str());
}

void shellRequestQuit(int status) {
    quitRequested = true;
    exitStatus = std::max(exitStatus, status);
    zglfwSignalClose();
}

int shellExitStatus() { return exitStatus; }

bool shellQuitRequested() { return quitRequested; }

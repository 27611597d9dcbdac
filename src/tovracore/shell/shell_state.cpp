#include "tovracore/shell/shell_state.h"

#include <algorithm>

#include "oxulib/gfx/zglfw3tools.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"

bool bFullScreen = false;
std::string statusLineText;
int copyPixels = -1;
int zprofDumpFlag = 0;
int zprofToggleFlag = 0;

namespace {
int exitStatus = 0;
}  // namespace

std::string programBanner() { return "Pellan " + mox::getVersionString(); }

void shellRequestQuit(int status) {
    exitStatus = std::max(exitStatus, status);
    zglfwSignalClose();
}

int shellExitStatus() { return exitStatus; }

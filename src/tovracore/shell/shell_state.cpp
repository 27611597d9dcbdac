#include "tovracore/shell/shell_state.h"

#include "oxulib/gfx/zglfw3tools.h"

bool bFullScreen = false;
std::string statusLineText;
int zprofDumpFlag = 0;
int zprofToggleFlag = 0;

namespace {
// The title and quit requests reach the window from the program's start on.
const bool windowCallsInstalled = (installShellWindowCalls(zglfwSetWindowTitle, zglfwSignalClose), true);
}  // namespace

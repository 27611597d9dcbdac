/*
 * Keeps the title, the quit flag and the exit status in file-level variables, and passes changes
 * on through two function pointers that stay null until the shell installs them.
 */
#include "tovracore/config/shell_requests.h"

#include <algorithm>

#include "primitives/program_identity.h"
#include "trace_log/trace_log.h"

int copyPixels = -1;

namespace {
int exitStatus = 0;
bool quitRequested = false;
std::string windowTitle;
void (*setWindowTitle)(const char*) = nullptr;
void (*signalWindowClose)() = nullptr;
}  // namespace

std::string programBanner() { return "Pellan " + std::string(xcore::kProgramVersion); }

void shellSetWindowTitle(const std::string& title) {
    if (title == windowTitle) return;
    windowTitle = title;
    if (setWindowTitle) setWindowTitle(title.c_str());
    trace("Window title '%s'\n", title.c_str());
}

void shellRequestQuit(int status) {
    quitRequested = true;
    // The larger status wins: a request with 2 followed by one with 0 still exits with 2.
    exitStatus = std::max(exitStatus, status);
    if (signalWindowClose) signalWindowClose();
}

int shellExitStatus() { return exitStatus; }

bool shellQuitRequested() { return quitRequested; }

void installShellWindowCalls(void (*setTitle)(const char*), void (*signalClose)()) {
    setWindowTitle = setTitle;
    signalWindowClose = signalClose;
}

#pragma once
// The shell's process-wide state that several of its parts read. Main thread only.
// The requests the plug-in also makes (window title, redraw mode, quit) are in
// tovracore/config/shell_requests.h.

#include <string>

#include "tovracore/config/shell_requests.h"

// The window fills the screen (the program option `fullscreen`).
extern bool bFullScreen;
// The average frame rate, "%3.1f", rewritten every frame.
extern std::string statusLineText;
// Requests to the profiler, set by messages.
extern int zprofDumpFlag;
extern int zprofToggleFlag;

#pragma once
// The program: start-up (command line, folders, option files, trace log,
// window, key bindings, the shell's layout), the frame loop, and the one
// orderly shutdown every way out takes (window closed, "QuitApp", the test
// script's @quit, SIGINT or SIGTERM): the plug-in's shutdown, the window,
// the program variables, the trace log flushed. Main thread only.

#include <string>

// Returns the exit status: 0, or what the test script asked for.
int pellanShellMain(int argc, char** argv);

// The plug-in to start: the command line's, else the program option, one
// leading underscore skipped; the first registered plug-in when both are empty.
std::string chooseStartupPlugin(const std::string& fromCommandLine, const std::string& fromOptions);

#pragma once
// The shell's process-wide state that several of its parts read. Main thread only.

#include <string>

// The window fills the screen (the program option `fullscreen`).
extern bool bFullScreen;
// The average frame rate, "%3.1f", rewritten every frame.
extern std::string statusLineText;
// Redraw mode: -1 undecided, 0 redraw normally, else copy the front buffer first.
extern int copyPixels;
// Requests to the profiler, set by messages.
extern int zprofDumpFlag;
extern int zprofToggleFlag;

// The window title: the program's name and version.
std::string programBanner();
// Sets the window title; a change is written to the trace as "Window title '<title>'".
void shellSetWindowTitle(const std::string& title);

// Asks for the one orderly shutdown (the window closes at the loop's next
// check) and keeps the largest exit status asked for.
void shellRequestQuit(int exitStatus);
// The status main returns.
int shellExitStatus();
// True once shellRequestQuit was called: the window closes without a question.
bool shellQuitRequested();

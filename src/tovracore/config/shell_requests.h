#pragma once
// What the plug-in asks of the shell, below both so that neither includes the
// other: the window title, the redraw mode and the one orderly quit. The state
// lives here; the shell installs the two calls that reach its window when it
// loads (until then a request is only recorded). Main thread only.

#include <string>

// Redraw mode: -1 undecided, 0 redraw normally, else copy the front buffer first.
extern int copyPixels;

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

// The shell's window calls behind shellSetWindowTitle and shellRequestQuit.
void installShellWindowCalls(void (*setTitle)(const char* title), void (*signalClose)());

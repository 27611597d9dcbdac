#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal closed) close the window, so the
// program shuts down as after a normal quit (the options are written, the
// scripts ended, the temporary files removed). The handler only sets a flag; the
// frame loop acts on it.

void installQuitSignalHandlers();
// True once a quit signal arrived (main thread reads it each frame).
bool quitSignalReceived();

#pragma once
// SIGINT and SIGTERM close the window, so the program shuts down as after a
// normal quit (the options are written). The handler only sets a flag; the
// frame loop acts on it.

void installQuitSignalHandlers();
// True once a quit signal arrived (main thread reads it each frame).
bool quitSignalReceived();

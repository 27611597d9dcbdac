#pragma once
// Files handed to the program from the desktop. Dropped on the window (the
// one delivery Linux offers while the program runs), each path becomes an
// open request; while the program is still launching, the first path becomes
// the start-up project unless the command line named one. The installed
// desktop entry passes a file as a bare ".mec" argument.

// Installs the window's drop callback (needs the window). There is no
// desktop delegate to extend on this platform: always false.
bool registerOpenFilesHandler();

// One path: before the main loop runs, fills an empty AppArgs::inputFile;
// afterwards queues "type=Mox_Open confirmReplace=1 filespec='<path>'" with
// the path quoted so it reads back unchanged. Nothing for an empty path.
void HandleOpenedPath(const char* path);

// The main loop has started: paths become open requests from now on.
void setFinishedLaunching(bool finished);
bool finishedLaunching();

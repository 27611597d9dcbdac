#pragma once
// Console helpers. There is no console window on this platform: the window
// operations do nothing; the terminal helpers work on standard input.

void* zconsoleGetConsoleHwnd();
void zconsoleCreate();
void zconsoleFree();
void zconsoleShow(int show);
void zconsoleHide();
void zconsolePositionAlongsideCurrent();
void zconsolePositionAt(int x, int y, int width, int height);
void zconsoleGetPosition(int& x, int& y, int& width, int& height);
void zconsoleCls();
void zconsoleGotoXY(int x, int y);
int zconsoleIsVisible();
int zconsoleAttachToParent();

// 1 when a character can be read from standard input without waiting.
int zconsoleKbhit();
// Character mode on a terminal standard input (no line buffering, echo kept);
// the original settings come back at exit. Nothing when stdin is no terminal.
void zconsoleCharMode();
// Next character of standard input (a signed char widened to int).
int zconsoleGetch();

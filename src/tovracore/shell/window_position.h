#pragma once
// The window's and the console's places between runs: "windowpos.txt" and
// "consolepos.txt" in the per-user state folder, four lines x, y, width,
// height. A place that would leave less than 70 % of the window on the
// screen (a window much larger than the screen included) is neither restored
// nor saved, nor is any place on a system with more than one monitor. Main
// thread only.

#include <string>

struct ScreenRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The share of the rectangle that lies on a screen of screenW x screenH at
// the origin (0 for an empty rectangle).
double visibleFraction(const ScreenRect& r, int screenW, int screenH);
// True when at least 70 % of the rectangle is on the screen.
bool placementOnScreen(const ScreenRect& r, int screenW, int screenH);

// Each value kept when in 1..9999, else x and y 0, width 1024, height 700.
ScreenRect windowPosForFile(const ScreenRect& r);
// Each value kept when in 1..9999, else x and y 0, width 120, height 400.
ScreenRect consolePosForFile(const ScreenRect& r);

// Four "%d\n" lines; false when the file cannot be written.
bool writePosFile(const std::string& path, const ScreenRect& r);
// The four values; false when the file is missing, holds fewer or cannot be
// read (a folder, a pipe, a device or a huge file there is set aside as
// "<path>.bad" and told at start).
bool readPosFile(const std::string& path, ScreenRect& r);

// Through the window layer, unless full screen: applies "windowpos.txt".
void readWindowPos();
// Saves the window's place when allowed (see above); not before the first frame.
void writeWindowPos();
void readConsolePos();
void writeConsolePos();

#pragma once
// A vertical error bar with caps, in a plot's data coordinates; shared by the
// concentration dialogs and the repository plots. Main thread, GL current.

namespace plotdraw {

// The two ends of each segment of a bar at (x, y) with half height `error` and
// caps `capWidth` wide; on a log x axis x becomes log10(x) when positive and the
// cap the smaller of |log10(capWidth)| and capWidth/2. Pure, for tests.
struct ErrorBarSegments {
    float xy[3][4];  // x0, y0, x1, y1 of the bar, the upper cap, the lower cap
};
ErrorBarSegments errorBarSegments(float x, float y, float error, float capWidth, int logX);

}  // namespace plotdraw

// Draws the three segments at line width 2.
void drawErrorBar(float x, float y, float error, float capWidth, int logX);

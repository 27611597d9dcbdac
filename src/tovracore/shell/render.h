#pragma once
// One frame of the widget tree into the window's back buffer. Main thread only.

#include <string>

// Draws the widget tree. In the dirty-rectangle mode the redraw mode is
// decided once: the integer option "copyPixels", else the mode itself.
void render();

// The system's name, release and machine (uname), as traced once.
std::string systemInfoText();

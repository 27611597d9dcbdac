#pragma once
// The plug-in's panel column widths and short readers of its context's flags.
// Main thread only.

// Width of the main panel's column at the window's left, before scaling; the
// plug-in view docks at its right while the main panel shows.
inline constexpr float kPanelColumnWidth = 440.f;
// The least it gives way to in a narrow window, before scaling: the widest
// fixed row of its panels (340) and their indents still fit.
inline constexpr float kNarrowestPanelColumnWidth = 360.f;

// The suffix of the rate tables in use: 1 while the minimal UI replaces the
// main panel, else 0.
int rateTableSuffix();

// 1 after a value-being-dragged message, 0 after a committed edit.
bool isTwiddling();
void setTwiddling(bool twiddling);

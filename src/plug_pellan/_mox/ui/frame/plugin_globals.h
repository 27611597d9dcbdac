#pragma once
// Process-wide state of the plug-in's user interface, shared by its panels.
// Main thread only.

class ZUI;

// Width of the main panel's column at the window's left, before scaling; the
// plug-in view docks at its right while the main panel shows.
inline constexpr float kPanelColumnWidth = 440.f;
// The least it gives way to in a narrow window, before scaling: the widest
// fixed row of its panels (340) and their indents still fit.
inline constexpr float kNarrowestPanelColumnWidth = 360.f;

// The shell's plug-in view "pluginPanel" and the plug-in's main panel "moxZUI";
// set by start-up, null before.
extern ZUI* gPluginPanel;
extern ZUI* gUIPanel;
// The suffix of the rate tables in use: 1 while the minimal UI replaces the
// main panel, else 0.
int rateTableSuffix();
// Texture names of the plug-in's pictures (0 when not loaded).
extern int chevronTex;
extern int ratioGroupTex;
extern int fixedConstantTex;
// 1 in automatic-test mode (-t).
extern int gAutotest;
// Whether the named-task pool is used (1 unless switched off).
extern int gMultiThreaded;
// Set while a plot animation runs.
extern int gAnimating;
// Set while the Varidome display replaces the plots.
extern int bDisplayVaridome;

// 1 after a value-being-dragged message, 0 after a committed edit.
bool isTwiddling();
void setTwiddling(bool twiddling);

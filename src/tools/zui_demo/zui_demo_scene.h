#pragma once
// The demo scene shared by the demo program, its display tests and the
// benchmark: the widget classes and graphics hooks installed, the demo
// script run, and frames stepped on a fixed clock so that screenshots repeat.

#include <string>

// Runs the script (variables: $dir its folder, $toolkit the toolkit's script)
// and gives the multi-state check its image strip. 1 when a root exists.
int zuiDemoLoad(const std::string& script, const std::string& toolkit);
// Frame `frame` on the fixed clock: half a second per frame (so widgets stand
// at their goals) and a steady, made-up frame rate for the graph.
void zuiDemoFrame(int frame);
// The back buffer, rows top first, RGB, written as PNG; 1 on success.
int zuiDemoScreenshot(const std::string& path);
// The source folder's demo script and toolkit script.
std::string zuiDemoDefaultScript();
std::string zuiDemoDefaultToolkit();

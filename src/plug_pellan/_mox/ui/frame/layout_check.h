#pragma once
// Start-up self-check of the layout script: every widget, group and style
// name the panels address by name must exist in the built tree. Main thread
// only.

#include <string>
#include <vector>

// The names of the table (panels/frame/layout_names.h) missing from the
// widget tree, in table order.
std::vector<std::string> absentLayoutNames();

// Traces "Layout check: absent: <names>" or "Layout check: all <n> names present".
void checkLayoutNames();

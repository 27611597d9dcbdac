#pragma once
// The minimal interface: a small floating dialog with the rate constants, the
// observable constants and the mixing-step times, shown in place of the main
// panel while the plots take the whole window.

class ZHashTable;
class ZUI;

namespace kinetics {
class System;
}

// "Mox_ToggleUI": back to the main panel when "minimal" is 0 and the minimal
// interface shows; otherwise (re)builds the minimal interface and shows it.
void handleMox_ToggleUI(ZHashTable* msg);

// Its tables' editors point into the model: emptied before the model's lists
// are replaced, built again afterwards while the minimal interface shows.
void clearMinimalUITables();
void rebuildMinimalUITables();

// Fills an emptied panel with a duration editor for every mixing step of the
// experiments that are no series member; the number of lines used.
int reactionTimesTableCreate(ZUI* panel);
// The same on a given model (the editors point into it).
int reactionTimesTableCreate(ZUI* panel, kinetics::System& model);

// Grows (or, for negative `lines`, shrinks) the minimal dialog by lines.
void adjustMinimalUIHeightByLines(int lines);

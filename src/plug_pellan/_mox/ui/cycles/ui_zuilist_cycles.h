#pragma once
// The thermodynamic-cycle editor: a modal dialog listing every cycle of the
// model with a check box, where the user picks the cycles that constrain the
// fit and how each is written, and saves them as the model's cycle text. The
// chosen cycles are marked on the reaction-network view's edges ("cycle": the
// position in the selection, "hilight": the clicked cycle). Main thread only.

#include <vector>

#include "plug_pellan/_mox/model/cycle_selection.h"

class ZHashTable;
class ZUI;
class ZUIList;
struct ListItem;

namespace mox {
class MoxPropertyGraph;
}

// The editor of the last opening; null before the first.
mox::CycleEditorState* cycleEditor();

// Refills "cyclesList" and sizes it and the dialog; selects the row of that
// cycle (none for -1) and enables the "edgeSelected" controls by the selection.
void cyclesListPopulate(int rowToSelect);
// The list's row builder.
ZUI* cycleListZuiCreate(ZUIList* list, ListItem* item, ZUI* content);

// Sets key = value on the first edge (in edge-table order) carrying each
// directed reaction; reactions without an edge are skipped.
void markGraphRateIndices(mox::MoxPropertyGraph& graph, const std::vector<int>& reactions, const char* key, int value);
// The same on the network view's graph; nothing without the view.
void viewGraphMarkRateIndices(const std::vector<int>& reactions, const char* key, int value);
// Moves "hilight" to the steps of that cycle (-1: none).
void viewGraphCycleMark(int cycle);
// Marks the steps of every selected cycle with its position in the selection.
void viewGraphUpdateCycles();

void handleMox_EditCycles(ZHashTable* msg);
void handlecycleListItemClick(ZHashTable* msg);
void handlecycleCheckbox(ZHashTable* msg);
void handlecyclesDlgAutopick(ZHashTable* msg);
void handlecyclesDlgReverse(ZHashTable* msg);
void handlecyclesDlgRotate(ZHashTable* msg);
void handlecyclesDlgSave(ZHashTable* msg);
void handlecyclesDlgCancel(ZHashTable* msg);

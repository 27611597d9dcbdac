#pragma once
// Per-project values that widgets set by key ("Mox_SetProjectOption"). The
// Tab-key ring over the value editors of a table, setupZUIVarTabbing, is a
// widget helper of the frame.

#include "plug_pellan/_mox/ui/frame/widget_building.h"

class ZHashTable;
class ZUI;

// "Mox_SetProjectOption" (key, val): sets a view option or applies the one
// session command the key stands for. Refreshes nothing: the sender does.
void handleMox_SetProjectOption(ZHashTable* msg);

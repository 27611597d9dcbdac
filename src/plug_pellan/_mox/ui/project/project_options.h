#pragma once
// Per-project values that widgets set by key ("Mox_SetProjectOption"), and
// the Tab-key ring over the value editors of a table.

#include <span>

class ZHashTable;
class ZUI;

// "Mox_SetProjectOption" (key, val): sets a view option or applies the one
// session command the key stands for. Refreshes nothing: the sender does.
void handleMox_SetProjectOption(ZHashTable* msg);

// Closes the widgets into a ring: each one's first child tabs forward to the
// next widget and back to the previous one, the last wrapping to the first.
// Null entries are left out; a widget without a child stays in the ring as
// a target but has no editor to set.
void setupZUIVarTabbing(std::span<ZUI* const> widgets);

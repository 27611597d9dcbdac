#pragma once
// The dialog "moxVaridomeRangesDialog" where the user edits the parameter
// ranges a Varidome run with user bounds searches. Its editors write into the
// document's user-bounds map in place. Main thread only.

class ZHashTable;

// "type=Mox_varidomeSetParamBounds [defaults=1] [useChi2Threshold=1]": fills
// and shows the dialog; refused silently while a Varidome run is going.
// Defaults and boundary ranges that change the stored ranges mark the project
// changed.
void handleMox_varidomeSetParamBounds(ZHashTable* msg);
// "type=Mox_varidomeRangeEdited": a range editor's completed edit, which it
// wrote in place; marks the project changed unless nothing was stored.
void handleMox_varidomeRangeEdited(ZHashTable* msg);
// Drops the dialog's rows and hides it: a project replaced or cleared takes
// the entries its editors write into.
void closeVaridomeRangesDialog();

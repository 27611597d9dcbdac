#pragma once
// Moving the data list between its place in the repository section and a floating dialog.
// While it floats the list is taller; docking gives back the height it had. Main thread only.

class ZHashTable;

void handleMox_DetachRepo(ZHashTable* msg);

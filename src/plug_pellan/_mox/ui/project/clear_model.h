#pragma once
// Clearing the whole mechanism with its experiments, after the user confirms;
// the project keeps its file name.

class ZHashTable;

// "Mox_ClearModel": without "forceClear" asks first; with it, clears unless
// a model fit runs or is being cancelled.
void handleMox_ClearModel(ZHashTable* msg);

#pragma once
// Scales of the data plots fitted to their data again: one collection's plot, or all of
// them. Collections without a plot are skipped. Main thread only.

class ZHashTable;

void handleMox_RepoAutoscale(ZHashTable* msg);

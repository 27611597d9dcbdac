#pragma once
// Finishing a measured-data import: the pending import's mapped columns become repository
// traces gathered in a new, selected collection, their sigmas are checked and titrations or
// histograms post-processed. Main thread only.

class ZHashTable;

void handleMox_FinishImportData2(ZHashTable* msg);

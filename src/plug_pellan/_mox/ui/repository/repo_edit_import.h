#pragma once
// Re-opening the selected collection in the import: it is written to a text file in the
// per-user folder and imported again from there. 3-D spectra are only written out, for the
// user to edit and import by hand. Main thread only.

class ZHashTable;

void handleMox_EditImportData(ZHashTable* msg);

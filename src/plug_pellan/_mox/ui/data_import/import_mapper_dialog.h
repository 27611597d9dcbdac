#pragma once
// The column-mapping dialog "importMapperDlg2" of a measured-data import: its table of average
// sigmas, names and preview lines built from the pending import, the checks after every edit,
// the data-type buttons, clearing and cancelling. Main thread only.

class ZHashTable;

// Builds the table from the pending import (nothing pending: the empty table).
void createImportMapperTable();
// Shows the dialog and makes it modal (once on the modal stack).
void openImportMapperDialog();
// Ends the dialog's modal state and hides it; nothing when it is not shown.
void closeImportMapperDialog();

void handleMox_ValidateImportColumnData2(ZHashTable* msg);
void handleMox_ImportNamedEdited(ZHashTable* msg);
void handleMox_AvgSigmaEdited(ZHashTable* msg);
void handleMox_ImportDataType(ZHashTable* msg);
void handleMox_ClearImportData2(ZHashTable* msg);
void handleMox_CancelImportData2(ZHashTable* msg);

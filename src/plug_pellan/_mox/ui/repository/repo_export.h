#pragma once
// Exporting the selected collection: a text table, and a figure where Python plotting is
// available. Without Python a save panel asks for the file. Main thread only.

class ZHashTable;

void handleMox_ExportData(ZHashTable* msg);
void handleMox_ExportDataChooseFile(ZHashTable* msg);
void handleMox_ExportDataWithFilename(ZHashTable* msg);

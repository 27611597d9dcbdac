#pragma once
// Export of fit results to files: the file choice (the export dialog with
// figure options when Python is available, else a save panel), the
// remembered output folder, and a box when nothing could be written.

#include "oxulib/table/zhashtable.h"

void handleMox_ExportFitResults(ZHashTable* msg);
void handleMox_ExportFitResultsAs(ZHashTable* msg);
void handleMox_ExportRepoFitResultsAs(ZHashTable* msg);
void handleMox_ExportRepoFitResults(ZHashTable* msg);

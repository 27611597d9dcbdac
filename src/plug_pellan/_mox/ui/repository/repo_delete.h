#pragma once
// Deleting the data selected in the repository list, after asking when experiments use it.
// The confirmation names the record it asked about, so an answer that arrives after the
// selection moved deletes nothing. Main thread only.

class ZHashTable;

void handleMox_DeleteRawData(ZHashTable* msg);

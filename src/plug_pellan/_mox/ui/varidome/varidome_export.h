#pragma once
// The Varidome exports: the plain-text boundary table of the automatic tests,
// and the data file with its figures and palette chosen through a save panel.
// Main thread only.

#include <cstdio>

class ZHashTable;

// Writes the boundary table text to a file open for writing; the caller closes it.
void exportVaridomeBoundaryTable(std::FILE* file);

// "type=Mox_exportVaridomeAs fileExt=EXT": the save panel; OK sends Mox_exportVaridome.
void handleMox_exportVaridomeAs(ZHashTable* msg);
// "type=Mox_exportVaridome filespec=PATH": the data file, and with Python the
// figures and the palette file.
void handleMox_exportVaridome(ZHashTable* msg);

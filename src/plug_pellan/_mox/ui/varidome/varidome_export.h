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
// figures and the palette file, drawn a frame later behind a box that says so.
void handleMox_exportVaridome(ZHashTable* msg);
// "type=Mox_exportVaridomeFigures": draws the figures of the last export, closes
// that box and names the files written.
void handleMox_exportVaridomeFigures(ZHashTable* msg);

#pragma once
// The box between reading a 3D spectra file and storing it: it shows which axis was read as
// time and which as wavelength, and stores, swaps or drops the pending spectra. Main thread only.

class ZHashTable;
struct PendingSpectra;

void showSpectraAxesBox(const PendingSpectra& pending);

void handleMox_SpectraImportStore(ZHashTable* msg);
void handleMox_SpectraImportSwap(ZHashTable* msg);
void handleMox_SpectraImportCancel(ZHashTable* msg);

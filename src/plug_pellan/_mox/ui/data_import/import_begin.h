#pragma once
// Beginning a measured-data import: the file is read and surveyed and becomes the pending
// import that the mapping dialog shows, or, for 3D spectra, is stored at once as a spectral
// matrix with its decomposition. Main thread only.

#include <string>

#include "kinetics/data/absorbance_records.h"

class ZHashTable;

// Stores a 3D spectra matrix read from `path` under a collection of its own (with the file's
// header when it has one), decomposes it and links the decomposition to that collection. The
// collection's id.
int importSpectra(spectra::SpectralMatrix matrix, const std::string& header, const std::string& path);

void handleMox_BeginImportData2(ZHashTable* msg);

#pragma once
// What the box before a 3D spectra import says: which axis of the file was read as time and
// which as wavelength, with the count and range of each, and why, so that a file read the
// wrong way round is seen and swapped before it is stored; and which lines were read and which
// were left out.

#include <string>

#include "plug_pellan/_mox/spectra/spectra_import.h"

namespace mox {

inline constexpr const char* kSpectraAxesTitle = "Import 3D Spectra";
inline constexpr const char* kSpectraAxesImport = "Import";
inline constexpr const char* kSpectraAxesSwap = "Swap Axes";

// One axis as the box shows it: "Time: 5 values, 300 to 500 (the first line)". Times in their
// stored order, wavelengths ascending.
std::string spectraAxisLine(const char* axis, const std::vector<double>& values, bool onFirstLine);

// The whole text for a matrix read from a file (`read.matrix` set); `swapped` once the user has
// turned it round.
std::string spectraOrientationText(const SpectraTextImport& read, bool swapped);

}  // namespace mox

#pragma once
// Reading a text file of time-resolved spectra (an absorbance for every time and wavelength)
// into one spectral matrix. Only the reading: storing and decomposing the matrix is the
// caller's.

#include <optional>
#include <string>
#include <string_view>

#include "kinetics/data/absorbance_records.h"

namespace mox {

struct SpectraTextImport {
    // Id -1, time-major; absent when the text was refused.
    std::optional<spectra::SpectralMatrix> matrix;
    // The lines above the matrix but its title line, each + "\n".
    std::string header;
    // Why the text was refused, as the user reads it; empty on success.
    std::string error;
};

// Reads a 3D spectra text. Its matrix is the last block of numeric lines (line ends and
// fields as in a measured-data table) under a title line: the top-left cell is a label, a
// label beginning with "time" (any case) puts one time on each line and the wavelengths on
// the title line, any other label one wavelength on each line and the times on the title
// line. A first line that already reads as numbers is the title line with the label "wave/t"
// put in front. Both axes must be strictly monotonic. Times keep the file's order and are
// multiplied by 10^-timeExponent; wavelengths come out ascending, every spectrum reversed with
// them when the file lists them descending. A missing absorbance (a short line, an empty,
// "null" or "NaN" field) or a number beyond the double range refuses the text, naming the line
// and field, rather than reading as a number. The first line and the title line hold at most
// kinetics::ImportTable::kMaxFirstLineFields fields.
SpectraTextImport readSpectraText(std::string_view text, int timeExponent);

}  // namespace mox

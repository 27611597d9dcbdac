#pragma once
// Reading a text file of time-resolved spectra (an absorbance for every time and wavelength)
// into one spectral matrix. Only the reading: storing and decomposing the matrix is the
// caller's.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "plug_pellan/_mox/core/import_line_account_text.h"

namespace mox {

// The two axes as the file holds them, and how they were read.
struct SpectraFileAxes {
    std::string corner;             // the top-left cell as written; empty when there is none
    bool linesAreTimes = false;     // each line was read as one time
    std::vector<double> lineAxis;   // the first column, in file order, as written
    std::vector<double> titleAxis;  // the title line less its corner, in file order, as written
};

struct SpectraTextImport {
    // Id -1, time-major; absent when the text was refused.
    std::optional<spectra::SpectralMatrix> matrix;
    // Set with the matrix.
    SpectraFileAxes axes;
    // The lines above the matrix but its title line, each + "\n".
    std::string header;
    // Set with the matrix: the header, title and data lines, and the lines below the matrix
    // that are not read (after a line of zeros, text after the data).
    ImportLineAccount lineAccount;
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
// kinetics::ImportTable::kMaxFirstLineFields data columns beside the corner cell. Once
// `cancelled` is set the reading stops at the next line, with neither matrix nor error.
SpectraTextImport readSpectraText(std::string_view text, int timeExponent,
                                  const std::atomic<bool>* cancelled = nullptr);

// Whether the lines of a matrix are times, by its top-left cell: a label beginning with "time"
// (any case) says so; any other label, a number or no cell at all puts one wavelength on each line.
bool spectraLinesAreTimes(std::string_view corner);
// The top-left cell is a label of words, not a number or nothing.
bool spectraCornerIsLabel(std::string_view corner);

// Reads the matrix of `read` the other way round: the lines become wavelengths if they were
// times and times if they were wavelengths, with the same rules for order and time exponent as
// a file read that way. False (the import unchanged) when the other reading is refused.
bool swapSpectraAxes(SpectraTextImport& read, int timeExponent);

}  // namespace mox

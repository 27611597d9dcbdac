#pragma once
// What a measured-data import makes of a surveyed table before the column-mapping dialog shows
// it: the column titles, the guessed type of data, and the rules that depend on the kind of data
// (the title line of 3D spectra without a corner label, the wavelength column of 2D spectra).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/data/trace_import.h"

namespace mox {

// Put in front of a 3D spectra line of times that has no corner label: each further line is then
// one wavelength.
inline constexpr std::string_view kSpectraCornerLabel = "wave/t";

inline constexpr std::string_view kNoWaveColumnText =
    "You are attempting to import 2D spectra, but the 'wave' column title does not exist.";

// Titles of a table without a title line: "Wave" for spectra, "Time" otherwise, then "S1", "S2",
// ... for the further columns. One title even without columns, so the dialog has a first row.
std::vector<std::string> defaultColumnTitles(kinetics::ImportDataKind kind, std::size_t columnCount);

// The table's own titles, or the default ones when it has no title line.
std::vector<std::string> importColumnTitles(const kinetics::ImportTable& table, kinetics::ImportDataKind kind);

// Titles of a concentration series: each is "time", "sigma" (any case) or a number, and at least
// two are numbers (the concentrations).
bool looksLikeConcentrationSeries(const std::vector<std::string>& titles);

// 2D spectra need their wavelengths first: the first title begins with "wave" (any case).
bool hasWaveColumnTitle(const std::vector<std::string>& titles);

// A 3D spectra table whose block starts the text (nothing but blank lines above it) has its
// times as its first data line. That line gets kSpectraCornerLabel in front, written directly
// before the line's text: a leading blank or tab leaves the label a field of its own, otherwise
// it joins the first field (a numeric corner cell such as 0 turns into the label). The lines are
// then surveyed again as 3D spectra, so the block starts one line lower under that title line.
// Any other table comes back as it is.
kinetics::ImportTable labelSpectraTitleLine(kinetics::ImportTable table);

inline constexpr std::string_view kEmptyImportText = "The file is empty: there is no data to import.";
inline constexpr std::string_view kNoDataLinesText =
    "The file holds no data: no line of it consists of numbers separated by tabs, commas or blanks.";

// Why bytes cannot be read as a text table at all: UTF-16 or UTF-32 text (told by its byte-order
// mark or by its pattern of NUL bytes), or any other NUL byte; empty for a plain text.
std::string importTextEncodingProblem(std::string_view text);

// The survey takes the last run of lines of numbers as the data: a line that is no data line
// ends the runs above it, which then count as header. When that header holds lines of numbers
// as wide as the block (or lines of numbers follow an all-zero line that ended the block), the
// text that names the line and field that ended the data and how many lines of numbers are
// left out; empty otherwise.
std::string brokenDataBlockText(const kinetics::ImportTable& table);

// A line of numbers but for an infinity ("inf", "-inf", "Infinity", any case) reads as no data
// line, which would split the block and make a line of numbers its titles: the text that names
// the first such value, its line and field; empty when there is none.
std::string nonFiniteValueText(const kinetics::ImportTable& table);

// A text surveyed for the mapping dialog.
struct ImportSurvey {
    kinetics::ImportTable table;
    std::vector<std::string> titles;   // the table's, or the default ones
    bool concentrationSeries = false;  // the guessed type of data
    // Why the text is refused, as the user reads it ("Invalid Format"); empty when the dialog
    // may open.
    std::string error;
    // Lines of numbers the block leaves out (brokenDataBlockText): the dialog shows it, an
    // import without the dialog refuses the text with it.
    std::string notice;
};

// Surveys a text of the given kind in the import's order: its encoding, the first line's width,
// the 3D label, the presence of data lines, the titles, the wavelength column of 2D spectra, then
// the width of the block.
ImportSurvey surveyImportText(std::string_view text, kinetics::ImportDataKind kind);
// The same, the table keeping `text` itself rather than a copy.
ImportSurvey surveyOwnedImportText(std::string text, kinetics::ImportDataKind kind);

}  // namespace mox

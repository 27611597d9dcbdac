#pragma once
// Measured data as text tables: reading a table file into lines and split fields, turning one
// column of it into a one-row trace, and the checks and cumulative transforms applied to
// freshly imported traces.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/data/trace.h"

namespace kinetics {

// ---- Text table ---------------------------------------------------------------------------

// Reads a number the way strtod does in the C locale: leading white space, an optional sign,
// decimal or hexadecimal digits, or the words inf, infinity and nan, up to the first character
// that does not fit; 0 when nothing fits. Magnitudes beyond the double range read as infinity
// or zero. Independent of the process locale.
double readLeadingNumber(std::string_view text);

// Whole text is a plain decimal number ("1.5", ".5", "-3", "+2e10"; not "1.", " 1", "nan").
bool isNumericField(std::string_view text);

// Field words ("null", "sigma", column titles) compare their ASCII letters without case.
bool equalsIgnoringCase(std::string_view text, std::string_view word);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// Empty, or "null" / "NaN" in any letter case.
bool isMissingField(std::string_view text);

// A numeric field (isNumericField) too large for a double, such as "1e400" or "-2e308": it would
// be stored as an infinity. `value` is the field as readLeadingNumber reads it.
bool isOutOfRangeNumber(std::string_view text, double value);

// The refusal of such a number; line and field counted from 1, a long number shortened.
std::string outOfRangeNumberText(int line, std::size_t field, std::string_view number);

// Splits one line (trailing white space already removed) into its fields: leading white space
// up to the first tab is skipped, then a comma with any white space around it, a tab with
// blanks around it, or a run of blanks separates two fields.
std::vector<std::string> splitImportFields(std::string_view line);

// The lines of a table text: a UTF-8 byte-order mark at its start is skipped, CR LF and a lone CR
// end a line like LF, trailing white space is removed, an empty line is kept and the text after
// the last line end is one more line. Views into `text`, so a large file is not copied line by
// line.
std::vector<std::string_view> importTextLines(std::string_view text);

// The refusal of a first line of more than ImportTable::kMaxFirstLineFields fields.
inline constexpr std::string_view kTooManyFieldsText =
    "Your data appears to contain more than 2000 columns.  Please average the data appropriately before "
    "importing.";

// Field count of a data line (every field numeric or missing, at least one numeric), else 0.
// The split fields go to `fields` when given.
std::size_t importDataLineFieldCount(std::string_view line,
                                     std::vector<std::string>* fields = nullptr);

// The same, with the fields as views into `line` (cleared when it is no data line); the vector
// is reused, so a long text is read without an allocation per line.
std::size_t importDataLineFieldViews(std::string_view line, std::vector<std::string_view>& fields);

// The kinds of measured data an import reads, numbered as the import buttons send them.
enum class ImportDataKind {
    Standard = 0,   // time courses, titrations and concentration series in columns
    Spectra3D = 1,  // a matrix of absorbances over times and wavelengths
    Spectra2D = 2,  // spectra in columns against a wavelength column
};

struct ImportTable {
    enum class Status {
        Ok,
        Unreadable,       // the file could not be opened
        NoData,           // no data line in the text
        TooManyFields,    // more than kMaxFirstLineFields fields on the first non-empty line
        TooManyColumns,   // more than kMaxColumns columns in the data block (not for 3D spectra)
        NumberOutOfRange, // a number of the data block beyond the double range
    };

    static constexpr std::size_t kMaxFirstLineFields = 2000;
    static constexpr std::size_t kMaxColumns = 200;
    // Columns whose numeric cells are counted.
    static constexpr std::size_t kMaxCountedColumns = 2048;

    Status status = Status::NoData;
    // User-visible reason of a refusal; empty when the table is usable.
    std::string error;

    // The text's lines, line ends unified, trailing white space removed.
    std::vector<std::string> lines;

    // The data block: the last run of data lines (blank lines inside do not break it).
    int firstDataLine = -1;
    int lastDataLine = -1;
    int dataLineCount = 0;
    std::size_t columnCount = 0;
    // Per column (at most kMaxCountedColumns), the number of numeric cells in the block.
    std::vector<int> numericCellsByColumn;

    int titleLine = -1;               // -1: no column titles
    std::vector<std::string> titles;  // one per column when titleLine >= 0
    int sigmaLine = -1;               // -1: no average-sigma line
    std::vector<std::string> averageSigma;  // one per column; "*" means none
    std::string header;               // lines above the block but titles and sigma, each + "\n"

    // Split fields of every non-blank line of the data block, in order (only when Ok).
    std::vector<std::vector<std::string>> rows;

    bool ok() const { return status == Status::Ok; }
};

// Surveys a table text: CR and CR LF end lines like LF. A matrix of 3D spectra may be wider
// than kMaxColumns: only its first line and its title line are bounded (kMaxFirstLineFields).
ImportTable readImportTable(std::string_view text, ImportDataKind kind = ImportDataKind::Standard);
// The same for a file read byte for byte; Unreadable when it cannot be opened.
ImportTable readImportTableFile(const std::filesystem::path& path,
                                ImportDataKind kind = ImportDataKind::Standard);
// The survey of lines already split as ImportTable::lines holds them, without the check of the
// first line's width that readImportTable makes before it.
ImportTable surveyImportLines(std::vector<std::string> lines,
                              ImportDataKind kind = ImportDataKind::Standard);

// ---- One column into a trace ----------------------------------------------------------------

struct ImportConfig {
    int timeColumn = 0;       // a negative index reads as an empty cell
    int dataColumn = 1;
    int sigmaColumn = 0;      // below 1: no sigma column
    int averageCount = 1;     // rows per point; below 1: all rows form one point
    double timeOffset = 0.0;  // added to every time
};

// One averaged point before the trace is built.
struct ImportPoint {
    double time = 0.0;
    double value = 0.0;
    double sigma = 0.0;
};

// The text of cell `index` of a row; empty when the index is negative or beyond the row.
std::string_view safeGet(const std::vector<std::string>& row, int index);

// Whether a row gives a point of the chosen column: its time (shifted by the offset) lies in
// [0, 1e10] and neither its time nor its value cell is missing (isMissingField); a negative
// time column reads every time as 0.
bool importRowKept(const std::vector<std::string>& row, const ImportConfig& config);

// The number of rows that give a point, before averaging.
int importKeptRowCount(const std::vector<std::vector<std::string>>& rows, const ImportConfig& config);

// A one-row trace of the chosen column, sorted by time; nothing when no row survives.
std::optional<Trace> importDataToTrace(const std::vector<std::vector<std::string>>& rows,
                                       const ImportConfig& config);

// ---- Checks and transforms of imported traces -------------------------------------------------

struct SigmaValidation {
    int nanCount = 0;
    int outlierCount = 0;
    bool modified = false;
};

// Counts NaN and outlying sigma entries; unless dryRun, replaces NaN entries by the mean (or
// drops an all-NaN sigma) and, with clampOutliers, clamps entries beyond three standard
// deviations to the limit.
SigmaValidation validateSigma(Trace& trace, bool dryRun, bool clampOutliers);

// Cumulative transforms of every row: running sums, normalised by the total when some value
// reached 1; the single-molecule histogram form takes the complement 1 - x.
void processSMH(Trace& trace);
void processITC(Trace& trace);

}  // namespace kinetics

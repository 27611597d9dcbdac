#pragma once
// Measured data as text tables: reading a table file into lines and split fields, turning one
// column of it into a one-row trace, and the checks and cumulative transforms applied to
// freshly imported traces.

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <memory>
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
// The same as views into `line`, in `fields` (cleared first, reused to spare an allocation per line).
void splitImportFieldViews(std::string_view line, std::vector<std::string_view>& fields);

// The lines of a table text: a UTF-8 byte-order mark at its start is skipped, CR LF and a lone CR
// end a line like LF, trailing white space is removed, an empty line is kept and the text after
// the last line end is one more line. Views into `text`, so a large file is not copied line by
// line.
std::vector<std::string_view> importTextLines(std::string_view text);

// The refusal of a first line of more than ImportTable::kMaxFirstLineFields fields.
inline constexpr std::string_view kTooManyFieldsText =
    "Your data appears to contain more than 2000 columns.  Please average the data appropriately before "
    "importing.";

// A line of 3D spectra holds its axis value (on the title line, the corner
// cell) beside at most ImportTable::kMaxFirstLineFields data columns: the
// refusal of a line of `fields` fields that holds more, naming how many it
// holds; nothing when it fits.
std::optional<std::string> spectraLineWidthRefusal(std::size_t fields);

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

    // The text once, shared by copies of the table, and its lines as views into it: line ends
    // unified, trailing white space removed. A large file is held once, not once more per line.
    std::shared_ptr<const std::string> text;
    std::vector<std::string_view> lines;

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

    bool ok() const { return status == Status::Ok; }
};

// The rows of a table's data block: every non-blank line from the first to the last data line,
// split as it is walked (none unless the table is Ok). The fields are views into the table's
// text, valid until the walk moves on, so the block is never held as split fields.
class ImportBlockRows {
public:
    using Row = std::vector<std::string_view>;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = const Row*;
        using reference = const Row&;

        iterator() = default;
        iterator(const ImportBlockRows* rows, int line);
        reference operator*() const { return fields_; }
        pointer operator->() const { return &fields_; }
        iterator& operator++();
        bool operator==(const iterator& other) const { return line_ == other.line_; }

    private:
        void split();
        const ImportBlockRows* rows_ = nullptr;
        int line_ = 0;
        Row fields_;
    };

    explicit ImportBlockRows(const ImportTable& table);
    iterator begin() const { return iterator(this, first_); }
    iterator end() const { return iterator(this, end_); }
    // Non-blank lines of the block.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

private:
    const std::vector<std::string_view>* lines_;
    int first_ = 0;
    int end_ = 0;
};

// The block's rows as texts of their own: for small tables and checks.
std::vector<std::vector<std::string>> importTableRows(const ImportTable& table);

// Surveys a table text: CR and CR LF end lines like LF. A matrix of 3D spectra may be wider
// than kMaxColumns: only its first line and its title line are bounded (kMaxFirstLineFields).
ImportTable readImportTable(std::string_view text, ImportDataKind kind = ImportDataKind::Standard);
// The same, keeping `text` itself as the table's text instead of a copy.
ImportTable readOwnedImportTable(std::string text, ImportDataKind kind = ImportDataKind::Standard);
// The same for a file read byte for byte; Unreadable when it cannot be opened.
ImportTable readImportTableFile(const std::filesystem::path& path,
                                ImportDataKind kind = ImportDataKind::Standard);
// The survey of lines already split as ImportTable::lines holds them, without the check of the
// first line's width that readImportTable makes before it.
ImportTable surveyImportLines(const std::vector<std::string>& lines,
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
template <class Field>
std::string_view safeGet(const std::vector<Field>& row, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= row.size()) return {};
    return row[static_cast<std::size_t>(index)];
}

// Why a row gives no point of the chosen column: its time or its value cell is missing
// (isMissingField), or its time (shifted by the offset) lies outside [0, 1e10]; a negative time
// column reads every time as 0. None when it gives one.
enum class ImportCellFault {
    None,
    MissingTime,
    MissingValue,
    TimeBelowZero,
    TimeAboveLimit,
};
inline constexpr double kImportTimeLimit = 1e10;
ImportCellFault importCellsFault(std::string_view time, std::string_view value, const ImportConfig& config);

// Whether a row gives a point of the chosen column (no importCellsFault).
inline bool importCellsKept(std::string_view time, std::string_view value, const ImportConfig& config)
{
    return importCellsFault(time, value, config) == ImportCellFault::None;
}

template <class Field>
ImportCellFault importRowFault(const std::vector<Field>& row, const ImportConfig& config)
{
    return importCellsFault(safeGet(row, config.timeColumn), safeGet(row, config.dataColumn), config);
}

template <class Field>
bool importRowKept(const std::vector<Field>& row, const ImportConfig& config)
{
    return importRowFault(row, config) == ImportCellFault::None;
}

// The number of rows that give a point, before averaging.
template <class Rows>
int importKeptRowCount(const Rows& rows, const ImportConfig& config)
{
    int kept = 0;
    for (const auto& row : rows)
        if (importRowKept(row, config)) ++kept;
    return kept;
}

// Gathers the points of one column row by row, then makes its trace.
class ImportTraceBuilder {
public:
    explicit ImportTraceBuilder(const ImportConfig& config) : config_(config) {}
    template <class Field>
    void add(const std::vector<Field>& row)
    {
        if (importRowKept(row, config_))
            addCells(safeGet(row, config_.timeColumn), safeGet(row, config_.dataColumn),
                     safeGet(row, config_.sigmaColumn));
    }
    // A one-row trace sorted by time; nothing when no row gave a point.
    std::optional<Trace> finish();

private:
    void addCells(std::string_view time, std::string_view value, std::string_view sigma);
    void addPoint(double time, double value, double sigma);
    ImportConfig config_;
    std::vector<ImportPoint> points_;
    bool unordered_ = false;
    double previousTime_ = -1e100;
    double sumTime_ = 0.0;
    double sumValue_ = 0.0;
    double sumSquares_ = 0.0;
    int count_ = 0;
};

// A one-row trace of the chosen column, sorted by time; nothing when no row survives.
template <class Rows>
std::optional<Trace> importDataToTrace(const Rows& rows, const ImportConfig& config)
{
    ImportTraceBuilder builder(config);
    for (const auto& row : rows) builder.add(row);
    return builder.finish();
}

// Rows written out in place, as a list of lists of texts.
inline std::optional<Trace> importDataToTrace(const std::vector<std::vector<std::string>>& rows,
                                              const ImportConfig& config)
{
    return importDataToTrace<std::vector<std::vector<std::string>>>(rows, config);
}

inline int importKeptRowCount(const std::vector<std::vector<std::string>>& rows, const ImportConfig& config)
{
    return importKeptRowCount<std::vector<std::vector<std::string>>>(rows, config);
}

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

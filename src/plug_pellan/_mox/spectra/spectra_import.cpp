#include "plug_pellan/_mox/spectra/spectra_import.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/trace_import.h"
#include "spectra/decomposition/svd_decomposition.h"

namespace mox {
namespace {

constexpr std::string_view kFormatError =
    "The data you are importing does not appear to be in the correct format.  3D spectra data should be "
    "formatted with a row of time values, a column of wavelength values, and absorption values for each pair.  "
    "A single alphanumeric label can be used at the top left corner, and here indicates that the rows "
    "correspond to wavelengths, and that the columns correspond to time:\n\n"
    "    wave/t 0.0    0.1    0.2    0.3\n"
    "    350.0   0.0    0.0    0.0    0.0\n"
    "    352.0   0.0    0.0    0.0    0.0\n\n\n"
    "You may also choose to invert this relationship, and give rows of time, with columns of wavelength.  This "
    "is indicated by the label which now has been changed to indicate the rows correspond to time:\n\n"
    "    time/w 350.0  352.0\n"
    "    0.0      0.0     0.0\n"
    "    0.1      0.0     0.0\n"
    "    0.2      0.0     0.0\n\n\n"
    "Column-header values AND row-header values must be monotonically increasing or decreasing - this means no "
    "duplicate values for times or wavelengths.";

// Put in front of a first line that reads as numbers, so that it becomes the title line.
constexpr std::string_view kWavelengthRowsLabel = "wave/t";

// One data line of the matrix block, read; its values lie in the run's flat buffer, so a long
// text is read without an allocation per line.
struct MatrixLine {
    int line = 0;                    // index in the text, from 0
    std::size_t offset = 0;          // first value in the buffer: the axis value, then the others
    std::size_t count = 0;           // fields of the line
    int firstMissing = -1;           // first empty, "null" or "NaN" field, -1 when none
    int firstOutOfRange = -1;        // first number beyond the double range, -1 when none
    std::string_view outOfRangeText; // that number as written (a view into the text)
    bool allZero = true;             // every field reads as exactly 0 (the survey's end of a block)
};

// The fields of a data line read as numbers onto `values`; nothing for a line that is not one.
std::optional<MatrixLine> readMatrixLine(std::string_view text, int line, std::vector<std::string_view>& fields,
                                         std::vector<double>& values)
{
    if (kinetics::importDataLineFieldViews(text, fields) == 0) return std::nullopt;
    MatrixLine read;
    read.line = line;
    read.offset = values.size();
    read.count = fields.size();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (read.firstMissing < 0 && kinetics::isMissingField(fields[k])) read.firstMissing = static_cast<int>(k);
        const double value = kinetics::readLeadingNumber(fields[k]);
        if (value != 0.0) read.allZero = false;
        if (read.firstOutOfRange < 0 && kinetics::isOutOfRangeNumber(fields[k], value)) {
            read.firstOutOfRange = static_cast<int>(k);
            read.outOfRangeText = fields[k];
        }
        values.push_back(value);
    }
    return read;
}

// Strict order checked one value at a time: the first two values set the direction, and every
// further value must continue it. A NaN breaks it.
class StrictOrder {
public:
    bool add(double value)
    {
        if (count_ == 1) increasing_ = value > last_;
        if (count_ >= 1 && !(increasing_ ? value > last_ : value < last_)) return false;
        last_ = value;
        ++count_;
        return true;
    }

private:
    double last_ = 0.0;
    std::size_t count_ = 0;
    bool increasing_ = true;
};

// Strictly increasing or strictly decreasing; a NaN breaks it.
bool strictlyMonotonic(const std::vector<double>& values)
{
    StrictOrder order;
    return std::all_of(values.begin(), values.end(), [&order](double v) { return order.add(v); });
}

SpectraTextImport refuse(std::string_view error)
{
    SpectraTextImport result;
    result.error = error;
    return result;
}

// Line and field counted from 1.
SpectraTextImport refuseMissingAbsorbance(int line, std::size_t field)
{
    return refuse(fmt::format("The 3D spectra data has a missing absorbance value at line {}, column {}.  Please "
                              "complete or remove it before importing.",
                              line, field));
}

// The matrix of a block read line by line (`values`, one line after the other, the line's axis
// value left out) in the orientation `axes` gives; nothing when the times are not strictly
// monotonic once scaled.
std::optional<spectra::SpectralMatrix> matrixFromFileAxes(const SpectraFileAxes& axes, const std::vector<double>& values,
                                                          int timeExponent)
{
    const bool linesAreTimes = axes.linesAreTimes;
    std::vector<double> times = linesAreTimes ? axes.lineAxis : axes.titleAxis;
    std::vector<double> wavelengths = linesAreTimes ? axes.titleAxis : axes.lineAxis;

    // Dividing by an exact power of ten rounds once: 3 at exponent 3 is the double nearest 0.003.
    if (timeExponent != 0) {
        const double scale = std::pow(10.0, std::abs(timeExponent));
        for (double& t : times) t = timeExponent > 0 ? t / scale : t * scale;
        const bool finite = std::all_of(times.begin(), times.end(), [](double t) { return std::isfinite(t); });
        if (!finite || !strictlyMonotonic(times)) return std::nullopt;
    }

    const bool descending = wavelengths.front() > wavelengths.back();
    if (descending) std::reverse(wavelengths.begin(), wavelengths.end());
    spectra::SpectralMatrix matrix =
        spectra::importRowMajorMatrix(values, static_cast<int>(axes.lineAxis.size()),
                                      static_cast<int>(axes.titleAxis.size()), wavelengths, times, linesAreTimes);
    if (descending) {
        const auto width = static_cast<std::ptrdiff_t>(matrix.wavelengthCount);
        for (auto spectrum = matrix.values.begin(); spectrum != matrix.values.end(); spectrum += width)
            std::reverse(spectrum, spectrum + width);
    }
    return matrix;
}

// Which lines a matrix was read from, by line index from 0: the title line, the block's first and
// last data lines and the line of zeros that ended it (-1 when none did).
struct MatrixLines {
    int title = -1;
    int first = -1;
    int last = -1;
    int zeros = -1;
};

ImportLineAccount matrixLineAccount(const std::vector<std::string_view>& lines, const MatrixLines& matrix)
{
    ImportLineAccount account;
    account.titleLine = matrix.title + 1;
    account.firstDataLine = matrix.first + 1;
    account.lastDataLine = matrix.last + 1;
    const std::string zerosReason = fmt::format("a line of zeros (line {}) ends the data", matrix.zeros + 1);
    const auto leaveOut = [&account](const std::string& reason, int line, int ordinal) {
        if (account.leftOut.empty() || account.leftOut.back().reason != reason)
            account.leftOut.push_back(ImportLeftOut{reason, {}});
        account.leftOut.back().lines.add(line, ordinal);
    };
    int ordinal = 0;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const std::string_view line = lines[static_cast<std::size_t>(i)];
        if (line.empty()) continue;
        if (i < matrix.first) {
            if (i != matrix.title) {
                account.header.add(i + 1, ordinal);
                if (kinetics::importDataLineFieldCount(line) > 0) ++account.headerNumberLines;
            }
        } else if (i <= matrix.last) {
            ++account.dataLines;
        } else if (matrix.zeros >= 0 && kinetics::importDataLineFieldCount(line) > 0) {
            // The block's run goes on to the last data line of the text; only text follows it.
            leaveOut(zerosReason, i + 1, ordinal);
        } else {
            leaveOut("text after the data", i + 1, ordinal);
        }
        ++ordinal;
    }
    account.takenLines = account.dataLines;
    return account;
}

}  // namespace

SpectraTextImport readSpectraText(std::string_view text, int timeExponent, const std::atomic<bool>* cancelled)
{
    const auto stopped = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    const std::vector<std::string_view> lines = kinetics::importTextLines(text);
    const int lineCount = static_cast<int>(lines.size());

    const auto firstLine = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !l.empty(); });
    if (firstLine != lines.end())
        if (const auto refusal = kinetics::spectraLineWidthRefusal(kinetics::splitImportFields(*firstLine).size()))
            return refuse(*refusal);

    // The matrix is the last run of data lines (blank lines inside do not break it), read from the end.
    std::vector<MatrixLine> run;
    std::vector<double> runValues;
    int runStart = -1;
    std::vector<std::string_view> fields;
    for (int i = lineCount - 1; i >= 0; --i) {
        if (stopped()) return {};
        if (lines[i].empty()) continue;
        std::optional<MatrixLine> read = readMatrixLine(lines[i], i, fields, runValues);
        if (!read) {
            if (!run.empty()) break;
            continue;
        }
        run.push_back(*read);
        runStart = i;
    }
    std::reverse(run.begin(), run.end());
    if (run.empty()) return refuse(kFormatError);

    // Title line: the nearest text line above the run; a run at the top of the text starts with
    // its title line (the times, without a label).
    std::string titleText;
    int titleLine = -1;
    std::size_t blockBegin = 0;
    const bool runAtTop =
        std::all_of(lines.begin(), lines.begin() + runStart, [](std::string_view l) { return l.empty(); });
    if (runAtTop) {
        titleLine = runStart;
        titleText = std::string(kWavelengthRowsLabel) + std::string(lines[runStart]);
        blockBegin = 1;
    } else {
        for (int i = runStart - 1; i >= 0 && titleLine < 0; --i)
            if (!lines[i].empty()) titleLine = i;
        titleText = std::string(lines[titleLine]);
    }

    // The block ends before a line of zeros after its first line, as in every measured-data table.
    std::size_t blockEnd = blockBegin;
    std::size_t columnCount = 0;
    for (; blockEnd < run.size(); ++blockEnd) {
        if (blockEnd > blockBegin && run[blockEnd].allZero) break;
        columnCount = std::max(columnCount, run[blockEnd].count);
    }
    const std::size_t dataLineCount = blockEnd - blockBegin;

    const std::vector<std::string> titles = kinetics::splitImportFields(titleText);
    // The matrix is bounded by its title line wherever it stands, a label put in front or not.
    if (const auto refusal = kinetics::spectraLineWidthRefusal(titles.size())) return refuse(*refusal);

    // A number that would be stored as an infinity makes the decomposition meaningless: the first
    // one of the title line and the matrix is named. A title line at the top is the run's first line.
    if (!runAtTop) {
        for (std::size_t k = 0; k < titles.size(); ++k)
            if (kinetics::isOutOfRangeNumber(titles[k], kinetics::readLeadingNumber(titles[k])))
                return refuse(kinetics::outOfRangeNumberText(titleLine + 1, k + 1, titles[k]));
    }
    for (std::size_t b = 0; b < blockEnd; ++b)
        if (run[b].firstOutOfRange >= 0)
            return refuse(kinetics::outOfRangeNumberText(run[b].line + 1, std::size_t(run[b].firstOutOfRange) + 1,
                                                         run[b].outOfRangeText));

    // A title line of another width than the block is no title line, and without one there are no axis values.
    if (titles.size() != columnCount || titles.size() < 3 || dataLineCount < 2)
        return refuse(kFormatError);

    // Axis values that are not numbers would be read as 0: refused like any other broken axis.
    std::vector<double> titleAxis;
    titleAxis.reserve(titles.size() - 1);
    StrictOrder titleOrder;
    for (std::size_t k = 1; k < titles.size(); ++k) {
        if (!kinetics::isNumericField(titles[k])) return refuse(kFormatError);
        titleAxis.push_back(kinetics::readLeadingNumber(titles[k]));
        if (!titleOrder.add(titleAxis.back())) return refuse(kFormatError);
    }

    // Lines in file order: each axis value continues the order, each line has all its absorbances.
    const std::size_t absorbanceCount = titleAxis.size();
    std::vector<double> lineAxis;
    lineAxis.reserve(dataLineCount);
    StrictOrder lineOrder;
    std::vector<double> values;
    values.reserve(dataLineCount * absorbanceCount);
    for (std::size_t b = blockBegin; b < blockEnd; ++b) {
        if (stopped()) return {};
        const MatrixLine& line = run[b];
        if (line.firstMissing == 0) return refuse(kFormatError);
        const auto lineValues = runValues.begin() + static_cast<std::ptrdiff_t>(line.offset);
        lineAxis.push_back(*lineValues);
        if (!lineOrder.add(lineAxis.back())) return refuse(kFormatError);
        if (line.firstMissing > 0 || line.count < titles.size()) {
            const std::size_t field = line.firstMissing > 0 ? std::size_t(line.firstMissing) : line.count;
            return refuseMissingAbsorbance(line.line + 1, field + 1);
        }
        values.insert(values.end(), lineValues + 1, lineValues + static_cast<std::ptrdiff_t>(line.count));
    }

    const std::string corner = runAtTop ? titles.front().substr(kWavelengthRowsLabel.size()) : titles.front();
    SpectraFileAxes axes{corner, spectraLinesAreTimes(corner), std::move(lineAxis), std::move(titleAxis)};
    std::optional<spectra::SpectralMatrix> matrix = matrixFromFileAxes(axes, values, timeExponent);
    if (!matrix) return refuse(kFormatError);

    SpectraTextImport result;
    const int zerosLine = blockEnd < run.size() ? run[blockEnd].line : -1;
    result.lineAccount = matrixLineAccount(lines, {titleLine, run[blockBegin].line, run[blockEnd - 1].line, zerosLine});
    for (int i = 0; i < run[blockBegin].line; ++i) {
        if (i == titleLine) continue;
        result.header += lines[i];
        result.header += '\n';
    }
    result.matrix = std::move(matrix);
    result.axes = std::move(axes);
    return result;
}

bool spectraLinesAreTimes(std::string_view corner) { return kinetics::startsWithIgnoringCase(corner, "time"); }

bool spectraCornerIsLabel(std::string_view corner)
{
    return !corner.empty() && !kinetics::isNumericField(corner);
}

bool swapSpectraAxes(SpectraTextImport& read, int timeExponent)
{
    if (!read.matrix) return false;
    const spectra::SpectralMatrix& m = *read.matrix;
    const SpectraFileAxes& axes = read.axes;
    const std::size_t lines = axes.lineAxis.size(), fields = axes.titleAxis.size();
    const auto T = static_cast<std::size_t>(m.timeCount), W = static_cast<std::size_t>(m.wavelengthCount);
    if (m.values.size() != T * W || lines * fields != T * W) return false;
    // The file's block back in file order: the matrix's wavelengths may have been reversed.
    const std::vector<double>& fileWavelengths = axes.linesAreTimes ? axes.titleAxis : axes.lineAxis;
    const bool reversed = fileWavelengths.front() > fileWavelengths.back();
    std::vector<double> block(lines * fields);
    for (std::size_t i = 0; i < lines; ++i)
        for (std::size_t k = 0; k < fields; ++k) {
            std::size_t t = axes.linesAreTimes ? i : k;
            std::size_t w = axes.linesAreTimes ? k : i;
            if (reversed) w = W - 1 - w;
            block[i * fields + k] = m.values[t * W + w];
        }
    SpectraFileAxes swapped = axes;
    swapped.linesAreTimes = !axes.linesAreTimes;
    std::optional<spectra::SpectralMatrix> other = matrixFromFileAxes(swapped, block, timeExponent);
    if (!other) return false;
    read.matrix = std::move(other);
    read.axes = std::move(swapped);
    return true;
}

}  // namespace mox

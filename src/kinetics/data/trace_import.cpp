#include "kinetics/data/trace_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace kinetics {

namespace {

// White space of the C locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// For a number text that overflowed or underflowed the double range: whether it is too large
// (rather than too small). The sign of the order of magnitude of the leading significant digit,
// exponent included, tells the two apart, as both lie hundreds of orders away from 1.
bool beyondLargest(std::string_view text, bool hex)
{
    std::size_t i = 0;
    long long order = 0;
    bool significant = false;
    bool fraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!(hex ? isHexDigit(c) : isDigit(c))) break;
        if (!fraction) {
            if (significant) ++order;
            else if (c != '0') significant = true;
        } else if (!significant) {
            --order;
            if (c != '0') significant = true;
        }
    }
    if (!significant) return false;
    long long exponent = 0;
    if (i < text.size() && lower(text[i]) == (hex ? 'p' : 'e')) {
        std::size_t k = i + 1;
        bool negative = false;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
        for (; k < text.size() && isDigit(text[k]); ++k)
            exponent = std::min<long long>(exponent * 10 + (text[k] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return (hex ? 4 * order : order) + exponent > 0;
}

// Leftmost-first match of the field separator "\s*,\s*|\x20*\t\x20*|\x20+" at `at`; its length,
// 0 when none starts there. `spaceRunEnd` caches the end of the white-space run scanned last,
// so that a long run of white space other than blanks is scanned once, not once per position.
std::size_t separatorAt(std::string_view line, std::size_t at, std::size_t& spaceRunEnd)
{
    const std::size_t n = line.size();
    if (at >= spaceRunEnd) {
        spaceRunEnd = at;
        while (spaceRunEnd < n && isSpace(line[spaceRunEnd])) ++spaceRunEnd;
    }
    if (spaceRunEnd < n && line[spaceRunEnd] == ',') {
        std::size_t k = spaceRunEnd + 1;
        while (k < n && isSpace(line[k])) ++k;
        return k - at;
    }
    std::size_t j = at;
    while (j < n && line[j] == ' ') ++j;
    if (j < n && line[j] == '\t') {
        std::size_t k = j + 1;
        while (k < n && line[k] == ' ') ++k;
        return k - at;
    }
    return j - at;
}

// Leading white space up to the first tab.
std::string_view skipLeadingBlanks(std::string_view line)
{
    std::size_t p = 0;
    while (p < line.size() && isSpace(line[p]) && line[p] != '\t') ++p;
    return line.substr(p);
}

std::string_view chompWhite(std::string_view line)
{
    std::size_t n = line.size();
    while (n > 0 && isSpace(line[n - 1])) --n;
    return line.substr(0, n);
}

ImportTable refuse(ImportTable table, ImportTable::Status status, std::string error)
{
    table.status = status;
    table.error = std::move(error);
    return table;
}

// Running sums of every row, divided by the row's total when some value reached 1; with
// `complement` every value x becomes 1 - x.
void cumulate(Trace& trace, bool complement)
{
    const std::size_t rows = trace.rowCount();
    const std::size_t columns = trace.columnCount();
    if (rows == 0 || columns == 0) return;
    std::vector<double>& data = trace.data();
    for (std::size_t r = 0; r < rows; ++r) {
        double sum = 0.0;
        bool reachedOne = false;
        // Only stored values take part: a short data array keeps its missing values missing.
        std::size_t used = 0;
        for (; used < columns && used * rows + r < data.size(); ++used) {
            double& x = data[used * rows + r];
            if (x >= 1.0) reachedOne = true;
            sum += x;
            x = sum;
        }
        // A zero total (values of mixed sign) leaves the sums as they are rather than making
        // every value of the row infinite or NaN.
        const bool divide = reachedOne && sum != 0.0;
        for (std::size_t j = 0; j < used; ++j) {
            double& x = data[j * rows + r];
            if (divide) x /= sum;
            if (complement) x = 1.0 - x;
        }
    }
}

}  // namespace

// ---- Text table ---------------------------------------------------------------------------

double readLeadingNumber(std::string_view text)
{
    std::size_t p = 0;
    while (p < text.size() && isSpace(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    std::string_view rest = text.substr(p);
    // from_chars takes a minus sign of its own, which strtod would not after a sign.
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return 0.0;

    bool hex = false;
    if (rest.size() > 2 && rest[0] == '0' && lower(rest[1]) == 'x') {
        const std::string_view digits = rest.substr(2);
        hex = isHexDigit(digits[0]) ||
              (digits[0] == '.' && digits.size() > 1 && isHexDigit(digits[1]));
        if (hex) rest = digits;
    }

    double value = 0.0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value,
                                        hex ? std::chars_format::hex : std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = beyondLargest(rest, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

bool isNumericField(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        digits = 0;
        while (i < n && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && lower(text[i]) == 'e') {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < n && isDigit(text[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == n;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

bool equalsIgnoringCase(std::string_view text, std::string_view word)
{
    return text.size() == word.size() && startsWithIgnoringCase(text, word);
}

bool isMissingField(std::string_view text)
{
    return text.empty() || equalsIgnoringCase(text, "null") || equalsIgnoringCase(text, "nan");
}

bool isOutOfRangeNumber(std::string_view text, double value)
{
    // The words inf and nan are not numeric fields; the finite test comes first as the cheap one.
    return !std::isfinite(value) && isNumericField(text);
}

std::optional<std::string> spectraLineWidthRefusal(std::size_t fields)
{
    if (fields <= ImportTable::kMaxFirstLineFields + 1) return std::nullopt;
    return fmt::format("Your data appears to contain {} data columns, more than {}.  Please average the data "
                       "appropriately before importing.",
                       fields - 1, ImportTable::kMaxFirstLineFields);
}

std::string outOfRangeNumberText(int line, std::size_t field, std::string_view number)
{
    constexpr std::size_t kShown = 24;
    const std::string shown =
        number.size() > kShown ? std::string(number.substr(0, kShown)) + "..." : std::string(number);
    return fmt::format("The number {} at line {}, field {} is too large to be stored.  Please correct it before "
                       "importing.",
                       shown, line, field);
}

namespace {

// Calls `field` with each field of a line as a view into it, in order.
template <typename Field>
void forEachImportField(std::string_view line, Field&& field)
{
    line = skipLeadingBlanks(line);
    std::size_t start = 0;
    std::size_t spaceRunEnd = 0;
    for (std::size_t i = 0; i < line.size();) {
        // Only white space or a comma can start a separator: the rest of a field is skipped here.
        if (!isSpace(line[i]) && line[i] != ',') {
            ++i;
            continue;
        }
        const std::size_t length = separatorAt(line, i, spaceRunEnd);
        if (length == 0) {
            ++i;
            continue;
        }
        field(line.substr(start, i - start));
        i += length;
        start = i;
    }
    field(line.substr(start));
}

// The field count of a data line without keeping its fields: the survey classifies every line
// of a large file before it splits the block.
std::size_t dataLineFieldCount(std::string_view line)
{
    if (skipLeadingBlanks(line).empty()) return 0;
    std::size_t count = 0;
    bool anyNumber = false;
    bool text = false;
    forEachImportField(line, [&](std::string_view f) {
        ++count;
        if (text) return;
        if (isNumericField(f)) anyNumber = true;
        else if (!isMissingField(f)) text = true;
    });
    return text || !anyNumber ? 0 : count;
}

}  // namespace

std::vector<std::string> splitImportFields(std::string_view line)
{
    std::vector<std::string> fields;
    forEachImportField(line, [&fields](std::string_view f) { fields.emplace_back(f); });
    return fields;
}

void splitImportFieldViews(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    forEachImportField(line, [&fields](std::string_view f) { fields.push_back(f); });
}

std::size_t importDataLineFieldViews(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    if (skipLeadingBlanks(line).empty()) return 0;
    bool anyNumber = false;
    bool text = false;
    forEachImportField(line, [&](std::string_view f) {
        if (text) return;
        if (isNumericField(f)) anyNumber = true;
        else if (!isMissingField(f)) text = true;
        fields.push_back(f);
    });
    if (text || !anyNumber) {
        fields.clear();
        return 0;
    }
    return fields.size();
}

std::size_t importDataLineFieldCount(std::string_view line, std::vector<std::string>* fields)
{
    if (!fields) return dataLineFieldCount(line);
    std::vector<std::string_view> views;
    const std::size_t count = importDataLineFieldViews(line, views);
    if (count > 0) fields->assign(views.begin(), views.end());
    return count;
}

std::vector<std::string_view> importTextLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // A byte-order mark is no part of the first line's first field.
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') continue;
        lines.push_back(chompWhite(text.substr(start, i - start)));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(chompWhite(text.substr(start)));
    return lines;
}

ImportTable readImportTable(std::string_view text, ImportDataKind kind)
{
    return readOwnedImportTable(std::string(text), kind);
}

namespace {

// The survey of a table whose text and lines are in place.
ImportTable surveyTable(ImportTable table, ImportDataKind kind)
{
    using Status = ImportTable::Status;
    const std::vector<std::string_view>& lines = table.lines;
    const int lineCount = static_cast<int>(std::min<std::size_t>(
        lines.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));

    // The data block starts where the last run of data lines begins.
    std::vector<bool> dataLine(lines.size(), false);
    bool previousIsData = false;
    for (int i = 0; i < lineCount; ++i) {
        if (lines[i].empty()) continue;
        dataLine[i] = importDataLineFieldCount(lines[i]) > 0;
        if (dataLine[i] && !previousIsData) table.firstDataLine = i;
        previousIsData = dataLine[i];
    }
    if (table.firstDataLine < 0) {
        table.status = Status::NoData;
        return table;
    }

    // Survey: the block ends at a text line, or at an all-zero line after its first line.
    std::vector<std::string_view> views;
    for (int i = table.firstDataLine; i < lineCount; ++i) {
        if (lines[i].empty()) continue;
        if (!dataLine[i]) break;
        importDataLineFieldViews(lines[i], views);
        bool allZero = true;
        std::size_t outOfRange = views.size();
        for (std::size_t k = 0; k < views.size(); ++k) {
            const double value = readLeadingNumber(views[k]);
            if (value != 0.0) allZero = false;
            if (outOfRange == views.size() && isOutOfRangeNumber(views[k], value)) outOfRange = k;
        }
        if (i != table.firstDataLine && allZero) break;
        // An infinity would be dropped as an out-of-range time or stored as a value: never silently.
        if (outOfRange < views.size())
            return refuse(std::move(table), Status::NumberOutOfRange,
                          outOfRangeNumberText(i + 1, outOfRange + 1, views[outOfRange]));
        table.lastDataLine = i;
        table.columnCount = std::max(table.columnCount, views.size());
        const std::size_t counted = std::min(table.columnCount, ImportTable::kMaxCountedColumns);
        if (table.numericCellsByColumn.size() < counted) table.numericCellsByColumn.resize(counted);
        for (std::size_t k = 0; k < std::min(views.size(), counted); ++k)
            if (isNumericField(views[k])) ++table.numericCellsByColumn[k];
        ++table.dataLineCount;
    }

    // Titles: the first text line above the block, when it has one field per column.
    std::vector<std::string> fields;
    for (int i = table.firstDataLine - 1; i >= 0; --i) {
        if (lines[i].empty() || dataLine[i]) continue;
        fields = splitImportFields(lines[i]);
        if (fields.size() == table.columnCount) {
            table.titleLine = i;
            table.titles = fields;
        }
        break;
    }

    // Average sigma: a text line above the block beginning "sigma" with one field per column;
    // the walk goes on to the top, so the topmost such line counts.
    for (int i = table.firstDataLine - 1; i >= 0; --i) {
        if (lines[i].empty() || dataLine[i]) continue;
        fields = splitImportFields(lines[i]);
        if (fields.size() == table.columnCount && equalsIgnoringCase(fields.front(), "sigma")) {
            table.sigmaLine = i;
            table.averageSigma = fields;
        }
    }
    if (table.sigmaLine < 0) table.averageSigma.assign(table.columnCount, "*");

    for (int i = 0; i < table.firstDataLine; ++i) {
        if (i == table.titleLine || i == table.sigmaLine) continue;
        table.header += lines[i];
        table.header += '\n';
    }

    // Refused only now, so that a refused table still shows its titles.
    if (kind != ImportDataKind::Spectra3D && table.columnCount > ImportTable::kMaxColumns)
        return refuse(std::move(table), Status::TooManyColumns,
                      "The data appears to be in an unsupported format.");

    table.status = Status::Ok;
    return table;
}

ImportTable tableOfText(std::string&& text)
{
    ImportTable table;
    auto shared = std::make_shared<const std::string>(std::move(text));
    table.lines = importTextLines(*shared);
    table.text = std::move(shared);
    return table;
}

}  // namespace

ImportTable readOwnedImportTable(std::string text, ImportDataKind kind)
{
    ImportTable table = tableOfText(std::move(text));
    const auto firstLine = std::find_if(table.lines.begin(), table.lines.end(),
                                        [](std::string_view l) { return !l.empty(); });
    const bool spectra = kind == ImportDataKind::Spectra3D;
    if (firstLine != table.lines.end()) {
        // 3D spectra count their data columns, not the corner cell beside them.
        const std::size_t fields = splitImportFields(*firstLine).size();
        if (spectra) {
            if (std::optional<std::string> refusal = spectraLineWidthRefusal(fields))
                return refuse(std::move(table), ImportTable::Status::TooManyFields, std::move(*refusal));
        } else if (fields > ImportTable::kMaxFirstLineFields) {
            return refuse(std::move(table), ImportTable::Status::TooManyFields, std::string(kTooManyFieldsText));
        }
    }
    table = surveyTable(std::move(table), kind);
    // The matrix of 3D spectra is bounded by its title line too, wherever that stands.
    if (spectra)
        if (std::optional<std::string> refusal = spectraLineWidthRefusal(table.titles.size()))
            return refuse(std::move(table), ImportTable::Status::TooManyFields, std::move(*refusal));
    return table;
}

ImportTable surveyImportLines(const std::vector<std::string>& lines, ImportDataKind kind)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    ImportTable table = tableOfText(std::move(text));
    // Lines of their own give the lines they were, a byte-order mark and all.
    if (table.lines.size() == lines.size()) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            table.lines[i] = std::string_view(*table.text).substr(at, lines[i].size());
            at += lines[i].size() + 1;
        }
    }
    return surveyTable(std::move(table), kind);
}

ImportBlockRows::ImportBlockRows(const ImportTable& table) : lines_(&table.lines)
{
    if (!table.ok() || table.firstDataLine < 0 || table.lastDataLine < table.firstDataLine) return;
    first_ = table.firstDataLine;
    end_ = std::min(table.lastDataLine + 1, static_cast<int>(table.lines.size()));
    // A table whose lines were handed on keeps its block indexes: no rows then, not a walk past the end.
    first_ = std::min(first_, end_);
    while (first_ < end_ && (*lines_)[static_cast<std::size_t>(first_)].empty()) ++first_;
}

std::size_t ImportBlockRows::size() const
{
    std::size_t count = 0;
    for (int i = first_; i < end_; ++i)
        if (!(*lines_)[static_cast<std::size_t>(i)].empty()) ++count;
    return count;
}

ImportBlockRows::iterator::iterator(const ImportBlockRows* rows, int line) : rows_(rows), line_(line)
{
    if (line_ < rows_->end_) split();
}

ImportBlockRows::iterator& ImportBlockRows::iterator::operator++()
{
    ++line_;
    while (line_ < rows_->end_ && (*rows_->lines_)[static_cast<std::size_t>(line_)].empty()) ++line_;
    if (line_ < rows_->end_) split();
    return *this;
}

void ImportBlockRows::iterator::split()
{
    splitImportFieldViews((*rows_->lines_)[static_cast<std::size_t>(line_)], fields_);
}

std::vector<std::vector<std::string>> importTableRows(const ImportTable& table)
{
    std::vector<std::vector<std::string>> rows;
    for (const ImportBlockRows::Row& row : ImportBlockRows(table)) rows.emplace_back(row.begin(), row.end());
    return rows;
}

ImportTable readImportTableFile(const std::filesystem::path& path, ImportDataKind kind)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) {
        char buffer[65536];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (!in.is_open() || in.bad()) {
        ImportTable table;
        table.status = ImportTable::Status::Unreadable;
        return table;
    }
    return readOwnedImportTable(std::move(text), kind);
}

// ---- One column into a trace ----------------------------------------------------------------

ImportCellFault importCellsFault(std::string_view time, std::string_view value, const ImportConfig& config)
{
    // A missing time is no time 0: the row has no place on the axis. A negative time column
    // stands for no column, whose times all read 0.
    if (config.timeColumn >= 0 && isMissingField(time)) return ImportCellFault::MissingTime;
    if (isMissingField(value)) return ImportCellFault::MissingValue;
    const double t = readLeadingNumber(time) + config.timeOffset;
    if (t > kImportTimeLimit) return ImportCellFault::TimeAboveLimit;
    if (!(t >= 0.0)) return ImportCellFault::TimeBelowZero;
    return ImportCellFault::None;
}

void ImportTraceBuilder::addPoint(double time, double value, double sigma)
{
    if (!(time >= previousTime_)) unordered_ = true;
    previousTime_ = time;
    points_.push_back({time, value, sigma});
}

void ImportTraceBuilder::addCells(std::string_view time, std::string_view value, std::string_view sigmaCell)
{
    const bool withSigma = config_.sigmaColumn >= 1;
    const int n = config_.averageCount;
    const double t = readLeadingNumber(time) + config_.timeOffset;
    const double v = readLeadingNumber(value);
    const double s = withSigma ? readLeadingNumber(sigmaCell) : -1.0;
    const double sigma = s == 0.0 ? 1.0 : s;

    sumTime_ += t;
    sumValue_ += v;
    ++count_;
    if (n != 1) sumSquares_ += sigma * sigma;
    if (count_ == n) {
        addPoint(sumTime_ / n, sumValue_ / n, n == 1 ? sigma : std::sqrt(sumSquares_) / n);
        sumTime_ = sumValue_ = sumSquares_ = 0.0;
        count_ = 0;
    }
}

std::optional<Trace> ImportTraceBuilder::finish()
{
    if (count_ > 0) addPoint(sumTime_ / count_, sumValue_ / count_, std::sqrt(sumSquares_) / count_);
    count_ = 0;
    if (points_.empty()) return std::nullopt;

    if (unordered_)
        std::stable_sort(points_.begin(), points_.end(),
                         [](const ImportPoint& a, const ImportPoint& b) { return a.time < b.time; });

    // Filled in place, at their final size: a long column is not held twice.
    Trace trace(1, points_.size());
    std::vector<double>& times = trace.time();
    std::vector<double>& values = trace.data();
    for (const ImportPoint& p : points_) {
        times.push_back(p.time);
        values.push_back(p.value);
    }
    if (config_.sigmaColumn >= 1) {
        std::vector<double>& sigma = trace.sigma();
        sigma.reserve(points_.size());
        for (const ImportPoint& p : points_) sigma.push_back(p.sigma);
    }
    std::vector<ImportPoint>().swap(points_);
    return trace;
}

// ---- Checks and transforms of imported traces -------------------------------------------------

SigmaValidation validateSigma(Trace& trace, bool dryRun, bool clampOutliers)
{
    std::vector<double>& sigma = trace.sigma();
    if (sigma.empty()) return {};

    std::size_t nanCount = 0;
    double sum = 0.0;
    for (double x : sigma) {
        if (std::isnan(x)) ++nanCount;
        else sum += x;
    }
    SigmaValidation result;
    result.nanCount = static_cast<int>(nanCount);
    if (nanCount == sigma.size()) {
        if (dryRun) return result;
        sigma.clear();
        result.modified = true;
        return result;
    }

    const double valid = static_cast<double>(sigma.size() - nanCount);
    const double mean = sum / valid;
    double squares = 0.0;
    for (double x : sigma)
        if (!std::isnan(x)) squares += (x - mean) * (x - mean);

    if (!dryRun && nanCount > 0) {
        for (double& x : sigma)
            if (std::isnan(x)) x = mean;
        result.modified = true;
    }

    if (clampOutliers) {
        const double limit = 3.0 * std::sqrt(squares / valid);
        for (double& x : sigma) {
            const double y = std::isnan(x) ? mean : x;
            if (!(std::fabs(y - mean) > limit)) continue;
            ++result.outlierCount;
            if (dryRun) continue;
            x = y > mean ? mean + limit : mean - limit;
            result.modified = true;
        }
    }
    return result;
}

void processSMH(Trace& trace) { cumulate(trace, true); }

void processITC(Trace& trace) { cumulate(trace, false); }

}  // namespace kinetics

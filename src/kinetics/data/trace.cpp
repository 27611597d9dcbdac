/*
 * Stores and edits a column-major matrix, reads and writes its binary record, and picks the sigma
 * value used to normalise a point. The element at (column, row) sits at column * rowCount_ + row
 * in the data, sigma and derivative arrays, while the length of the time vector alone sets the
 * column count. These arrays may be shorter than columns times rows, so element reads give 0 for
 * what is missing and block copies carry the gap along. Both range copies end in copyColumns,
 * which clears the target before filling it. The free functions at the end work only through the
 * public accessors.
 */
#include "kinetics/data/trace.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "kinetics/records/record_io.h"

namespace kinetics {

namespace {

double elementOrZero(const std::vector<double>& values, std::size_t index)
{
    return index < values.size() ? values[index] : 0.0;
}

// Copies the stored part of columns [first, first + count) of a column-major array.
void copyStoredColumns(const std::vector<double>& source, std::size_t first, std::size_t count,
                       std::size_t rows, std::vector<double>& target)
{
    // Both ends are clipped to the stored size, so a short source gives a short target instead of
    // a read past its end. With 2 rows, first 1, count 2 and 5 stored values, begin is 2 and end
    // is 5: three values are copied.
    const std::size_t begin = std::min(first * rows, source.size());
    const std::size_t end = std::min((first + count) * rows, source.size());
    target.assign(source.begin() + static_cast<std::ptrdiff_t>(begin),
                  source.begin() + static_cast<std::ptrdiff_t>(end));
}

// One row of a column-major array over all columns; missing values read as 0.
void copyRow(const std::vector<double>& source, std::size_t row, std::size_t rows,
             std::size_t columns, std::vector<double>& target)
{
    target.resize(columns);
    // With 3 rows, row 1 is read from indexes 1, 4, 7 and so on. Unlike copyStoredColumns, the
    // target always gets its full length.
    for (std::size_t j = 0; j < columns; ++j) target[j] = elementOrZero(source, j * rows + row);
}

// Indexed by the enumerator's integer value, so the order must follow normalizeType.
constexpr std::array<std::string_view, kNormalizeTypeCount> kNormalizeTypeNames = {
    "None", "Sigma", "SigmaAvg", "SigmaAvgExternal", "SigmaAvgAFit", "SigmaAvgAFitFamily", "MaxData"};

}  // namespace

std::string_view normalizeTypeName(normalizeType type)
{
    const int value = static_cast<int>(type);
    // Tested before the cast to size_t because displayedSigmaNormalizeType can produce values
    // outside the enumeration.
    if (value < 0 || value >= kNormalizeTypeCount) return {};
    return kNormalizeTypeNames[static_cast<std::size_t>(value)];
}

Trace::Trace(std::size_t rows, std::size_t reservedColumns) : rowCount_(rows)
{
    // Reserving adds capacity only; the new trace still has no columns.
    if (reservedColumns > 0) reserve(reservedColumns);
}

void Trace::reserve(std::size_t columns)
{
    time_.reserve(columns);
    data_.reserve(columns * rowCount_);
    if (!sigma_.empty()) sigma_.reserve(columns * rowCount_);
    if (!derivatives_.empty()) derivatives_.reserve(columns * rowCount_);
}

void Trace::clear()
{
    time_.clear();
    data_.clear();
    sigma_.clear();
    derivatives_.clear();
    rowCoordinates_.clear();
    polyCoeffs_.clear();
}

double Trace::getTime(std::size_t column) const
{
    if (column >= columnCount()) throw std::out_of_range("Column index out of range");
    return time_[column];
}

double Trace::getData(std::size_t column, std::size_t row) const
{
    if (column >= columnCount() || row >= rowCount_) throw std::out_of_range("Index out of range");
    return valueAt(column * rowCount_ + row);
}

double Trace::getDerivative(std::size_t column, std::size_t row) const
{
    // A trace without derivatives yields 0 here; only a bad column or row throws.
    if (column >= columnCount() || row >= rowCount_) throw std::out_of_range("Index out of range");
    return elementOrZero(derivatives_, column * rowCount_ + row);
}

void Trace::readColumn(std::size_t column, std::size_t firstRow, std::size_t count, double* values,
                       double* derivatives) const
{
    // An empty request returns before the bounds check, so it does not throw even for a column
    // that does not exist.
    if (count == 0) return;
    // Subtracting cannot wrap, since firstRow < rowCount_ is settled first; firstRow + count could
    // overflow for a huge count.
    if (column >= columnCount() || firstRow >= rowCount_ || count > rowCount_ - firstRow)
        throw std::out_of_range("Index out of range");
    const std::size_t first = column * rowCount_ + firstRow;
    const auto read = [&](const std::vector<double>& from, double* to) {
        if (!to) return;
        // The block copy needs the whole run to be stored; otherwise each element is read singly,
        // with 0 for the missing ones.
        if (first + count <= from.size()) {
            std::copy_n(from.data() + first, count, to);
            return;
        }
        for (std::size_t r = 0; r < count; ++r) to[r] = elementOrZero(from, first + r);
    };
    read(data_, values);
    read(derivatives_, derivatives);
}

void Trace::setData(std::size_t column, std::size_t row, double value)
{
    if (column >= columnCount() || row >= rowCount_) throw std::out_of_range("Index out of range");
    const std::size_t index = column * rowCount_ + row;
    // Grows to the full matrix at once. The added elements are 0, which is what getData already
    // returned for them.
    if (index >= data_.size()) data_.resize(columnCount() * rowCount_, 0.0);
    data_[index] = value;
}

void Trace::addColumn(double time, const std::vector<double>& values)
{
    // Checked before anything is appended, so a throw leaves the trace unchanged.
    if (values.size() != rowCount_)
        throw std::invalid_argument("Column data size does not match row count");
    time_.push_back(time);
    // Values go to the end of the array, so they land in the new column only if all earlier
    // columns are stored in full. Sigma is not extended here.
    data_.insert(data_.end(), values.begin(), values.end());
}

void Trace::addColumn(double time, const std::vector<double>& values, const std::vector<double>& derivs)
{
    if (values.size() != rowCount_)
        throw std::invalid_argument("Column data size does not match row count");
    if (derivs.size() != values.size())
        throw std::invalid_argument("Column derivs size does not match row count");
    time_.push_back(time);
    data_.insert(data_.end(), values.begin(), values.end());
    // Derivatives line up with their columns only when every earlier column has brought its own.
    derivatives_.insert(derivatives_.end(), derivs.begin(), derivs.end());
}

Trace Trace::extractRow(std::size_t row) const
{
    // A bad row gives an empty trace with no rows rather than an exception.
    if (row >= rowCount_) return Trace();
    const std::size_t columns = columnCount();
    Trace result(1, columns);
    result.time_ = time_;
    copyRow(data_, row, rowCount_, columns, result.data_);
    if (hasSigma()) copyRow(sigma_, row, rowCount_, columns, result.sigma_);
    if (hasDerivatives()) copyRow(derivatives_, row, rowCount_, columns, result.derivatives_);
    result.properties_ = properties_;
    // The single row keeps its coordinate as a named property, written after the properties are
    // copied so that it replaces an inherited value of that name.
    if (hasRowCoordinates() && row < rowCoordinates_.size())
        result.properties_.doubleProperties["rowCoordinate"] = rowCoordinates_[row];
    return result;
}

// Turns the half-open time range into a column range by counting, which relies on ascending times.
// For times 0, 1, 2, 3 with tStart 1 and tEnd 3, before is 1 and inside is 2, so columns 1 and 2
// are copied.
void Trace::copyRange(const Trace& source, double tStart, double tEnd, double tShift)
{
    std::size_t before = 0;
    std::size_t inside = 0;
    for (double t : source.time_) {
        if (t < tStart)
            ++before;
        else if (t >= tStart && t < tEnd)
            ++inside;
    }
    copyColumns(source, before, inside, tShift);
}

void Trace::copyColumns(const Trace& source, std::size_t first, std::size_t count, double tShift)
{
    // The clear() below would empty the source when a trace is copied onto itself, so the work is
    // done from a temporary.
    if (&source == this) {
        const Trace copy = source;
        copyColumns(copy, first, count, tShift);
        return;
    }
    // first is clipped before count so that the subtraction cannot wrap. Of 5 columns, first 3 and
    // count 10 leave 2 columns; first 9 leaves none.
    first = std::min(first, source.columnCount());
    count = std::min(count, source.columnCount() - first);

    clear();
    properties_ = source.properties_;
    // An empty selection still takes over the source's properties, but the target keeps its own
    // row count.
    if (count < 1) return;

    rowCount_ = source.rowCount_;
    time_.resize(count);
    for (std::size_t k = 0; k < count; ++k) time_[k] = source.time_[first + k] - tShift;
    copyStoredColumns(source.data_, first, count, rowCount_, data_);
    if (source.hasDerivatives()) copyStoredColumns(source.derivatives_, first, count, rowCount_, derivatives_);
    if (source.hasSigma()) copyStoredColumns(source.sigma_, first, count, rowCount_, sigma_);
    if (source.hasRowCoordinates()) rowCoordinates_ = source.rowCoordinates_;
}

bool Trace::getBoundsForRange(int row, double& min, double& max, double tStart, double tEnd,
                              bool useDerivatives) const
{
    // Set before the early return, so a false result leaves min above max.
    min = std::numeric_limits<double>::max();
    max = -std::numeric_limits<double>::max();
    const std::vector<double>& values = useDerivatives ? derivatives_ : data_;
    // Row -1 means all rows; other negative rows are refused before the cast, which would turn
    // them into huge indexes.
    if (row < -1 || (row != -1 && static_cast<std::size_t>(row) >= rowCount_) || values.empty() ||
        time_.empty())
        return false;

    const std::size_t firstRow = row == -1 ? 0 : static_cast<std::size_t>(row);
    const std::size_t endRow = row == -1 ? rowCount_ : firstRow + 1;
    bool seen = false;
    for (std::size_t j = 0; j < time_.size(); ++j) {
        if (!(tStart <= time_[j] && time_[j] < tEnd)) continue;
        for (std::size_t i = firstRow; i < endRow; ++i) {
            const std::size_t index = j * rowCount_ + i;
            // Missing values are skipped, not read as 0, so they cannot pull the bounds towards 0.
            if (index >= values.size()) continue;
            const double v = values[index];
            if (v < min) min = v;
            if (v > max) max = v;
            seen = true;
        }
    }
    return seen;
}

bool Trace::saveBinary(xcore::MemSink& sink) const
{
    // loadBinary reads the fields in exactly this order, so both must change together with
    // kRecordVersion. Derivatives and interpolation coefficients are not written.
    io::saveInt(sink, kRecordVersion);
    io::saveInt(sink, static_cast<int>(static_cast<std::uint32_t>(rowCount_)));
    io::saveInt(sink, static_cast<int>(time_.size()));
    io::saveBool(sink, hasSigma());
    io::saveBool(sink, hasRowCoordinates());
    io::saveDoubleVector(sink, time_);
    io::saveDoubleVector(sink, data_);
    if (hasSigma()) io::saveDoubleVector(sink, sigma_);
    if (hasRowCoordinates()) io::saveDoubleVector(sink, rowCoordinates_);
    io::saveDouble(sink, properties_.scaleData);
    io::saveMetadataMaps(sink, properties_.doubleProperties, properties_.stringProperties,
                         properties_.intProperties);
    return true;
}

Trace Trace::loadBinary(xcore::MemCursor& cursor, bool swap)
{
    // Another version gives an empty trace, and the rest of the record is left unread.
    if (io::loadInt(cursor, swap) != kRecordVersion) return Trace();

    Trace trace;
    // Sign-extended, as every reader of this record has done.
    trace.rowCount_ = static_cast<std::size_t>(static_cast<long long>(io::loadInt(cursor, swap)));
    // Still read, so that the cursor stands at the flags that follow.
    io::loadInt(cursor, swap);  // column count: implied by the time vector
    const bool hasSigma = io::loadBool(cursor, swap);
    const bool hasRowCoordinates = io::loadBool(cursor, swap);
    io::loadDoubleVector(cursor, swap, trace.time_);
    io::loadDoubleVector(cursor, swap, trace.data_);
    if (hasSigma) io::loadDoubleVector(cursor, swap, trace.sigma_);
    if (hasRowCoordinates) io::loadDoubleVector(cursor, swap, trace.rowCoordinates_);
    trace.properties_.scaleData = io::loadDouble(cursor, swap);
    io::loadMetadataMaps(cursor, swap, trace.properties_.doubleProperties,
                         trace.properties_.stringProperties, trace.properties_.intProperties);
    return trace;
}

namespace {

// Gives null for types without a stored average, so callers pass only the three named here; the
// key goes straight into a map lookup.
const char* averagedSigmaKey(normalizeType type)
{
    switch (type) {
    case normalizeType::SigmaAvgExternal: return "sigmaAvgExternal";
    case normalizeType::SigmaAvgAFit: return "sigmaAvgAFit";
    case normalizeType::SigmaAvgAFitFamily: return "sigmaAvgAFitFamily";
    default: return nullptr;
    }
}

}  // namespace

double getSigmaValue(const Trace& trace, int column, int row, normalizeType type, double fallback)
{
    double result = fallback;
    const auto& sigma = trace.sigma();
    // Signed arithmetic lets a negative index fail the range tests instead of wrapping round.
    const long long rows = static_cast<long long>(trace.rowCount());
    const long long columns = static_cast<long long>(trace.columnCount());
    const long long sigmaSize = static_cast<long long>(sigma.size());
    auto sigmaAt = [&](long long index) { return index >= 0 && index < sigmaSize ? sigma[index] : 0.0; };

    switch (type) {
    case normalizeType::Sigma: {
        const long long index = column * rows + row;
        if (trace.hasSigma() && index >= 0 && index < sigmaSize) result = sigma[index];
        break;
    }
    case normalizeType::SigmaAvg:
        if (!trace.hasSigma()) break;
        // With no column left to average the result is 1, not the fallback; this also keeps the
        // divisor below at least 1.
        if (column < 0 || rows == 0 || columns == 0 || column >= columns) {
            result = 1.0;
            break;
        }
        {
            // Averages one row from the given column to the last. For a single row of sigma 1, 2,
            // 3 and column 1 this is (2 + 3) / 2 = 2.5. Missing elements add 0 but still count in
            // the divisor.
            double sum = 0.0;
            for (long long j = column; j < columns; ++j) sum += sigmaAt(j * rows + row);
            result = sum / static_cast<double>(columns - column);
        }
        break;
    case normalizeType::SigmaAvgExternal:
    case normalizeType::SigmaAvgAFit:
    case normalizeType::SigmaAvgAFitFamily: {
        const auto& props = trace.properties().doubleProperties;
        const auto it = props.find(averagedSigmaKey(type));
        if (it != props.end()) result = it->second;
        break;
    }
    case normalizeType::MaxData: {
        const auto& data = trace.data();
        if (data.empty()) {
            result = 1.0;
            break;
        }
        // The largest signed value of the whole matrix, whatever the column and row: data of -5
        // and 2 give 2.
        const double largest = *std::max_element(data.begin(), data.end());
        result = largest == 0.0 ? 1.0 : largest;
        break;
    }
    default: break;
    }
    // Covers every case above, a fallback of 0 included, so the result is never 0.
    return result == 0.0 ? 1.0 : result;
}

normalizeType bestSigmaNormalizeType(const Trace& trace)
{
    if (trace.hasSigma()) return normalizeType::Sigma;
    const auto& props = trace.properties().doubleProperties;
    // Order of preference, which differs from the numeric order of the enumerators.
    for (normalizeType type : {normalizeType::SigmaAvgExternal, normalizeType::SigmaAvgAFitFamily,
                               normalizeType::SigmaAvgAFit}) {
        if (props.count(averagedSigmaKey(type)) != 0) return type;
    }
    return normalizeType::None;
}

normalizeType displayedSigmaNormalizeType(const Trace& trace)
{
    const auto& props = trace.properties().intProperties;
    const auto it = props.find("sigmaNormalizeTypeForFit");
    // A stored choice wins even over the trace's own sigma. It is not range-checked: an unknown
    // value makes getSigmaValue use its fallback.
    if (it != props.end()) return static_cast<normalizeType>(static_cast<std::int32_t>(it->second));
    return bestSigmaNormalizeType(trace);
}

}  // namespace kinetics

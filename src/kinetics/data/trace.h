#pragma once
// The data matrix of the system: a fixed number of rows and a growing number of columns
// (one per time point), values column-major, with optional sigma, time derivatives and row
// coordinates, named properties and piecewise-quintic interpolation coefficients.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <span>
#include <vector>

#include "primitives/binary_io.h"
#include "xcore/matrix_view.h"

namespace kinetics {

// Sigma normalisation of a trace in a fit.
enum class normalizeType : int {
    None = 0,
    Sigma = 1,
    SigmaAvg = 2,
    SigmaAvgExternal = 3,
    SigmaAvgAFit = 4,
    SigmaAvgAFitFamily = 5,
    MaxData = 6,
};

inline constexpr int kNormalizeTypeCount = 7;

// Display name of a normalisation ("None", "Sigma", ...); an empty text for an unknown value.
std::string_view normalizeTypeName(normalizeType type);

struct TraceProperties {
    double scaleData = 1.0;
    std::unordered_map<std::string, double> doubleProperties;
    std::unordered_map<std::string, std::string> stringProperties;
    std::unordered_map<std::string, long long> intProperties;
};

class Trace {
public:
    static constexpr int kRecordVersion = 20260112;

    Trace() = default;
    explicit Trace(std::size_t rows, std::size_t reservedColumns = 0);

    void reserve(std::size_t columns);

    std::size_t rowCount() const { return rowCount_; }
    std::size_t columnCount() const { return time_.size(); }
    double getLastTime() const { return time_.empty() ? 0.0 : time_.back(); }

    std::vector<double>& time() { return time_; }
    const std::vector<double>& time() const { return time_; }
    std::vector<double>& data() { return data_; }
    const std::vector<double>& data() const { return data_; }
    std::vector<double>& sigma() { return sigma_; }
    const std::vector<double>& sigma() const { return sigma_; }
    std::vector<double>& derivatives() { return derivatives_; }
    const std::vector<double>& derivatives() const { return derivatives_; }
    std::vector<double>& rowCoordinates() { return rowCoordinates_; }
    const std::vector<double>& rowCoordinates() const { return rowCoordinates_; }
    TraceProperties& properties() { return properties_; }
    const TraceProperties& properties() const { return properties_; }
    const std::vector<double>& polyCoeffs() const { return polyCoeffs_; }

    xcore::MatrixView dataView() { return {data_.data(), rowCount_, columnCount()}; }
    xcore::ConstMatrixView dataView() const { return {data_.data(), rowCount_, columnCount()}; }
    xcore::MatrixView sigmaView() { return {sigma_.data(), rowCount_, columnCount()}; }
    xcore::ConstMatrixView sigmaView() const { return {sigma_.data(), rowCount_, columnCount()}; }
    xcore::MatrixView derivativesView() { return {derivatives_.data(), rowCount_, columnCount()}; }
    xcore::ConstMatrixView derivativesView() const
    {
        return {derivatives_.data(), rowCount_, columnCount()};
    }

    bool hasSigma() const { return !sigma_.empty(); }
    bool hasDerivatives() const { return !derivatives_.empty(); }
    bool hasRowCoordinates() const { return !rowCoordinates_.empty(); }
    bool hasPolyCoeffs() const { return !polyCoeffs_.empty(); }

    // Drops every column, the row coordinates and the coefficients; keeps rows and properties.
    void clear();
    void clearDerivatives() { derivatives_.clear(); }

    // Element access, always (column, row).
    double getTime(std::size_t column) const;
    double getData(std::size_t column, std::size_t row) const;
    double getDerivative(std::size_t column, std::size_t row) const;
    // getData and getDerivative of rows firstRow ... firstRow + count - 1 of one column into
    // values and derivatives (either may be null), the bounds checked once.
    void readColumn(std::size_t column, std::size_t firstRow, std::size_t count, double* values,
                    double* derivatives) const;
    void setData(std::size_t column, std::size_t row, double value);

    void addColumn(double time, const std::vector<double>& values);
    void addColumn(double time, const std::vector<double>& values, const std::vector<double>& derivs);

    Trace extractRow(std::size_t row) const;
    void copyRange(const Trace& source, double tStart, double tEnd, double tShift);
    // Columns [first, first + count) of source (clipped to its columns), times less tShift;
    // properties come along, coefficients do not.
    void copyColumns(const Trace& source, std::size_t first, std::size_t count, double tShift);
    bool getBoundsForRange(int row, double& min, double& max, double tStart, double tEnd,
                           bool useDerivatives) const;

    // Interpolation. Segment i reads [time i, time i+1) by c0 ... c5 of a polynomial in its
    // own scaled time u = (t - time i) / (time i+1 - time i): the quintic through columns i,
    // i + 1 and a neighbour whose interval is not much shorter (the next column, else the one
    // before), or else the cubic Hermite of columns i and i + 1. The last interval is read by
    // the cubic Hermite of its two columns.
    void polyFit();
    double getElemLERP(double t, std::size_t row) const;
    double getElemSLERP(double t, std::size_t row) const;
    // getElemSLERP of rows firstRow ... firstRow + count - 1 into out, the segment found once.
    void getElemsSLERP(double t, std::size_t firstRow, std::size_t count, double* out) const;
    // The reads above at each of `times` (out[j], and out[j * count + r] for the rows),
    // the same values: ascending times walk from one segment to the next instead of
    // searching each; others are searched for.
    void getElemSLERPAt(std::span<const double> times, std::size_t row, double* out) const;
    void getElemsSLERPAt(std::span<const double> times, std::size_t firstRow, std::size_t count, double* out) const;

    // Record.
    bool saveBinary(xcore::MemSink& sink) const;
    static Trace loadBinary(xcore::MemCursor& cursor, bool swap);

private:
    double valueAt(std::size_t index) const { return index < data_.size() ? data_[index] : 0.0; }
    // Whether polyFit's coefficients match the trace's present columns and rows.
    bool hasFittedSegments() const;
    // Index of the segment a read at t falls in (the last column for t at or past it).
    std::size_t segmentAt(double t) const;
    // The same, found from segment `from` onwards when t lies at or past its start.
    std::size_t segmentAt(double t, std::size_t from) const;
    // A fitted trace's read of one row, and of `count` rows, in the segment t falls in.
    double readSegment(std::size_t segment, double t, std::size_t row) const;
    void readSegments(std::size_t segment, double t, std::size_t firstRow, std::size_t count, double* out) const;
    // The last interval's cubic of one row; false when the interval has no length or its columns are missing.
    bool lastIntervalCubic(std::size_t row, std::array<double, 4>& cubic) const;
    // Reads of `count` rows at the run of times[0 .. size) in the last interval from times[0] on; returns the run's
    // length, 0 when the interval has nothing to read it by.
    std::size_t readLastInterval(const double* times, std::size_t size, std::size_t firstRow, std::size_t count,
                                 double* out) const;
    std::size_t rowCount_ = 0;
    std::vector<double> time_;
    std::vector<double> data_;
    std::vector<double> sigma_;
    std::vector<double> derivatives_;
    std::vector<double> rowCoordinates_;
    TraceProperties properties_;
    std::vector<double> polyCoeffs_;
};

double getSigmaValue(const Trace& trace, int column, int row, normalizeType type, double fallback);
normalizeType bestSigmaNormalizeType(const Trace& trace);
normalizeType displayedSigmaNormalizeType(const Trace& trace);

}  // namespace kinetics

// Linear and piecewise-quintic interpolation of one row of a trace.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "kinetics/data/trace.h"
#include "primitives/double_quad.h"
#include "xcore/ode/dense_lu.h"

// The wide vectors of the interpolation's kernels never cross a call: their
// helpers are inlined into both builds of each kernel (double_quad.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kinetics {

namespace {

constexpr int kCoeffs = 6;

// Segment i reads [t_i, t_i+1) by a quintic through its two columns and a third one, the
// next column when the next interval is at least half as long as the segment's own, else
// the column before when that interval is. A third column much closer than that makes the
// quintic magnify small errors of the rates of change by about (h / h_near)^2, and a stiff
// species' rate, computed from concentrations that carry the integration's small error,
// has errors of its own size: the truncated last step of an integration, a step cut after
// a rejection. Neither neighbour fit (or no interval on either side): the cubic Hermite of
// the segment's own two columns.
constexpr double kNeighbourMin = 0.5;
// A much longer interval before the segment is the gap to the previous mixing step in a
// trace of a whole experiment, across which the values jump; it does not serve.
constexpr double kPreviousMax = 4.0;

// Every segment is written in its own scaled time u = (t - t_i) / (t_i+1 - t_i), so that it
// reads [0, 1) whichever third column it used. In absolute time the powers t^5 of a late,
// long interval swamp the differences the polynomial carries, and reads lose their digits.
double scaledTime(const std::vector<double>& time, std::size_t segment, double t)
{
    const double h = time[segment + 1] - time[segment];
    // Times the reciprocal, as a run of reads takes it once for all its times.
    return h > 0.0 ? (t - time[segment]) * (1.0 / h) : 0.0;
}

// c0 ... c3 of the cubic Hermite through (0, y0, s0) and (1, y1, s1), slopes per unit of u.
std::array<double, 4> cubicHermite(double y0, double s0, double y1, double s1)
{
    const double d = y1 - y0;
    return {y0, s0, 3.0 * d - 2.0 * s0 - s1, -2.0 * d + s0 + s1};
}

double horner(const double* c, int count, double u)
{
    double value = c[count - 1];
    for (int k = count - 2; k >= 0; --k) value = c[k] + u * value;
    return value;
}

// The reads of a run of times within one quintic segment share its start, its
// length and its coefficients: the rows' polynomials four rows at a time in
// the lanes of one register (their reads of one time side by side in `out`),
// the rest four times at a time. The lanes run the one-by-one reads' own
// operations, so they give the same bits.

// Whether a time lies in the segment [start, end) (a NaN does not), one and four at a time.
inline bool inside(double t, double start, double end) { return t >= start && t < end; }

[[gnu::always_inline]] inline bool allInside(xcore::DoubleQuad v, xcore::DoubleQuad starts, xcore::DoubleQuad ends)
{
    const xcore::DoubleQuadMask in = (v >= starts) & (v < ends);
    return (in[0] & in[1] & in[2] & in[3]) != 0;
}

// The quintic of coefficients k (lane by lane) at u, by the one-by-one read's steps.
[[gnu::always_inline]] inline xcore::DoubleQuad quinticQuad(const xcore::DoubleQuad* k, xcore::DoubleQuad u)
{
    xcore::DoubleQuad x = k[kCoeffs - 1];
    for (int e = kCoeffs - 2; e >= 0; --e) x = k[e] + u * x;
    return x;
}

// How many of t[0 .. count) in a row lie in [start, end), four at a time.
PELLAN_WIDE_CLONES std::size_t runWithin(const double* t, std::size_t count, double start, double end)
{
    const xcore::DoubleQuad starts = xcore::splat4(start);
    const xcore::DoubleQuad ends = xcore::splat4(end);
    std::size_t q = 0;
    while (q + 3 < count && allInside(xcore::loadQuad(t + q), starts, ends)) q += 4;
    while (q < count && inside(t[q], start, end)) ++q;
    return q;
}

// Rows [0, rows) read by the quintic of the segment [start, end) at the run of
// t[0 .. count) that lies in it from t[0] on; returns the run's length. Row r's
// coefficients at c + r * rowStride, its reads at out[q * rows + r]. Four rows
// and more find the run in a pass of their own; fewer, as the first row reads
// it: the first time outside ends it, so no search runs ahead of the reads.
PELLAN_WIDE_CLONES std::size_t readRun(const double* c, std::size_t rowStride, std::size_t rows, const double* t,
                                       std::size_t count, double start, double end, double* out)
{
    using xcore::DoubleQuad;
    // Times the reciprocal, as scaledTime takes it.
    const double inverse = 1.0 / (end - start);
    // Splatted once: written in the loops, they were built again at every step.
    const DoubleQuad starts = xcore::splat4(start);
    const DoubleQuad ends = xcore::splat4(end);
    const DoubleQuad inverses = xcore::splat4(inverse);
    std::size_t run = 0;
    std::size_t r = 0;
    if (rows >= 4) {
        run = runWithin(t, count, start, end);
        for (; r + 3 < rows; r += 4) {
            DoubleQuad k[kCoeffs];
            for (int e = 0; e < kCoeffs; ++e) {
                const double lanes[4] = {c[r * rowStride + e], c[(r + 1) * rowStride + e],
                                         c[(r + 2) * rowStride + e], c[(r + 3) * rowStride + e]};
                k[e] = xcore::loadQuad(lanes);
            }
            // Four times at once, so that four reads' chains run side by side.
            std::size_t q = 0;
            for (; q + 3 < run; q += 4) {
                const DoubleQuad u = (xcore::loadQuad(t + q) - starts) * inverses;
                DoubleQuad x[4];
                for (int j = 0; j < 4; ++j) x[j] = k[kCoeffs - 1];
                for (int e = kCoeffs - 2; e >= 0; --e)
                    for (int j = 0; j < 4; ++j) x[j] = k[e] + xcore::splat4(u[j]) * x[j];
                for (int j = 0; j < 4; ++j) xcore::storeQuad(out + (q + j) * rows + r, x[j]);
            }
            for (; q < run; ++q)
                xcore::storeQuad(out + q * rows + r, quinticQuad(k, xcore::splat4((t[q] - start) * inverse)));
        }
    }
    for (; r < rows; ++r) {
        const double* row = c + r * rowStride;
        DoubleQuad k[kCoeffs];
        for (int e = 0; e < kCoeffs; ++e) k[e] = xcore::splat4(row[e]);
        double* o = out + r;
        // The first row read finds the run; the others read as many times.
        const bool finds = r == 0;
        const std::size_t limit = finds ? count : run;
        std::size_t q = 0;
        for (; q + 3 < limit; q += 4) {
            const DoubleQuad v = xcore::loadQuad(t + q);
            if (finds && !allInside(v, starts, ends)) break;
            const DoubleQuad x = quinticQuad(k, (v - starts) * inverses);
            if (rows == 1) {
                xcore::storeQuad(o + q, x);
                continue;
            }
            o[q * rows] = x[0];
            o[(q + 1) * rows] = x[1];
            o[(q + 2) * rows] = x[2];
            o[(q + 3) * rows] = x[3];
        }
        for (; q < limit && (!finds || inside(t[q], start, end)); ++q)
            o[q * rows] = horner(row, kCoeffs, (t[q] - start) * inverse);
        if (finds) run = q;
    }
    return run;
}

}  // namespace

void Trace::polyFit()
{
    const long long rows = static_cast<std::int32_t>(rowCount_);
    const long long columns = static_cast<std::int32_t>(columnCount());
    const long long needed = rows * columns;
    if (rows <= 0 || columns < 3 || !hasDerivatives() || static_cast<long long>(data_.size()) < needed ||
        static_cast<long long>(derivatives_.size()) < needed) {
        polyCoeffs_.clear();
        return;
    }
    const auto R = static_cast<std::size_t>(rows);
    const auto n = static_cast<std::size_t>(columns);
    const std::size_t segments = n - 2;
    polyCoeffs_.assign(R * segments * kCoeffs, 0.0);
    const auto value = [&](std::size_t column, std::size_t r) { return data_[column * R + r]; };
    const auto slope = [&](std::size_t column, std::size_t r) { return derivatives_[column * R + r]; };

    // c0 = y and c1 = h y' come from the segment's first column, at u = 0; the other four
    // coefficients meet the value and the slope at u = 1 and at the third column's u = w:
    //   [1    1     1     1   ]     [y1 - c0 - c1    ]
    //   [2    3     4     5   ]  =  [h y1' - c1      ]
    //   [w^2  w^3   w^4   w^5 ]     [yw - c0 - c1 w  ]
    //   [2 w  3 w^2 4 w^3 5 w^4]    [h yw' - c1      ]
    // so a read at the time of a segment's first column gives that column's value exactly.
    constexpr int kFree = kCoeffs - 2;
    std::array<double, kFree * kFree> matrix{};
    std::array<int, kFree> pivots{};
    std::array<double, kFree> rowScale{};
    std::array<double, kFree> rhs{};
    for (std::size_t i = 0; i < segments; ++i) {
        const double t0 = time_[i];
        const double h = time_[i + 1] - t0;
        const auto coeffs = [&](std::size_t r) { return &polyCoeffs_[(r * segments + i) * kCoeffs]; };
        if (!(h > 0.0)) {
            // No interval to read: the segment holds its first column's value.
            for (std::size_t r = 0; r < R; ++r) coeffs(r)[0] = value(i, r);
            continue;
        }

        // The third column. Two columns at one time, a mixing boundary without a gap (a step's
        // end column, then the next step's start), give no interval on that side.
        const double next = time_[i + 2] - time_[i + 1];
        const double previous = i > 0 ? t0 - time_[i - 1] : 0.0;
        std::size_t third = 0;
        if (next >= kNeighbourMin * h)
            third = i + 2;
        else if (previous >= kNeighbourMin * h && previous <= kPreviousMax * h)
            third = i - 1;
        else {
            for (std::size_t r = 0; r < R; ++r) {
                const std::array<double, 4> cubic =
                    cubicHermite(value(i, r), h * slope(i, r), value(i + 1, r), h * slope(i + 1, r));
                std::copy(cubic.begin(), cubic.end(), coeffs(r));
            }
            continue;
        }

        const double w = (time_[third] - t0) / h;
        const std::array<double, 2> nodes{1.0, w};
        for (std::size_t a = 0; a < nodes.size(); ++a) {
            double* valueRow = &matrix[2 * a * kFree];
            double* slopeRow = valueRow + kFree;
            double power = nodes[a];  // node^(e-1)
            for (std::size_t e = 2; e < kCoeffs; ++e) {
                slopeRow[e - 2] = static_cast<double>(e) * power;
                power *= nodes[a];
                valueRow[e - 2] = power;
            }
        }
        xcore::detail::luDecomposeFixed<kFree>(matrix.data(), pivots.data(), rowScale.data());
        const std::array<std::size_t, 2> nodeColumns{i + 1, third};
        for (std::size_t r = 0; r < R; ++r) {
            double* c = coeffs(r);
            c[0] = value(i, r);
            c[1] = h * slope(i, r);
            for (std::size_t a = 0; a < nodes.size(); ++a) {
                rhs[2 * a] = value(nodeColumns[a], r) - c[0] - c[1] * nodes[a];
                rhs[2 * a + 1] = h * slope(nodeColumns[a], r) - c[1];
            }
            xcore::detail::luSolveFixed<kFree>(matrix.data(), pivots.data(), rhs.data(), c + 2);
        }
    }
}

double Trace::getElemLERP(double t, std::size_t row) const
{
    const std::size_t n = columnCount();
    if (n == 0 || row >= rowCount_ || data_.empty()) return 0.0;
    const auto value = [&](std::size_t column) { return valueAt(column * rowCount_ + row); };

    // First column whose time is >= t; a NaN t finds column 0.
    const std::size_t k =
        static_cast<std::size_t>(std::lower_bound(time_.begin(), time_.end(), t) - time_.begin());
    if (k == 0) {
        if (n >= 2 && t < time_[0]) {
            const double ta = time_[0];
            const double tb = time_[1];
            const double va = value(0);
            const double vb = value(1);
            return va + (t - ta) * (vb - va) / (tb - ta);
        }
        return value(0);
    }
    if (k == n) return value(n - 1);
    if (time_[k] == t) return value(k);
    const double v0 = value(k - 1);
    const double v1 = value(k);
    return v0 + (v1 - v0) * (t - time_[k - 1]) / (time_[k] - time_[k - 1]);
}

bool Trace::hasFittedSegments() const
{
    const std::size_t n = columnCount();
    return !polyCoeffs_.empty() && n >= 3 && polyCoeffs_.size() == rowCount_ * (n - 2) * kCoeffs;
}

std::size_t Trace::segmentAt(double t) const
{
    if (std::isnan(t)) return 0;
    // Number of columns whose time is <= t.
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(time_.begin(), time_.end(), t) - time_.begin());
    return k > 0 ? std::min(columnCount(), k) - 1 : 0;
}

inline std::size_t Trace::segmentAt(double t, std::size_t from) const
{
    // A few columns on from the last read, the walk beats the search; further
    // (sparse reads of a dense trace), or behind it, the search does.
    constexpr int kWalk = 8;
    const std::size_t n = columnCount();
    if (from >= n || !(time_[from] <= t)) return segmentAt(t);
    std::size_t k = from;
    for (int step = 0; k + 1 < n && time_[k + 1] <= t; ++k)
        if (++step > kWalk) return segmentAt(t);
    return k;
}

double Trace::readSegment(std::size_t segment, double t, std::size_t row) const
{
    const std::size_t n = columnCount();
    if (segment == n - 1) return valueAt((n - 1) * rowCount_ + row);
    if (segment == n - 2) {
        std::array<double, 4> cubic;
        if (!lastIntervalCubic(row, cubic)) return getElemLERP(t, row);
        return horner(cubic.data(), static_cast<int>(cubic.size()), (t - time_[n - 2]) / (time_[n - 1] - time_[n - 2]));
    }

    const double* c = &polyCoeffs_[(row * (n - 2) + segment) * kCoeffs];
    return horner(c, kCoeffs, scaledTime(time_, segment, t));
}

double Trace::getElemSLERP(double t, std::size_t row) const
{
    const std::size_t n = columnCount();
    if (n == 0 || row >= rowCount_) return 0.0;
    if (!hasFittedSegments()) return getElemLERP(t, row);
    return readSegment(segmentAt(t), t, row);
}

void Trace::getElemSLERPAt(std::span<const double> times, std::size_t row, double* out) const
{
    getElemsSLERPAt(times, row, 1, out);
}

inline void Trace::readSegments(std::size_t segment, double t, std::size_t firstRow, std::size_t count, double* out) const
{
    const std::size_t n = columnCount();
    if (segment + 2 >= n) {
        // No quintic there (or none at all): the one-row reads know each case.
        for (std::size_t r = 0; r < count; ++r) out[r] = getElemSLERP(t, firstRow + r);
        return;
    }
    const double u = scaledTime(time_, segment, t);
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t row = firstRow + r;
        out[r] = row < rowCount_ ? horner(&polyCoeffs_[(row * (n - 2) + segment) * kCoeffs], kCoeffs, u) : 0.0;
    }
}

bool Trace::lastIntervalCubic(std::size_t row, std::array<double, 4>& cubic) const
{
    // The last interval has no third column: the cubic Hermite of its two columns, where
    // their rates of change are still there.
    const std::size_t n = columnCount();
    const std::size_t a = (n - 2) * rowCount_ + row;
    const std::size_t b = a + rowCount_;
    const double h = time_[n - 1] - time_[n - 2];
    if (!(h > 0.0) || b >= data_.size() || b >= derivatives_.size()) return false;
    cubic = cubicHermite(data_[a], h * derivatives_[a], data_[b], h * derivatives_[b]);
    return true;
}

std::size_t Trace::readLastInterval(const double* times, std::size_t size, std::size_t firstRow, std::size_t count,
                                    double* out) const
{
    // As readSegment reads it, so each read gives the same bits.
    const std::size_t n = columnCount();
    const double start = time_[n - 2];
    const double end = time_[n - 1];
    const double h = end - start;
    std::array<double, 4> cubic;
    // The last row has the furthest columns: when it has its cubic, every row has.
    if (!lastIntervalCubic(firstRow + count - 1, cubic)) return 0;
    const std::size_t run = runWithin(times, size, start, end);
    for (std::size_t r = 0; r < count; ++r) {
        lastIntervalCubic(firstRow + r, cubic);
        for (std::size_t q = 0; q < run; ++q)
            out[q * count + r] = horner(cubic.data(), static_cast<int>(cubic.size()), (times[q] - start) / h);
    }
    return run;
}

void Trace::getElemsSLERP(double t, std::size_t firstRow, std::size_t count, double* out) const
{
    const std::size_t n = columnCount();
    readSegments(hasFittedSegments() ? segmentAt(t) : n, t, firstRow, count, out);
}

void Trace::getElemsSLERPAt(std::span<const double> times, std::size_t firstRow, std::size_t count,
                            double* out) const
{
    const std::size_t n = columnCount();
    const bool fitted = hasFittedSegments();
    const bool rowsThere = firstRow + count <= rowCount_;
    std::size_t segment = n;
    const std::size_t rowStride = (n - 2) * kCoeffs;
    for (std::size_t j = 0; j < times.size();) {
        if (fitted) segment = segmentAt(times[j], segment);
        const double* t = times.data() + j;
        if (fitted && rowsThere && segment + 2 < n && inside(t[0], time_[segment], time_[segment + 1])) {
            // A run of times in this segment (sorted columns: its search finds each
            // of them here), ended by the first time outside it.
            const double start = time_[segment];
            const double end = time_[segment + 1];
            const double* c = &polyCoeffs_[firstRow * rowStride + segment * kCoeffs];
            j += readRun(c, rowStride, count, t, times.size() - j, start, end, out + j * count);
            continue;
        }
        // The last interval's cubic: a run of times in it the same way.
        if (fitted && rowsThere && count > 0 && segment + 2 == n) {
            const std::size_t run = readLastInterval(t, times.size() - j, firstRow, count, out + j * count);
            if (run > 0) {
                j += run;
                continue;
            }
        }
        readSegments(segment, times[j], firstRow, count, out + j * count);
        ++j;
    }
}

}  // namespace kinetics

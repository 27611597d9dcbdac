// Linear and piecewise-quintic interpolation of one row of a trace.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "kinetics/data/trace.h"
#include "xcore/ode/dense_lu.h"

namespace kinetics {

namespace {

constexpr int kCoeffs = 6;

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

    // powers[j] = {1, t, t^2, t^3, t^4, t^5} of column j.
    std::vector<std::array<double, kCoeffs>> powers(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double t = time_[j];
        auto& p = powers[j];
        p[0] = 1.0;
        p[1] = t;
        for (int e = 2; e < kCoeffs; ++e) p[e] = p[e - 1] * t;
    }

    std::array<double, kCoeffs * kCoeffs> matrix{};
    std::array<int, kCoeffs> pivots{};
    std::array<double, kCoeffs> rowScale{};
    std::array<double, kCoeffs> rhs{};
    for (std::size_t i = 0; i < segments; ++i) {
        // Three value conditions, then three derivative conditions.
        for (std::size_t c = 0; c < 3; ++c) {
            const auto& p = powers[i + c];
            double* valueRow = &matrix[c * kCoeffs];
            double* derivRow = &matrix[(c + 3) * kCoeffs];
            derivRow[0] = 0.0;
            for (int e = 0; e < kCoeffs; ++e) valueRow[e] = p[e];
            for (int e = 1; e < kCoeffs; ++e) derivRow[e] = static_cast<double>(e) * p[e - 1];
        }
        xcore::detail::luDecomposeFixed<kCoeffs>(matrix.data(), pivots.data(), rowScale.data());

        for (std::size_t r = 0; r < R; ++r) {
            for (std::size_t c = 0; c < 3; ++c) {
                rhs[c] = data_[(i + c) * R + r];
                rhs[c + 3] = derivatives_[(i + c) * R + r];
            }
            double* coeffs = &polyCoeffs_[(r * segments + i) * kCoeffs];
            xcore::detail::luSolveFixed<kCoeffs>(matrix.data(), pivots.data(), rhs.data(), coeffs);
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

double Trace::getElemSLERP(double t, std::size_t row) const
{
    const std::size_t n = columnCount();
    if (n == 0 || row >= rowCount_) return 0.0;
    if (polyCoeffs_.empty() || n < 3 || polyCoeffs_.size() != rowCount_ * (n - 2) * kCoeffs)
        return getElemLERP(t, row);

    std::size_t segment = 0;
    if (!std::isnan(t)) {
        // Number of columns whose time is <= t.
        const std::size_t k =
            static_cast<std::size_t>(std::upper_bound(time_.begin(), time_.end(), t) - time_.begin());
        segment = k > 0 ? std::min(n, k) - 1 : 0;
    }
    if (segment == n - 2) return getElemLERP(t, row);
    if (segment == n - 1) return valueAt((n - 1) * rowCount_ + row);

    const double* c = &polyCoeffs_[(row * (n - 2) + segment) * kCoeffs];
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    const double t5 = t4 * t;
    return c[0] + c[1] * t + c[2] * t2 + c[3] * t3 + c[4] * t4 + c[5] * t5;
}

}  // namespace kinetics

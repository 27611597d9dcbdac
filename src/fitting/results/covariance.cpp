// Covariance of the fitted parameters: the pseudo-inverse of J^T J with J's
// columns rescaled from the fitted variables to the natural parameters; the rows
// and columns of parameters the data do not determine are NaN.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fitting/results/fit_session.h"
#include "fitting/results/normal_matrix.h"
#include "nr3/svd.h"

namespace fitting {

namespace {

using Status = FitResults::CovarianceStatus;

// A component of a null direction above this moves its parameter; below it is rounding.
constexpr double kNullComponent = 1e-8;

void dropCovariance(FitResults& r, Status status)
{
    r.covariance.reset();
    r.covarianceSize = 0;
    r.covarianceStatus = status;
}

// d(natural value) / d(fitted variable) of each column, 1 where the column stays.
std::vector<double> columnDivisors(const FitSession& session, int n)
{
    std::vector<double> divisors(static_cast<std::size_t>(n), 1.0);
    const FitParameterVector* v = session.paramVector.get();
    if (v == nullptr) return divisors;
    for (int j = 0; j < n; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        const double x = v->fittingArray[jj];
        if (jj < session.squaredParameters.size() && session.squaredParameters[jj]) {
            if (2.0 * x != 0.0) divisors[jj] = 2.0 * x;
            continue;
        }
        const FitParameter& p = v->paramByFitIndex(jj);
        if (v->bounded) {
            if (v->lnRate(p)) divisors[jj] = std::exp(x);
            continue;
        }
        switch (p.constraint) {
        case ConstraintType::Bounded:
            if (p.kind == kinetics::ParameterKind::RateConstant && session.config.fitLnRates) {
                divisors[jj] = std::exp(x);
            }
            break;
        case ConstraintType::Positive:
            if (std::fabs(2.0 * x) > 1e-30) divisors[jj] = 2.0 * x;
            break;
        case ConstraintType::Negative:
            if (std::fabs(-2.0 * x) > 1e-30) divisors[jj] = -2.0 * x;
            break;
        default:
            break;
        }
    }
    return divisors;
}

}  // namespace

void FitSession::computeCovarianceFromJacobian(const double* jacobian, int m, int n)
{
    FitResults& r = results;
    r.insensitiveParameters.clear();
    r.conditionNumber = 0.0;
    if (jacobian == nullptr || m <= 0 || n <= 0) return dropCovariance(r, Status::InvalidDimensions);
    // Columns beyond the fitted entries have no parameter to be rescaled through.
    if (paramVector && static_cast<std::size_t>(n) > paramVector->fittingArray.size()) {
        return dropCovariance(r, Status::InvalidDimensions);
    }
    const std::int64_t rows = m;
    const std::int64_t cols = n;
    const std::uint64_t cells = static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(cols);
    if (cells > std::vector<double>().max_size() ||
        static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) >
            static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double)) {
        return dropCovariance(r, Status::InvalidDimensions);
    }
    // A = J^T J of the rescaled columns, one row of J at a time (no m x n copy).
    const std::vector<double> divisors = columnDivisors(*this, n);
    const auto nn = static_cast<std::size_t>(n);
    std::vector<double> a(nn * nn, 0.0);
    std::vector<double> row(nn);
    normalMatrix(jacobian, static_cast<std::size_t>(rows), nn, divisors.data(), a.data(), row.data());
    for (std::size_t j = 0; j < nn; ++j) {
        for (std::size_t k = 0; k < j; ++k) a[j * nn + k] = a[k * nn + j];
    }
    // A non-finite entry of J makes its column's diagonal sum non-finite, whatever
    // the divisor, so only a non-finite A needs the look at every entry of J.
    const bool finiteNormal = std::all_of(a.begin(), a.end(), [](double v) { return std::isfinite(v); });
    if (!finiteNormal) {
        const std::size_t total = static_cast<std::size_t>(rows * cols);
        for (std::size_t i = 0; i < total; ++i) {
            if (!std::isfinite(jacobian[i])) return dropCovariance(r, Status::NonfiniteJacobian);
        }
    }

    if (paramVector && paramVector->fittingArray.size() == static_cast<std::size_t>(n)) {
        for (std::int64_t j = 0; j < cols; ++j) {
            bool zero = true;
            for (std::int64_t i = 0; i < rows && zero; ++i) zero = jacobian[i * cols + j] == 0.0;
            if (zero) r.insensitiveParameters.push_back(paramVector->paramByFitIndex(static_cast<std::size_t>(j)).name);
        }
    }
    if (!finiteNormal) return dropCovariance(r, Status::NonfiniteResult);

    // A parameter without influence (its row of A all zero) has no variance to
    // give: it is left out of the decomposition, so the others keep theirs exactly.
    std::vector<bool> undetermined(nn, false);
    std::vector<std::size_t> kept;
    for (std::size_t j = 0; j < nn; ++j) {
        const double* aj = a.data() + j * nn;
        if (std::all_of(aj, aj + nn, [](double v) { return v == 0.0; }))
            undetermined[j] = true;
        else
            kept.push_back(j);
    }
    const int nk = static_cast<int>(kept.size());
    std::vector<double> k(nn * nn, 0.0);
    r.conditionNumber = std::numeric_limits<double>::infinity();
    if (nk > 0) {
        std::vector<double> sub(kept.size() * kept.size());
        for (std::size_t j = 0; j < kept.size(); ++j)
            for (std::size_t c = 0; c < kept.size(); ++c) sub[j * kept.size() + c] = a[kept[j] * nn + kept[c]];
        try {
            SVD svd(NRmatrix<double>(nk, nk, sub.data()));
            const double smallest = svd.w[nk - 1];
            if (nk == n && smallest != 0.0) r.conditionNumber = svd.w[0] / smallest;
            // K = V diag(1/w) U^T. A direction of an exact zero singular value
            // contributes nothing, and the parameters it moves are undetermined.
            for (int s = 0; s < nk; ++s) {
                if (svd.w[s] == 0.0) {
                    for (int j = 0; j < nk; ++j)
                        if (std::fabs(svd.v[j][s]) > kNullComponent) undetermined[kept[static_cast<std::size_t>(j)]] = true;
                    continue;
                }
                const double inv = 1.0 / svd.w[s];
                for (int j = 0; j < nk; ++j) {
                    const double vj = svd.v[j][s] * inv;
                    double* kj = k.data() + kept[static_cast<std::size_t>(j)] * nn;
                    for (int c = 0; c < nk; ++c) kj[kept[static_cast<std::size_t>(c)]] += vj * svd.u[c][s];
                }
            }
        } catch (int) {
            return dropCovariance(r, Status::NonfiniteResult);
        }
    }
    // Entries are kept as computed (negative covariances included); a pseudo-inverse
    // that is not finite has no use as a covariance.
    for (double v : k) {
        if (!std::isfinite(v)) return dropCovariance(r, Status::NonfiniteResult);
    }
    // An undetermined variance is not a number, never the 0 that reads as exact.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t j = 0; j < nn; ++j) {
        if (!undetermined[j]) continue;
        for (std::size_t c = 0; c < nn; ++c) k[j * nn + c] = k[c * nn + j] = nan;
    }
    r.covariance = std::move(k);
    r.covarianceSize = n;
    r.covarianceStatus = Status::Available;
}

}  // namespace fitting

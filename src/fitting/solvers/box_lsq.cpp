#include "fitting/solvers/box_lsq.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "primitives/double_pair.h"

namespace fitting {

namespace {

constexpr double kEqualityTolerance = 1e-10;
constexpr double kRelativeBoundTolerance = 1e-7;

Eigen::MatrixXd selectColumns(const Eigen::MatrixXd& M, const std::vector<std::int32_t>& cols) {
    Eigen::MatrixXd out(M.rows(), static_cast<Eigen::Index>(cols.size()));
    for (std::size_t c = 0; c < cols.size(); ++c) out.col(static_cast<Eigen::Index>(c)) = M.col(cols[c]);
    return out;
}

bool nearBound(double x, double bound) {
    return std::isfinite(bound) &&
           std::abs(x - bound) <= kRelativeBoundTolerance * std::max(1.0, std::abs(bound));
}

// Face solve with equalities: particular solution of the rescaled rows plus the
// least-squares move in their null space.
Eigen::VectorXd faceSolveWithEqualities(const Eigen::MatrixXd& DF, const Eigen::VectorXd& res,
                                        const Eigen::MatrixXd& EF, const Eigen::VectorXd& eres) {
    const Eigen::Index q = EF.rows();
    const Eigen::Index f = EF.cols();
    Eigen::VectorXd u(f);
    for (Eigen::Index j = 0; j < f; ++j) {
        const double mx = f > 0 && q > 0 ? EF.col(j).cwiseAbs().maxCoeff() : 0.0;
        u(j) = mx > 0.0 ? 1.0 / mx : 1.0;
    }
    const Eigen::MatrixXd A1 = EF * u.asDiagonal();
    Eigen::VectorXd s(q);
    for (Eigen::Index i = 0; i < q; ++i) {
        const double mx = A1.row(i).cwiseAbs().maxCoeff();
        s(i) = mx > 0.0 ? 1.0 / mx : 1.0;
    }
    const Eigen::MatrixXd A2 = s.asDiagonal() * A1;
    const Eigen::VectorXd y =
        Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(A2).solve(Eigen::VectorXd(s.cwiseProduct(eres)));
    const Eigen::VectorXd zp = u.cwiseProduct(y);
    const Eigen::MatrixXd A2t = A2.transpose();
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(A2t);
    const Eigen::Index k = qr.rank();
    if (k >= f) return zp;
    const Eigen::MatrixXd Q = qr.householderQ();
    const Eigen::MatrixXd Z = u.asDiagonal() * Q.rightCols(f - k);
    const Eigen::MatrixXd DZ = DF * Z;
    const Eigen::VectorXd w =
        Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(DZ).solve(Eigen::VectorXd(res - DF * zp));
    return zp + Z * w;
}

}  // namespace

Eigen::VectorXd columnNormsOrOne(const Eigen::MatrixXd& J, Eigen::Index n) {
    Eigen::VectorXd d = Eigen::VectorXd::Ones(n);
    if (J.rows() == 0) return d;
    for (Eigen::Index j = 0; j < n; ++j) {
        const double v = J.col(j).norm();
        if (v > 0.0) d(j) = v;
    }
    return d;
}

bool allEntriesFinite(std::span<const double> values) {
    const Eigen::Map<const Eigen::VectorXd> v(values.data(), static_cast<Eigen::Index>(values.size()));
    return std::isfinite(v.sum()) || v.allFinite();
}

std::vector<std::int32_t> freeIndices(const std::vector<Side>& sides) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < sides.size(); ++i)
        if (sides[i] == Side::Free) out.push_back(static_cast<std::int32_t>(i));
    return out;
}

std::vector<Side> exactSides(const Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                             const Eigen::VectorXd& upper) {
    std::vector<Side> sides(static_cast<std::size_t>(x.size()), Side::Free);
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        if (lower(i) == upper(i)) sides[i] = Side::Fixed;
        else if (lower(i) >= x(i)) sides[i] = Side::Lower;
        else if (x(i) >= upper(i)) sides[i] = Side::Upper;
    }
    return sides;
}

Eigen::VectorXd boundsOrDefault(const Eigen::VectorXd& v, Eigen::Index n, double fill) {
    if (v.size() == n) return v;
    return Eigen::VectorXd::Constant(n, fill);
}

BoxLsqResult solveBoxLsq(const BoxLsq& p, Eigen::VectorXd x, std::int32_t maxIterations) {
    const Eigen::Index n = x.size();
    const Eigen::Index q = p.eqMatrix.rows();
    std::vector<Side> sides = exactSides(x, p.lower, p.upper);
    for (Eigen::Index i = 0; i < n; ++i) {
        if (sides[i] == Side::Lower || sides[i] == Side::Fixed) x(i) = p.lower(i);
        else if (sides[i] == Side::Upper) x(i) = p.upper(i);
    }
    const double norm = p.designNorm >= 0.0 ? p.designNorm : p.design.norm();
    const double targetNorm = p.targetNorm >= 0.0 ? p.targetNorm : p.target.norm();
    const double tol = 1.4210854715202004e-14 * norm;
    Eigen::VectorXd absRhs;
    if (q > 0) absRhs = p.eqRhs + p.eqMatrix * p.origin;

    if (maxIterations <= 0) return {std::move(x), false};
    for (std::int32_t iter = 0; iter < maxIterations; ++iter) {
        std::vector<std::int32_t> F = freeIndices(sides);
        if (!F.empty()) {
            const Eigen::VectorXd res = p.target - p.design * x;
            const Eigen::MatrixXd DF = selectColumns(p.design, F);
            Eigen::VectorXd z;
            if (q == 0) {
                z = Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(DF).solve(res);
            } else {
                const Eigen::MatrixXd EF = selectColumns(p.eqMatrix, F);
                const Eigen::VectorXd eres = p.eqRhs - p.eqMatrix * x;
                z = faceSolveWithEqualities(DF, res, EF, eres);
                Eigen::VectorXd y = p.origin + x;
                for (std::size_t c = 0; c < F.size(); ++c) y(F[c]) += z(static_cast<Eigen::Index>(c));
                if (equalityViolation(p.eqMatrix, absRhs, y) > kEqualityTolerance) return {std::move(x), false};
            }
            // Ratio test: the first of equal ratios blocks.
            double Q = 1.0;
            std::int32_t blocking = -1;
            Side blockSide = Side::Free;
            for (std::size_t c = 0; c < F.size(); ++c) {
                const Eigen::Index i = F[c];
                const double zi = z(static_cast<Eigen::Index>(c));
                if (p.lower(i) > x(i) + zi) {
                    const double ratio = (p.lower(i) - x(i)) / zi;
                    if (ratio < Q) { Q = ratio; blocking = static_cast<std::int32_t>(i); blockSide = Side::Lower; }
                } else if (x(i) + zi > p.upper(i)) {
                    const double ratio = (p.upper(i) - x(i)) / zi;
                    if (ratio < Q) { Q = ratio; blocking = static_cast<std::int32_t>(i); blockSide = Side::Upper; }
                }
            }
            const double step = std::max(0.0, Q);
            for (std::size_t c = 0; c < F.size(); ++c) {
                const Eigen::Index i = F[c];
                const double v = x(i) + step * z(static_cast<Eigen::Index>(c));
                x(i) = p.lower(i) > v ? p.lower(i) : std::min(v, p.upper(i));
            }
            if (blocking >= 0) {
                x(blocking) = blockSide == Side::Lower ? p.lower(blocking) : p.upper(blocking);
                sides[blocking] = blockSide;
                continue;
            }
        }
        // Optimality: release the bound with the largest multiplier of the wrong sign.
        Eigen::VectorXd g = p.design.transpose() * (p.design * x - p.target);
        if (q > 0) g += p.eqMatrix.transpose() * equalityMultipliers(g, p.eqMatrix, F);
        double W = tol * (norm * x.norm() + targetNorm);
        Eigen::Index candidate = -1;
        for (Eigen::Index i = 0; i < n; ++i) {
            if (sides[i] == Side::Lower && -g(i) > W) { candidate = i; W = std::abs(g(i)); }
            else if (sides[i] == Side::Upper && g(i) > W) { candidate = i; W = std::abs(g(i)); }
        }
        if (candidate < 0) return {std::move(x), true};
        sides[candidate] = Side::Free;
    }
    return {std::move(x), false};
}

double relativeProjectedGradient(const Eigen::MatrixXd& J, const Eigen::VectorXd& r,
                                 const Eigen::VectorXd& x, const Eigen::VectorXd& lower,
                                 const Eigen::VectorXd& upper, const Eigen::MatrixXd& A) {
    const Eigen::Index n = x.size();
    std::vector<Side> sides(static_cast<std::size_t>(n), Side::Free);
    for (Eigen::Index i = 0; i < n; ++i) {
        if (lower(i) == upper(i)) sides[i] = Side::Fixed;
        else if (lower(i) >= x(i) || nearBound(x(i), lower(i))) sides[i] = Side::Lower;
        else if (x(i) >= upper(i) || nearBound(x(i), upper(i))) sides[i] = Side::Upper;
    }
    const Eigen::VectorXd d = columnNormsOrOne(J, n);
    Eigen::VectorXd gs = Eigen::VectorXd::Zero(n);
    if (J.rows() > 0) gs = (J.transpose() * r).cwiseQuotient(d);
    if (A.rows() > 0) {
        Eigen::MatrixXd As = A * d.cwiseInverse().asDiagonal();
        for (Eigen::Index i = 0; i < As.rows(); ++i) {
            const double mx = As.row(i).cwiseAbs().maxCoeff();
            if (mx > 0.0) As.row(i) /= mx;
        }
        gs += As.transpose() * equalityMultipliers(gs, As, freeIndices(sides));
    }
    double h = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        double v = 0.0;
        switch (sides[i]) {
        case Side::Free: v = std::abs(gs(i)); break;
        case Side::Lower: v = std::max(0.0, -gs(i)); break;
        case Side::Upper: v = std::max(0.0, gs(i)); break;
        case Side::Fixed: break;
        }
        if (v > h || std::isnan(v)) h = v;
    }
    return h / r.norm();
}

void snapOntoBounds(const LmResidualFn& residuals, const LmJacobianFn& jacobian,
                    const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                    const Eigen::MatrixXd& A, const Eigen::VectorXd& b, Eigen::VectorXd& x,
                    Eigen::VectorXd& r, double& chi2, Eigen::MatrixXd& J, LmResult& result) {
    const Eigen::Index n = x.size();
    Eigen::VectorXd g = J.rows() > 0 ? Eigen::VectorXd(J.transpose() * r) : Eigen::VectorXd::Zero(n);
    const std::vector<Side> sides = exactSides(x, lower, upper);
    if (A.rows() > 0) g += A.transpose() * equalityMultipliers(g, A, freeIndices(sides));
    Eigen::VectorXd y = x;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (sides[i] != Side::Free) continue;
        if (g(i) > 0.0 && nearBound(x(i), lower(i))) y(i) = lower(i);
        else if (g(i) < 0.0 && nearBound(x(i), upper(i))) y(i) = upper(i);
    }
    if (y == x) return;
    if (equalityViolation(A, b, y) > kEqualityTolerance) return;
    result.evaluations += 1;
    Eigen::VectorXd ry;
    if (!residuals(y, ry) || !allEntriesFinite({ry.data(), static_cast<std::size_t>(ry.size())})) return;
    const double chi2y = ry.squaredNorm();
    if (chi2y > chi2 * 1.000000000001) return;
    result.jacobianEvaluations += 1;
    Eigen::MatrixXd Jy;
    if (!jacobian(y, Jy) || !allEntriesFinite({Jy.data(), static_cast<std::size_t>(Jy.size())})) return;
    x = std::move(y);
    r = std::move(ry);
    chi2 = chi2y;
    J = std::move(Jy);
}

bool feasibleStart(const Eigen::VectorXd& x0, const Eigen::VectorXd& lower,
                   const Eigen::VectorXd& upper, const Eigen::MatrixXd& A,
                   const Eigen::VectorXd& b, Eigen::VectorXd& start) {
    const Eigen::Index n = x0.size();
    for (Eigen::Index i = 0; i < n; ++i)
        if (!(upper(i) >= lower(i))) return false;
    Eigen::VectorXd xc(n);
    for (Eigen::Index i = 0; i < n; ++i) xc(i) = std::min(upper(i), std::max(lower(i), x0(i)));
    const Eigen::Index q = A.rows();
    if (q == 0) {
        start = std::move(xc);
        return true;
    }
    const std::int32_t limit = static_cast<std::int32_t>(10 * (q + n) + 50);
    const Eigen::VectorXd zero = Eigen::VectorXd::Zero(n);
    const Eigen::MatrixXd noEq(0, n);
    const Eigen::VectorXd noRhs(0);
    if (equalityViolation(A, b, xc) > kEqualityTolerance) {
        xc = solveBoxLsq({A, b, noEq, noRhs, lower, upper, zero}, xc, limit).x;
        if (equalityViolation(A, b, xc) > kEqualityTolerance) return false;
    }
    const Eigen::MatrixXd I = Eigen::MatrixXd::Identity(n, n);
    start = solveBoxLsq({I, x0, A, b, lower, upper, zero}, xc, limit).x;
    return true;
}

namespace {

// Householder reduction of one block: R (min(rows, n) x n) and the matching head
// of Q^T r.
void reduceBlock(const Eigen::Ref<const Eigen::MatrixXd>& J, const Eigen::Ref<const Eigen::VectorXd>& r,
                 Eigen::Ref<Eigen::MatrixXd> R, Eigen::Ref<Eigen::VectorXd> c) {
    const Eigen::Index k = std::min(J.rows(), J.cols());
    Eigen::HouseholderQR<Eigen::MatrixXd> qr(J);
    R.topRows(k) = qr.matrixQR().topRows(k).triangularView<Eigen::Upper>();
    Eigen::VectorXd qtr = r;
    qtr.applyOnTheLeft(qr.householderQ().adjoint());
    c.head(k) = qtr.head(k);
}

// Folds rows into the triangle: [T; B] = Q [T'; 0] by one reflection per
// column, each touching only the triangle's diagonal row and the block (the
// triangle below its diagonal is zero). T is n x (n + 1), the last column the
// matching head of Q^T r; B holds the block's rows with r in its last column
// and is overwritten.
void foldRows(Eigen::Ref<Eigen::MatrixXd> T, Eigen::Ref<Eigen::MatrixXd> B) {
    const Eigen::Index n = T.rows();
    const Eigen::Index cols = T.cols();
    Eigen::VectorXd w(cols);
    for (Eigen::Index j = 0; j < n; ++j) {
        auto x = B.col(j);
        const double sigma = x.squaredNorm();
        if (sigma == 0.0) continue;  // nothing below the diagonal: the identity
        const double alpha = T(j, j);
        const double beta = -std::copysign(std::sqrt(alpha * alpha + sigma), alpha);
        const double tau = (beta - alpha) / beta;
        x /= alpha - beta;  // the reflection's vector below its leading 1
        T(j, j) = beta;
        const Eigen::Index rest = cols - j - 1;
        auto right = B.rightCols(rest);
        w.head(rest).noalias() = right.transpose() * x;
        w.head(rest) += T.row(j).tail(rest).transpose();
        w.head(rest) *= tau;
        T.row(j).tail(rest) -= w.head(rest).transpose();
        right.noalias() -= x * w.head(rest).transpose();
    }
}

// foldRows for a block of C columns (n = C - 1 and r), B column-major with
// leading dimension ld. Each column's reflection takes two passes over the
// block, the sums in registers and two rows to a register: one scales the
// reflection's vector and takes its products with the columns to the right,
// the other updates those columns and sums the squares of the next one.
using xcore::DoublePair;

DoublePair load(const double* p)
{
    DoublePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(double* p, DoublePair v) { std::memcpy(p, &v, sizeof v); }

double squares(const double* x, Eigen::Index rows)
{
    DoublePair sum = xcore::splat(0.0);
    Eigen::Index i = 0;
    for (; i + 1 < rows; i += 2) sum += load(x + i) * load(x + i);
    double total = sum[0] + sum[1];
    for (; i < rows; ++i) total += x[i] * x[i];
    return total;
}

// Column J's reflection; sigma holds the squares of its column below the
// triangle and returns those of column J + 1 after the update.
template <int C, int J>
void foldColumn(double* t, double* b, Eigen::Index ld, Eigen::Index rows, double& sigma)
{
    constexpr int n = C - 1;
    constexpr int R = C - J - 1;  // columns to the right, r the last
    const auto T = [t](int row, int column) -> double& { return t[column * n + row]; };
    double* x = b + J * ld;
    const auto right = [b, ld](int c) { return b + (J + 1 + c) * ld; };
    if (sigma == 0.0) {
        // Nothing below the diagonal: the identity.
        if constexpr (J + 1 < n) sigma = squares(right(0), rows);
        return;
    }
    const double alpha = T(J, J);
    const double beta = -std::copysign(std::sqrt(alpha * alpha + sigma), alpha);
    const double tau = (beta - alpha) / beta;
    const double scale = 1.0 / (alpha - beta);
    T(J, J) = beta;

    DoublePair acc[R];
    for (int c = 0; c < R; ++c) acc[c] = xcore::splat(0.0);
    Eigen::Index i = 0;
    for (; i + 1 < rows; i += 2) {
        const DoublePair v = load(x + i) * xcore::splat(scale);
        store(x + i, v);
        for (int c = 0; c < R; ++c) acc[c] += load(right(c) + i) * v;
    }
    double w[R];
    for (int c = 0; c < R; ++c) w[c] = acc[c][0] + acc[c][1];
    for (; i < rows; ++i) {
        x[i] *= scale;
        for (int c = 0; c < R; ++c) w[c] += right(c)[i] * x[i];
    }
    for (int c = 0; c < R; ++c) {
        w[c] = tau * (w[c] + T(J, J + 1 + c));
        T(J, J + 1 + c) -= w[c];
    }

    DoublePair next = xcore::splat(0.0);
    for (i = 0; i + 1 < rows; i += 2) {
        const DoublePair v = load(x + i);
        for (int c = 0; c < R; ++c) {
            const DoublePair updated = load(right(c) + i) - v * xcore::splat(w[c]);
            store(right(c) + i, updated);
            if (c == 0) next += updated * updated;
        }
    }
    double nextSum = next[0] + next[1];
    for (; i < rows; ++i)
        for (int c = 0; c < R; ++c) {
            right(c)[i] -= x[i] * w[c];
            if (c == 0) nextSum += right(c)[i] * right(c)[i];
        }
    sigma = nextSum;
}

template <int C, int... J>
void foldColumns(double* t, double* b, Eigen::Index ld, Eigen::Index rows, std::integer_sequence<int, J...>)
{
    double sigma = squares(b, rows);
    (foldColumn<C, J>(t, b, ld, rows, sigma), ...);
}

// foldRows of the block's first `rows` rows; false for a column count it has no
// kernel for.
bool foldRowsFixed(Eigen::MatrixXd& T, Eigen::MatrixXd& B, Eigen::Index rows)
{
    double* t = T.data();
    double* b = B.data();
    const Eigen::Index ld = B.rows();
    switch (T.cols()) {
    case 2: foldColumns<2>(t, b, ld, rows, std::make_integer_sequence<int, 1>{}); return true;
    case 3: foldColumns<3>(t, b, ld, rows, std::make_integer_sequence<int, 2>{}); return true;
    case 4: foldColumns<4>(t, b, ld, rows, std::make_integer_sequence<int, 3>{}); return true;
    case 5: foldColumns<5>(t, b, ld, rows, std::make_integer_sequence<int, 4>{}); return true;
    case 6: foldColumns<6>(t, b, ld, rows, std::make_integer_sequence<int, 5>{}); return true;
    case 7: foldColumns<7>(t, b, ld, rows, std::make_integer_sequence<int, 6>{}); return true;
    case 8: foldColumns<8>(t, b, ld, rows, std::make_integer_sequence<int, 7>{}); return true;
    default: return false;
    }
}

}  // namespace

ReducedJacobian reduceJacobian(const Eigen::MatrixXd& J, const Eigen::VectorXd& r) {
    ReducedJacobian out;
    const Eigen::Index m = J.rows();
    const Eigen::Index n = J.cols();
    const Eigen::Index k = std::min(m, n);
    out.jacobianNorm = J.norm();
    out.R = Eigen::MatrixXd::Zero(k, n);
    out.c = Eigen::VectorXd::Zero(k);
    if (k == 0) return out;
    // Tall Jacobians are folded into the triangle a block of rows at a time,
    // each block copied beside its residuals into a small buffer that stays in
    // cache: the same R up to row signs, in one pass over J.
    const Eigen::Index block = std::max<Eigen::Index>(256, 4 * n);
    if (m < 4 * block) {
        reduceBlock(J, r, out.R, out.c);
        return out;
    }
    Eigen::MatrixXd T = Eigen::MatrixXd::Zero(n, n + 1);
    Eigen::MatrixXd B(block, n + 1);
    for (Eigen::Index first = 0; first < m; first += block) {
        const Eigen::Index rows = std::min(block, m - first);
        B.topRows(rows).leftCols(n) = J.middleRows(first, rows);
        B.col(n).head(rows) = r.segment(first, rows);
        if (!foldRowsFixed(T, B, rows)) foldRows(T, B.topRows(rows));
    }
    out.R = T.leftCols(n).triangularView<Eigen::Upper>();
    out.c = T.col(n);
    return out;
}

}  // namespace fitting

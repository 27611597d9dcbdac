#include "fitting/solvers/jacobian_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "primitives/double_pair.h"
#include "primitives/double_quad.h"

// The wide vectors of the kernels never cross a call (double_quad.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace fitting {

namespace {

// The most Jacobian columns the fixed-width kernels serve.
constexpr int kMaxFixedColumns = 8;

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
// leading dimension ld. One pass over the block per column, four rows to a
// register and the sums in registers: it applies the column's reflection to
// the columns to its right and, from their new values, sums the squares of the
// next column and its products with the columns beyond, which the next
// reflection needs. (The reflection's vector is the column times 1 / (alpha -
// beta); its products are taken unscaled and scaled once.) The kernels are
// inlined into one function built for two instruction sets (double_quad.h), so
// the lanes never cross a call.
using xcore::DoublePair;
using xcore::DoubleQuad;
using xcore::loadQuad;
using xcore::splat4;
using xcore::storeQuad;

DoublePair load(const double* p)
{
    DoublePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The squares of column x and its products with the K columns at y, y + ld,
// ... over the block's rows.
template <int K>
[[gnu::always_inline]] inline void columnSums(const double* x, const double* y, Eigen::Index ld, Eigen::Index rows,
                                              double& squares, double* products)
{
    DoubleQuad sq = splat4(0.0);
    DoubleQuad pr[K > 0 ? K : 1];
    for (int c = 0; c < K; ++c) pr[c] = splat4(0.0);
    Eigen::Index i = 0;
    for (; i + 3 < rows; i += 4) {
        const DoubleQuad v = loadQuad(x + i);
        sq += v * v;
        for (int c = 0; c < K; ++c) pr[c] += v * loadQuad(y + c * ld + i);
    }
    squares = xcore::laneSum(sq);
    for (int c = 0; c < K; ++c) products[c] = xcore::laneSum(pr[c]);
    for (; i < rows; ++i) {
        squares += x[i] * x[i];
        for (int c = 0; c < K; ++c) products[c] += x[i] * y[c * ld + i];
    }
}

// Column J's reflection. On entry sigma holds the squares of its column below
// the triangle and products[c] its products with the c-th column to its right;
// on return both hold those of column J + 1.
template <int C, int J>
[[gnu::always_inline]] inline void foldColumn(double* t, double* b, Eigen::Index ld, Eigen::Index rows, double& sigma,
                                              double* products)
{
    constexpr int n = C - 1;
    constexpr int R = C - J - 1;  // columns to the right, r the last
    constexpr bool more = J + 1 < n;
    const auto T = [t](int row, int column) -> double& { return t[column * n + row]; };
    const double* x = b + J * ld;
    double* right = b + (J + 1) * ld;
    if (sigma == 0.0) {
        // Nothing below the diagonal: the identity.
        if constexpr (more) columnSums<R - 1>(right, right + ld, ld, rows, sigma, products);
        return;
    }
    const double alpha = T(J, J);
    const double beta = -std::copysign(std::sqrt(alpha * alpha + sigma), alpha);
    const double tau = (beta - alpha) / beta;
    const double scale = 1.0 / (alpha - beta);
    T(J, J) = beta;
    double w[R];
    for (int c = 0; c < R; ++c) {
        w[c] = tau * (products[c] * scale + T(J, J + 1 + c));
        T(J, J + 1 + c) -= w[c];
    }

    DoubleQuad sq = splat4(0.0);
    DoubleQuad pr[R > 1 ? R - 1 : 1];
    for (int c = 0; c + 1 < R; ++c) pr[c] = splat4(0.0);
    const DoubleQuad scales = splat4(scale);
    DoubleQuad ws[R];
    for (int c = 0; c < R; ++c) ws[c] = splat4(w[c]);
    Eigen::Index i = 0;
    for (; i + 3 < rows; i += 4) {
        const DoubleQuad v = loadQuad(x + i) * scales;
        const DoubleQuad next = loadQuad(right + i) - v * ws[0];
        storeQuad(right + i, next);
        if constexpr (more) sq += next * next;
        for (int c = 1; c < R; ++c) {
            const DoubleQuad updated = loadQuad(right + c * ld + i) - v * ws[c];
            storeQuad(right + c * ld + i, updated);
            if constexpr (more) pr[c - 1] += next * updated;
        }
    }
    if constexpr (more) {
        sigma = xcore::laneSum(sq);
        for (int c = 0; c + 1 < R; ++c) products[c] = xcore::laneSum(pr[c]);
    }
    for (; i < rows; ++i) {
        const double v = x[i] * scale;
        const double next = right[i] - v * w[0];
        right[i] = next;
        if constexpr (more) sigma += next * next;
        for (int c = 1; c < R; ++c) {
            const double updated = right[c * ld + i] - v * w[c];
            right[c * ld + i] = updated;
            if constexpr (more) products[c - 1] += next * updated;
        }
    }
}

// The first column's sums the fold starts from: its squares, then its
// products with the columns to its right (r the last), for the block's rows.
// The load of a block can take them as it goes (`taken`).
struct FoldSeeds {
    bool taken = false;
    double sums[kMaxFixedColumns + 1];
};

template <int C, int... J>
[[gnu::always_inline]] inline void foldColumns(double* t, double* b, Eigen::Index ld, Eigen::Index rows,
                                               const FoldSeeds& seeds, std::integer_sequence<int, J...>)
{
    double sigma = 0.0;
    double products[C - 1];
    if (seeds.taken) {
        sigma = seeds.sums[0];
        for (int c = 0; c < C - 1; ++c) products[c] = seeds.sums[1 + c];
    } else {
        columnSums<C - 1>(b, b + ld, ld, rows, sigma, products);
    }
    (foldColumn<C, J>(t, b, ld, rows, sigma, products), ...);
}

// foldRows of the block's first `rows` rows (T n x (n + 1) at t, C = n + 1);
// false for a column count it has no kernel for.
PELLAN_WIDE_CLONES bool foldRowsFixed(double* t, double* b, Eigen::Index ld, Eigen::Index columns, Eigen::Index rows,
                                      const FoldSeeds& seeds)
{
    switch (columns) {
    case 2: foldColumns<2>(t, b, ld, rows, seeds, std::make_integer_sequence<int, 1>{}); return true;
    case 3: foldColumns<3>(t, b, ld, rows, seeds, std::make_integer_sequence<int, 2>{}); return true;
    case 4: foldColumns<4>(t, b, ld, rows, seeds, std::make_integer_sequence<int, 3>{}); return true;
    case 5: foldColumns<5>(t, b, ld, rows, seeds, std::make_integer_sequence<int, 4>{}); return true;
    case 6: foldColumns<6>(t, b, ld, rows, seeds, std::make_integer_sequence<int, 5>{}); return true;
    case 7: foldColumns<7>(t, b, ld, rows, seeds, std::make_integer_sequence<int, 6>{}); return true;
    case 8: foldColumns<8>(t, b, ld, rows, seeds, std::make_integer_sequence<int, 7>{}); return true;
    default: return false;
    }
}

bool foldRowsFixed(Eigen::MatrixXd& T, Eigen::MatrixXd& B, Eigen::Index rows, const FoldSeeds& seeds)
{
    return foldRowsFixed(T.data(), B.data(), B.rows(), T.cols(), rows, seeds);
}

// Adds the block's column squares and products with r (its last column) onto
// squares and products; false when an entry of its Jacobian columns is not
// finite (a finite sum of squares has only finite terms).
bool addBlockSums(const Eigen::MatrixXd& B, Eigen::Index rows, Eigen::Index n, double* squaresOut,
                  double* products)
{
    const Eigen::Index ld = B.rows();
    const double* r = B.data() + n * ld;
    double total = 0.0;
    for (Eigen::Index j = 0; j < n; ++j) {
        const double* x = B.data() + j * ld;
        DoublePair sq = xcore::splat(0.0);
        DoublePair pr = xcore::splat(0.0);
        Eigen::Index i = 0;
        for (; i + 1 < rows; i += 2) {
            const DoublePair v = load(x + i);
            sq += v * v;
            pr += v * load(r + i);
        }
        double s = sq[0] + sq[1];
        double p = pr[0] + pr[1];
        for (; i < rows; ++i) {
            s += x[i] * x[i];
            p += x[i] * r[i];
        }
        squaresOut[j] += s;
        products[j] += p;
        total += s;
    }
    return std::isfinite(total) || B.topLeftCorner(rows, n).allFinite();
}

// B's first `rows` rows from N-column rows at src, each entry times sign, and r
// beside them, with addBlockSums in the same order while the rows are in
// registers: four rows at a time, each in one lane. The fold's seeds come
// along: the first column's products with the others.
template <int N>
[[gnu::always_inline]] inline bool loadRowsFixed(const double* src, double sign, const double* r, Eigen::Index rows,
                                                 double* b, Eigen::Index ld, double* squaresOut, double* products,
                                                 FoldSeeds& seeds)
{
    DoubleQuad sq[N];
    DoubleQuad pr[N];
    DoubleQuad first[N];  // column 0 times column j (j > 0)
    for (int j = 0; j < N; ++j) sq[j] = pr[j] = first[j] = splat4(0.0);
    const DoubleQuad s = splat4(sign);
    Eigen::Index i = 0;
    for (; i + 3 < rows; i += 4, src += 4 * N) {
        const DoubleQuad rr = loadQuad(r + i);
        storeQuad(b + N * ld + i, rr);
        DoubleQuad v0 = splat4(0.0);
        const auto take = [&](int j, DoubleQuad column) __attribute__((always_inline)) {
            const DoubleQuad v = column * s;
            storeQuad(b + j * ld + i, v);
            sq[j] += v * v;
            pr[j] += v * rr;
            if (j == 0)
                v0 = v;
            else
                first[j] += v0 * v;
        };
        if constexpr (N == 4) {
            // Four rows of four: loaded whole and transposed by moves alone.
            const DoubleQuad a = loadQuad(src), c = loadQuad(src + 4), e = loadQuad(src + 8), g = loadQuad(src + 12);
            const xcore::DoubleQuadMask evens = {0, 4, 2, 6}, odds = {1, 5, 3, 7}, lows = {0, 1, 4, 5},
                                        highs = {2, 3, 6, 7};
            const DoubleQuad ac0 = __builtin_shuffle(a, c, evens), ac1 = __builtin_shuffle(a, c, odds);
            const DoubleQuad eg0 = __builtin_shuffle(e, g, evens), eg1 = __builtin_shuffle(e, g, odds);
            take(0, __builtin_shuffle(ac0, eg0, lows));
            take(1, __builtin_shuffle(ac1, eg1, lows));
            take(2, __builtin_shuffle(ac0, eg0, highs));
            take(3, __builtin_shuffle(ac1, eg1, highs));
        } else {
            for (int j = 0; j < N; ++j) take(j, DoubleQuad{src[j], src[N + j], src[2 * N + j], src[3 * N + j]});
        }
    }
    double total = 0.0;
    for (int j = 0; j < N; ++j) {
        double q = xcore::laneSum(sq[j]);
        double p = xcore::laneSum(pr[j]);
        double f = xcore::laneSum(first[j]);
        for (Eigen::Index k = i; k < rows; ++k) {
            const double v = sign * src[(k - i) * N + j];
            b[j * ld + k] = v;
            q += v * v;
            p += v * r[k];
            if (j > 0) f += b[k] * v;
        }
        squaresOut[j] += q;
        products[j] += p;
        total += q;
        if (j == 0)
            seeds.sums[0] = q;
        else
            seeds.sums[j] = f;
        if (j == 0) seeds.sums[N] = p;
    }
    seeds.taken = true;
    for (Eigen::Index k = i; k < rows; ++k) b[N * ld + k] = r[k];
    return std::isfinite(total) || Eigen::Map<const Eigen::MatrixXd, 0, Eigen::OuterStride<>>(
                                       b, rows, N, Eigen::OuterStride<>(ld)).allFinite();
}

// loadRowsFixed for the column counts it has a kernel for; false beside
// `loaded` for the others.
PELLAN_WIDE_CLONES bool loadRowsFixed(Eigen::Index n, const double* src, double sign, const double* r, Eigen::Index rows, double* b,
                   Eigen::Index ld, double* squaresOut, double* products, bool& loaded, FoldSeeds& seeds)
{
    loaded = true;
    switch (n) {
    case 1: return loadRowsFixed<1>(src, sign, r, rows, b, ld, squaresOut, products, seeds);
    case 2: return loadRowsFixed<2>(src, sign, r, rows, b, ld, squaresOut, products, seeds);
    case 3: return loadRowsFixed<3>(src, sign, r, rows, b, ld, squaresOut, products, seeds);
    case 4: return loadRowsFixed<4>(src, sign, r, rows, b, ld, squaresOut, products, seeds);
    case 5: return loadRowsFixed<5>(src, sign, r, rows, b, ld, squaresOut, products, seeds);
    case 6: return loadRowsFixed<6>(src, sign, r, rows, b, ld, squaresOut, products, seeds);
    case 7: return loadRowsFixed<7>(src, sign, r, rows, b, ld, squaresOut, products, seeds);
    case 8: return loadRowsFixed<8>(src, sign, r, rows, b, ld, squaresOut, products, seeds);
    default: loaded = false; return false;
    }
}

// The pass over a Jacobian of m rows and n columns; load(B, first, rows,
// squares, products, seeds) fills B's first `rows` rows with those of J from
// row `first` and r beside them and adds their sums as addBlockSums does
// (and may take the fold's seeds), false when an entry is not finite.
template <class Load>
JacobianSummary summarize(Eigen::Index m, Eigen::Index n, bool fold, const Load& loadRows)
{
    JacobianSummary out;
    const Eigen::Index k = std::min(m, n);
    Eigen::VectorXd squaresSum = Eigen::VectorXd::Zero(n);
    out.gradient = Eigen::VectorXd::Zero(n);
    // Short Jacobians are reduced whole; tall ones folded into the triangle a
    // block at a time: the same R up to row signs.
    const Eigen::Index block = std::max<Eigen::Index>(256, 4 * n);
    const bool whole = m < 4 * block;
    Eigen::MatrixXd B(whole ? m : block, n + 1);
    Eigen::MatrixXd T;
    if (fold && !whole) T = Eigen::MatrixXd::Zero(n, n + 1);
    for (Eigen::Index first = 0; first < m; first += B.rows()) {
        const Eigen::Index rows = std::min(B.rows(), m - first);
        FoldSeeds seeds;
        if (!loadRows(B, first, rows, squaresSum.data(), out.gradient.data(), seeds)) {
            out.gradient.resize(0);
            return out;
        }
        if (!fold || k == 0) continue;
        if (whole) {
            out.reduced.R = Eigen::MatrixXd::Zero(k, n);
            out.reduced.c = Eigen::VectorXd::Zero(k);
            reduceBlock(B.leftCols(n), B.col(n), out.reduced.R, out.reduced.c);
        } else if (!foldRowsFixed(T, B, rows, seeds)) {
            foldRows(T, B.topRows(rows));
        }
    }
    out.finite = true;
    out.columnNorms = squaresSum.cwiseSqrt();
    out.reduced.jacobianNorm = std::sqrt(squaresSum.sum());
    if (!fold) return out;
    out.folded = true;
    if (k == 0) {
        out.reduced.R = Eigen::MatrixXd::Zero(0, n);
        out.reduced.c = Eigen::VectorXd::Zero(0);
    } else if (!whole) {
        out.reduced.R = T.leftCols(n).triangularView<Eigen::Upper>();
        out.reduced.c = T.col(n);
    }
    return out;
}

}  // namespace

JacobianSummary summarizeJacobian(const JacobianRows& J, const Eigen::Ref<const Eigen::VectorXd>& r, bool fold)
{
    const Eigen::Index n = J.cols;
    const double sign = J.sign;
    return summarize(J.rows, n, fold,
                     [&](Eigen::MatrixXd& B, Eigen::Index first, Eigen::Index rows, double* squaresOut,
                         double* products, FoldSeeds& seeds) {
                         const Eigen::Index ld = B.rows();
                         double* b = B.data();
                         const double* src = J.data + first * n;
                         bool loaded = false;
                         const bool finite = loadRowsFixed(n, src, sign, r.data() + first, rows, b, ld, squaresOut,
                                                           products, loaded, seeds);
                         if (loaded) return finite;
                         for (Eigen::Index i = 0; i < rows; ++i, src += n)
                             for (Eigen::Index j = 0; j < n; ++j) b[j * ld + i] = sign * src[j];
                         std::memcpy(b + n * ld, r.data() + first, static_cast<std::size_t>(rows) * sizeof(double));
                         return addBlockSums(B, rows, n, squaresOut, products);
                     });
}

JacobianSummary summarizeJacobian(const Eigen::MatrixXd& J, const Eigen::Ref<const Eigen::VectorXd>& r, bool fold)
{
    const Eigen::Index n = J.cols();
    return summarize(J.rows(), n, fold,
                     [&](Eigen::MatrixXd& B, Eigen::Index first, Eigen::Index rows, double* squaresOut,
                         double* products, FoldSeeds&) {
                         B.topRows(rows).leftCols(n) = J.middleRows(first, rows);
                         B.col(n).head(rows) = r.segment(first, rows);
                         return addBlockSums(B, rows, n, squaresOut, products);
                     });
}

ReducedJacobian reduceJacobian(const Eigen::MatrixXd& J, const Eigen::Ref<const Eigen::VectorXd>& r)
{
    return summarizeJacobian(J, r).reduced;
}

bool allEntriesFinite(std::span<const double> values)
{
    const Eigen::Map<const Eigen::VectorXd> v(values.data(), static_cast<Eigen::Index>(values.size()));
    return std::isfinite(v.sum()) || v.allFinite();
}

void negatedTranspose(const double* src, std::size_t rows, std::size_t cols, double* dst)
{
    // Two rows by two columns at a time: two loads, two shuffles, two stores.
    constexpr std::size_t kBlock = 256;
    for (std::size_t c0 = 0; c0 < cols; c0 += kBlock) {
        const std::size_t c1 = std::min(cols, c0 + kBlock);
        std::size_t r = 0;
        for (; r + 1 < rows; r += 2) {
            const double* a = src + r * cols;
            const double* b = a + cols;
            std::size_t c = c0;
            for (; c + 1 < c1; c += 2) {
                const DoublePair low = -DoublePair{a[c], b[c]};
                const DoublePair high = -DoublePair{a[c + 1], b[c + 1]};
                std::memcpy(dst + c * rows + r, &low, sizeof low);
                std::memcpy(dst + (c + 1) * rows + r, &high, sizeof high);
            }
            for (; c < c1; ++c) {
                dst[c * rows + r] = -a[c];
                dst[c * rows + r + 1] = -b[c];
            }
        }
        for (; r < rows; ++r)
            for (std::size_t c = c0; c < c1; ++c) dst[c * rows + r] = -src[r * cols + c];
    }
}

}  // namespace fitting

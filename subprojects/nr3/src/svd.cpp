/*
 * Splits an m x n matrix into U, the singular values w and V, and answers linear systems, rank,
 * range and null space from them. The constructor does the whole factorization: it fills a work
 * copy, reduces and diagonalises it, sorts the values in descending order and copies the result
 * into the row-major members. The queries then only compare w with a cut-off. That cut-off is
 * shared state: solve, rank and nullity store the one they use in threshold, and range and
 * nullspace read it back after such a call.
 */
#include "nr3/svd.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <spdlog/spdlog.h>

#include "nr3/error.h"

// The decomposition works on column-major copies of U and V: every rotation and
// reflection then runs down contiguous columns. Each sum is still taken in the
// order of the row-major formulation, so the results are the same bits.

namespace {

constexpr int kMaxSweeps = 30;

double signOf(double a, double b)
{
    // A zero b, even -0.0, counts as positive, so the result keeps the full magnitude of a.
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// u is borrowed from the per-thread scratch block, while v and w are owned here.
struct Work {
    int m;
    int n;
    double* u;              // u[j * m + i] = U[i][j]
    std::vector<double> v;  // v[j * n + i] = V[i][j]
    std::vector<double> w;
    double* ucol(int j) { return u + size_t(j) * size_t(m); }
    double* vcol(int j) { return v.data() + size_t(j) * size_t(n); }
    double& U(int i, int j) { return u[size_t(j) * size_t(m) + size_t(i)]; }
    double& V(int i, int j) { return v[size_t(j) * size_t(n) + size_t(i)]; }
};

[[gnu::always_inline]] inline void rotate(double* a, double* b, int len, double c, double s)
{
    // Both old values are read before either is overwritten, since each new one needs both.
    for (int r = 0; r < len; ++r) {
        const double y = a[r];
        const double z = b[r];
        a[r] = y * c + z * s;
        b[r] = z * c - y * s;
    }
}

// Dot products of x[lo, hi) with columns [first, last) of U into out[j]. Each
// sum still runs in index order; taking four columns at once only hides the
// latency of the additions.
[[gnu::always_inline]] inline void columnDots(Work& W, const double* x, int lo, int hi, int first, int last, double* out)
{
    int j = first;
    for (; j + 3 < last; j += 4) {
        const double* c0 = W.ucol(j);
        const double* c1 = W.ucol(j + 1);
        const double* c2 = W.ucol(j + 2);
        const double* c3 = W.ucol(j + 3);
        double s0 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
        double s3 = 0.0;
        for (int k = lo; k < hi; ++k) {
            const double xk = x[k];
            s0 += xk * c0[k];
            s1 += xk * c1[k];
            s2 += xk * c2[k];
            s3 += xk * c3[k];
        }
        out[j] = s0;
        out[j + 1] = s1;
        out[j + 2] = s2;
        out[j + 3] = s3;
    }
    // Takes the columns that do not fill a block of four: for first = 1 and last = 8 the block
    // covers 1 to 4 and this loop 5, 6 and 7.
    for (; j < last; ++j) {
        const double* cj = W.ucol(j);
        double s = 0.0;
        for (int k = lo; k < hi; ++k)
            s += x[k] * cj[k];
        out[j] = s;
    }
}

// Golub-Reinsch: bidiagonalisation, accumulation of both transformations and
// implicit-shift QR on the bidiagonal form. Returns false when some singular
// value did not converge within the sweep limit.
// ThreadSanitizer instruments the clone resolver, which the loader may run
// before the sanitizer's runtime is up: no clones in such builds.
#if defined(__SANITIZE_THREAD__)
#define PELLAN_SVD_CLONES
#else
// rotate and columnDots are forced inline so that their loops are compiled into each clone with
// that clone's instruction set. The clone is chosen at load time from the CPU.
#define PELLAN_SVD_CLONES [[gnu::target_clones("avx2", "default")]]
#endif
// Works in place: W.u enters as the input matrix and leaves as U, and W.w comes out unsorted.
// After the reduction w holds the diagonal and rv1[i] the element above w[i], written e[i] below.
PELLAN_SVD_CLONES bool decompose(Work& W, double eps)
{
    const int m = W.m;
    const int n = W.n;
    std::vector<double> rv1(size_t(n), 0.0);
    std::vector<double> row(size_t(n), 0.0);
    std::vector<double> rowSums(size_t(m > 0 ? m : 1), 0.0);
    std::vector<double> sums(size_t(n), 0.0);
    double g = 0.0;
    double scale = 0.0;
    double anorm = 0.0;

    // Householder reduction to upper bidiagonal form.
    for (int i = 0; i < n; ++i) {
        const int l = i + 1;
        // scale and g still come from the row step of the previous round, so this is the element
        // above the diagonal in column i. For i = 0 both are zero.
        rv1[size_t(i)] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        if (i < m) {
            double* col = W.ucol(i);
            for (int k = i; k < m; ++k)
                scale += std::fabs(col[k]);
            if (scale != 0.0) {
                for (int k = i; k < m; ++k) {
                    col[k] /= scale;
                    s += col[k] * col[k];
                }
                const double f = col[i];
                // g gets the sign opposite to f so that f - g cannot cancel. For a column (3, 4)
                // the scale is 7, s = 25/49, g = -5/7 and h = -40/49, which is minus half the
                // squared length of the reflector; w becomes 7 * -5/7 = -5.
                g = -signOf(std::sqrt(s), f);
                const double h = f * g - s;
                col[i] = f - g;
                columnDots(W, col, i, m, l, n, sums.data());
                for (int j = l; j < n; ++j) {
                    double* cj = W.ucol(j);
                    const double ff = sums[size_t(j)] / h;
                    for (int k = i; k < m; ++k)
                        cj[k] += ff * col[k];
                }
                for (int k = i; k < m; ++k)
                    col[k] *= scale;
            }
        }
        W.w[size_t(i)] = scale * g;
        g = s = scale = 0.0;
        if (i < m && i != n - 1) {
            for (int k = l; k < n; ++k)
                scale += std::fabs(W.U(i, k));
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    double& e = W.U(i, k);
                    e /= scale;
                    s += e * e;
                }
                const double f = W.U(i, l);
                g = -signOf(std::sqrt(s), f);
                const double h = f * g - s;
                W.U(i, l) = f - g;
                // Row i is scattered in column-major storage, so it is gathered into row first.
                // rv1[l, n) is free as scratch for the divided row, because each entry gets its
                // final value only at the start of its own round.
                for (int k = l; k < n; ++k) {
                    row[size_t(k)] = W.U(i, k);
                    rv1[size_t(k)] = row[size_t(k)] / h;
                }
                // Rows l..m-1: dot with row i, then the update, column by column.
                for (int j = l; j < m; ++j)
                    rowSums[size_t(j)] = 0.0;
                for (int k = l; k < n; ++k) {
                    const double* ck = W.ucol(k);
                    const double rk = row[size_t(k)];
                    for (int j = l; j < m; ++j)
                        rowSums[size_t(j)] += ck[j] * rk;
                }
                for (int k = l; k < n; ++k) {
                    double* ck = W.ucol(k);
                    const double rk = rv1[size_t(k)];
                    for (int j = l; j < m; ++j)
                        ck[j] += rowSums[size_t(j)] * rk;
                }
                for (int k = l; k < n; ++k)
                    W.U(i, k) *= scale;
            }
        }
        // Column i of the bidiagonal matrix holds just w[i] and e[i], so the maximum is that
        // matrix's 1-norm, the yardstick for what counts as negligible later.
        anorm = std::max(anorm, std::fabs(W.w[size_t(i)]) + std::fabs(rv1[size_t(i)]));
    }

    // Accumulation of the right-hand transformations.
    {
        int l = n;
        for (int i = n - 1; i >= 0; --i) {
            if (i < n - 1) {
                // g is e[i + 1] from the previous round, and zero means row i had no reflection.
                // Rows i >= m also left a zero, so this test keeps U(i, j) from being read past
                // the last row.
                if (g != 0.0) {
                    double* vi = W.vcol(i);
                    for (int j = l; j < n; ++j)
                        vi[j] = (W.U(i, j) / W.U(i, l)) / g;  // two divisions avoid underflow
                    for (int k = l; k < n; ++k)
                        row[size_t(k)] = W.U(i, k);
                    for (int j = l; j < n; ++j) {
                        double* vj = W.vcol(j);
                        double s = 0.0;
                        for (int k = l; k < n; ++k)
                            s += row[size_t(k)] * vj[k];
                        for (int k = l; k < n; ++k)
                            vj[k] += s * vi[k];
                    }
                }
                // Column i of V held the scaled reflector for the loop above, so it can be cleared
                // only now.
                for (int j = l; j < n; ++j)
                    W.V(i, j) = W.V(j, i) = 0.0;
            }
            W.V(i, i) = 1.0;
            g = rv1[size_t(i)];
            l = i;
        }
    }

    // Accumulation of the left-hand transformations.
    for (int i = std::min(m, n) - 1; i >= 0; --i) {
        const int l = i + 1;
        double gi = W.w[size_t(i)];
        // Row i still holds the right-hand reflector here, which V has already absorbed; the two
        // accumulations cannot change places. With the row cleared, the dot products below can
        // start at l instead of i.
        for (int j = l; j < n; ++j)
            W.U(i, j) = 0.0;
        double* ci = W.ucol(i);
        if (gi != 0.0) {
            gi = 1.0 / gi;
            columnDots(W, ci, l, m, l, n, sums.data());
            for (int j = l; j < n; ++j) {
                double* cj = W.ucol(j);
                // The column was scaled back after the reduction, so ci[i] times w[i] is its h:
                // for the column (3, 4) the stored reflector is (8, 4) and 8 * -5 = -40. That is
                // why h was not saved. Dividing in two steps avoids forming the product.
                const double f = (sums[size_t(j)] / ci[i]) * gi;
                for (int k = i; k < m; ++k)
                    cj[k] += f * ci[k];
            }
            for (int j = i; j < m; ++j)
                ci[j] *= gi;
        } else {
            // A zero w means that there was no reflection to apply; with the 1 added below, the
            // column becomes a unit vector.
            for (int j = i; j < m; ++j)
                ci[j] = 0.0;
        }
        ci[i] += 1.0;
    }

    // Diagonalisation of the bidiagonal form.
    bool converged = true;
    const double tol = eps * anorm;
    // Values are settled from the last to the first; once w[k] is done, the work shrinks to the
    // block above it.
    for (int k = n - 1; k >= 0; --k) {
        for (int its = 0;; ++its) {
            bool cancel = true;
            int l = k;
            int nm = 0;
            for (; l >= 0; --l) {
                nm = l - 1;
                // Looks upward from k for the start l of an unsplit block. Testing l == 0 first
                // also keeps w[nm] from being read at index -1.
                if (l == 0 || std::fabs(rv1[size_t(l)]) <= tol) {
                    cancel = false;
                    break;
                }
                if (std::fabs(W.w[size_t(nm)]) <= tol)
                    break;
            }
            if (cancel) {
                // w[l-1] is negligible: rotate e[l] away against rows l..k.
                double c = 0.0;
                // With c = 0 and s = 1 the first round takes all of e[l] as f and zeroes rv1[l].
                // Later rounds push what is left to the right until it is negligible. These
                // rotations act on rows, so only U changes.
                double s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * rv1[size_t(i)];
                    rv1[size_t(i)] = c * rv1[size_t(i)];
                    if (std::fabs(f) <= tol)
                        break;
                    const double gg = W.w[size_t(i)];
                    double h = SVD::pythag(f, gg);
                    W.w[size_t(i)] = h;
                    // h is not zero, because f has just been found larger than tol.
                    h = 1.0 / h;
                    c = gg * h;
                    s = -f * h;
                    rotate(W.ucol(nm), W.ucol(i), m, c, s);
                }
            }
            double z = W.w[size_t(k)];
            if (l == k) {
                // Singular values must not be negative. Negating the V column along with w[k]
                // leaves the product of the three factors unchanged.
                if (z < 0.0) {
                    W.w[size_t(k)] = -z;
                    double* vk = W.vcol(k);
                    for (int j = 0; j < n; ++j)
                        vk[j] = -vk[j];
                }
                break;
            }
            // Reached after 30 shifted sweeps for this k. The value stays as it is, possibly
            // negative, and the loop goes on with the next k.
            if (its == kMaxSweeps) {
                converged = false;
                break;
            }
            // Shift from the trailing 2 x 2 minor, then chase the bulge from l to k.
            double x = W.w[size_t(l)];
            nm = k - 1;
            double y = W.w[size_t(nm)];
            double gg = rv1[size_t(nm)];
            double h = rv1[size_t(k)];
            // The search passed k, so e[k] and w[k-1] were both above tol; this keeps the divisor
            // 2 h y from being zero.
            double f = ((y - z) * (y + z) + (gg - h) * (gg + h)) / (2.0 * h * y);
            gg = SVD::pythag(f, 1.0);
            // The shift is the eigenvalue of the trailing 2 x 2 minor of B^T B, B being the
            // bidiagonal matrix, that lies nearest its last diagonal element. signOf gives the
            // root the sign of f so that the sum cannot cancel.
            f = ((x - z) * (x + z) + h * ((y / (f + signOf(gg, f))) - h)) / x;
            // Starting with c = s = 1 passes e[l + 1] unchanged into both gg and h, so the first
            // rotation is built from the shifted f and that element.
            double c = 1.0;
            double s = 1.0;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                gg = rv1[size_t(i)];
                y = W.w[size_t(i)];
                h = s * gg;
                gg = c * gg;
                z = SVD::pythag(f, h);
                rv1[size_t(j)] = z;
                c = f / z;
                s = h / z;
                f = x * c + gg * s;
                gg = gg * c - x * s;
                h = y * s;
                y *= c;
                // Each round pairs a rotation of V, which moves the bulge below the diagonal, with
                // one of U, which moves it back above, one column further on.
                rotate(W.vcol(j), W.vcol(i), n, c, s);
                z = SVD::pythag(f, h);
                W.w[size_t(j)] = z;
                // For z = 0 both inputs are zero and any rotation serves, so c and s keep their
                // values from the V rotation.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * gg + s * y;
                x = c * y - s * gg;
                rotate(W.ucol(j), W.ucol(i), m, c, s);
            }
            // The first round stored its z in rv1[l], which lies outside the block, so it is
            // reset. The remaining f goes to e[k], and the next pass tests whether it has become
            // negligible.
            rv1[size_t(l)] = 0.0;
            rv1[size_t(k)] = f;
            W.w[size_t(k)] = x;
        }
    }
    return converged;
}

// The column-major copy of U lives in a per-thread block that only grows: a
// fresh block of a large matrix costs more in page faults than the copy itself.
double* scratchFor(size_t elements)
{
    thread_local std::vector<double> block;
    if (block.size() < elements)
        block.resize(elements);
    // Old contents stay in place, so the caller must fill every element it reads. The pointer is
    // shared by later calls on the same thread, and a growing call invalidates it.
    return block.data();
}

// Descending order by Shell sort (gaps 1, 4, 13, ...), never moving a value past
// an equal one or a NaN; returns the column each sorted position takes.
std::vector<int> sortOrder(std::vector<double>& w)
{
    const int n = int(w.size());
    std::vector<int> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    int inc = 1;
    // Overshoots n by one gap, and the integer division below steps back: for n = 5 inc goes 4,
    // 13, and the passes then use 4 and 1.
    do {
        inc *= 3;
        ++inc;
    } while (inc <= n);
    do {
        inc /= 3;
        for (int i = inc; i < n; ++i) {
            const double sw = w[size_t(i)];
            const int sp = perm[size_t(i)];
            int j = i;
            while (w[size_t(j - inc)] < sw) {
                w[size_t(j)] = w[size_t(j - inc)];
                perm[size_t(j)] = perm[size_t(j - inc)];
                j -= inc;
                // Stops before j - inc turns negative in the loop condition.
                if (j < inc)
                    break;
            }
            w[size_t(j)] = sw;
            perm[size_t(j)] = sp;
        }
    } while (inc > 1);
    return perm;
}

} // namespace

// u, v and w are sized from the members m and n, so the class has to declare those two before
// them.
SVD::SVD(const NRmatrix<double>& a)
    : m(a.nrows()), n(a.ncols()), u(m, n), v(n, n), w(n), eps(std::ldexp(1.0, -52)), threshold(0.0)
{
    Work W{m, n, scratchFor(size_t(m) * size_t(n)), std::vector<double>(size_t(n) * size_t(n), 0.0),
           std::vector<double>(size_t(n), 0.0)};
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            W.U(i, j) = a[i][j];

    if (!decompose(W, eps))
        spdlog::warn("SVD: a singular value did not converge in {} sweeps ({}x{} matrix); keeping the values",
                     kMaxSweeps, m, n);

    // Reorder, and flip the sign of a U/V column pair whose entries are mostly negative.
    const std::vector<int> perm = sortOrder(W.w);
    std::vector<char> flip(size_t(n), 0);
    for (int k = 0; k < n; ++k) {
        const double* uk = W.ucol(perm[size_t(k)]);
        const double* vk = W.vcol(perm[size_t(k)]);
        int negatives = 0;
        for (int i = 0; i < m; ++i)
            negatives += uk[i] < 0.0;
        for (int j = 0; j < n; ++j)
            negatives += vk[j] < 0.0;
        // Flipping both columns of a pair leaves the product unchanged and only settles the free
        // sign. The division is integral: for m = 3 and n = 2 the limit is 2, so three negatives
        // out of five flip; an exact half does not.
        flip[size_t(k)] = negatives > (m + n) / 2;
    }
    for (int k = 0; k < n; ++k)
        w[k] = W.w[size_t(k)];
    for (int i = 0; i < m; ++i) {
        double* ui = u[i];
        for (int k = 0; k < n; ++k) {
            const double e = W.U(i, perm[size_t(k)]);
            ui[k] = flip[size_t(k)] ? -e : e;
        }
    }
    for (int i = 0; i < n; ++i) {
        double* vi = v[i];
        for (int k = 0; k < n; ++k) {
            const double e = W.V(i, perm[size_t(k)]);
            vi[k] = flip[size_t(k)] ? -e : e;
        }
    }
    // Needs the sorted w in place, since the default cut-off is relative to w[0].
    threshold = useThreshold(-1.0);
}

double SVD::pythag(double a, double b)
{
    // Factoring out the larger magnitude avoids overflow in the squares: for 3 and 4, r = 0.75 and
    // the result is 4 * 1.25 = 5.
    const double absa = std::fabs(a);
    const double absb = std::fabs(b);
    if (absa > absb) {
        const double r = absb / absa;
        return absa * std::sqrt(1.0 + r * r);
    }
    // Reached with absb = 0 only if a is zero too; the division below would then be 0 / 0.
    if (absb == 0.0)
        return 0.0;
    const double r = absa / absb;
    return absb * std::sqrt(1.0 + r * r);
}

double SVD::useThreshold(double thresh)
{
    // w is in descending order, so w[0] is the largest value. A negative thresh asks for the
    // default: with m = 5 and n = 3 it is 0.5 * 3 * w[0] * eps. A thresh of 0 is taken literally
    // and drops only zero values.
    const double w0 = n > 0 ? w[0] : 0.0;
    threshold = thresh >= 0.0 ? thresh : 0.5 * std::sqrt(m + n + 1.0) * w0 * eps;
    return threshold;
}

void SVD::solve(const NRvector<double>& b, NRvector<double>& x, double thresh)
{
    if (b.size() != m || x.size() != n)
        nrError("SVD::solve bad sizes");
    const double tsh = useThreshold(thresh);
    // c collects the product of U transposed and b, row by row to follow the storage of u. b is
    // read completely before x is written.
    std::vector<double> c(size_t(n), 0.0);
    for (int i = 0; i < m; ++i) {
        const double* ui = u[i];
        const double bi = b[i];
        for (int j = 0; j < n; ++j)
            c[size_t(j)] += ui[j] * bi;
    }
    // Directions with a value at or below the cut-off contribute nothing instead of being divided
    // by almost zero. This picks the shortest of the least-squares solutions.
    for (int j = 0; j < n; ++j)
        c[size_t(j)] = w[j] > tsh ? c[size_t(j)] / w[j] : 0.0;
    for (int i = 0; i < n; ++i) {
        const double* vi = v[i];
        double s = 0.0;
        for (int j = 0; j < n; ++j)
            s += vi[j] * c[size_t(j)];
        x[i] = s;
    }
}

void SVD::solve(const NRmatrix<double>& b, NRmatrix<double>& x, double thresh)
{
    if (b.nrows() != m || x.nrows() != n || b.ncols() != x.ncols())
        nrError("SVD::solve bad sizes");
    const double tsh = useThreshold(thresh);
    const int p = b.ncols();
    // The cut-off has already been stored by now, even when there are no columns to solve for.
    if (p == 0)
        return;
    // All columns at once; each column sees the sums of the vector form in the same order.
    NRmatrix<double> c(n, p, 0.0);
    for (int i = 0; i < m; ++i) {
        const double* ui = u[i];
        const double* bi = b[i];
        for (int j = 0; j < n; ++j) {
            const double uij = ui[j];
            double* cj = c[j];
            for (int q = 0; q < p; ++q)
                cj[q] += uij * bi[q];
        }
    }
    for (int j = 0; j < n; ++j) {
        double* cj = c[j];
        if (w[j] > tsh) {
            const double wj = w[j];
            for (int q = 0; q < p; ++q)
                cj[q] /= wj;
        } else {
            for (int q = 0; q < p; ++q)
                cj[q] = 0.0;
        }
    }
    for (int i = 0; i < n; ++i) {
        const double* vi = v[i];
        double* xi = x[i];
        for (int q = 0; q < p; ++q)
            xi[q] = 0.0;
        for (int j = 0; j < n; ++j) {
            const double vij = vi[j];
            const double* cj = c[j];
            for (int q = 0; q < p; ++q)
                xi[q] += vij * cj[q];
        }
    }
}

int SVD::rank(double thresh)
{
    const double tsh = useThreshold(thresh);
    int r = 0;
    for (int j = 0; j < n; ++j)
        r += w[j] > tsh;
    return r;
}

int SVD::nullity(double thresh)
{
    const double tsh = useThreshold(thresh);
    int r = 0;
    // The comparison is the complement of the one in rank, so for the same thresh both counts add
    // up to n unless w contains NaN.
    for (int j = 0; j < n; ++j)
        r += w[j] <= tsh;
    return r;
}

NRmatrix<double> SVD::range(double thresh)
{
    const int r = rank(thresh);
    NRmatrix<double> out(m, r);
    int col = 0;
    for (int j = 0; j < n; ++j) {
        // rank has just stored the cut-off it counted with, so this test selects exactly r columns
        // and col stays within out. The chosen columns of U span the range of the matrix.
        if (!(w[j] > threshold))
            continue;
        for (int i = 0; i < m; ++i)
            out[i][col] = u[i][j];
        ++col;
    }
    return out;
}

NRmatrix<double> SVD::nullspace(double thresh)
{
    const int nl = nullity(thresh);
    NRmatrix<double> out(n, nl);
    int col = 0;
    for (int j = 0; j < n; ++j) {
        // Same pairing with nullity: its count fixes the width, and the columns of V chosen here
        // span the null space.
        if (!(w[j] <= threshold))
            continue;
        for (int i = 0; i < n; ++i)
            out[i][col] = v[i][j];
        ++col;
    }
    return out;
}

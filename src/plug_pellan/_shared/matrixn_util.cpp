/*
 * Plain loops over caller-owned arrays of double and int, and over matrices given as arrays of row
 * pointers: fill, scale, search, multiply, subtract, print and check. Nothing is allocated and
 * sizes are taken on trust from the arguments, so each array must hold at least the elements its
 * counts name. Most matrix routines hand their rows one by one to the vector routine of the same
 * kind, so a change there reaches both. The four min/max searches share one template and differ
 * only in how they map a running index to an element.
 */
#include <cmath>
#include <cstdio>

#include "plug_pellan/_shared/matrixn.h"

namespace {

// A null target is skipped, which lets callers of the min/max searches pass null for any result
// they do not want.
void put(double* p, double v) {
    if (p) *p = v;
}
void put(int* p, int v) {
    if (p) *p = v;
}

// Extremes of count values read through at(k); the first of equal values wins.
template <class At>
bool findMinMax(int count, At at, double* min, int* imin, double* max, int* imax) {
    // These zeros are also the answer for an empty range: the outputs are still written, as value
    // 0 at index 0, and only the false return tells that apart from a real extreme.
    double lo = 0.0, hi = 0.0;
    int ilo = 0, ihi = 0;
    if (count > 0) {
        lo = hi = at(0);
        for (int k = 1; k < count; ++k) {
            const double v = at(k);
            // The strict comparisons keep the earliest of equal values: 3, 1, 1 gives the minimum
            // at index 1.
            if (v < lo) {
                lo = v;
                ilo = k;
            }
            if (v > hi) {
                hi = v;
                ihi = k;
            }
        }
    }
    put(min, lo);
    put(imin, ilo);
    put(max, hi);
    put(imax, ihi);
    return count > 0;
}

}  // namespace

void vector_fill(double* v, int n, double value) {
    for (int i = 0; i < n; ++i) v[i] = value;
}

void ivector_fill(int* v, int n, int value) {
    for (int i = 0; i < n; ++i) v[i] = value;
}

void matrix_fill(double** m, int nr, int nc, double value) {
    for (int i = 0; i < nr; ++i) vector_fill(m[i], nc, value);
}

void vector_fill_from_array(double* v, int n, const double* src) {
    for (int i = 0; i < n; ++i) v[i] = src[i];
}

void ivector_fill_from_array(int* v, int n, const int* src) {
    for (int i = 0; i < n; ++i) v[i] = src[i];
}

void matrix_fill_from_array(double** m, int nr, int nc, double* const* src) {
    for (int i = 0; i < nr; ++i) vector_fill_from_array(m[i], nc, src[i]);
}

void vector_fill_equal_spaced(double* v, int n, double x_0, double x_1) {
    if (n == 1) {
        v[0] = x_0;  // no step to take; avoids 0/0
        return;
    }
    // There are n - 1 gaps between n points, so both ends are included: n = 5 from 0 to 1 has step
    // 0.25. Each point is computed from i instead of by repeated addition, so rounding errors do
    // not pile up.
    const double step = (x_1 - x_0) / (n - 1);
    for (int i = 0; i < n; ++i) v[i] = x_0 + i * step;
}

void vector_fill_equal_log_spaced(double* v, int n, double x_0, double x_1) {
    // These checks come before the single-point case, so x_1 must be positive even when n is 1 and
    // it is not used.
    ZASSERT(x_0 > 0.0);
    ZASSERT(x_1 > 0.0);
    if (n == 1) {
        v[0] = x_0;
        return;
    }
    // Even steps in the logarithm give a constant ratio between neighbours: x_0 = 1, x_1 = 100, n
    // = 3 gives a step of ln(100) / 2 and the points 1, 10, 100, up to rounding.
    const double step = std::log(x_1 / x_0) / (n - 1);
    for (int i = 0; i < n; ++i) v[i] = x_0 * std::exp(i * step);
}

void ivector_fill_incremented(int* v, int n, int start, int step) {
    for (int i = 0; i < n; ++i) v[i] = start + i * step;
}

void matrix_fill_identity(double** m, int n) {
    matrix_fill(m, n, n, 0.0);
    for (int i = 0; i < n; ++i) m[i][i] = 1.0;
}

// Mirrors the part below the diagonal onto the part above it. The diagonal stays as it is, and no
// element written here is read later, so the in-place copy is independent of the loop order.
void matrix_fill_symmetric_from_below(double** m, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) m[j][i] = m[i][j];
}

// The reverse direction: elements above the diagonal are the source and those below are
// overwritten.
void matrix_fill_symmetric_from_above(double** m, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) m[j][i] = m[i][j];
}

void vector_scale(double* v, int n, double factor) {
    for (int i = 0; i < n; ++i) v[i] *= factor;
}

void ivector_scale(int* v, int n, int factor) {
    for (int i = 0; i < n; ++i) v[i] *= factor;
}

void matrix_scale(double** m, int nr, int nc, double factor) {
    for (int i = 0; i < nr; ++i) vector_scale(m[i], nc, factor);
}

// Linear scan, so v need not be sorted. On a tie the lower index wins: v = {1, 3} with x = 2 gives
// 0. An empty array also gives 0, so the caller must know that n > 0 before using the index.
int vector_find_index_of_nearest(const double* v, int n, double x) {
    if (n < 2) return 0;
    int best = 0;
    double dist = std::fabs(v[0] - x);
    for (int i = 1; i < n; ++i) {
        const double d = std::fabs(v[i] - x);
        if (d < dist) {
            dist = d;
            best = i;
        }
    }
    return best;
}

bool vector_find_min_max(const double* v, int n, double* min, int* imin, double* max, int* imax) {
    return findMinMax(n, [v](int k) { return v[k]; }, min, imin, max, imax);
}

bool matrix_find_min_max(double* const* m, int nr, int nc, double* min, int* imin_row, int* imin_col,
                         double* max, int* imax_row, int* imax_col) {
    int ilo = 0, ihi = 0;
    const bool any = nr > 0 && nc > 0;
    // Treats the matrix as one run of nr * nc elements, row after row: with nc = 3, k = 5 is row
    // 1, column 2. Equal values therefore resolve to the lowest row, then the lowest column. The
    // product must fit in an int.
    findMinMax(any ? nr * nc : 0, [m, nc](int k) { return m[k / nc][k % nc]; }, min, &ilo, max, &ihi);
    // The test on any keeps nc = 0 out of the division and the remainder.
    put(imin_row, any ? ilo / nc : 0);
    put(imin_col, any ? ilo % nc : 0);
    put(imax_row, any ? ihi / nc : 0);
    put(imax_col, any ? ihi % nc : 0);
    return any;
}

// Indices returned are columns within the row; irow must be a valid row, as nr is not consulted.
bool matrix_row_find_min_max(double* const* m, int /*nr*/, int nc, int irow, double* min, int* imin, double* max,
                             int* imax) {
    return findMinMax(nc, [m, irow](int k) { return m[irow][k]; }, min, imin, max, imax);
}

// Walks down one column, so the indices returned are row numbers.
bool matrix_column_find_min_max(double* const* m, int nr, int /*nc*/, int icol, double* min, int* imin,
                                double* max, int* imax) {
    return findMinMax(nr, [m, icol](int k) { return m[k][icol]; }, min, imin, max, imax);
}

// y must not overlap x: y[i] is stored while later rows still have to read all of x.
void matrix_times_vector(double* const* A, const double* x, double* y, int n) {
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += A[i][j] * x[j];
        y[i] = s;
    }
}

// out must not share storage with A or B, because each element is stored while its row of A and
// column of B are still needed for other elements.
void matrix_times_matrix(double* const* A, double* const* B, double** out, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += A[i][k] * B[k][j];
            out[i][j] = s;
        }
}

// Each element depends only on the same position of a and b, so out may be either of them.
void vector_subtract(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void matrix_subtract(double* const* A, double* const* B, double** out, int nr, int nc) {
    for (int i = 0; i < nr; ++i) vector_subtract(A[i], B[i], out[i], nc);
}

void vector_fprintf(std::FILE* out, const char* name, const double* v, int n) {
    if (name) std::fprintf(out, "%s[%d]=\n", name, n);
    // A comma follows each value but the last. Nine significant digits are printed, fewer than a
    // double needs to be read back exactly.
    for (int i = 0; i < n; ++i) std::fprintf(out, i + 1 < n ? "%.8e,\n" : "%.8e\n", v[i]);
}

void ivector_fprintf(std::FILE* out, const char* name, const int* v, int n) {
    if (name) std::fprintf(out, "%s[%d]=\n", name, n);
    for (int i = 0; i < n; ++i) std::fprintf(out, i + 1 < n ? "%d,\n" : "%d\n", v[i]);
}

void matrix_fprintf(std::FILE* out, const char* name, double* const* m, int nr, int nc) {
    if (name) std::fprintf(out, "%s[%d][%d]=\n", name, nr, nc);
    for (int i = 0; i < nr; ++i) {
        // Here the comma goes before each value but the first, and each row ends its own line,
        // even when nc is 0.
        for (int j = 0; j < nc; ++j) std::fprintf(out, j == 0 ? "%.8e" : ",%.8e", m[i][j]);
        std::fputc('\n', out);
    }
}

// The failure test sits inside the warning test, so tol_fail counts only for elements that already
// exceed tol_warn. Elements between the two limits are printed and the scan goes on.
void vector_check_zero(const double* v, int n, double tol_warn, double tol_fail) {
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(v[i]);
        if (a > tol_warn) {
            std::printf("warning: v[%d] = %g\n", i, v[i]);
            if (a > tol_fail) {
                // Flushed first so that the printed warnings, including the one for this element,
                // are out before the assertion fires.
                std::fflush(stdout);
                ZASSERT(0 && "vector element not zero.");
            }
        }
    }
}

void matrix_check_zero(double* const* m, int nr, int nc, double tol_warn, double tol_fail) {
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < nc; ++j) {
            const double a = std::fabs(m[i][j]);
            if (a > tol_warn) {
                std::printf("warning: m[%d][%d] = %g\n", i, j, m[i][j]);
                if (a > tol_fail) {
                    std::fflush(stdout);
                    ZASSERT(0 && "matrix element not zero.");
                }
            }
        }
}

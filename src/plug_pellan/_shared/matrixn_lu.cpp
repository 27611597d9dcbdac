#include "plug_pellan/_shared/matrixn_lu.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Steps 1 and 2 of the left-looking factorisation for column i: the U part
// above the diagonal, then the pivot and L part from the finished columns.
void updateColumn(double** A, int i, int n) {
    for (int j = 0; j + 2 <= i; ++j)
        for (int k = j + 1; k < i; ++k) A[k][i] -= A[k][j] * A[j][i];
    for (int k = 0; k < i; ++k)
        for (int l = i; l < n; ++l) A[l][i] -= A[l][k] * A[k][i];
}

void scaleBelow(double** A, int i, int n, double pivot) {
    const double r = 1.0 / pivot;
    for (int l = i + 1; l < n; ++l) A[l][i] *= r;
}

}  // namespace

void matrix_lu_nopivot_decompose(double** A, int n) {
    for (int i = 0; i < n; ++i) {
        updateColumn(A, i, n);
        const double p = A[i][i];
        if (p == 0.0) throw MatrixN_Exception(1, "Division by zero in matrix_lu_nopivot_decompose.");
        scaleBelow(A, i, n, p);
    }
}

void matrix_lu_nopivot_backsub(double* const* LU, double* b, int n) {
    if (n < 1) return;
    for (int i = 0; i + 1 < n; ++i)
        for (int k = i + 1; k < n; ++k) b[k] -= b[i] * LU[k][i];
    for (int j = n - 1; j >= 1; --j) {
        b[j] /= LU[j][j];
        for (int l = 0; l < j; ++l) b[l] -= b[j] * LU[l][j];
    }
    b[0] /= LU[0][0];
}

void matrix_lu_decompose(double** A, int* pivot, int n) {
    for (int i = 0; i < n; ++i) {
        // Earlier interchanges reach this column only now.
        for (int k = 0; k < i; ++k) std::swap(A[k][i], A[pivot[k]][i]);
        updateColumn(A, i, n);
        int r = i;
        double big = std::fabs(A[i][i]);
        for (int l = i + 1; l < n; ++l) {
            const double v = std::fabs(A[l][i]);
            if (v > big) {
                big = v;
                r = l;
            }
        }
        pivot[i] = r;
        if (r != i)
            for (int j = 0; j <= i; ++j) std::swap(A[i][j], A[r][j]);
        const double p = A[i][i];
        if (p == 0.0) throw MatrixN_Exception(1, "Division by zero in matrix_lu_decompose.");
        scaleBelow(A, i, n, p);
    }
}

void matrix_lu_backsub(double* const* LU, const int* pivot, double* b, int n) {
    if (n < 1) return;
    for (int i = 0; i < n; ++i) std::swap(b[i], b[pivot[i]]);
    matrix_lu_nopivot_backsub(LU, b, n);
}

void matrix_lu_inverse(double** A, double** Ainv, int n) {
    if (n < 1) return;
    VectorN rhs(n);
    IntVectorN pivot(n);
    matrix_lu_decompose(A, pivot.data, n);
    for (int i = 0; i < n; ++i) {
        rhs.fill(0.0);
        rhs.data[i] = 1.0;
        matrix_lu_backsub(A, pivot.data, rhs.data, n);
        for (int r = 0; r < n; ++r) Ainv[r][i] = rhs.data[r];
    }
}

void matrix_lu_tridiagonal_solve(const double* a, const double* b, const double* c, const double* d, double* x,
                                 int n) {
    if (n < 1) return;
    // The forward sweep's right-hand side (dp) is kept in x, which the back
    // substitution then overwrites in place: one work vector instead of two.
    VectorN cp(n);
    double* dp = x;
    ZASSERT(b[0] != 0.0);
    dp[0] = d[0] / b[0];
    cp.data[0] = c[0] / b[0];
    for (int i = 1; i < n; ++i) {
        const double denom = b[i] - cp.data[i - 1] * a[i];
        ZASSERT(denom != 0.0);
        dp[i] = (d[i] - a[i] * dp[i - 1]) / denom;
        cp.data[i] = c[i] / denom;
    }
    for (int j = n - 2; j >= 0; --j) x[j] = dp[j] - cp.data[j] * x[j + 1];
}

int band_min(int a, int b) { return a < b ? a : b; }

int band_max(int a, int b) { return a > b ? a : b; }

bool banded_check_indices(int i, int j, int n, int bw) {
    const bool ok = band_max(0, i - bw) <= j && j <= band_min(i + bw, n - 1);
    ZASSERT(ok);
    return ok;
}

void matrix_lu_banded_decompose(double** A, int n, int bw) {
    for (int k = 0; k < n; ++k) {
        // U entries of column k, top down, each from the rows already done.
        // Each sum runs in a register: no term reads the entry being updated,
        // so the result is that of subtracting in place, term by term.
        for (int r = band_max(0, k - bw); r <= k; ++r) {
            double v = A[r][k];
            for (int m = band_max(0, k - bw - 1); m < r; ++m) v -= A[r][m] * A[m][k];
            A[r][k] = v;
        }
        const double p = A[k][k];
        if (p == 0.0) throw MatrixN_Exception(1, "Division by zero in matrix_lu_banded_decompose.");
        const double inv = 1.0 / p;
        const int last = band_min(n - 1, k + bw);
        for (int r = k + 1; r <= last; ++r) {
            double v = A[r][k];
            for (int m = band_max(0, r - bw - 1); m < k; ++m) v -= A[r][m] * A[m][k];
            A[r][k] = v * inv;
        }
    }
}

void matrix_lu_banded_backsub(double* const* LU, double* b, int n, int bw) {
    double* const* A = LU;
    for (int i = 0; i < n; ++i) {
        double v = b[i];
        for (int m = band_max(0, i - bw - 1); m < i; ++m) v -= A[i][m] * b[m];
        b[i] = v;
    }
    for (int i = n - 1; i >= 0; --i) {
        const int last = band_min(n - 1, i + bw);
        double v = b[i];
        for (int m = i + 1; m <= last; ++m) v -= A[i][m] * b[m];
        b[i] = v;
        ZASSERT(A[i][i] != 0.0);
        b[i] /= A[i][i];
    }
}

double randf() { return static_cast<double>(std::rand()) / 2147483647.0; }

int randi(int n) { return static_cast<int>(std::floor(n * randf())); }

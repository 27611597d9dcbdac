/*
 * Compares the LU routines with LAPACK on random systems and with hand-made matrices where exact
 * pivots or failures matter. Random matrices come from one shared generator and have a dominant
 * diagonal, so the variants without pivoting can run on them too. The factorisations overwrite
 * their input, which is why tests factor a copy and keep A for the reference solve. The same
 * factors and, where used, the pivot array then go to the matching back substitution. The last
 * test runs the library's own diagnostics and searches their output.
 */
#include "plug_pellan/_shared/matrixn_lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

extern "C" {
// These are Fortran entry points: every argument is passed by address and matrices are stored by
// columns. The solution replaces b, and the matrix arguments are overwritten during the solve.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void dgtsv_(const int* n, const int* nrhs, double* dl, double* d, double* du, double* b, const int* ldb, int* info);
void dgbsv_(const int* n, const int* kl, const int* ku, const int* nrhs, double* ab, const int* ldab, int* ipiv,
            double* b, const int* ldb, int* info);
}

namespace {

// The seed is fixed but the state is shared by all the tests, so adding a draw or running a subset
// changes the numbers that later tests receive.
std::mt19937_64 rng(12345);
double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// A random matrix made well conditioned by a dominant diagonal.
MatrixN randomMatrix(int n, int bw = -1) {
    // The fill matters for banded matrices, since the loop below writes only entries within bw of
    // the diagonal; a negative bw means a full matrix.
    MatrixN m(n, n);
    m.fill(0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (bw < 0 || std::abs(i - j) <= bw) m(i, j) = uniform(-1.0, 1.0);
    // The shift keeps each diagonal entry at least as large as the rest of its row. With bw = 1 it
    // is 4, so the diagonal is at least 3 in size against at most 2 from the two neighbours.
    // Alternating signs bring in negative pivots.
    for (int i = 0; i < n; ++i) m(i, i) += (i % 2 ? -1.0 : 1.0) * (bw < 0 ? n : 2 * bw + 2);
    return m;
}

std::vector<double> lapackSolve(const MatrixN& A, const std::vector<double>& b) {
    const int n = A.n_rows, one = 1;
    // Both arrays are working copies, as dgesv_ replaces the matrix with its factors and the
    // right-hand side with the solution.
    std::vector<double> colMajor(n * n), x = b;
    std::vector<int> piv(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) colMajor[j * n + i] = A(i, j);
    int info = 0;
    dgesv_(&n, &one, colMajor.data(), &n, piv.data(), x.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return x;
}

// Largest absolute error over the largest absolute reference entry, so small components are not
// judged on their own scale. The reference must have a non-zero entry, or the division fails to
// give a usable number.
double relativeError(const std::vector<double>& x, const std::vector<double>& ref) {
    double num = 0, den = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        num = std::max(num, std::fabs(x[i] - ref[i]));
        den = std::max(den, std::fabs(ref[i]));
    }
    return num / den;
}

std::vector<double> randomVector(int n) {
    std::vector<double> v(n);
    for (double& e : v) e = uniform(-50.0, 50.0);
    return v;
}

TEST(MatrixLu, DenseSolversAgreeWithLapack) {
    for (int n : {1, 2, 7, 30}) {
        SCOPED_TRACE(n);
        const MatrixN A = randomMatrix(n);
        const std::vector<double> b = randomVector(n);
        const std::vector<double> ref = lapackSolve(A, b);

        MatrixN lu(A);
        std::vector<int> pivot(n);
        // The pivot array records the row interchanges, and back substitution needs it together
        // with the factors to reorder b.
        matrix_lu_decompose(lu.row_ptr, pivot.data(), n);
        std::vector<double> x = b;
        matrix_lu_backsub(lu.row_ptr, pivot.data(), x.data(), n);
        EXPECT_LT(relativeError(x, ref), 1e-12);

        MatrixN nop(A);
        // No rows are exchanged here, so this relies on the dominant diagonal from randomMatrix to
        // keep the pivots away from zero.
        matrix_lu_nopivot_decompose(nop.row_ptr, n);
        x = b;
        matrix_lu_nopivot_backsub(nop.row_ptr, x.data(), n);
        EXPECT_LT(relativeError(x, ref), 1e-12);

        MatrixN work(A), inv(n, n);
        matrix_lu_inverse(work.row_ptr, inv.row_ptr, n);
        for (int c = 0; c < n; ++c) {
            std::vector<double> e(n, 0.0), col(n);
            e[c] = 1.0;
            // Column c of the inverse is the solution of A x = e, where e is the unit vector with
            // its 1 in row c.
            const std::vector<double> refCol = lapackSolve(A, e);
            for (int r = 0; r < n; ++r) col[r] = inv(r, c);
            EXPECT_LT(relativeError(col, refCol), 1e-12);
        }
    }
}

TEST(MatrixLu, PivotingPicksTheUpperOfEqualRowsAndFactorsTheRowPermutedMatrix) {
    MatrixN A(3, 3);
    // Column 0 holds 1, -4 and 4. The last two tie in absolute value, and the upper one, row 1,
    // must win.
    const double e[] = {1, 2, 3, -4, 1, 0, 4, 0, 1};
    for (int i = 0; i < 9; ++i) A.data[i] = e[i];
    MatrixN lu(A);
    int pivot[3];
    matrix_lu_decompose(lu.row_ptr, pivot, 3);
    EXPECT_EQ(pivot[0], 1);
    // L U equals A with the interchanges applied in order.
    MatrixN P(A);
    // pivot[i] names the row exchanged with row i at step i, not a finished permutation, so the
    // swaps must be replayed from the first to the last.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) std::swap(P(i, j), P(pivot[i], j));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            // L and U share one array. The diagonal belongs to U, and the ones on the diagonal of
            // L are implied, hence the 1.0 when k equals i.
            for (int k = 0; k <= std::min(i, j); ++k) s += (k == i ? 1.0 : lu(i, k)) * lu(k, j);
            EXPECT_NEAR(s, P(i, j), 1e-14) << i << "," << j;
        }

    MatrixN one(1, 1);
    one(0, 0) = 4.0;
    int p0 = -1;
    matrix_lu_decompose(one.row_ptr, &p0, 1);
    double b = 2.0;
    matrix_lu_backsub(one.row_ptr, &p0, &b, 1);
    EXPECT_EQ(p0, 0);
    // The diagonal keeps the pivot itself rather than its reciprocal; the solve then gives 2 / 4 =
    // 0.5.
    EXPECT_EQ(one(0, 0), 4.0);
    EXPECT_EQ(b, 0.5);
}

TEST(MatrixLu, ZeroPivotThrowsAfterFinishingTheEarlierColumns) {
    // Column 1 is twice column 0: the pivot of column 1 is exactly zero.
    MatrixN A(3, 3);
    const double e[] = {1, 2, 7, 2, 4, 1, 4, 8, 5};
    for (int i = 0; i < 9; ++i) A.data[i] = e[i];
    MatrixN lu(A);
    int pivot[3];
    try {
        matrix_lu_decompose(lu.row_ptr, pivot, 3);
        FAIL() << "no exception";
    } catch (const MatrixN_Exception& ex) {
        EXPECT_EQ(ex.code, 1);
        EXPECT_EQ(ex.message, "Division by zero in matrix_lu_decompose.");
    }
    // Row 2 has the largest first entry, 4, and moves to the top, leaving multipliers 2 / 4 and 1
    // / 4 below it. In column 1 both candidates become zero, 4 - 0.5 * 8 and 2 - 0.25 * 8, so the
    // pivot stays at row 1.
    EXPECT_EQ(pivot[0], 2);
    EXPECT_EQ(pivot[1], 1);
    EXPECT_EQ(lu(0, 0), 4.0);
    EXPECT_EQ(lu(1, 0), 0.5);
    EXPECT_EQ(lu(2, 0), 0.25);
    EXPECT_EQ(lu(0, 2), 7.0);  // column 2 untouched: not even interchanged

    MatrixN nop(A);
    EXPECT_THROW(matrix_lu_nopivot_decompose(nop.row_ptr, 3), MatrixN_Exception);
    // A half-width of 2 covers the whole 3 by 3 matrix, so the banded routine meets the same zero,
    // 4 - 2 * 2, as the one without pivoting.
    MatrixN band(A);
    EXPECT_THROW(matrix_lu_banded_decompose(band.row_ptr, 3, 2), MatrixN_Exception);
}

TEST(MatrixLu, TridiagonalAgreesWithLapack) {
    for (int n : {1, 2, 1000}) {
        SCOPED_TRACE(n);
        std::vector<double> a(n), b(n), c(n), d = randomVector(n), x(n);
        for (int i = 0; i < n; ++i) {
            a[i] = uniform(-50, 50);
            c[i] = uniform(-50, 50);
            // The diagonal is at least 200, while the two neighbours add up to at most 100, so
            // elimination without row exchanges stays stable.
            b[i] = uniform(200, 300);
        }
        matrix_lu_tridiagonal_solve(a.data(), b.data(), c.data(), d.data(), x.data(), n);
        // a[0] and c[n - 1] fall outside the matrix and LAPACK is not given them, so they must not
        // affect x. For n = 1 the vectors keep one element, which dgtsv_ does not read.
        std::vector<double> dl(a.begin() + (n > 1), a.end()), dd = b, du(c.begin(), c.end() - (n > 1)), ref = d;
        const int one = 1;
        int info = 0;
        dgtsv_(&n, &one, dl.data(), dd.data(), du.data(), ref.data(), &n, &info);
        ASSERT_EQ(info, 0);
        EXPECT_LT(relativeError(x, ref), 1e-12);
    }
}

TEST(MatrixLu, BandedAgreesWithLapackAndWithTheFullFactorisation) {
    for (int bw : {0, 1, 3}) {
        const int n = 40;
        SCOPED_TRACE(bw);
        const MatrixN A = randomMatrix(n, bw);
        const std::vector<double> b = randomVector(n);
        MatrixN band(A), full(A);
        matrix_lu_banded_decompose(band.row_ptr, n, bw);
        matrix_lu_nopivot_decompose(full.row_ptr, n);
        // Equality is exact: skipping the zeros outside the band must not change a single stored
        // value compared with full elimination.
        for (int i = 0; i < n * n; ++i) EXPECT_EQ(band.data[i], full.data[i]) << i;
        std::vector<double> x = b;
        matrix_lu_banded_backsub(band.row_ptr, x.data(), n, bw);

        // Band storage has 2 * bw + bw + 1 rows per column, the first bw of them room for fill-in
        // from row exchanges. A(i, j) sits at row 2 * bw + i - j of column j; with bw = 1, A(3, 2)
        // goes to index 2 * 4 + 2 + 1 = 11.
        const int ldab = 3 * bw + 1, one = 1;
        std::vector<double> ab(ldab * n, 0.0), ref = b;
        std::vector<int> piv(n);
        for (int j = 0; j < n; ++j)
            for (int i = std::max(0, j - bw); i <= std::min(n - 1, j + bw); ++i) ab[j * ldab + 2 * bw + i - j] = A(i, j);
        int info = 0;
        dgbsv_(&n, &bw, &bw, &one, ab.data(), &ldab, piv.data(), ref.data(), &n, &info);
        ASSERT_EQ(info, 0);
        EXPECT_LT(relativeError(x, ref), 1e-12);
    }
    // A half-width reaching every entry is the full factorisation; zero leaves
    // a non-singular matrix as it was.
    const MatrixN A = randomMatrix(6);
    MatrixN wide(A), full(A), diag(6, 6);
    matrix_lu_banded_decompose(wide.row_ptr, 6, 5);
    matrix_lu_nopivot_decompose(full.row_ptr, 6);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(wide.data[i], full.data[i]);
    diag.fill(0.0);
    for (int i = 0; i < 6; ++i) diag(i, i) = i + 1.5;
    MatrixN d0(diag);
    matrix_lu_banded_decompose(d0.row_ptr, 6, 0);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(d0.data[i], diag.data[i]);
}

TEST(MatrixLu, DiagnosticsRunWithoutWarnings) {
    for (bool quick : {false, true}) {
        std::FILE* out = std::tmpfile();
        // Warnings are looked for on standard output, apart from the stream passed in, so it is
        // captured around the call.
        testing::internal::CaptureStdout();
        matrix_lu_test(out, 3, 10, false, quick);
        const std::string text = testing::internal::GetCapturedStdout();
        std::fclose(out);
        EXPECT_EQ(text.find("warning:"), std::string::npos) << text;
        EXPECT_NE(text.find("LU test banded 2 (nr=5, bw="), std::string::npos);
        EXPECT_NE(text.find("Assignment/copy constructor test"), std::string::npos);
    }
    // Verbose runs print every named matrix into the stream.
    char* buffer = nullptr;
    std::size_t size = 0;
    // The stream allocates and grows the buffer itself; buffer and size are dependable only after
    // a flush or close, and the caller frees the memory.
    std::FILE* out = open_memstream(&buffer, &size);
    testing::internal::CaptureStdout();
    matrix_lu_test(out, 1, 4, true, false);
    // The captured text is not needed, but the call is, since it ends the redirection of standard
    // output.
    testing::internal::GetCapturedStdout();
    std::fclose(out);
    // Copying with the explicit size takes the whole output before the buffer is freed.
    const std::string text(buffer, size);
    std::free(buffer);
    for (const char* name : {"L*U-A[4][4]=", "pivot[4]=", "inv(A)*A-I[4][4]=", "x_solved[16]=",
                             "Banded LU decomposition[2][2]=", "iv2[4]=\n42,\n35,", "m2[4][4]="})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

}  // namespace

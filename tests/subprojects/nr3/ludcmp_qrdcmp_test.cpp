/*
 * Checks the dense solvers LUdcmp and QRdcmp against LAPACK on random systems and against small
 * matrices worked by hand. The LU factors, pivots and solutions must also equal those of the xcore
 * kernel bit for bit, so reordering the arithmetic in either one can fail here even when the
 * answer stays accurate. Error paths run with standard output captured, because the message is
 * printed and only an int is thrown.
 */
#include <cmath>
#include <cstdio>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "nr3/ludcmp.h"
#include "nr3/qrdcmp.h"
#include "xcore/ode/dense_lu.h"

// Fortran calling convention: every argument goes by pointer, and a and b are overwritten with the
// factors and the solution.
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

namespace {

// The generator is taken by reference and advances with each call, so a new size in the middle of
// a test's list changes every later matrix.
NRmatrix<double> randomSystem(int n, std::mt19937& rng)
{
    std::uniform_real_distribution<double> d(-1, 1);
    NRmatrix<double> a(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = d(rng) + (i == j ? 2.0 : 0.0);  // well conditioned
    return a;
}

// LAPACK's solution of A x = b (A row-major here, column-major there).
std::vector<double> lapackSolve(const NRmatrix<double>& a, const std::vector<double>& b)
{
    const int n = a.nrows(), one = 1;
    // x starts as b because dgesv_ replaces the right-hand side by the solution.
    std::vector<double> colMajor(size_t(n) * n), x = b;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) colMajor[size_t(j) * n + i] = a[i][j];
    std::vector<int> ipiv(n);
    int info = 0;
    dgesv_(&n, &one, colMajor.data(), &n, ipiv.data(), x.data(), &n, &info);
    // A positive info reports an exactly zero pivot, in which case x holds no solution.
    EXPECT_EQ(info, 0);
    return x;
}

// The NR3 convention: text on standard output, then the int 1.
template <class F>
std::string expectNrError(F&& f)
{
    testing::internal::CaptureStdout();
    // Stays 0 when f returns normally, so an error that fails to appear is caught by the check for
    // 1.
    int thrown = 0;
    try {
        f();
    } catch (int e) {
        thrown = e;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(thrown, 1);
    return out;
}

TEST(LUdcmp, MatchesLapackAndIsBitIdenticalToTheCoreKernel) {
    std::mt19937 rng(11);
    for (int n : {1, 2, 5, 17, 40}) {
        const NRmatrix<double> a = randomSystem(n, rng);
        std::vector<double> b(n);
        for (double& v : b) v = std::uniform_real_distribution<double>(-3, 3)(rng);
        LUdcmp lu(a);
        NRvector<double> bv(n, b.data()), x(n);
        lu.solve(bv, x);
        const std::vector<double> ref = lapackSolve(a, b);
        // The tolerance follows the largest entry of the reference, so small components are not
        // held to their own relative accuracy.
        double scale = 0;
        for (double v : ref) scale = std::fmax(scale, std::fabs(v));
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12 * scale) << n;

        // core starts as a row-major copy of a and luDecompose turns it into the factors. luSolve
        // needs those and the pivots, so the two calls must keep this order.
        std::vector<double> core(a.data(), a.data() + size_t(n) * n), rowScale(n), xc(n);
        std::vector<int> piv(n);
        xcore::detail::luDecompose(core, piv, rowScale);
        xcore::detail::luSolve(core, piv, b, xc);
        for (size_t i = 0; i < core.size(); ++i) EXPECT_EQ(lu.factors.data()[i], core[i]);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(lu.pivotRows[i], piv[i]);
            EXPECT_EQ(x[i], xc[i]);
        }
        // Solving in place gives the same.
        NRvector<double> inPlace(n, b.data());
        // Right-hand side and solution are one object here, so solve may not read an entry of b
        // after overwriting it.
        lu.solve(inPlace, inPlace);
        for (int i = 0; i < n; ++i) EXPECT_EQ(inPlace[i], x[i]);
    }
}

TEST(LUdcmp, ParityPivotsAndSingularCases) {
    // The zero in the top left corner forces one row swap, hence parity -1. The rows then read x1
    // = 2 and x0 = 3.
    const double swapped[] = {0, 1, 1, 0};
    const NRmatrix<double> a(2, 2, swapped);
    LUdcmp lu(a);
    EXPECT_EQ(lu.parity, -1.0);
    // source refers to the caller's matrix and is no copy, so that matrix must outlive any use of
    // source.
    EXPECT_EQ(&lu.source, &a);
    double b[] = {2, 3};
    NRvector<double> x(2);
    lu.solve(NRvector<double>(2, b), x);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(x[1], 2.0);

    const double rankOne[] = {1, 2, 2, 4};  // no zero row: the second pivot becomes 1e-40
    LUdcmp lr(NRmatrix<double>(2, 2, rankOne));
    EXPECT_EQ(lr.factors[1][1], 1e-40);
    double ones[] = {1, 1};
    // Elimination leaves 1 - 2 * 1 = -1 in the second row, so x1 = -1 / 1e-40 = -1e40 and x0 = 1 -
    // 2 * x1, about 2e40. No error is raised.
    lr.solve(NRvector<double>(2, ones), x);
    EXPECT_NEAR(x[0], 2e40, 1e26);
    EXPECT_NEAR(x[1], -1e40, 1e26);

    // Unlike the rank-one matrix above, a row of zeros is refused by the constructor itself.
    const double zeroRow[] = {1, 2, 0, 0};
    const NRmatrix<double> z(2, 2, zeroRow);
    EXPECT_NE(expectNrError([&] { LUdcmp bad(z); }).find("ERROR: Singular matrix in LUdcmp\n     in file "),
              std::string::npos);
    const NRmatrix<double> wide(2, 3, 1.0);
    EXPECT_NE(expectNrError([&] { LUdcmp bad(wide); }).find("LUdcmp needs a square matrix"), std::string::npos);
    NRvector<double> shortX(1);
    EXPECT_NE(expectNrError([&] { lu.solve(NRvector<double>(2, b), shortX); }).find("LUdcmp::solve bad sizes"),
              std::string::npos);
}

TEST(QRdcmp, MatchesLapackAndFactorsAreOrthogonalTimesTriangular) {
    std::mt19937 rng(5);
    for (int n : {1, 2, 6, 30}) {
        const NRmatrix<double> a = randomSystem(n, rng);
        QRdcmp qr(a);
        EXPECT_FALSE(qr.singular);
        // Q^T Q = I, R upper triangular, Q R = A.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double qtq = 0, qrij = 0;
                for (int k = 0; k < n; ++k) {
                    // Q is stored transposed: its columns are the rows of qTransposed, so Q^T Q
                    // pairs two rows while Q R has k as the first index.
                    qtq += qr.qTransposed[i][k] * qr.qTransposed[j][k];
                    qrij += qr.qTransposed[k][i] * qr.rFactor[k][j];
                }
                EXPECT_NEAR(qtq, i == j ? 1.0 : 0.0, 1e-13);
                EXPECT_NEAR(qrij, a[i][j], 1e-13);
                // Exact zeros are required below the diagonal, so no remnants of the elimination
                // may be left in rFactor.
                if (j < i) { EXPECT_EQ(qr.rFactor[i][j], 0.0); }
            }
        std::vector<double> b(n);
        for (double& v : b) v = std::uniform_real_distribution<double>(-3, 3)(rng);
        NRvector<double> x(n);
        qr.solve(NRvector<double>(n, b.data()), x);
        const std::vector<double> ref = lapackSolve(a, b);
        double scale = 0;
        for (double v : ref) scale = std::fmax(scale, std::fabs(v));
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12 * scale);
    }
}

TEST(QRdcmp, SingularAndMisshapenMatrices) {
    // The first column is all zeros. Construction only sets the flag, and the error waits until
    // solve is called.
    const double zeroCol[] = {0, 1, 0, 2};
    QRdcmp qr(NRmatrix<double>(2, 2, zeroCol));
    EXPECT_TRUE(qr.singular);
    double b[] = {1, 1};
    NRvector<double> x(2);
    EXPECT_NE(expectNrError([&] { qr.solve(NRvector<double>(2, b), x); }).find("attempting solve in a singular QR"),
              std::string::npos);
    const NRmatrix<double> tall(3, 2, 1.0);
    EXPECT_NE(expectNrError([&] { QRdcmp bad(tall); }).find("QRdcmp needs a square matrix"), std::string::npos);
    QRdcmp empty(NRmatrix<double>(0, 0));
    EXPECT_FALSE(empty.singular);
}

}  // namespace

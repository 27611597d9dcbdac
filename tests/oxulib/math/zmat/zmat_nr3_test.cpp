/*
 * Checks the matrix solvers and the singular value decomposition built on the NR3 kernels, with
 * Eigen as the independent reference. A solver is made from a matrix or a raw array plus a flag
 * for column-major storage; decompose must succeed before solve gives a result, and solve returns
 * 0 until then. Numerical failures inside a kernel come out as a printed message and a thrown int.
 * The last large test reuses one solver on an array that is refilled in place and compares it bit
 * for bit with a fresh kernel object.
 */
#include "oxulib/math/zmat/zmat_nr3.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nr3/ludcmp.h"
#include "oxulib/math/zmat/zmat_ops.h"
#include "oxulib/support/scratch_dir.h"

namespace {

// fetchD reads an element of any type as a double, so float and integer matrices get a reference
// of the same values.
Eigen::MatrixXd toEigen(const ZMat& m)
{
    Eigen::MatrixXd e(m.rows, m.cols);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) e(r, c) = m.fetchD(r, c);
    return e;
}

ZMat randomSystem(int n, std::mt19937& rng, int type = zmatF64)
{
    std::uniform_real_distribution<double> d(-1, 1);
    ZMat m(n, n, type);
    // The shift enlarges the diagonal: doubles lie between 1 and 3 there and between -1 and 1
    // elsewhere. Other types get small whole numbers, which float and int hold exactly, so the
    // conversion adds no rounding error.
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) m.putD(r, c, type == zmatF64 ? d(rng) + (r == c ? 2 : 0) : double(int(8 * d(rng)) + (r == c ? 20 : 0)));
    return m;
}

// Comparing bit patterns tells 0.0 from -0.0 and treats identical NaNs as equal, which == does
// not.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

template <class F>
std::string nrError(F&& f)
{
    testing::internal::CaptureStdout();
    int thrown = 0;
    try {
        f();
    } catch (int e) {
        thrown = e;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // If nothing is thrown the value stays 0 and the check fails, so a kernel that misses the
    // error does not go unnoticed.
    EXPECT_EQ(thrown, 1);
    return out;
}

TEST(ZMatSolvers, LUAndQRSolveLikeALibrary) {
    std::mt19937 rng(9);
    for (int n : {1, 4, 25}) {
        ZMat a = randomSystem(n, rng);
        const Eigen::MatrixXd ea = toEigen(a);
        Eigen::VectorXd b = Eigen::VectorXd::Random(n);
        const Eigen::VectorXd ref = ea.partialPivLu().solve(b);
        Eigen::VectorXd x(n);
        ZMatLUSolver_NR3 lu(a, 1);
        // The matrix was passed as column-major, but the solver works in row-major order and its
        // own flag says so.
        EXPECT_EQ(lu.colMajor, 0);
        EXPECT_EQ(lu.solve(b.data(), x.data()), 0);  // before decompose
        ASSERT_EQ(lu.decompose(), 1);
        ASSERT_EQ(lu.solve(b.data(), x.data()), 1);
        // The limit scales with the largest component of the solution. The SVD check below allows
        // ten times as much.
        EXPECT_LT((x - ref).cwiseAbs().maxCoeff(), 1e-12 * ref.cwiseAbs().maxCoeff());
        ZMatQRSolver_NR3 qr(a, 1);
        EXPECT_EQ(qr.solve(b.data(), x.data()), 0);
        ASSERT_EQ(qr.decompose(), 1);
        ASSERT_EQ(qr.solve(b.data(), x.data()), 1);
        EXPECT_LT((x - ref).cwiseAbs().maxCoeff(), 1e-12 * ref.cwiseAbs().maxCoeff());
        ZMatSVDSolver_NR3 svd(a, 1);
        ASSERT_EQ(svd.decompose(), 1);
        ASSERT_EQ(svd.solve(b.data(), x.data()), 1);
        EXPECT_LT((x - ref).cwiseAbs().maxCoeff(), 1e-11 * ref.cwiseAbs().maxCoeff());
    }
}

TEST(ZMatSolvers, RowMajorInputsAndOtherElementTypes) {
    std::mt19937 rng(2);
    ZMat a = randomSystem(3, rng);
    const Eigen::MatrixXd ea = toEigen(a);
    const Eigen::Vector3d b(1, -2, 0.5);
    const Eigen::Vector3d ref = ea.partialPivLu().solve(b);
    Eigen::Vector3d x;

    ZMat flipped(a);
    flipped.flipOrder();
    ZMatLUSolver_NR3 fromFlipped(flipped, 0);  // storage read as row-major, no copy
    // The solver works straight from the matrix's storage here, so the matrix has to outlive it.
    EXPECT_EQ(fromFlipped.data, reinterpret_cast<double*>(flipped.data));
    fromFlipped.decompose();
    fromFlipped.solve(const_cast<double*>(b.data()), x.data());
    EXPECT_LT((x - ref).cwiseAbs().maxCoeff(), 1e-13);

    // Eigen stores by column unless told otherwise. The RowMajor type reorders the elements on
    // assignment, to match the flag 0 below.
    Eigen::Matrix<double, 3, 3, Eigen::RowMajor> raw = ea;
    ZMatLUSolver_NR3 fromArray(raw.data(), 3, 3, 0);
    fromArray.decompose();
    fromArray.solve(const_cast<double*>(b.data()), x.data());
    EXPECT_LT((x - ref).cwiseAbs().maxCoeff(), 1e-13);
    // The raw-array solver decomposes the caller's storage again after it changes.
    raw(0, 0) += 1;
    // Solving uses the stored factors, so a change to the array has no effect until decompose runs
    // again.
    fromArray.decompose();
    fromArray.solve(const_cast<double*>(b.data()), x.data());
    EXPECT_LT((x - Eigen::Matrix3d(raw).partialPivLu().solve(b)).cwiseAbs().maxCoeff(), 1e-13);

    // A float or integer matrix is converted, never read as doubles.
    for (int type : {zmatF32, zmatS32}) {
        ZMat t = randomSystem(3, rng, type);
        const Eigen::Vector3d r = toEigen(t).partialPivLu().solve(b);
        ZMatQRSolver_NR3 qr(t, 1);
        qr.decompose();
        qr.solve(const_cast<double*>(b.data()), x.data());
        EXPECT_LT((x - r).cwiseAbs().maxCoeff(), 1e-12) << type;
        ZMat tf(t);
        tf.flipOrder();
        // The order already fits, but the elements are not doubles, so the storage cannot be used
        // in place as it was above.
        ZMatLUSolver_NR3 lu(tf, 0);
        lu.decompose();
        lu.solve(const_cast<double*>(b.data()), x.data());
        EXPECT_LT((x - r).cwiseAbs().maxCoeff(), 1e-12) << type;
    }
}

TEST(ZMatSolvers, SolveMatSvdFactorsAndRank) {
    std::mt19937 rng(4);
    ZMat a = randomSystem(3, rng);
    ZMat B(3, 2, zmatF64), X;
    B.getD(0, 0) = 1, B.getD(1, 1) = 2, B.getD(2, 0) = -1;
    ZMatQRSolver_NR3 qr(a, 1);
    qr.decompose();
    ASSERT_EQ(qr.solveMat(B, X), 1);
    EXPECT_EQ(X.rows, 3);
    EXPECT_EQ(X.cols, 2);
    EXPECT_LT((toEigen(a) * toEigen(X) - toEigen(B)).cwiseAbs().maxCoeff(), 1e-13);
    ZMatSVDSolver_NR3 svd(a, 1);
    svd.decompose();
    ZMat X2;
    ASSERT_EQ(svd.solveMat(B, X2), 1);
    EXPECT_LT((toEigen(X2) - toEigen(X)).cwiseAbs().maxCoeff(), 1e-12);

    ZMat tall(3, 2, zmatF64), U, W, Vt;
    const double v[] = {1, 2, 3, 4, 5, 7};
    // copyD takes the values column by column, so the columns are (1, 2, 3) and (4, 5, 7).
    tall.copyD(v, 3, 2);
    const ZMat before(tall);
    zmatSVD_NR3(tall, U, W, Vt);
    EXPECT_EQ(tall.binaryCompare(before), 1);
    ASSERT_EQ(U.rows, 3);
    ASSERT_EQ(U.cols, 2);
    ASSERT_EQ(W.rows, 2);
    ASSERT_EQ(Vt.rows, 2);
    EXPECT_GE(W.getD(0, 0), W.getD(1, 0));
    // W is a single column of singular values, largest first, and Vt is already transposed, so the
    // product needs no further transpose.
    const Eigen::MatrixXd rebuilt = toEigen(U) * toEigen(W).col(0).asDiagonal() * toEigen(Vt);
    EXPECT_LT((rebuilt - toEigen(tall)).cwiseAbs().maxCoeff(), 1e-13);
    const Eigen::JacobiSVD<Eigen::MatrixXd> ref(toEigen(tall));
    EXPECT_NEAR(W.getD(0, 0), ref.singularValues()(0), 1e-13);
    EXPECT_NEAR(W.getD(1, 0), ref.singularValues()(1), 1e-13);

    ZMat diag(3, 3, zmatF64);
    // The element (2, 2) is never set, and the rank of 2 relies on a new matrix starting at zero.
    diag.getD(0, 0) = 3, diag.getD(1, 1) = 2;
    ZMatSVDSolver_NR3 rank(diag, 1);
    rank.decompose();
    EXPECT_EQ(rank.rank(), 2);

    ZMat empty, eu, ew, ev;
    zmatSVD_NR3(empty, eu, ew, ev);
    EXPECT_EQ(ew.type, 0);

    NRmatrix<double> nr(2, 3, 1.5);
    ZMat copied;
    copyNRMatToZMat(nr, copied);
    EXPECT_EQ(copied.cols, 3);
    EXPECT_EQ(copied.getD(1, 2), 1.5);
    testing::internal::CaptureStdout();
    dump_nrmat(nr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "+1.50e+00 +1.50e+00 +1.50e+00 \n+1.50e+00 +1.50e+00 +1.50e+00 \n");
}

TEST(ZMatSolvers, NumericalFailuresFollowTheKernelConvention) {
    // The zero in the first pivot position forces one row exchange, which makes the parity -1. The
    // matrix swaps the two components, so (2, 3) gives (3, 2).
    const double swapped[] = {0, 1, 1, 0};
    ZMat p(2, 2, zmatF64);
    p.copyD(swapped, 2, 2);
    ZMatLUSolver_NR3 lu(p, 1);
    lu.decompose();
    EXPECT_EQ(lu.luDecomp->parity, -1.0);
    double b[] = {2, 3}, x[2];
    lu.solve(b, x);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(x[1], 2.0);

    ZMat zeroRow(2, 2, zmatF64);
    zeroRow.getD(0, 0) = 1;
    ZMatLUSolver_NR3 singular(zeroRow, 1);
    EXPECT_NE(nrError([&] { singular.decompose(); }).find("Singular matrix in LUdcmp"), std::string::npos);
    // A failed decomposition leaves no factors behind, so a later solve returns 0 instead of using
    // them.
    EXPECT_EQ(singular.luDecomp, nullptr);
    EXPECT_EQ(singular.solve(b, x), 0);

    ZMat wide(2, 3, zmatF64);
    ZMatLUSolver_NR3 wideLu(wide, 1);
    EXPECT_NE(nrError([&] { wideLu.decompose(); }).find("LUdcmp needs a square matrix"), std::string::npos);
    ZMatQRSolver_NR3 wideQr(wide, 1);
    EXPECT_NE(nrError([&] { wideQr.decompose(); }).find("QRdcmp needs a square matrix"), std::string::npos);

    const double zeroCol[] = {0, 0, 1, 2};  // column-major: first column zero
    ZMat zc(2, 2, zmatF64);
    zc.copyD(zeroCol, 2, 2);
    ZMatQRSolver_NR3 qr(zc, 1);
    // The QR kernel accepts a singular matrix and reports it only on solve, unlike LU, which
    // throws in decompose for a zero row.
    EXPECT_EQ(qr.decompose(), 1);
    EXPECT_NE(nrError([&] { qr.solve(b, x); }).find("attempting solve in a singular QR"), std::string::npos);
}

// The integrator refills one array and decomposes again on every step attempt:
// each refill must factor exactly as a fresh decomposition of the same values,
// with no pivots or parity left over from the previous one.
TEST(ZMatSolvers, RepeatedDecomposeOfARefilledArrayMatchesAFreshOne) {
    constexpr int n = 4;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> a(n * n);
    // The solver keeps the address of the array, so the vector may be refilled but must not
    // reallocate.
    ZMatLUSolver_NR3 lu(a.data(), n, n, 0);
    const auto fill = [&](int kind) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[i * n + j] = d(rng) + (kind == 0 && i == j ? 3 : 0);
        if (kind == 1) {  // rows 0 and 1 swap places: one exchange, parity -1
            a[1] += 5, a[n] += 5;
            for (int i = 2; i < n; ++i) a[i * n + i] += 5;
        }
        if (kind == 2) std::fill(a.begin() + n, a.begin() + 2 * n, 0.0);  // zero row
        if (kind == 3)  // zero first column: the kernel's tiny pivot stands in
            for (int i = 0; i < n; ++i) a[i * n] = 0;
        // The value is tiny but not zero, so the singularity test passes, while its reciprocal,
        // about 1e320, is beyond the range of a double.
        if (kind == 4) std::fill(a.begin() + n, a.begin() + 2 * n, 1e-320);  // subnormal row, not singular
    };
    // A plain matrix follows an exchange, and an exchange follows a failure, so left-over pivots,
    // parity or factors would show up.
    for (int kind : {0, 1, 0, 3, 2, 1, 4, 0}) {
        fill(kind);
        const std::vector<double> before = a;
        if (kind == 2) {
            EXPECT_NE(nrError([&] { lu.decompose(); }).find("Singular matrix in LUdcmp"), std::string::npos);
            EXPECT_EQ(lu.luDecomp, nullptr);
            double b[n] = {1, 2, 3, 4}, x[n];
            EXPECT_EQ(lu.solve(b, x), 0);
            continue;
        }
        ASSERT_EQ(lu.decompose(), 1);
        EXPECT_EQ(a, before) << "the source is left unchanged";
        NRmatrix<double> copy(n, n, a.data());
        const LUdcmp fresh(copy);
        for (int e = 0; e < n * n; ++e) EXPECT_EQ(bits(lu.luDecomp->factors.data()[e]), bits(fresh.factors.data()[e])) << kind;
        for (int k = 0; k < n; ++k) EXPECT_EQ(lu.luDecomp->pivotRows[k], fresh.pivotRows[k]) << kind;
        EXPECT_EQ(lu.luDecomp->parity, fresh.parity) << kind;
        double rhs[n], b[n], x[n], y[n];
        for (double& v : rhs) v = d(rng);
        std::copy(rhs, rhs + n, b);
        // The borrowed vectors wrap rhs and y without copying, so the fresh solve writes its
        // result directly into y.
        NRvector<double> bv(n, rhs, nrBorrow), yv(n, y, nrBorrow);
        fresh.solve(bv, yv);
        ASSERT_EQ(lu.solve(b, x), 1);
        for (int i = 0; i < n; ++i) EXPECT_EQ(bits(x[i]), bits(y[i])) << kind;
        // The right-hand side is overwritten here, which is why the residual below is formed from
        // the untouched rhs.
        lu.solve(b, b);  // in place, as the stages may
        for (int i = 0; i < n; ++i) EXPECT_EQ(bits(b[i]), bits(y[i])) << kind;
        if (kind >= 3) continue;  // (nearly) singular: no solution to check
        for (int i = 0; i < n; ++i) {
            // The residual a * x - rhs can use the array itself because decompose left it
            // unchanged.
            double r = -rhs[i];
            for (int j = 0; j < n; ++j) r += a[i * n + j] * x[j];
            EXPECT_NEAR(r, 0.0, 1e-12) << kind;
        }
    }
}

TEST(ZMatSolversDeathTest, RawArraysMustBeRowMajor) {
    ScratchDir scratch;
    double a[4] = {1, 0, 0, 1};
    // The outer parentheses keep the comma expression one macro argument, and enter() runs first,
    // in the child process. A raw array flagged as column-major is rejected, whereas a matrix with
    // that flag is reordered.
    EXPECT_DEATH((scratch.enter(), ZMatLUSolver_NR3(a, 2, 2, 1)), "NR3 must be in rowMajor");
}

}  // namespace

/*
 * Compares the SVD class with LAPACK on seeded random matrices, then pins down small cases worked
 * out by hand. Input is built as an Eigen matrix; toNR carries it to the SVD constructor, and
 * fromNR brings factors and solutions back for comparison. The later tests cover signs, how the
 * threshold argument sets rank and solution, refused sizes, and NaN or infinite input, which is
 * checked through the log.
 */
#include "nr3/svd.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"

// Declared by hand for the Fortran symbol: every argument is a pointer, and matrices are stored by
// column, which is Eigen's default order too.
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info);

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

NRmatrix<double> toNR(const MatrixXd& a)
{
    NRmatrix<double> out(int(a.rows()), int(a.cols()));
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j)
            out[i][j] = a(i, j);
    return out;
}

MatrixXd fromNR(const NRmatrix<double>& a)
{
    MatrixXd out(a.nrows(), a.ncols());
    for (int i = 0; i < a.nrows(); ++i)
        for (int j = 0; j < a.ncols(); ++j)
            out(i, j) = a[i][j];
    return out;
}

VectorXd fromNR(const NRvector<double>& v)
{
    VectorXd out(v.size());
    for (int i = 0; i < v.size(); ++i)
        out(i) = v[i];
    return out;
}

// LAPACK's thin factors: A = U diag(s) Vt.
struct LapackSvd {
    MatrixXd u;
    VectorXd s;
    MatrixXd vt;
};

// Calls dgesvd_ twice: with lwork = -1 it only returns the best workspace size in query, then it
// factors with a buffer of that size. The matrix is taken by value because LAPACK overwrites it.
LapackSvd lapackSvd(MatrixXd a)
{
    const int m = int(a.rows());
    const int n = int(a.cols());
    const int k = std::min(m, n);
    LapackSvd out{MatrixXd(m, k), VectorXd(k), MatrixXd(k, n)};
    int lwork = -1;
    int info = 0;
    double query = 0.0;
    // LAPACK requires leading dimensions of at least 1. U has m rows like the input, so lda serves
    // for both.
    const int lda = std::max(1, m);
    const int ldvt = std::max(1, k);
    dgesvd_("S", "S", &m, &n, a.data(), &lda, out.s.data(), out.u.data(), &lda, out.vt.data(), &ldvt,
            &query, &lwork, &info);
    lwork = int(query);
    std::vector<double> work(static_cast<size_t>(lwork));
    dgesvd_("S", "S", &m, &n, a.data(), &lda, out.s.data(), out.u.data(), &lda, out.vt.data(), &ldvt,
            work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return out;
}

MatrixXd randomMatrix(int m, int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    MatrixXd a(m, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
            a(i, j) = dist(gen);
    return a;
}

struct Shape {
    const char* name;
    int m;
    int n;
    int rank;       // < min(m, n): product of two random factors
    double grade;   // decades over which the columns are scaled
};

// A rank below min(m, n) comes from multiplying an m x rank by a rank x n factor, drawn from
// different seeds.
MatrixXd makeMatrix(const Shape& s, unsigned seed)
{
    MatrixXd a = s.rank < std::min(s.m, s.n)
                     ? MatrixXd(randomMatrix(s.m, s.rank, seed) * randomMatrix(s.rank, s.n, seed + 1))
                     : randomMatrix(s.m, s.n, seed);
    // With grade 8 and 25 columns, column 0 is scaled by 1, column 12 by 1e-4 and column 24 by
    // 1e-8. std::max keeps a single column from dividing by zero.
    if (s.grade > 0.0)
        for (int j = 0; j < s.n; ++j)
            a.col(j) *= std::pow(10.0, -s.grade * j / std::max(1, s.n - 1));
    return a;
}

class SvdAgainstLapack : public ::testing::TestWithParam<Shape> {};

TEST_P(SvdAgainstLapack, FactorsSolvesAndSubspaces)
{
    const Shape shape = GetParam();
    // The seed depends only on the shape, so a failure repeats: "tall" gives 17 + 200 * 31 + 20 =
    // 6237.
    const MatrixXd a = makeMatrix(shape, 17u + unsigned(shape.m * 31 + shape.n));
    const int m = shape.m;
    const int n = shape.n;
    const int k = std::min(m, n);
    SVD svd(toNR(a));
    const LapackSvd ref = lapackSvd(a);
    const double s0 = ref.s(0);
    const VectorXd w = fromNR(svd.w);
    const MatrixXd u = fromNR(svd.u);
    const MatrixXd v = fromNR(svd.v);

    // Singular values: LAPACK's, then (wide matrices) rounding-level ones, descending.
    for (int j = 0; j < n; ++j) {
        // SVD returns n values even when m < n. For the 20 x 60 shape the first 20 are compared
        // with LAPACK's and the other 40 with zero.
        const double expected = j < k ? ref.s(j) : 0.0;
        EXPECT_NEAR(w(j), expected, 1e-12 * s0) << shape.name << " j=" << j;
        EXPECT_GE(w(j), 0.0);
        if (j > 0) {
            EXPECT_LE(w(j), w(j - 1));
        }
    }
    EXPECT_LE((u * w.asDiagonal() * v.transpose() - a).cwiseAbs().maxCoeff(), 1e-12 * s0) << shape.name;
    // Only V is tested for orthonormal columns: with n > m, the n columns of u lie in m dimensions
    // and cannot all be orthonormal.
    EXPECT_LE((v.transpose() * v - MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-12) << shape.name;

    // Rank, subspaces and solves against LAPACK's factors. Rank-deficient
    // matrices are cut well above rounding, full-rank ones at the default.
    const bool deficient = shape.rank < k;
    const double t = deficient ? 1e-10 * s0 : -1.0;
    const int rank = svd.rank(t);
    // Read after rank(t), which leaves the threshold it applied here; with t = -1 this gives the
    // default that LAPACK's values are then counted against.
    const double used = svd.threshold;
    int refRank = 0;
    while (refRank < k && ref.s(refRank) > used)
        ++refRank;
    EXPECT_EQ(rank, refRank) << shape.name;
    EXPECT_EQ(rank, deficient ? shape.rank : k);
    EXPECT_EQ(svd.nullity(t), n - rank);

    const MatrixXd ur = ref.u.leftCols(rank);
    const MatrixXd vr = ref.vt.topRows(rank).transpose();
    const MatrixXd range = fromNR(svd.range(t));
    ASSERT_EQ(range.cols(), rank);
    // Same subspace as LAPACK's: with orthonormal bases, range^T ur is orthogonal.
    EXPECT_LE((range.transpose() * range - MatrixXd::Identity(rank, rank)).cwiseAbs().maxCoeff(), 1e-12);
    // Single vectors cannot be compared: each may differ in sign, and those of equal or close
    // singular values may be mixed. The test on the overlap does not depend on either.
    const MatrixXd overlap = range.transpose() * ur;
    EXPECT_LE((overlap * overlap.transpose() - MatrixXd::Identity(rank, rank)).cwiseAbs().maxCoeff(), 1e-9)
        << shape.name;
    const MatrixXd nullspace = fromNR(svd.nullspace(t));
    ASSERT_EQ(nullspace.cols(), n - rank);
    ASSERT_EQ(nullspace.rows(), n);
    // With full column rank the null space has no columns, and Eigen does not allow maxCoeff on an
    // empty matrix.
    if (n > rank) {
        EXPECT_LE((nullspace.transpose() * nullspace - MatrixXd::Identity(n - rank, n - rank)).cwiseAbs().maxCoeff(),
                  1e-12);
        // The projectors onto the null space and onto LAPACK's row space add up to the identity
        // just when each space is the orthogonal complement of the other.
        EXPECT_LE((nullspace * nullspace.transpose() + vr * vr.transpose() - MatrixXd::Identity(n, n))
                      .cwiseAbs()
                      .maxCoeff(),
                  1e-9)
            << shape.name;
    }

    // Pseudo-inverse solve; the error bound grows with the condition of what is kept.
    const VectorXd b = randomMatrix(m, 1, 99u);
    NRvector<double> bn(m, b.data());
    NRvector<double> x(n);
    svd.solve(bn, x, t);
    // The expected solution is the sum of v_j (u_j . b) / s_j over the kept singular values only.
    VectorXd expected = VectorXd::Zero(n);
    for (int j = 0; j < rank; ++j)
        expected += vr.col(j) * (ur.col(j).dot(b) / ref.s(j));
    // The ratio of the largest to the smallest kept value. A condition of 10 allows a relative
    // error of 100 * 10 * 2.2e-16 = 2.2e-13.
    const double condition = s0 / ref.s(rank - 1);
    EXPECT_LE((fromNR(x) - expected).norm(), 100.0 * condition * 2.2e-16 * expected.norm()) << shape.name;

    // The matrix form gives every column exactly what the vector form gives.
    const MatrixXd bm = randomMatrix(m, 3, 7u);
    NRmatrix<double> xm(n, 3);
    svd.solve(toNR(bm), xm, t);
    // Compared for exact equality, so a change that reorders the arithmetic in just one of the two
    // solve forms can fail here.
    for (int c = 0; c < 3; ++c) {
        VectorXd column = bm.col(c);
        NRvector<double> bc(m, column.data());
        svd.solve(bc, x, t);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(xm[i][c], x[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SvdAgainstLapack,
                         ::testing::Values(Shape{"tall", 200, 20, 20, 0.0}, Shape{"large", 1000, 50, 50, 0.0},
                                           Shape{"square", 40, 40, 40, 0.0}, Shape{"wide", 20, 60, 20, 0.0},
                                           Shape{"deficient", 100, 30, 12, 0.0},
                                           Shape{"wide_deficient", 15, 40, 7, 0.0},
                                           Shape{"graded", 80, 25, 25, 8.0}, Shape{"single_column", 30, 1, 1, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Svd, SignConventionOfSmallMatrices)
{
    {
        // A singular value is not negative, so -3 has to put its sign into one of the factors; the
        // test fixes that it is u.
        NRmatrix<double> a(1, 1, -3.0);
        SVD svd(a);
        EXPECT_EQ(svd.w[0], 3.0);
        EXPECT_EQ(svd.u[0][0], -1.0);
        EXPECT_EQ(svd.v[0][0], 1.0);
    }
    {
        const double data[] = {2, 0, 0, 2};
        SVD svd(NRmatrix<double>(2, 2, data));
        EXPECT_EQ(svd.w[0], 2.0);
        EXPECT_EQ(svd.w[1], 2.0);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                EXPECT_EQ(svd.u[i][j], i == j ? -1.0 : 0.0);
                EXPECT_EQ(svd.v[i][j], i == j ? -1.0 : 0.0);
            }
    }
    {
        // Sorting puts the 5 before the 3. The signs of the factors are left open here and only
        // their product is checked; data is read row by row, so data[3] = -5 is row 1, column 1.
        const double data[] = {3, 0, 0, -5};
        SVD svd(NRmatrix<double>(2, 2, data));
        EXPECT_EQ(svd.w[0], 5.0);
        EXPECT_EQ(svd.w[1], 3.0);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                double sum = 0.0;
                for (int c = 0; c < 2; ++c)
                    sum += svd.u[i][c] * svd.w[c] * svd.v[j][c];
                EXPECT_NEAR(sum, data[i * 2 + j], 1e-15);
            }
    }
}

TEST(Svd, ThresholdDecidesRankAndSolution)
{
    {
        // All ones: rank 1, minimum-norm solution.
        SVD svd(NRmatrix<double>(2, 2, 1.0));
        EXPECT_NEAR(svd.w[0], 2.0, 1e-15);
        EXPECT_LE(std::fabs(svd.w[1]), 1e-15);
        EXPECT_EQ(svd.rank(-1), 1);
        // Every x with x[0] + x[1] = 2 solves this system; the shortest is (1, 1).
        NRvector<double> b(2, 2.0);
        NRvector<double> x(2);
        svd.solve(b, x, -1);
        EXPECT_NEAR(x[0], 1.0, 1e-14);
        EXPECT_NEAR(x[1], 1.0, 1e-14);
    }
    {
        // The default threshold lies above 1e-20, so the second direction is dropped and x[1] is
        // 0. With threshold 0.0 it is kept, and x[1] becomes 1 / 1e-20 = 1e20.
        const double data[] = {1, 0, 0, 1e-20};
        SVD svd(NRmatrix<double>(2, 2, data));
        NRvector<double> b(2, 1.0);
        NRvector<double> x(2);
        EXPECT_EQ(svd.rank(-1), 1);
        svd.solve(b, x, -1);
        EXPECT_EQ(x[0], 1.0);
        EXPECT_EQ(x[1], 0.0);
        EXPECT_EQ(svd.rank(0.0), 2);
        svd.solve(b, x, 0.0);
        EXPECT_EQ(svd.threshold, 0.0);
        EXPECT_EQ(x[0], 1.0);
        EXPECT_DOUBLE_EQ(x[1], 1e20);
        // A NaN threshold is the default one.
        EXPECT_EQ(svd.rank(std::numeric_limits<double>::quiet_NaN()), 1);
        // The 5 is m + n + 1 = 2 + 2 + 1 and the 1.0 is w[0]. The solve above left 0.0 in
        // threshold, so this also shows that the NaN call replaced it.
        EXPECT_EQ(svd.threshold, 0.5 * std::sqrt(5.0) * 1.0 * svd.eps);
    }
    {
        // All singular values and the threshold are 0, so rank 0 relies on a value having to be
        // strictly above the threshold to count.
        SVD svd(NRmatrix<double>(3, 4, 0.0));
        EXPECT_EQ(svd.threshold, 0.0);
        EXPECT_EQ(svd.rank(-1), 0);
        EXPECT_EQ(svd.nullity(-1), 4);
        NRvector<double> b(3, 1.0);
        // Starting at 7.0 shows that solve writes the zeros itself when no singular value is kept.
        NRvector<double> x(4, 7.0);
        svd.solve(b, x, -1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(x[i], 0.0);
    }
    {
        const double data[] = {1, 2, 3};
        SVD svd(NRmatrix<double>(1, 3, data));
        EXPECT_NEAR(svd.w[0], 3.7416573867739413, 1e-15);
        EXPECT_LE(svd.w[1], svd.threshold);
        EXPECT_LE(svd.w[2], svd.threshold);
        EXPECT_EQ(svd.rank(-1), 1);
        const NRmatrix<double> nullspace = svd.nullspace(-1);
        ASSERT_EQ(nullspace.ncols(), 2);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(nullspace[0][c] + 2 * nullspace[1][c] + 3 * nullspace[2][c], 0.0, 1e-15);
    }
}

TEST(Svd, BadSizesPrintAndThrowWithoutWriting)
{
    SVD svd(NRmatrix<double>(3, 2, 1.0));
    // The matrix is 3 x 2, so b needs 3 entries and x needs 2. The 5.0 values are markers that
    // show whether a refused call wrote to its output.
    NRvector<double> x(2, 5.0);
    NRmatrix<double> xm(2, 1, 5.0);
    const NRvector<double> shortB(2, 1.0);
    const NRmatrix<double> wrongRows(2, 1, 1.0);
    const NRmatrix<double> wrongCols(3, 2, 1.0);
    NRvector<double> longX(3, 5.0);

    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"short b", [&] { svd.solve(shortB, x, -1); }},
        {"long x", [&] { svd.solve(NRvector<double>(3, 1.0), longX, -1); }},
        {"matrix rows", [&] { svd.solve(wrongRows, xm, -1); }},
        {"matrix columns", [&] { svd.solve(wrongCols, xm, -1); }},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        int thrown = 0;
        try {
            c.call();
        } catch (int code) {
            thrown = code;
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(thrown, 1) << c.name;
        // The pattern has to match the whole output, so extra printing fails too; the folder and
        // line number are left open.
        EXPECT_THAT(out, ::testing::MatchesRegex("ERROR: SVD::solve bad sizes\n     in file .*svd\\.cpp at line [0-9]+\n"))
            << c.name;
    }
    EXPECT_EQ(x[0], 5.0);
    EXPECT_EQ(longX[0], 5.0);
    EXPECT_EQ(xm[0][0], 5.0);
}

TEST(Svd, NonFiniteInputEndsWithOneWarning)
{
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Must exist before the SVD is built, since the warning comes during construction. Made
        // anew for each bad value, so the counts do not add up.
        testsupport::LogCapture log;
        MatrixXd a = randomMatrix(6, 4, 3u);
        a(2, 1) = bad;
        SVD svd(toNR(a));
        int warnings = 0;
        for (const std::string& line : log.lines())
            warnings += line.rfind("warning SVD:", 0) == 0;
        EXPECT_EQ(warnings, 1) << bad;
    }
}

} // namespace

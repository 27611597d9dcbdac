/*
 * Runs the free ZMat operations on small inputs and compares the results with hand-computed
 * values, a plain reference loop or Eigen. Most tests fill operands through the typed accessors,
 * pass a separate result matrix and read it back; others reuse an operand as the result to pin
 * down which calls work in place. The factor test also depends on the process-wide rand()
 * sequence, which it seeds twice to replay the draws. The death tests at the end fix the assertion
 * texts for wrong shapes, types and aliasing.
 */
#include "oxulib/math/zmat/zmat_ops.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <climits>
#include <cstdlib>
#include <random>

#include "oxulib/support/scratch_dir.h"

namespace {

ZMat randomF64(int rows, int cols, std::mt19937& rng)
{
    std::uniform_real_distribution<double> d(-1, 1);
    ZMat m(rows, cols, zmatF64);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) m.getD(r, c) = d(rng);
    return m;
}

TEST(ZMatOps, ProductKeepsTheSummationOrderOfEachElement) {
    std::mt19937 rng(3);
    // Sizes that cross the row, inner and column tiles and their remainders.
    for (auto [n, k, m] : {std::tuple{2, 3, 2}, {300, 70, 7}, {5, 130, 9}, {1, 1, 1}, {257, 65, 4}}) {
        // c starts empty, so the product has to give it both its shape and its type.
        ZMat a = randomF64(n, k, rng), b = randomF64(k, m, rng), c;
        zmatMul(a, b, c);
        ASSERT_EQ(c.rows, n);
        ASSERT_EQ(c.cols, m);
        // Every seventh row is compared, which for 300 rows means rows 0, 7 and so on up to 294,
        // with all columns of each.
        for (int i = 0; i < n; i += 7)
            for (int j = 0; j < m; ++j) {
                double s = 0;
                // Floating-point addition is not associative, so this loop fixes q ascending from
                // a zero start. A product that adds partial sums per tile or accumulates in
                // several lanes would differ in the last bits and fail the exact comparison.
                for (int q = 0; q < k; ++q) s += a.getD(i, q) * b.getD(q, j);
                EXPECT_EQ(c.getD(i, j), s);  // bit for bit: same order
            }
    }
    // c has the wrong shape on purpose: the 2x3 by 3x2 product must turn it from 3x3 into 2x2.
    ZMat a(2, 3, zmatS32), b(3, 2, zmatS32), c(3, 3, zmatS32);
    // The raw fill follows column-major storage, so a has the rows 1 3 5 and 2 4 6, and b has the
    // columns 6 5 4 and 3 2 1. Element (0, 0) of the product is 1*6 + 3*5 + 5*4 = 41.
    for (int i = 0; i < 6; ++i) reinterpret_cast<int*>(a.data)[i] = i + 1, reinterpret_cast<int*>(b.data)[i] = 6 - i;
    zmatMul(a, b, c);
    EXPECT_EQ(c.rows, 2);
    EXPECT_EQ(c.cols, 2);
    Eigen::Matrix<int, 2, 3> ea;
    Eigen::Matrix<int, 3, 2> eb;
    for (int r = 0; r < 2; ++r)
        for (int q = 0; q < 3; ++q) ea(r, q) = a.getI(r, q), eb(q, r) = b.getI(q, r);
    const Eigen::Matrix<int, 2, 2> ec = ea * eb;
    for (int r = 0; r < 2; ++r)
        for (int q = 0; q < 2; ++q) EXPECT_EQ(c.getI(r, q), ec(r, q));

    ZMat ca(1, 1, zmatC64), cb(1, 1, zmatC64), cc;
    ca.getDC(0, 0) = {1, 2};
    cb.getDC(0, 0) = {3, 4};
    zmatMul(ca, cb, cc);
    // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i.
    EXPECT_EQ(cc.getDC(0, 0).re, -5.0);
    EXPECT_EQ(cc.getDC(0, 0).im, 10.0);
}

TEST(ZMatOps, DotTransposeAndScalar) {
    ZMat a(1, 3, zmatF64), b(1, 3, zmatF64);
    for (int i = 0; i < 3; ++i) a.getD(0, i) = i + 1, b.getD(0, i) = i + 4;
    // 1*4 + 2*5 + 3*6 = 32.
    EXPECT_EQ(zmatDot(a, b), 32.0);
    ZMat ia(2, 1, zmatS32), ib(2, 1, zmatS32);
    ia.getI(0, 0) = 65536, ib.getI(0, 0) = 65536;  // 2^32 wraps to 0 before the conversion
    ia.getI(1, 0) = 3, ib.getI(1, 0) = 4;
    // Only 3*4 is left. Converting to double before multiplying would give 4294967308 instead.
    EXPECT_EQ(zmatDot(ia, ib), 12.0);

    ZMat t;
    ZMat src(2, 3, zmatF32);
    src.getF(1, 2) = 5;
    zmatTranspose(src, t);
    EXPECT_EQ(t.rows, 3);
    EXPECT_EQ(t.getF(2, 1), 5.0f);

    ZMat u(1, 1, zmatU32), r;
    u.getU(0, 0) = 3;
    zmatScalarMul(u, -1.0, r);
    // 3 * -1 = -3, and -3 modulo 2^32 is 4294967296 - 3 = 4294967293.
    EXPECT_EQ(r.getU(0, 0), 4294967293u);
    ZMat c(1, 1, zmatC32);
    c.getFC(0, 0) = {1, -2};
    zmatScalarMul(c, 2.0, c);  // in place
    EXPECT_EQ(c.getFC(0, 0).im, -4.0f);
}

TEST(ZMatOps, ElementWiseAndIntegerDivisionNeverTraps) {
    ZMat a(1, 4, zmatS32), b(1, 4, zmatS32), r;
    // Each pair picks one case: -7 / 2 truncates toward zero to -3, INT_MIN / -1 has no int result
    // and is expected to stay INT_MIN, and 5 / 0 is expected to give 0. The last pair serves the
    // addition below, where INT_MAX + 2 passes the top of the range.
    const int av[] = {-7, INT_MIN, 5, INT_MAX}, bv[] = {2, -1, 0, 2};
    for (int i = 0; i < 4; ++i) a.getI(0, i) = av[i], b.getI(0, i) = bv[i];
    zmatElemDiv(a, b, r);
    EXPECT_EQ(r.getI(0, 0), -3);
    EXPECT_EQ(r.getI(0, 1), INT_MIN);
    EXPECT_EQ(r.getI(0, 2), 0);
    zmatAdd(a, b, r);
    EXPECT_EQ(r.getI(0, 3), INT_MIN + 1);  // wraps
    zmatElemMul(a, a, a);  // in place
    EXPECT_EQ(a.getI(0, 0), 49);
    ZMat u(1, 1, zmatU32), z(1, 1, zmatU32);
    u.getU(0, 0) = 9;
    // Unsigned division by zero also gives 0, here with the dividend as the result matrix.
    zmatElemDiv(u, z, u);
    EXPECT_EQ(u.getU(0, 0), 0u);

    ZMat c1(1, 1, zmatC64), c2(1, 1, zmatC64), cr;
    c1.getDC(0, 0) = {1, 2};
    c2.getDC(0, 0) = {3, 4};
    zmatElemDiv(c1, c2, cr);
    // (1 + 2i) / (3 + 4i) = (1 + 2i)(3 - 4i) / 25 = (11 + 2i) / 25.
    EXPECT_NEAR(cr.getDC(0, 0).re, 0.44, 1e-15);
    EXPECT_NEAR(cr.getDC(0, 0).im, 0.08, 1e-15);
    zmatSub(c1, c2, cr);
    EXPECT_EQ(cr.getDC(0, 0).re, -2.0);
    ZMat kept(1, 1, zmatC64);
    char* before = kept.data;
    zmatElemMul(c1, c2, kept);  // a result of the right shape is reused
    EXPECT_EQ(kept.data, before);
    EXPECT_EQ(kept.getDC(0, 0).im, 10.0);
}

TEST(ZMatOps, RowsColumnsDiagonalsSortAndReverse) {
    ZMat m(2, 3, zmatF64);
    const double row0[] = {3, 1, 2};
    // Row 1 is ten times row 0, so a column that is torn apart by the later sort shows up as a
    // broken pair.
    for (int c = 0; c < 3; ++c) m.getD(0, c) = row0[c], m.getD(1, c) = 10 * row0[c];
    ZMat col, row;
    zmatGetCol(m, 2, col);
    EXPECT_EQ(col.rows, 2);
    EXPECT_EQ(col.getD(1, 0), 20.0);
    zmatGetRow(m, 1, row);
    EXPECT_EQ(row.cols, 3);
    EXPECT_EQ(row.getD(0, 0), 30.0);
    ZMat v;
    // A 2x3 matrix has min(2, 3) = 2 diagonal elements, here 3 and 10, returned as a column
    // vector.
    zmatDiagonalMatrixToVector(m, v);
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.cols, 1);
    EXPECT_EQ(v.getD(1, 0), 10.0);
    ZMat diag;
    zmatVectorToDiagonalMatrix(v, diag);
    EXPECT_EQ(diag.getD(1, 1), 10.0);
    EXPECT_EQ(diag.getD(0, 1), 0.0);

    // Sorts in place, so it has to follow the extractions above, which expect the original order 3
    // 1 2.
    zmatSortColsByRow0Value(m);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m.getD(0, c), c + 1.0);
        EXPECT_EQ(m.getD(1, c), 10 * (c + 1.0));
    }
    ZMat five(1, 5, zmatS32);
    for (int c = 0; c < 5; ++c) five.getI(0, c) = c;
    zmatReverseCols(five);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(five.getI(0, c), 4 - c);

    ZMat id(3, 3, zmatF64);
    // A stale value off the diagonal shows that the identity clears the matrix and does not just
    // write ones.
    id.getD(0, 1) = 7;
    zmatIdentity(id);
    EXPECT_EQ(id.getD(0, 1), 0.0);
    EXPECT_EQ(id.getD(2, 2), 1.0);
}

TEST(ZMatOps, NonNegativeFactorStart) {
    std::srand(1);
    ZMat in(3, 4, zmatF32), arch, coef, err;
    in.getF(0, 0) = 0;
    in.getF(1, 1) = 1;
    zmatNonNegativeFactorStart(in, arch, coef, err, 2);
    // An exact zero in the input is raised to 1e-9f in place, while the 1 is left as it was.
    EXPECT_EQ(in.getF(0, 0), 1e-9f);
    EXPECT_EQ(in.getF(1, 1), 1.0f);
    ASSERT_EQ(arch.rows, 3);
    ASSERT_EQ(arch.cols, 2);
    // Each archetype column is scaled to sum to 1, checked with a tolerance because the shares are
    // rounded floats.
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(arch.getF(0, c) + arch.getF(1, c) + arch.getF(2, c), 1.0f, 1e-6);
    ASSERT_EQ(coef.rows, 2);
    ASSERT_EQ(coef.cols, 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(coef.getF(1, c), 0.0f);
        EXPECT_LT(coef.getF(1, c), 1.0f);
    }
    EXPECT_EQ(err.rows, 3);
    EXPECT_EQ(err.getF(2, 3), 0.0f);
    // The draws come in the documented order: archetype 0's rows, then its coefficients.
    std::srand(1);
    const float first = static_cast<float>(std::rand() % 32000) / 32000.0f;
    // With three input rows, the draw for first and these two use up archetype 0's column, so the
    // fourth draw belongs to coefficient (0, 0). Dropping any of the three shifts the sequence and
    // breaks the comparison.
    for (int i = 0; i < 2; ++i) std::rand();
    const float coef00 = static_cast<float>(std::rand() % 32000) / 32000.0f;
    EXPECT_EQ(coef.getF(0, 0), coef00);
    (void)first;
}

TEST(ZMatOpsDeathTest, PreconditionTexts) {
    ScratchDir scratch;
    ZMat sq(2, 2, zmatF64), row(1, 3, zmatF64), col(3, 1, zmatF64), cplx(1, 2, zmatC64), f(2, 2, zmatF32);
    // EXPECT_DEATH runs the statement in a child process and matches its error output against the
    // pattern. The comma expression makes the child call scratch.enter() before the operation that
    // fails.
    EXPECT_DEATH((scratch.enter(), zmatDot(sq, sq)), "'0'");
    EXPECT_DEATH((scratch.enter(), zmatDot(cplx, cplx)), "'0'");
    // Both vectors have three elements, but a row and a column are still different shapes.
    EXPECT_DEATH((scratch.enter(), zmatDot(row, col)), "lft.rows == rgt.rows && lft.cols == rgt.cols");
    ZMat out;
    EXPECT_DEATH((scratch.enter(), zmatMul(sq, row, out)), "lft.cols == rgt.rows && lft.type == rgt.type");
    EXPECT_DEATH((scratch.enter(), zmatMul(sq, sq, sq)), "&result != &lft && &result != &rgt");
    EXPECT_DEATH((scratch.enter(), zmatTranspose(sq, sq)), "&result != &src");
    EXPECT_DEATH((scratch.enter(), zmatAdd(row, col, out)), "lft.rows == rgt.rows");
    EXPECT_DEATH((scratch.enter(), zmatSub(sq, f, out)), "lft.type == rgt.type");
    EXPECT_DEATH((scratch.enter(), zmatIdentity(row)), "mat.rows == mat.cols");
    // Column 2 is one past the end of a 2x2 matrix, so the index check fires.
    EXPECT_DEATH((scratch.enter(), zmatGetCol(sq, 2, out)), "row >= 0 && row < rows && col >= 0 && col < cols");
    EXPECT_DEATH((scratch.enter(), zmatVectorToDiagonalMatrix(f, out)), "vec.type == zmatF64");
    EXPECT_DEATH((scratch.enter(), zmatSortColsByRow0Value(f)), "mat.type == zmatF64");
    EXPECT_DEATH((scratch.enter(), zmatNonNegativeFactorStart(sq, out, out, out, 1)), "inputMat.type == zmatF32");
    EXPECT_DEATH((scratch.enter(), zmatNonNegativeFactorIterate(f, out, out, out)), "'0'");
}

}  // namespace

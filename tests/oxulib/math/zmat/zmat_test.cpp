/*
 * Checks the ZMat container itself: a typed dense matrix whose elements lie column by column in
 * one block, described by rows, cols, type, elemSize, colStride and flags. The tests go from
 * allocation through typed access and conversion, copying and moving, bulk copies, growing and
 * normalising to printing. Typed get accessors refer to the stored element, while the fetch and
 * put calls convert between the stored type and the requested one. The last test fixes the
 * assertion texts for bad indices, types, shapes and sizes.
 */
#include "oxulib/math/zmat/zmat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "oxulib/support/scratch_dir.h"

namespace {

TEST(ZMat, AllocGivesZeroFilledColumnMajorStorage) {
    ZMat m(2, 3, zmatF32);
    EXPECT_EQ(m.elemSize, 4);
    // The stride is in bytes: 2 rows of 4 bytes make 8 per column.
    EXPECT_EQ(m.colStride, 8);
    EXPECT_EQ(m.flags, 0);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.getF(r, c), 0.0f);
    m.getF(1, 2) = 5;
    // Column-major position: column 2 times 2 rows plus row 1 is float number 5.
    EXPECT_EQ(reinterpret_cast<float*>(m.data)[2 * 2 + 1], 5.0f);
    m.alloc(2, 3, zmatF32);  // same shape: still zero-filled
    EXPECT_EQ(m.getF(1, 2), 0.0f);
    m.clear();
    EXPECT_EQ(m.rows + m.cols + m.type + m.elemSize + m.colStride + m.flags, 0);
    EXPECT_EQ(m.data, nullptr);
    // With no rows there is nothing to store, but the requested shape is kept.
    ZMat none(0, 4, zmatF64);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.cols, 4);
}

TEST(ZMat, ConversionTable) {
    ZMat u(1, 1, zmatU32);
    // A negative float wraps modulo 2^32, so -1 becomes 4294967295. The fetches below read this
    // element once as a signed pattern and once as the unsigned value.
    u.putF(0, 0, -1.0f);
    EXPECT_EQ(u.getU(0, 0), 4294967295u);
    EXPECT_EQ(u.fetchI(0, 0), -1);  // same 32-bit pattern
    EXPECT_EQ(u.fetchD(0, 0), 4294967295.0);
    ZMat d(1, 2, zmatF64);
    d.getD(0, 0) = 2.9;
    d.getD(0, 1) = -2.9;
    EXPECT_EQ(d.fetchI(0, 0), 2);
    EXPECT_EQ(d.fetchI(0, 1), -2);
    // -2.9 first truncates to -2, then wraps to 4294967296 - 2.
    EXPECT_EQ(d.fetchU(0, 1), 4294967294u);
    // Out of range or NaN: the minimum of the target (no undefined cast).
    d.getD(0, 0) = 1e20;
    EXPECT_EQ(d.fetchI(0, 0), INT_MIN);
    EXPECT_EQ(d.fetchU(0, 0), 0u);
    d.getD(0, 0) = std::nan("");
    EXPECT_EQ(d.fetchI(0, 0), INT_MIN);
    ZMat i(1, 1, zmatS32);
    // 3e9 is above INT_MAX, so the floating-point source gives INT_MIN. An unsigned source, as
    // below, keeps its bit pattern instead.
    i.putD(0, 0, 3e9);
    EXPECT_EQ(i.getI(0, 0), INT_MIN);
    i.putU(0, 0, 4294967295u);
    EXPECT_EQ(i.getI(0, 0), -1);
    ZMat f(1, 1, zmatF32);
    // 16777217 is 2^24 + 1, the first positive integer a float cannot hold; the tie goes to the
    // even neighbour 2^24.
    f.putI(0, 0, 16777217);  // rounded to float
    EXPECT_EQ(f.getF(0, 0), 16777216.0f);
    f.putD(0, 0, 1e300);
    EXPECT_TRUE(std::isinf(f.getF(0, 0)));

    ZMat c64(1, 1, zmatC64);
    c64.putD(0, 0, 5.0);
    EXPECT_EQ(c64.getDC(0, 0).re, 5.0);
    EXPECT_EQ(c64.getDC(0, 0).im, 0.0);
    ZMat c32(1, 1, zmatC32);
    c32.getFC(0, 0) = {1.5f, 2.5f};
    EXPECT_EQ(c32.fetchD(0, 0), 1.5);
    EXPECT_EQ(c32.fetchDC(0, 0).im, 2.5);
    c64.putFC(0, 0, FComplex{3, 4});
    EXPECT_EQ(c64.getDC(0, 0).im, 4.0);
    // Storing a complex value in a real matrix keeps the real part 7 and drops the 8, so reading
    // it back as complex gives a zero imaginary part.
    d.putDC(0, 1, DComplex{7, 8});
    EXPECT_EQ(d.getD(0, 1), 7.0);
    EXPECT_EQ(d.fetchFC(0, 1).im, 0.0f);

    ZMat empty;
    empty.putD(0, 0, 1.0);  // nothing, no assertion
    EXPECT_EQ(empty.data, nullptr);
}

TEST(ZMat, CopiesMovesAndComparison) {
    ZMat a(2, 2, zmatF64);
    a.getD(1, 0) = 3;
    ZMat b(a);
    EXPECT_EQ(b.binaryCompare(a), 1);
    // Separate storage: each copy can be changed or freed without touching the other.
    EXPECT_NE(b.data, a.data);
    ZMat c;
    c = a;
    EXPECT_NE(c.data, a.data);
    EXPECT_EQ(c.getD(1, 0), 3.0);
    // An assignment that released the target first would destroy its own source here.
    c = c;  // onto itself: nothing
    EXPECT_EQ(c.getD(1, 0), 3.0);
    ZMat moved(std::move(c));
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(moved.getD(1, 0), 3.0);
    ZMat other(1, 1, zmatS32);
    other = std::move(moved);
    EXPECT_EQ(other.type, zmatF64);
    ZMat empty;
    other = empty;  // an empty source empties
    EXPECT_EQ(other.type, 0);
    EXPECT_EQ(ZMat().binaryCompare(ZMat()), 1);
    // Both matrices hold the same number of zero bytes, so only the type can make them differ.
    ZMat asFloat(2, 2, zmatF32), asInt(2, 2, zmatS32);
    EXPECT_EQ(asFloat.binaryCompare(asInt), 0);

    // Borrowed storage is never freed by the matrix.
    double own[4] = {1, 2, 3, 4};
    // The view is built by hand over a stack array, so every field has to agree with it: colStride
    // is 2 rows * 8 bytes = 16, and element (1, 1) lies at byte 16 + 8 = 24, which is own[3].
    ZMat view;
    view.rows = view.cols = 2;
    view.type = zmatF64;
    view.elemSize = 8;
    view.colStride = 16;
    view.flags = zmatFlagBorrowed;
    view.data = reinterpret_cast<char*>(own);
    EXPECT_EQ(view.getD(1, 1), 4.0);
    // Allocation replaces the borrowed pointer with the matrix's own storage. The flag has to go
    // with it, or that new storage would never be freed.
    view.alloc(1, 1, zmatF64);
    EXPECT_EQ(view.flags, 0);
    EXPECT_EQ(own[3], 4.0);
}

TEST(ZMat, BulkCopies) {
    ZMat m(2, 2, zmatF32);
    const unsigned int u[] = {1, 2, 3, 4};
    // The bulk copy sets type and shape as well, turning a zmatF32 matrix into a zmatU32 one.
    m.copyU(u, 2, 2);
    EXPECT_EQ(m.type, zmatU32);
    EXPECT_EQ(m.getU(1, 1), 4u);
    const double d[] = {1, 2, 3, 4, 5, 6};
    m.copyD(d, 3, 2);
    EXPECT_EQ(m.getD(2, 1), 6.0);
    const double again[] = {9, 9, 9, 9, 9, 9};
    // No shape is passed, so the source must hold at least the current 3 * 2 = 6 elements.
    m.copyDataD(again);
    EXPECT_EQ(m.getD(0, 0), 9.0);

    ZMat src(3, 2, zmatF64);
    src.getD(2, 0) = 7;
    src.getD(2, 1) = 8;
    ZMat dst(1, 2, zmatF64);
    // Row 2 of src goes to row 0 of dst. The row counts may differ, but the types and column
    // counts must match.
    dst.copyDataRow(src, 2, 0);
    EXPECT_EQ(dst.getD(0, 1), 8.0);
}

TEST(ZMat, GrowFlipAndNormalise) {
    ZMat row;
    for (double v : {1.0, 2.0, 3.0}) row.growCol(v);
    EXPECT_EQ(row.rows, 1);
    EXPECT_EQ(row.cols, 3);
    EXPECT_EQ(row.getD(0, 2), 3.0);
    ZMat col;
    for (double v : {1.0, 2.0, 3.0}) col.growRow(v);
    EXPECT_EQ(col.rows, 3);
    EXPECT_EQ(col.cols, 1);
    EXPECT_EQ(col.getD(2, 0), 3.0);
    // The scalar acts as a 1x1 matrix placed beside the 3x1 column, and the two missing rows are
    // filled with zeros.
    col.growCol(9.0);  // a new column holding 9 at the top
    EXPECT_EQ(col.getD(0, 1), 9.0);
    EXPECT_EQ(col.getD(2, 1), 0.0);

    ZMat sq(2, 2, zmatS32), tall(3, 1, zmatS32);
    sq.getI(0, 0) = 1, sq.getI(1, 1) = 4;
    tall.getI(2, 0) = 7;
    // The taller operand sets the height: 2x2 beside 3x1 gives 3x3, with zeros below the old
    // columns.
    sq.growCol(tall);
    EXPECT_EQ(sq.rows, 3);
    EXPECT_EQ(sq.cols, 3);
    EXPECT_EQ(sq.getI(2, 0), 0);
    EXPECT_EQ(sq.getI(2, 1), 0);
    EXPECT_EQ(sq.getI(2, 2), 7);
    EXPECT_EQ(sq.getI(1, 1), 4);
    ZMat self(1, 1, zmatS32);
    self.getI(0, 0) = 5;
    // The source is also the target, so its 5 has to survive the reallocation to be appended.
    self.growRow(self);
    EXPECT_EQ(self.getI(1, 0), 5);

    ZMat f(2, 3, zmatF64);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) f.getD(r, c) = 10 * r + c;  // storage a00 a10 a01 a11 a02 a12
    // Storage 0 10 1 11 2 12 becomes row by row, 0 1 2 10 11 12. The shape and stride stay as they
    // were, so afterwards getD(1, 0) reads 1 and no longer 10.
    f.flipOrder();
    const double* flat = reinterpret_cast<double*>(f.data);
    const double expected[] = {0, 1, 2, 10, 11, 12};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flat[i], expected[i]);
    EXPECT_EQ(f.rows, 2);
    EXPECT_EQ(f.colStride, 16);

    ZMat n(2, 2, zmatF32);
    n.getF(0, 0) = 1, n.getF(1, 0) = 3;
    // Column 0 sums to 4 and becomes 1/4 and 3/4. Column 1 sums to 0, where dividing would give
    // NaN.
    n.normalizeColumnsSumOne();
    EXPECT_FLOAT_EQ(n.getF(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(n.getF(1, 0), 0.75f);
    EXPECT_EQ(n.getF(0, 1), 0.0f);  // a zero-sum column stays
    ZMat ni(2, 1, zmatS32);
    ni.getI(0, 0) = 1, ni.getI(1, 0) = 3;
    // The shares 0.25 and 0.75 both truncate to 0 in an integer matrix.
    ni.normalizeColumnsSumOne();
    EXPECT_EQ(ni.getI(1, 0), 0);  // integer parts of the shares
    ZMat zi(2, 1, zmatS32);
    // The sum is 0 although the elements are not, so the column must stay unchanged.
    zi.getI(0, 0) = 5, zi.getI(1, 0) = -5;
    zi.normalizeColumnsSumOne();
    EXPECT_EQ(zi.getI(0, 0), 5);
}

TEST(ZMat, DumpPrintsAnySize) {
    // 300 * 40 elements of ten characters each, trailing space included, come to 120000 characters
    // plus one newline per row.
    ZMat big(300, 40, zmatF64);  // far beyond one 4096-byte buffer
    big.getD(299, 39) = -1.5;
    testing::internal::CaptureStdout();
    big.dump();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 300);
    EXPECT_NE(out.find("-1.50e+00 \n"), std::string::npos);
    EXPECT_EQ(out.substr(0, 10), "+0.00e+00 ");
}

TEST(ZMatDeathTest, PreconditionTexts) {
    ScratchDir scratch;
    const char* index = "row >= 0 && row < rows && col >= 0 && col < cols";
    EXPECT_DEATH((scratch.enter(), ZMat(2, 2, zmatF64).getD(2, 0)), index);
    EXPECT_DEATH((scratch.enter(), ZMat(2, 2, zmatF64).fetchD(0, -1)), index);
    EXPECT_DEATH((scratch.enter(), ZMat().fetchD(0, 0)), "'0'");
    EXPECT_DEATH((scratch.enter(), ZMat(1, 1, 99)), "'0'");
    EXPECT_DEATH((scratch.enter(), ZMat(1, 1, zmatC32).normalizeColumnsSumOne()), "'0'");
    EXPECT_DEATH((scratch.enter(), ZMat(1, 1, zmatF32).copyDataD(nullptr)), "type == zmatF64");
    EXPECT_DEATH((scratch.enter(), ZMat(1, 1, zmatF64).copyDataU(nullptr)), "type == zmatU32");
    EXPECT_DEATH((scratch.enter(), ZMat(1, 2, zmatF64).copyDataRow(ZMat(1, 3, zmatF64), 0, 0)),
                 "type == src.type && cols == src.cols");
    // The scalar arrives as a zmatF64 matrix and does not match zmatF32. The bars are escaped
    // because a bare one means alternation in the pattern.
    EXPECT_DEATH((scratch.enter(), ZMat(1, 1, zmatF32).growCol(1.0)), "type == 0 \\|\\| type == rightMat.type");
    EXPECT_DEATH((scratch.enter(), ZMat(1, 1, zmatF32).growRow(1.0)), "type == 0 \\|\\| type == botMat.type");
    const ZMat empty;
    // Copy-constructing from an empty matrix dies, whereas assigning one empties the target.
    EXPECT_DEATH((scratch.enter(), ZMat{empty}), "'0'");
    // 70000 * 70000 * 8 is 39200000000 bytes. Its low 32 bits are 545294336, a positive number, so
    // looking at the sign of a wrapped product would not catch this size.
    EXPECT_DEATH((scratch.enter(), ZMat(70000, 70000, zmatF64)), "bytes >= 0");
}

}  // namespace

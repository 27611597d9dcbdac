/*
 * Exercises the matrix and vector types together with helper functions that work on plain double
 * arrays: copies, spaced fills, searches for extremes, symmetric fills, text output and a check
 * for zeros. The matrix tests write elements through the flat data array and read them back
 * through (row, column), so they rely on row-major storage. Routines that print to a FILE* are
 * captured through printed(), those that write to standard output through the gtest capture.
 */
#include "plug_pellan/_shared/matrixn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Text a print routine writes, through a memory stream.
template <class Print>
std::string printed(Print print) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    print(f);
    // The stream must be closed before buffer and size are read, since open_memstream sets them on
    // a flush or close. The memory is then the caller's to free.
    std::fclose(f);
    std::string s(buffer, size);
    std::free(buffer);
    return s;
}

TEST(MatrixN, CopiesAreDeepAndSelfAssignmentKeepsTheElements) {
    MatrixN m(2, 3);
    for (int i = 0; i < 6; ++i) m.data[i] = i;
    MatrixN c(m);
    c(1, 2) = 42.0;
    // Row-major storage puts (1, 2) of a 2 x 3 matrix at 1 * 3 + 2 = 5, and the write to c must
    // not show up here.
    EXPECT_EQ(m(1, 2), 5.0);
    // The copy needs row pointers into its own data; copied pointers would still lead to the rows
    // of m.
    EXPECT_EQ(c.row_ptr[1], c.data + 3);
    MatrixN& alias = m;
    m = alias;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.data[i], i);
    MatrixN moved(std::move(c));
    EXPECT_EQ(moved(1, 2), 42.0);
    // A moved-from matrix gives up its storage and reports no rows.
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(c.n_rows, 0);

    VectorN v(3);
    v.fill_equal_spaced(0.0, 1.0);
    VectorN w;
    w = v;
    w[0] = 7.0;
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(w[2], 1.0);
    IntVectorN iv(4);
    iv.fill_incremented(42, -7);
    IntVectorN iw(iv);
    // 42 + 3 * -7 = 21.
    EXPECT_EQ(iw[3], 21);
}

TEST(MatrixN, SpacingsIncludeTheOneElementCase) {
    double v[5];
    vector_fill_equal_spaced(v, 5, 1.0, 3.0);
    EXPECT_EQ(v[4], 3.0);
    EXPECT_EQ(v[1], 1.5);
    vector_fill_equal_log_spaced(v, 3, 1.0, 100.0);
    EXPECT_NEAR(v[1], 10.0, 1e-13);
    EXPECT_NEAR(v[2], 100.0, 1e-12);
    // With one element a step of (5 - 2) / (n - 1) would divide by zero; the start value is
    // expected instead.
    vector_fill_equal_spaced(v, 1, 2.0, 5.0);
    EXPECT_EQ(v[0], 2.0);
    vector_fill_equal_log_spaced(v, 1, 2.0, 5.0);
    EXPECT_EQ(v[0], 2.0);
}

TEST(MatrixN, SearchesKeepTheFirstOfEqualExtremes) {
    const double v[] = {3.0, -1.0, 5.0, -1.0, 5.0};
    double lo = 9, hi = 9;
    int ilo = 9, ihi = 9;
    EXPECT_TRUE(vector_find_min_max(v, 5, &lo, &ilo, &hi, &ihi));
    EXPECT_EQ(lo, -1.0);
    EXPECT_EQ(ilo, 1);
    EXPECT_EQ(hi, 5.0);
    EXPECT_EQ(ihi, 2);
    // An empty search returns false yet still sets its outputs to 0, and a null output pointer is
    // accepted.
    EXPECT_FALSE(vector_find_min_max(v, 0, &lo, &ilo, nullptr, &ihi));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(ilo, 0);
    EXPECT_EQ(ihi, 0);
    EXPECT_EQ(vector_find_index_of_nearest(v, 5, 4.0), 0);  // 3 and 5 tie: the first
    EXPECT_EQ(vector_find_index_of_nearest(v, 5, 4.9), 2);
    EXPECT_EQ(vector_find_index_of_nearest(nullptr, 1, 4.9), 0);

    MatrixN m(2, 3);
    const double e[] = {1, 7, 0, 7, 0, 2};
    for (int i = 0; i < 6; ++i) m.data[i] = e[i];
    int r = 0, c = 0, r2 = 0, c2 = 0;
    EXPECT_TRUE(m.find_min_max(&lo, &r, &c, &hi, &r2, &c2));
    // Row and column are packed into one number, so 2 stands for row 0, column 2.
    EXPECT_EQ(r * 10 + c, 2);   // (0, 2) before (1, 1)
    EXPECT_EQ(r2 * 10 + c2, 1);  // (0, 1) before (1, 0)
    EXPECT_TRUE(m.column_find_min_max(1, &lo, &ilo, &hi, &ihi));
    EXPECT_EQ(ilo, 1);
    EXPECT_EQ(ihi, 0);
    EXPECT_TRUE(m.row_find_min_max(1, &lo, &ilo, &hi, &ihi));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(ihi, 0);
}

TEST(MatrixN, SymmetricFillsMirrorTheNamedTriangle) {
    MatrixN m(3, 3);
    for (int i = 0; i < 9; ++i) m.data[i] = i;
    MatrixN below(m), above(m);
    below.fill_symmetric_from_below();
    above.fill_symmetric_from_above();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // (max, min) names the element in the lower triangle: for (0, 2) below takes m(2, 0) =
            // 6, while above keeps m(0, 2) = 2.
            EXPECT_EQ(below(i, j), m(std::max(i, j), std::min(i, j)));
            EXPECT_EQ(above(i, j), m(std::min(i, j), std::max(i, j)));
        }
}

TEST(MatrixN, PrintFormats) {
    const double v[] = {1.0, -2.5, 3.0};
    EXPECT_EQ(printed([&](std::FILE* f) { vector_fprintf(f, "v", v, 3); }),
              "v[3]=\n1.00000000e+00,\n-2.50000000e+00,\n3.00000000e+00\n");
    EXPECT_EQ(printed([&](std::FILE* f) { vector_fprintf(f, nullptr, v, 3); }),
              "1.00000000e+00,\n-2.50000000e+00,\n3.00000000e+00\n");
    const int iv[] = {4, -1};
    EXPECT_EQ(printed([&](std::FILE* f) { ivector_fprintf(f, "iv", iv, 2); }), "iv[2]=\n4,\n-1\n");
    MatrixN m(2, 2);
    m.fill_identity();
    EXPECT_EQ(printed([&](std::FILE* f) { m.fprintf(f, "m"); }),
              "m[2][2]=\n1.00000000e+00,0.00000000e+00\n0.00000000e+00,1.00000000e+00\n");
    // Two rows without columns still end their lines, which gives two newlines.
    MatrixN empty(2, 0);
    EXPECT_EQ(printed([&](std::FILE* f) { empty.fprintf(f, nullptr); }), "\n\n");
}

TEST(MatrixN, ZeroCheckWarnsAboveTheFirstToleranceAndFailsAboveTheSecond) {
    // 1e-9 lies between the tolerances 1e-10 and 1e-7 and is reported; -1e-11 is below both in
    // magnitude and stays silent.
    const double v[] = {0.0, 1e-9, -1e-11};
    testing::internal::CaptureStdout();
    vector_check_zero(v, 3, 1e-10, 1e-7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: v[1] = 1e-09\n");
    const double bad[] = {1e-6};
    EXPECT_DEATH(vector_check_zero(bad, 1, 1e-10, 1e-7), "vector element not zero");
}

}  // namespace

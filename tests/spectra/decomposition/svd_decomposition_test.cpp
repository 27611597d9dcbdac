/*
 * Checks the decomposition, the rebuild from its factors and the row-major import against a second
 * solver, diagonal matrices with known singular values and literal numbers. Matrices are flat
 * column-major vectors, so element (i, j) sits at i + j * rows; u is rows x k and vt is k x cols
 * in the same layout. Singular vectors are fixed only up to sign, so the factors are judged by
 * orthonormality and by rebuilding the input, not compared with those of another solver. Failures
 * arrive as text in the result's error field, with no components.
 */
#include "spectra/decomposition/svd_decomposition.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nr3/containers.h"
#include "nr3/svd.h"

namespace {

using spectra::SvdDecompConfig;
using spectra::SvdDecompResult;

// A fixed seed repeats the same matrix on each run, so a failing shape can be reproduced.
std::vector<double> randomColumnMajor(int rows, int cols, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(std::size_t(rows) * std::size_t(cols));
    for (double& x : v)
        x = dist(gen);
    return v;
}

// Singular values of the independent Golub-Reinsch decomposition.
std::vector<double> referenceSingularValues(const std::vector<double>& a, int rows, int cols)
{
    // Decompose the tall orientation so that every value is a true one.
    const bool tall = rows >= cols;
    // Transposing leaves singular values unchanged: a 12 x 40 input is decomposed as 40 x 12 and
    // gives n = 12 values.
    const int m = tall ? rows : cols;
    const int n = tall ? cols : rows;
    NRmatrix<double> x(m, n);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double v = a[std::size_t(i) + std::size_t(j) * std::size_t(rows)];
            if (tall)
                x[i][j] = v;
            else
                x[j][i] = v;
        }
    SVD svd(x);
    // Copies the values out before svd is destroyed. Callers compare them by index and take the
    // first as the largest, so they must be in descending order.
    return std::vector<double>(svd.w.data(), svd.w.data() + n);
}

// The parameter is (rows, cols).
class DecomposeShapes : public testing::TestWithParam<std::pair<int, int>> {
};

TEST_P(DecomposeShapes, MatchesAnIndependentSvdWithOrthonormalFactors)
{
    const auto [rows, cols] = GetParam();
    const std::vector<double> a = randomColumnMajor(rows, cols, unsigned(rows * 31 + cols));
    // The limit of 100 exceeds the smaller side of each shape and the cutoff is 0, so nothing is
    // trimmed and k must equal min(rows, cols).
    const SvdDecompResult r = spectra::decomposeSvd(a, rows, cols, SvdDecompConfig{100, 0.0});
    ASSERT_TRUE(r.error.empty()) << r.error;
    const int k = std::min(rows, cols);
    ASSERT_EQ(r.componentCount, k);
    EXPECT_EQ(r.rows, rows);
    EXPECT_EQ(r.cols, cols);
    // The loops below index u and vt without bounds checks, so a wrong size has to stop the test
    // here.
    ASSERT_EQ(r.u.size(), std::size_t(rows * k));
    ASSERT_EQ(r.vt.size(), std::size_t(k * cols));

    const std::vector<double> ref = referenceSingularValues(a, rows, cols);
    // The tolerance scales with the largest value, because rounding errors in small singular
    // values follow the size of the whole matrix, not their own.
    for (int m = 0; m < k; ++m)
        EXPECT_NEAR(r.singularValues[std::size_t(m)], ref[std::size_t(m)], 1e-12 * ref[0]) << m;

    for (int p = 0; p < k; ++p)
        for (int q = 0; q < k; ++q) {
            // Dot products of columns p and q of u, and of rows p and q of vt: 1 when p equals q,
            // otherwise 0.
            double uu = 0.0;
            double vv = 0.0;
            for (int i = 0; i < rows; ++i)
                uu += r.u[std::size_t(i + p * rows)] * r.u[std::size_t(i + q * rows)];
            for (int j = 0; j < cols; ++j)
                vv += r.vt[std::size_t(p + j * k)] * r.vt[std::size_t(q + j * k)];
            EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, 1e-12);
            EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, 1e-12);
        }

    // A count of 0 asks for all kept components, which here reproduce the input up to rounding.
    const std::vector<double> back = spectra::reconstructFromSvd(r, 0);
    ASSERT_EQ(back.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(back[i], a[i], 1e-12);
}

INSTANTIATE_TEST_SUITE_P(TallAndWide, DecomposeShapes,
                         testing::Values(std::pair{40, 12}, std::pair{12, 40}, std::pair{1, 7}, std::pair{9, 9}));

// diag(values) as a 3 x 4 column-major matrix.
std::vector<double> diagonal(const std::vector<double>& d)
{
    // Diagonal entry i lands at index 4 * i, so three values fill 0, 4 and 8 and the fourth column
    // stays zero. A fourth value would fall outside the vector.
    std::vector<double> a(12, 0.0);
    for (std::size_t i = 0; i < d.size(); ++i)
        a[i + 3 * i] = d[i];
    return a;
}

TEST(DecomposeSvd, CutoffAndMaximumRules)
{
    struct Case {
        const char* name;
        std::vector<double> diag;
        SvdDecompConfig config;
        int kept;
        std::string error;
    };
    // The cutoff is inclusive and the maximum caps the count: {5, 4, 3} with maximum 2 keeps two
    // although all three pass 0.01. A maximum of zero or less gives the same error as having no
    // value above the cutoff.
    const Case cases[] = {
        {"cutoff ends the list", {5.0, 0.5, 0.001}, {10, 0.01}, 2, ""},
        {"value equal to the cutoff is kept", {3.0, 2.0, 1.0}, {10, 3.0}, 1, ""},
        {"maximum before the cutoff", {5.0, 4.0, 3.0}, {2, 0.01}, 2, ""},
        {"maximum zero", {5.0, 4.0, 3.0}, {0, 0.01}, 0, "No singular values above cutoff"},
        {"maximum negative", {500.0, 400.0, 3.0}, {-1, 0.01}, 0, "No singular values above cutoff"},
        {"all zero", {0.0, 0.0, 0.0}, {10, 1e-300}, 0, "No singular values above cutoff"},
    };
    for (const Case& c : cases) {
        const SvdDecompResult r = spectra::decomposeSvd(diagonal(c.diag), 3, 4, c.config);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.componentCount, c.kept) << c.name;
        EXPECT_EQ(r.singularValues.size(), std::size_t(c.kept)) << c.name;
        for (int m = 0; m < c.kept; ++m)
            EXPECT_NEAR(r.singularValues[std::size_t(m)], c.diag[std::size_t(m)], 1e-14) << c.name;
        if (!c.error.empty()) {
            EXPECT_TRUE(r.u.empty() && r.vt.empty()) << c.name;
            // A failed result rebuilds to an empty vector, not to a matrix of zeros.
            EXPECT_TRUE(spectra::reconstructFromSvd(r, 0).empty()) << c.name;
        }
    }
}

TEST(DecomposeSvd, InputErrors)
{
    const SvdDecompConfig cfg;
    EXPECT_EQ(spectra::decomposeSvd({}, 2, 2, cfg).error, "Invalid input dimensions");
    EXPECT_EQ(spectra::decomposeSvd({1.0}, 0, 1, cfg).error, "Invalid input dimensions");
    EXPECT_EQ(spectra::decomposeSvd({1.0}, 1, -1, cfg).error, "Invalid input dimensions");
    // Five values cannot fill 2 x 2. The error result still reports the requested row count.
    const SvdDecompResult r = spectra::decomposeSvd({1, 2, 3, 4, 5}, 2, 2, cfg);
    EXPECT_EQ(r.error, "Matrix size mismatch");
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.componentCount, 0);

    const SvdDecompResult one = spectra::decomposeSvd({5.0}, 1, 1, cfg);
    ASSERT_EQ(one.componentCount, 1);
    EXPECT_DOUBLE_EQ(one.singularValues[0], 5.0);
    // Each factor is a single number of size 1 whose sign is free.
    EXPECT_DOUBLE_EQ(std::abs(one.u[0] * one.vt[0]), 1.0);
}

TEST(ReconstructFromSvd, LeadingComponents)
{
    // Rank 2: 3 u1 v1^T + 1 u2 v2^T on a 3 x 2 grid.
    const std::vector<double> a = diagonal({3.0, 1.0, 0.0});
    // The cutoff of 0.5 drops the zero singular value, so the two kept components still carry the
    // whole matrix.
    const SvdDecompResult r = spectra::decomposeSvd(a, 3, 4, SvdDecompConfig{10, 0.5});
    ASSERT_EQ(r.componentCount, 2);
    // 0 means all, 2 is the exact count, and 5 is more than exist and acts like all.
    for (int all : {0, 2, 5}) {
        const std::vector<double> back = spectra::reconstructFromSvd(r, all);
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(back[i], a[i], 1e-14) << all;
    }
    const std::vector<double> first = spectra::reconstructFromSvd(r, 1);
    EXPECT_NEAR(first[0], 3.0, 1e-14);
    EXPECT_NEAR(first[4], 0.0, 1e-14); // (1, 1) belongs to the second component

    SvdDecompResult truncated = r;
    truncated.vt.pop_back(); // a hand-made record short of its factors
    EXPECT_TRUE(spectra::reconstructFromSvd(truncated, 0).empty());
}

TEST(ImportRowMajorMatrix, OrientationAndShortInput)
{
    const std::vector<double> v{1, 2, 3, 4, 5, 6}; // 2 x 3
    // With the last argument false, input rows are wavelengths. The output runs time by time, so
    // time 0 contributes 1 and 4, the first entry of each row.
    const spectra::SpectralMatrix byWavelength =
        spectra::importRowMajorMatrix(v, 2, 3, {400, 500}, {0.1, 0.2, 0.3}, false);
    EXPECT_EQ(byWavelength.id, -1);
    EXPECT_EQ(byWavelength.timeCount, 3);
    EXPECT_EQ(byWavelength.wavelengthCount, 2);
    EXPECT_EQ(byWavelength.values, (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(byWavelength.wavelengths, (std::vector<double>{400, 500}));
    EXPECT_EQ(byWavelength.times, (std::vector<double>{0.1, 0.2, 0.3}));

    // With true, rows are already times and the order is kept. The two absent values become zeros,
    // and empty axes are accepted.
    const spectra::SpectralMatrix byTime = spectra::importRowMajorMatrix({1, 2, 3, 4}, 2, 3, {}, {}, true);
    EXPECT_EQ(byTime.timeCount, 2);
    EXPECT_EQ(byTime.wavelengthCount, 3);
    EXPECT_EQ(byTime.values, (std::vector<double>{1, 2, 3, 4, 0, 0}));

    EXPECT_TRUE(spectra::importRowMajorMatrix(v, 0, 3, {}, {}, true).values.empty());
}

} // namespace

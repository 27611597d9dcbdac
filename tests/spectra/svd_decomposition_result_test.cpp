/*
 * Checks how a solver result becomes a stored decomposition: the factors, shape and singular
 * values come across unchanged, axes and settings are attached, and both components start out
 * selected. A second case passes a result that carries an error and no components, and expects an
 * empty selection.
 */
#include "spectra/svd_decomposition_result.h"

#include <gtest/gtest.h>

namespace {

TEST(SvdDecomposition, FromSolverResultCopiesResultAxesAndSettings)
{
    spectra::SvdDecompResult r;
    r.u = {1, 2, 3, 4, 5, 6};
    r.singularValues = {9.0, 4.0};
    r.vt = {0.1, 0.2, 0.3, 0.4};
    r.rows = 3;
    r.cols = 2;
    r.componentCount = 2;

    spectra::SvdDecompConfig config;
    config.maxComponents = 4;
    config.cutoff = 0.5;

    const std::vector<double> first = {10.0, 20.0, 30.0};
    const std::vector<double> second = {400.0, 500.0};
    // The axis lengths 3 and 2 match rows and cols, and their values differ, so swapped axes fail
    // below.
    const auto d = spectra::SvdDecomposition::fromSolverResult(r, 7, first, second, config);

    EXPECT_EQ(d.id, -1);
    EXPECT_EQ(d.sourceId, 7);
    EXPECT_EQ(d.u, r.u);
    EXPECT_EQ(d.singularValues, r.singularValues);
    EXPECT_EQ(d.vt, r.vt);
    EXPECT_EQ(d.rows, 3);
    EXPECT_EQ(d.cols, 2);
    EXPECT_EQ(d.componentCount, 2);
    EXPECT_EQ(d.times, first);        // third argument
    EXPECT_EQ(d.wavelengths, second); // fourth argument
    EXPECT_EQ(d.selected, (std::vector<bool>{true, true}));
    EXPECT_EQ(d.maxComponents, 4);
    EXPECT_EQ(d.cutoff, 0.5);
}

TEST(SvdDecomposition, FromFailedResultKeepsNoComponents)
{
    spectra::SvdDecompResult r;
    r.rows = 3;
    r.cols = 0;
    r.error = "Invalid input dimensions";
    // The last {} is a config with nothing set, so 10 and 0.01 below are the defaults.
    const auto d = spectra::SvdDecomposition::fromSolverResult(r, 1, {}, {}, {});
    EXPECT_EQ(d.componentCount, 0);
    EXPECT_TRUE(d.selected.empty());
    EXPECT_EQ(d.maxComponents, 10);
    EXPECT_EQ(d.cutoff, 0.01);
}

} // namespace

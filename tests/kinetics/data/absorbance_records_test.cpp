/*
 * Pins down the plain records for spectral data: their default values, their copy and move
 * behaviour, and the conversions that fill them. A trace with wavelengths as rows and times as
 * columns becomes a matrix stored time by time, and a solver result is combined with its axes and
 * settings into a decomposition. Conversions leave the new record's id at -1. The inputs use
 * distinct values so that a swapped axis or a misplaced element cannot pass unnoticed.
 */
#include "kinetics/data/absorbance_records.h"

#include <gtest/gtest.h>

#include <utility>

#include "kinetics/data/trace.h"

namespace {

TEST(SpectralRecords, DefaultsOfFreshValues)
{
    const spectra::SpectralMatrix m;
    EXPECT_EQ(m.id, -1);
    EXPECT_EQ(m.timeCount, 0);
    EXPECT_EQ(m.wavelengthCount, 0);
    EXPECT_TRUE(m.values.empty() && m.times.empty() && m.wavelengths.empty());

    const spectra::SpectralCollection c;
    EXPECT_EQ(c.id, -1);
    EXPECT_FALSE(c.archived);
    EXPECT_TRUE(c.matrixIds.empty());

    const spectra::SvdDecomposition d;
    EXPECT_EQ(d.id, -1);
    EXPECT_EQ(d.sourceId, -1);
    EXPECT_EQ(d.rows, 0);
    EXPECT_EQ(d.cols, 0);
    EXPECT_EQ(d.componentCount, 0);
    EXPECT_EQ(d.maxComponents, 10);
    EXPECT_EQ(d.cutoff, 0.01);

    // The stored settings of a self-modelling run, in record order.
    const spectra::SelfModelDecomposition s;
    EXPECT_EQ(s.id, -1);
    EXPECT_EQ(s.concentrations.id, -1);
    EXPECT_EQ(s.spectra.id, -1);
    EXPECT_EQ(s.objective, 0.0);
    EXPECT_EQ(s.iterations, 0);
    EXPECT_FALSE(s.converged);
    EXPECT_EQ(s.createdUtc, 0);
    const spectra::SelfModelConfig& k = s.config;
    // The two arrays pair up by position, so a field added to one needs its value at the same
    // index in the other, and the loop bound of 8 has to follow.
    const double doubles[] = {k.negativeSpectraWeight,    k.negativeConcentrationWeight,
                              k.conditionWeight,          k.lengthWeight,
                              k.negativeSpectraDataLimit, k.negativeConcentrationDataLimit,
                              k.gradientTolerance,        k.gradientStep};
    const double expected[] = {50.0, 1.0, 1.0, 1.0, -0.05, -0.5, 0.0001, 0.1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(doubles[i], expected[i]) << i;
    EXPECT_EQ(k.maxIterations, 200);
}

// Trace of 3 rows x 4 columns; value (column t, row w) = 10 * t + w.
kinetics::Trace makeAbsorbanceTrace()
{
    kinetics::Trace trace(3);
    // Times are 0, 0.5, 1 and 1.5; column 2, for example, holds 20, 21, 22. Row coordinates are
    // left unset on purpose.
    for (int t = 0; t < 4; ++t)
        trace.addColumn(0.5 * t, {10.0 * t, 10.0 * t + 1, 10.0 * t + 2});
    trace.properties().doubleProperties["singularValue"] = 2.5;
    trace.properties().stringProperties["name"] = "A";
    trace.properties().intProperties["plot"] = 0;
    return trace;
}

TEST(SpectralRecords, InvertedTraceBecomesTimeMajorMatrix)
{
    const spectra::SpectralMatrix m = spectra::importInvertedTrace(makeAbsorbanceTrace());
    EXPECT_EQ(m.id, -1);
    EXPECT_EQ(m.timeCount, 4);
    EXPECT_EQ(m.wavelengthCount, 3);
    EXPECT_EQ(m.times, (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
    // The helper gives no row coordinates, so the wavelengths come out as the row indices.
    EXPECT_EQ(m.wavelengths, (std::vector<double>{0.0, 1.0, 2.0}));
    ASSERT_EQ(m.values.size(), 12u);
    // All wavelengths of one time lie next to each other: t = 2, w = 1 is element 2 * 3 + 1 = 7
    // and holds 21.
    for (int t = 0; t < 4; ++t)
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(m.values[t * 3 + w], 10.0 * t + w) << t << "," << w;
    EXPECT_EQ(m.doubleMetadata.at("singularValue"), 2.5);
    EXPECT_EQ(m.stringMetadata.at("name"), "A");
    // A property whose value is zero must still be carried over; at() would throw if the key had
    // been dropped.
    EXPECT_EQ(m.intMetadata.at("plot"), 0);
}

TEST(SpectralRecords, InvertedTraceFillsShortCoordinatesAndData)
{
    kinetics::Trace trace = makeAbsorbanceTrace();
    trace.rowCoordinates() = {400.0, 500.0}; // one short of the row count
    trace.data().resize(10);                  // two values short
    const spectra::SpectralMatrix m = spectra::importInvertedTrace(trace);
    // The missing third coordinate becomes 0.0 and not its row index 2.
    EXPECT_EQ(m.wavelengths, (std::vector<double>{400.0, 500.0, 0.0}));
    ASSERT_EQ(m.values.size(), 12u);
    // Ten values fill elements 0 to 9, so the last one kept is 3 * 3 + 0 = 9, which holds 30. The
    // two elements after it are padded with zero, and the matrix keeps its full size.
    EXPECT_EQ(m.values[9], 30.0); // (t 3, w 0)
    EXPECT_EQ(m.values[10], 0.0);
    EXPECT_EQ(m.values[11], 0.0);

    // Longer coordinate and data lists are cut to the matrix size.
    trace = makeAbsorbanceTrace();
    trace.rowCoordinates() = {1.0, 2.0, 3.0, 4.0};
    trace.data().push_back(99.0);
    const spectra::SpectralMatrix cut = spectra::importInvertedTrace(trace);
    EXPECT_EQ(cut.wavelengths, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(cut.values.size(), 12u);
}

TEST(SpectralRecords, SelfModelCopiesDeepAndMovesOut)
{
    spectra::SelfModelDecomposition s;
    s.decompositionId = 4;
    s.sourceId = 2;
    s.concentrations = spectra::importInvertedTrace(makeAbsorbanceTrace());
    // These lists need not agree in size with any dimensions; the test looks at ownership, not at
    // shape.
    s.spectra.values = {1.0, 2.0};
    s.spectra.stringMetadata["source"] = "SVDModel";
    s.transform = {1.0, 0.0, 0.0, 1.0};
    s.objective = 3.5;
    s.iterations = 17;
    s.converged = true;
    s.config.gradientStep = 0.25;
    s.config.maxIterations = 7;
    s.createdUtc = 1700000000;

    spectra::SelfModelDecomposition copy = s;
    EXPECT_EQ(copy, s);
    // Changing a nested map in the copy shows that equality above did not come from shared
    // storage.
    copy.concentrations.intMetadata["plot"] = 1; // the copy owns its maps
    EXPECT_EQ(s.concentrations.intMetadata.at("plot"), 0);

    spectra::SelfModelDecomposition moved = std::move(s);
    EXPECT_EQ(moved.concentrations.values.size(), 12u);
    EXPECT_EQ(moved.config.maxIterations, 7);
    // Reading the source after the move is intended here. A moved-from vector is empty, while one
    // that was copied would still hold its elements, so this tells a real move from a silent copy.
    EXPECT_TRUE(s.transform.empty());
    EXPECT_TRUE(s.concentrations.values.empty());
    EXPECT_TRUE(s.spectra.stringMetadata.empty());
}

TEST(SpectralRecords, KnownSpectraRowByFirstEqualKey)
{
    kinetics::KnownSpectraCoefficients k;
    k.coefficients = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}};
    // Position i of the keys names row i of the coefficients. Key 5 stands at positions 1 and 2,
    // and the search stops at the first, giving {3, 4}.
    k.indices = {2, 5, 5};
    // A null result has to end the test here because the next line dereferences it.
    ASSERT_NE(k.rowFor(5), nullptr);
    EXPECT_EQ(*k.rowFor(5), (std::vector<double>{3.0, 4.0}));
    EXPECT_EQ(*k.rowFor(2), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(k.rowFor(3), nullptr);

    // A key past the last row has nothing to return.
    k.indices.push_back(9);
    EXPECT_EQ(k.rowFor(9), nullptr);
}

TEST(SvdDecomposition, FromSolverResultCopiesResultAxesAndSettings)
{
    spectra::SvdDecompResult r;
    // Sized for 3 rows, 2 columns and 2 components: u holds 3 x 2 values and vt 2 x 2.
    r.u = {1, 2, 3, 4, 5, 6};
    r.singularValues = {9.0, 4.0};
    r.vt = {0.1, 0.2, 0.3, 0.4};
    r.rows = 3;
    r.cols = 2;
    r.componentCount = 2;

    spectra::SvdDecompConfig config;
    // Both settings differ from the defaults of 10 and 0.01, so the checks at the end fail if the
    // configuration is ignored.
    config.maxComponents = 4;
    config.cutoff = 0.5;

    // The lengths match the result's 3 rows and 2 columns, and the values differ, so exchanged
    // axes would be noticed.
    const std::vector<double> first = {10.0, 20.0, 30.0};
    const std::vector<double> second = {400.0, 500.0};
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
    // There is one flag per component, and all of them start out selected.
    EXPECT_EQ(d.selected, (std::vector<bool>{true, true}));
    EXPECT_EQ(d.maxComponents, 4);
    EXPECT_EQ(d.cutoff, 0.5);
}

TEST(SvdDecomposition, FromFailedResultKeepsNoComponents)
{
    // A failed result keeps its component count at zero. The conversion still returns a record,
    // with no selection flags and with the settings of the default configuration, and the caller
    // recognises the failure by the missing components.
    spectra::SvdDecompResult r;
    r.rows = 3;
    r.cols = 0;
    r.error = "Invalid input dimensions";
    const auto d = spectra::SvdDecomposition::fromSolverResult(r, 1, {}, {}, {});
    EXPECT_EQ(d.componentCount, 0);
    EXPECT_TRUE(d.selected.empty());
    EXPECT_EQ(d.maxComponents, 10);
    EXPECT_EQ(d.cutoff, 0.01);
}

} // namespace

/*
 * Checks the projection of known spectra onto a basis whose rows are axis points and whose columns
 * are components. A spectrum is first brought onto the axis, by interpolation if it has positions
 * and by cutting or padding if it has none, and is then fitted by least squares. Empty spectra are
 * skipped, so results carry the index of the spectrum they came from. The last test goes the whole
 * way from an experiment, a decomposition and traces through the input builder to the solver.
 */
#include "spectra/amplitudes/known_spectra_projection.h"

#include <vector>

#include <gtest/gtest.h>

#include "kinetics/data/trace.h"
#include "kinetics/model/system.h"

namespace {

using Rows = std::vector<std::vector<double>>;
using spectra::KnownSpectraProjectionInput;

// The columns (1, 0, 1) and (0, 1, 1) are not orthogonal, so a real least-squares solve is needed:
// {2, 3, 5} is 2 and 3 times the columns, while plain dot products would give 7 and 8.
const Rows kBasis{{1, 0}, {0, 1}, {1, 1}};
const std::vector<double> kAxis{400, 500, 600};

// Projects a single spectrum and returns its coefficients. A failed projection is reported here
// and gives an empty vector instead of an access to a missing first row, so the caller's size
// check fails cleanly.
std::vector<double> project(std::vector<double> spectrum, std::vector<double> positions)
{
    const KnownSpectraProjectionInput in{kBasis, {std::move(spectrum)}, kAxis, {std::move(positions)}};
    const spectra::KnownSpectraProjection p = spectra::solveKnownSpectraProjection(in, {});
    EXPECT_TRUE(p.success) << p.error;
    return p.coefficients.empty() ? std::vector<double>{} : p.coefficients[0];
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(KnownSpectraProjection, ReadsEachSpectrumOntoTheAxis)
{
    expectNear(project({2, 3, 5}, {}), {2, 3});
    expectNear(project({2, 3, 5}, {400, 500, 600}), {2, 3});
    // Read as 2, 3, 4: constant beyond the ends, linear between.
    const std::vector<double> c = project({2, 4}, {450, 550});
    // {2, 3, 4} lies outside the span of the basis, so the reference is a second projection and
    // not a typed number; both sides are about 5/3 and 8/3.
    const std::vector<double> expected = project({2, 3, 4}, {});
    expectNear(c, expected);
    // Positions and values of different lengths: an all-zero column.
    expectNear(project({2, 3, 5}, {400, 500}), {0, 0});
    // Longer than the axis is cut, shorter padded with zeros.
    expectNear(project({2, 3, 5, 100}, {}), {2, 3});
    expectNear(project({2, 3}, {}), project({2, 3, 0}, {}));
}

TEST(KnownSpectraProjection, IndicesSkipEmptyEntries)
{
    const KnownSpectraProjectionInput in{kBasis, {{}, {2, 3, 5}, {}, {1, 1, 2}}, kAxis, {}};
    const spectra::KnownSpectraProjection p = spectra::solveKnownSpectraProjection(in, {});
    ASSERT_TRUE(p.success);
    EXPECT_EQ(p.indices, (std::vector<std::int32_t>{1, 3}));
    ASSERT_EQ(p.coefficients.size(), 2u);
    // The argument is the position in the input list, not in the coefficient rows: 3 finds the
    // second row. A skipped position gives an empty result.
    expectNear(p.getCoefficients(3), {1, 1});
    expectNear(p.getCoefficients(1), {2, 3});
    EXPECT_TRUE(p.getCoefficients(0).empty());
}

TEST(KnownSpectraProjection, FailuresAndNothingToProject)
{
    struct Case {
        const char* name;
        KnownSpectraProjectionInput input;
        bool success;
        std::string error;
        std::vector<std::int32_t> indices;
    };
    // A missing basis is an error, but an absence of spectra is a success with no results. The
    // dimension errors still list the non-empty spectra in indices, for example {1} when entry 0
    // is empty, whereas the missing basis leaves indices empty.
    const Case cases[] = {
        {"no basis", {{}, {{1, 2, 3}}, kAxis, {}}, false, "No SVD basis spectra provided", {}},
        {"no known spectra", {kBasis, {}, kAxis, {}}, true, "", {}},
        {"only empty known spectra", {kBasis, {{}, {}}, kAxis, {}}, true, "", {}},
        {"empty axis", {kBasis, {{}, {1, 2, 3}}, {}, {}}, false, "Empty basis spectra dimensions", {1}},
        {"empty first basis row", {{{}, {}, {}}, {{1, 2, 3}}, kAxis, {}}, false, "Empty basis spectra dimensions", {0}},
        // An axis longer than the basis is never read past.
        {"axis longer than basis", {kBasis, {{1, 2, 3, 4}}, {1, 2, 3, 4}, {}}, false, "Empty basis spectra dimensions",
         {0}},
        {"short later basis row", {{{1, 0}, {0}, {1, 1}}, {{1, 2, 3}}, kAxis, {}}, false,
         "Empty basis spectra dimensions", {0}},
    };
    for (const Case& c : cases) {
        const spectra::KnownSpectraProjection p = spectra::solveKnownSpectraProjection(c.input, {});
        EXPECT_EQ(p.success, c.success) << c.name;
        EXPECT_EQ(p.error, c.error) << c.name;
        EXPECT_EQ(p.indices, c.indices) << c.name;
        EXPECT_TRUE(p.coefficients.empty()) << c.name;
        // An index can be listed without a coefficient row behind it, and the lookup must then
        // return empty.
        for (std::int32_t i : c.indices)
            EXPECT_TRUE(p.getCoefficients(i).empty()) << c.name;
    }
}

// Stores a spectrum as a trace of one row, with a column per wavelength, so the column coordinate
// holds the axis position. values needs at least as many entries as at.
kinetics::Trace spectrumTrace(const std::vector<double>& at, const std::vector<double>& values)
{
    kinetics::Trace t(1);
    for (std::size_t i = 0; i < at.size(); ++i)
        t.addColumn(at[i], {values[i]});
    return t;
}

TEST(KnownSpectraProjection, InputFromExperimentAndDecomposition)
{
    // Three rows, two kept components, orthonormal columns e1 and e2.
    spectra::SvdDecomposition d;
    d.rows = 3;
    d.cols = 2;
    d.componentCount = 2;
    // Stored column after column: (1, 0, 0), then (0, 1, 0).
    d.u = {1, 0, 0, 0, 1, 0};
    d.times = kAxis;
    kinetics::Experiment e;
    e.observables = {"A", "B", "(A)*svd_111"};

    const kinetics::Trace known = spectrumTrace({400, 500, 600}, {2, 3, 5});
    const kinetics::Trace empty(1);
    // A null trace and one without columns both become empty entries, which keeps the later
    // indices aligned with the list passed in.
    const KnownSpectraProjectionInput in = spectra::buildProjectionInput(e, d, {nullptr, &known, &empty});
    EXPECT_EQ(in.axis, kAxis);
    // One transformed observable: one basis component.
    EXPECT_EQ(in.basisSpectra, (Rows{{1}, {0}, {0}}));
    ASSERT_EQ(in.knownSpectra.size(), 3u);
    EXPECT_TRUE(in.knownSpectra[0].empty() && in.knownAxes[0].empty());
    EXPECT_TRUE(in.knownSpectra[2].empty() && in.knownAxes[2].empty());
    expectNear(in.knownSpectra[1], {2, 3, 5});
    EXPECT_EQ(in.knownAxes[1], kAxis);

    const spectra::KnownSpectraProjection p = spectra::solveKnownSpectraProjection(in, {});
    ASSERT_TRUE(p.success);
    // Only e1 is left in the basis, so the coefficient is the spectrum's first value, 2.
    expectNear(p.getCoefficients(1), {2});

    // No transformed observable: empty basis rows, the projection fails.
    e.observables = {"A", "B"};
    // The three rows remain but have width zero, which is why the error is about dimensions and
    // not about a missing basis.
    const KnownSpectraProjectionInput none = spectra::buildProjectionInput(e, d, {&known});
    EXPECT_EQ(none.basisSpectra, (Rows{{}, {}, {}}));
    EXPECT_EQ(spectra::solveKnownSpectraProjection(none, {}).error, "Empty basis spectra dimensions");
    // No rows: no basis.
    d.rows = 0;
    EXPECT_EQ(spectra::solveKnownSpectraProjection(spectra::buildProjectionInput(e, d, {&known}), {}).error,
              "No SVD basis spectra provided");
}

} // namespace

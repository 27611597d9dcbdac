/*
 * Checks the fit of measured rows as combinations of simulated rows: a measured row gives one
 * coefficient row, with one value per simulated row that is not excluded. Where several solutions
 * fit equally well, the one of smallest norm is expected. A table of inputs runs through the
 * solver and is compared with values worked out by hand. Inputs that leave nothing to solve must
 * give an empty result, and the builder must hand its arguments through field by field.
 */
#include "spectra/amplitudes/amplitude_coefficients.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<std::vector<double>>;
using spectra::AmplitudeSolverInput;

TEST(AmplitudeCoefficients, LeastSquaresAndMinimumNormCases)
{
    struct Case {
        const char* name;
        AmplitudeSolverInput input;
        Rows expected;
    };
    // Input fields are simulated rows, measured rows, times and excluded indices. In the first
    // case 2 * {1, 2, 3} + 1 * {2, 1, 0} = {4, 5, 6}, hence {2, 1}. The repeated 2 and the -1 in
    // the excluded list {2, -1, 2} must have no effect.
    const Case cases[] = {
        {"exact", {{{1, 2, 3}, {2, 1, 0}}, {{4, 5, 6}}, {0, 1, 2}, {}}, {{2, 1}}},
        {"identical rows split evenly", {{{1, 2, 3}, {1, 2, 3}}, {{2, 4, 6}}, {0, 1, 2}, {}}, {{1, 1}}},
        {"all-zero row gets nothing", {{{1, 2, 3}, {0, 0, 0}}, {{2, 4, 6}}, {0, 1, 2}, {}}, {{2, 0}}},
        {"excluded row, unmatched sample left as residual",
         {{{1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{1, 2, 3}, {0, 0, 1}}, {0, 1, 2}, {2, -1, 2}},
         {{1, 2}, {0, 0}}},
        {"more rows than samples", {{{1}, {1}}, {{2}}, {7}, {}}, {{1, 1}}},
        {"values past the samples ignored", {{{1, 2, 3, 99}, {2, 1, 0}}, {{4, 5, 6, -99}}, {0, 1, 2}, {}}, {{2, 1}}},
    };
    for (const Case& c : cases) {
        const Rows got = spectra::solveAmplitudeCoefficients(c.input, {}).coefficients;
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t s = 0; s < got.size(); ++s) {
            ASSERT_EQ(got[s].size(), c.expected[s].size()) << c.name;
            for (std::size_t k = 0; k < got[s].size(); ++k)
                EXPECT_NEAR(got[s][k], c.expected[s][k], 1e-12) << c.name << " row " << s << " value " << k;
        }
        // The configuration is not consulted.
        EXPECT_EQ(spectra::solveAmplitudeCoefficients(c.input, {true, 0.5}).coefficients, got) << c.name;
    }
}

TEST(AmplitudeCoefficients, NothingToSolveGivesEmptyCoefficients)
{
    const Rows sim{{1, 2, 3}, {2, 1, 0}};
    const Rows meas{{4, 5, 6}};
    const std::vector<double> t{0, 1, 2};
    // The first four entries lack, in order, a measured row, a simulated row, a sample and a
    // simulated row that is not excluded.
    const AmplitudeSolverInput cases[] = {
        {sim, {}, t, {}},
        {{}, meas, t, {}},
        {sim, meas, {}, {}},
        {sim, meas, t, {0, 1}},
        // Rows shorter than the samples are never read past.
        {{{1, 2, 3}, {2, 1}}, meas, t, {}},
        {sim, {{4, 5}}, t, {}},
    };
    for (const AmplitudeSolverInput& in : cases)
        EXPECT_TRUE(spectra::solveAmplitudeCoefficients(in, {}).coefficients.empty());
    // A short row that is excluded does not matter.
    EXPECT_EQ(spectra::solveAmplitudeCoefficients({{{1, 2, 3}, {2}}, meas, t, {1}}, {}).coefficients.size(), 1u);
}

TEST(AmplitudeCoefficients, BuilderCopiesItsArguments)
{
    const AmplitudeSolverInput in = spectra::buildAmplitudeSolverInput({{1, 2}}, {{3, 4}}, {0, 1}, {5});
    EXPECT_EQ(in.simulatedRows, (Rows{{1, 2}}));
    EXPECT_EQ(in.measuredRows, (Rows{{3, 4}}));
    EXPECT_EQ(in.times, (std::vector<double>{0, 1}));
    EXPECT_EQ(in.excludedRows, (std::vector<std::int32_t>{5}));
}

} // namespace

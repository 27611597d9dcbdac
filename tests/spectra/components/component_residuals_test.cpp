/*
 * Compares the residuals returned by the single and the simultaneous component solver with
 * residuals built in separate steps: reconstruct from the solved spectra, add the known part,
 * subtract. Comparisons are exact, so the solver has to add its terms in the same order as the
 * building blocks; a change that only regroups a sum can fail here. Two noisy inputs run through
 * the combinations of sign constraint and residual sign.
 */
#include "spectra/components/component_spectra.h"
#include "spectra/components/simultaneous_spectra.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<std::vector<double>>;
using spectra::ComponentSpectraResult;
using spectra::ComponentSpectraSolverConfig;
using spectra::ComponentSpectraSolverInput;

// Two solved components and one known, noisy data, fewer observed rows than
// simulated ones, so residuals are far from zero and every branch is taken.
ComponentSpectraSolverInput noisyInput(unsigned seed, double rate)
{
    // A fixed seed repeats the same data on each run with the same standard library.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 0.05);
    const int T = 12;
    const int W = 9;
    ComponentSpectraSolverInput in;
    in.observableNames = {"A", "B", "K"};
    for (int i = 0; i < T; ++i) {
        const double t = 0.4 * i;
        in.times.push_back(t);
        in.concentrations.push_back({std::exp(-rate * t), 1.0 - std::exp(-rate * t)});
        in.knownConcentrations.push_back({0.2 + 0.05 * t});
    }
    in.knownSpectra.push_back({});
    for (int w = 0; w < W; ++w) {
        in.wavelengths.push_back(400.0 + 10.0 * w);
        in.knownSpectra[0].push_back(0.1 * w);
    }
    // Ten observed rows against twelve simulated ones, so only the first ten rows have residuals:
    // 10 * 9 = 90 values.
    for (int i = 0; i < T - 2; ++i) {
        std::vector<double> row;
        for (int w = 0; w < W; ++w)
            row.push_back(std::sin(0.3 * w + 0.2 * i) + noise(gen));
        in.observedSpectra.push_back(row);
    }
    // The target needs as many rows as the concentrations, so two rows of 0.5 are appended. They
    // do not influence the spectra, because only the first 8 rows are solved.
    in.targetSpectra = in.observedSpectra;
    in.targetSpectra.resize(std::size_t(T), std::vector<double>(std::size_t(W), 0.5));
    in.solveRowCount = 8;
    return in;
}

// Reference through the public building blocks: reconstruct, add the known
// part, take residuals.
spectra::SpectralResiduals reference(const ComponentSpectraSolverInput& in, const Rows& solved, bool omc)
{
    Rows r = spectra::reconstructSpectra(in.concentrations, solved);
    spectra::detail::addKnownContribution(in, r);
    return spectra::computeSpectralResiduals(in.observedSpectra, r, omc);
}

// Residuals are computed without building the reconstruction; they must equal
// the step-by-step ones bit for bit.
TEST(ComponentResiduals, EqualTheStepwiseReconstructionExactly)
{
    const ComponentSpectraSolverInput one = noisyInput(3, 0.7);
    ComponentSpectraSolverInput two = noisyInput(5, 1.3);
    for (const bool allowNegative : {true, false})
        for (const bool omc : {true, false}) {
            SCOPED_TRACE(testing::Message() << allowNegative << omc);
            const ComponentSpectraSolverConfig config{allowNegative, true, false, omc};

            const ComponentSpectraResult single = spectra::solveComponentSpectra(one, config);
            ASSERT_TRUE(single.error.empty()) << single.error;
            ASSERT_EQ(single.spectra.size(), 3u);
            // The single solver puts the known spectrum first; reference() takes only solved
            // spectra, in the order of the concentration columns.
            const Rows solved(single.spectra.begin() + 1, single.spectra.end());
            const spectra::SpectralResiduals want = reference(one, solved, omc);
            ASSERT_EQ(want.residuals.size(), 90u);
            EXPECT_EQ(single.residuals, want.residuals);
            EXPECT_EQ(single.sumOfSquares, want.sumOfSquares);

            const ComponentSpectraResult both = spectra::solveComponentSpectraSimultaneous({one, two}, config);
            ASSERT_TRUE(both.error.empty()) << both.error;
            // With several inputs the result holds the solved spectra alone, so nothing is skipped
            // here.
            const spectra::SpectralResiduals first = reference(one, both.spectra, omc);
            const spectra::SpectralResiduals second = reference(two, both.spectra, omc);
            std::vector<double> joined = first.residuals;
            joined.insert(joined.end(), second.residuals.begin(), second.residuals.end());
            EXPECT_EQ(both.residuals, joined);
            EXPECT_EQ(both.residualOffsets, (std::vector<std::int32_t>{0, 90}));
            // Each input's sum is formed by itself and the two are then added. One running sum
            // over all 180 values could round differently and fail the exact comparison.
            EXPECT_EQ(both.sumOfSquares, first.sumOfSquares + second.sumOfSquares);
        }
}

} // namespace

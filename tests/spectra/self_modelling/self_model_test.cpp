/*
 * Checks the self-modelling solver on data made from two known spectra and two known time
 * profiles. The data is decomposed and stored, then turned into an input; the solver searches for
 * a small square transform that mixes the basis vectors into spectra. Concentrations follow from
 * the data and those spectra, and an objective adds penalties for negative values, for
 * ill-conditioned spectra and for their length. The tests compare the outcome with the known
 * components and rebuild the objective from the detail functions. Row-major order is used for the
 * transform, the spectra and the concentrations.
 */
#include "spectra/self_modelling/self_model.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/data/trace_repository.h"
#include "spectra/decomposition/svd_decomposition.h"

namespace {

using spectra::SelfModelConfig;
using spectra::SelfModelInput;

// Spectral points run from 400 to 790 in steps of 10 and times from 0 to 5.8 in steps of 0.2. The
// two counts differ, so swapped dimensions would show up.
constexpr int kW = 40;
constexpr int kT = 30;

// Two well-separated non-negative bands and A -> B profiles, decomposed as the
// data panel does: rows are spectral points, columns times.
struct Synthetic {
    // The axes and the true components stay available as the answer that the solver has to find.
    std::vector<double> axis, times;
    std::vector<std::vector<double>> spectra;  // 2 x W
    std::vector<std::vector<double>> profiles; // 2 x T
    kinetics::TraceRepository repo;
    int decompositionId = -1;
};

Synthetic synthetic()
{
    Synthetic s;
    s.spectra.assign(2, std::vector<double>(kW));
    s.profiles.assign(2, std::vector<double>(kT));
    for (int w = 0; w < kW; ++w) {
        const double x = 400.0 + 10.0 * w;
        s.axis.push_back(x);
        // The band centres fall on points 8 and 28 and lie several widths apart, so the spectra
        // barely overlap.
        s.spectra[0][std::size_t(w)] = std::exp(-0.5 * std::pow((x - 480.0) / 30.0, 2));
        s.spectra[1][std::size_t(w)] = 0.8 * std::exp(-0.5 * std::pow((x - 680.0) / 35.0, 2));
    }
    for (int t = 0; t < kT; ++t) {
        const double time = 0.2 * t;
        s.times.push_back(time);
        s.profiles[0][std::size_t(t)] = std::exp(-0.9 * time);
        // The two profiles sum to 1 at each time, as for one species turning into the other.
        s.profiles[1][std::size_t(t)] = 1.0 - std::exp(-0.9 * time);
    }
    std::vector<double> a(std::size_t(kW) * kT);
    for (int t = 0; t < kT; ++t)
        for (int w = 0; w < kW; ++w)
            a[std::size_t(w + t * kW)] = s.spectra[0][std::size_t(w)] * s.profiles[0][std::size_t(t)] +
                                         s.spectra[1][std::size_t(w)] * s.profiles[1][std::size_t(t)];
    // The matrix is a sum of two products of a spectrum and a profile, so its rank is 2. The
    // cutoff discards the rounding noise that would otherwise count as further components.
    const spectra::SvdDecompConfig config{10, 1e-8};
    const spectra::SvdDecompResult r = spectra::decomposeSvd(a, kW, kT, config);
    EXPECT_EQ(r.componentCount, 2);
    s.decompositionId =
        s.repo.addDecomposition(spectra::SvdDecomposition::fromSolverResult(r, 5, s.axis, s.times, config));
    return s;
}

// A cosine without subtracting means: 1 for proportional vectors, whatever their scale. Scale must
// not count, because doubling a spectrum and halving its concentration leaves the data unchanged.
// Vectors of zeros give NaN, which fails the comparisons that use it. b must be at least as long
// as a.
double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

// Reads component p from a result matrix. Such a matrix has one column per component, so
// wavelengthCount is the stride, and its rows are spectral points for spectra and times for
// concentrations.
std::vector<double> column(const spectra::SpectralMatrix& m, int p)
{
    std::vector<double> out;
    for (int r = 0; r < m.timeCount; ++r)
        out.push_back(m.values[std::size_t(r * m.wavelengthCount + p)]);
    return out;
}

std::vector<double> identity(int k)
{
    std::vector<double> x(std::size_t(k * k), 0.0);
    for (int p = 0; p < k; ++p)
        x[std::size_t(p * k + p)] = 1.0;
    return x;
}

TEST(SelfModel, ResolvesTwoNonNegativeComponents)
{
    const Synthetic s = synthetic();
    const std::optional<SelfModelInput> in = spectra::buildSelfModelInput(s.decompositionId, 2, s.repo);
    ASSERT_TRUE(in);
    const SelfModelConfig config;
    // The identity leaves the basis unmixed; its objective is the baseline that the search must
    // beat.
    const double start = spectra::detail::evaluateAtTransform(*in, identity(2), config).objective;
    const spectra::SelfModelResult r = spectra::solveSelfModel(*in, config);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_LT(r.objective, start);
    EXPECT_GT(r.iterations, 0);
    EXPECT_EQ(r.transform.size(), 4u);
    ASSERT_EQ(r.spectra.timeCount, kW);
    ASSERT_EQ(r.spectra.wavelengthCount, 2);
    ASSERT_EQ(r.concentrations.timeCount, kT);
    // In the spectra result the times field carries the spectral axis, and the wavelengths field
    // carries the component numbers 0 and 1.
    EXPECT_EQ(r.spectra.times, s.axis);
    EXPECT_EQ(r.concentrations.times, s.times);
    EXPECT_EQ(r.spectra.wavelengths, (std::vector<double>{0, 1}));
    // The reported objective must belong to the returned transform, so evaluating that transform
    // again gives exactly the same number.
    EXPECT_EQ(r.objective, spectra::detail::evaluateAtTransform(*in, r.transform, config).objective);

    // Each result matches one true component, each true component is matched once.
    bool matched[2] = {false, false};
    for (int p = 0; p < 2; ++p) {
        const std::vector<double> spectrum = column(r.spectra, p);
        const std::vector<double> conc = column(r.concentrations, p);
        const double spectrumMax = *std::max_element(spectrum.begin(), spectrum.end());
        const double concMax = *std::max_element(conc.begin(), conc.end());
        // Soft non-negativity: a few per cent of the maximum at most.
        EXPECT_GT(*std::min_element(spectrum.begin(), spectrum.end()), -0.05 * spectrumMax) << p;
        EXPECT_GT(*std::min_element(conc.begin(), conc.end()), -0.05 * concMax) << p;
        // Components may come back in either order, so each is paired with the true spectrum it
        // resembles more. Its concentration is then held to the same partner, which catches a
        // spectrum joined to the wrong profile.
        const int best = correlation(spectrum, s.spectra[0]) > correlation(spectrum, s.spectra[1]) ? 0 : 1;
        EXPECT_GT(correlation(spectrum, s.spectra[std::size_t(best)]), 0.95) << p;
        EXPECT_GT(correlation(conc, s.profiles[std::size_t(best)]), 0.95) << p;
        matched[best] = true;
    }
    // Without this, two copies of the same component could pass the loop.
    EXPECT_TRUE(matched[0] && matched[1]);
}

TEST(SelfModel, NoIterationsReturnsTheIdentity)
{
    const Synthetic s = synthetic();
    const SelfModelInput in = *spectra::buildSelfModelInput(s.decompositionId, 2, s.repo);
    SelfModelConfig config;
    // No search step is taken, so the starting transform is returned with its objective and
    // converged stays false.
    config.maxIterations = 0;
    const spectra::SelfModelResult r = spectra::solveSelfModel(in, config);
    EXPECT_EQ(r.transform, identity(2));
    EXPECT_EQ(r.iterations, 0);
    EXPECT_FALSE(r.converged);
    // The loop below also pins a change of layout: basis runs component by component, the result
    // spectra point by point.
    const auto e = spectra::detail::evaluateAtTransform(in, identity(2), config);
    EXPECT_EQ(r.objective, e.objective);
    // The spectra of the identity are the basis vectors.
    for (int p = 0; p < 2; ++p)
        for (int w = 0; w < kW; ++w)
            EXPECT_EQ(r.spectra.values[std::size_t(w * 2 + p)], in.basis[std::size_t(p * kW + w)]);
    EXPECT_EQ(r.concentrations.values, e.concentrations);
}

TEST(SelfModel, PenaltyTermsAndDataLimits)
{
    const Synthetic s = synthetic();
    SelfModelInput in = *spectra::buildSelfModelInput(s.decompositionId, 2, s.repo);
    const SelfModelConfig config;
    // The second basis vector is orthogonal to the single-signed first one, so
    // spectra and concentrations both go negative.
    const std::vector<double> x{1.0, 0.3, 0.0, 1.0};
    // The transform's rows mix the basis: the first spectrum is b0 + 0.3 * b1 and the second is b1
    // itself.
    const auto e = spectra::detail::evaluateAtTransform(in, x, config);
    const double nS = spectra::detail::sseNegatives(e.spectra, 2, kW);
    const double nM = spectra::detail::sseNegatives(e.concentrations, kT, 2);
    ASSERT_GT(nS, 0.0);
    ASSERT_GT(nM, 0.0);
    const double kappa = spectra::detail::computeConditionNumber(e.spectra, 2, kW);
    const double length = spectra::detail::computeSpectraLength(e.spectra, 2, kW, in.spectralAxis);
    // A condition number of 1 is the best possible, so kappa * kappa - 1 adds nothing when all
    // singular values are equal.
    EXPECT_NEAR(e.objective, 50.0 * nS + nM + kappa * kappa - 1.0 + length, 1e-9 * e.objective);

    // Only the minimum is changed, not the data, so spectra, concentrations and the other terms
    // stay the same and the difference isolates a single penalty.
    in.dataMinimum = -0.1; // negative-spectra penalty off
    const double off = spectra::detail::evaluateAtTransform(in, x, config).objective;
    EXPECT_NEAR(e.objective - off, 50.0 * nS, 1e-9 * e.objective);
    in.dataMinimum = -0.6; // negative-concentration weight 50
    const double heavy = spectra::detail::evaluateAtTransform(in, x, config).objective;
    // The weight rises from 1 to 50, a gain of 49 * nM. The comparison is with off because the
    // spectra penalty stays disabled at this minimum too.
    EXPECT_NEAR(heavy - off, 49.0 * nM, 1e-9 * e.objective);

    // M = D S+ reproduces the data when S spans it: D = M S.
    const auto id = spectra::detail::evaluateAtTransform(in, identity(2), config);
    for (int t = 0; t < kT; t += 7)
        for (int w = 0; w < kW; w += 5) {
            // Rebuilds one data element from both components; steps of 7 and 5 sample the grid
            // instead of visiting every point.
            double sum = 0.0;
            for (int p = 0; p < 2; ++p)
                sum += id.concentrations[std::size_t(t * 2 + p)] * id.spectra[std::size_t(p * kW + w)];
            EXPECT_NEAR(sum, in.data[std::size_t(t * kW + w)], 1e-12);
        }
    // Orthonormal rows: all singular values equal, condition term 0.
    EXPECT_NEAR(spectra::detail::computeConditionNumber(id.spectra, 2, kW), 1.0, 1e-12);
}

TEST(SelfModel, BuildingBlocks)
{
    // Row 0 is 2 * {1, 2, 3}; row 1 is {1, 2, 3} + {4, 5, 6} = {5, 7, 9}.
    EXPECT_EQ(spectra::detail::computeE({2, 0, 1, 1}, {1, 2, 3, 4, 5, 6}, 2, 3),
              (std::vector<double>{2, 4, 6, 5, 7, 9}));
    // 1 + 9 = 10: the 2 is positive, and -10 lies beyond the 1 x 3 block, so it is not read.
    EXPECT_EQ(spectra::detail::sseNegatives({-1, 2, -3, -10}, 1, 3), 10.0);
    EXPECT_EQ(spectra::detail::sseNegatives({-1}, 0, 3), 0.0);
    // Spectra that cannot be decomposed: condition 1 and zero concentrations.
    EXPECT_EQ(spectra::detail::computeConditionNumber({}, 0, 2), 1.0);
    // The singular values are 3 and 1, and the condition number is their ratio.
    EXPECT_EQ(spectra::detail::computeConditionNumber({3, 0, 0, 1}, 2, 2), 3.0);
    EXPECT_EQ(spectra::detail::computeC({1, 2, 3, 4}, {0, 0, 0, 0}, 2, 2, 2), (std::vector<double>(4, 0.0)));
    // The curve passes (0, 0), (4, 3) and (5, 3): the first segment measures sqrt(16 + 9) = 5, the
    // second 1.
    EXPECT_DOUBLE_EQ(spectra::detail::computeSpectraLength({0, 3, 3}, 1, 3, {0, 4, 5}), 5.0 + 1.0);
    // Three points with only two axis values have no defined length, so the term is 0.
    EXPECT_EQ(spectra::detail::computeSpectraLength({0, 3, 3}, 1, 3, {0, 4}), 0.0);
}

TEST(SelfModel, OneComponentAndBadSizes)
{
    const Synthetic s = synthetic();
    const SelfModelInput one = *spectra::buildSelfModelInput(s.decompositionId, 1, s.repo);
    SelfModelConfig config;
    // The checks below hold for any transform, so the search need not converge in 20 steps.
    config.maxIterations = 20;
    const spectra::SelfModelResult r = spectra::solveSelfModel(one, config);
    ASSERT_TRUE(r.error.empty());
    ASSERT_EQ(r.transform.size(), 1u);
    const auto e = spectra::detail::evaluateAtTransform(one, r.transform, config);
    // A single spectrum has one singular value, so its condition number is 1 however it is scaled.
    EXPECT_NEAR(spectra::detail::computeConditionNumber(e.spectra, 1, kW), 1.0, 1e-12);
    for (int w = 0; w < kW; ++w)
        EXPECT_NEAR(e.spectra[std::size_t(w)], r.transform[0] * one.basis[std::size_t(w)], 1e-15);

    SelfModelInput bad = *spectra::buildSelfModelInput(s.decompositionId, 2, s.repo);
    // 39 axis values for 40 spectral points make the input inconsistent; the solver reports it and
    // returns no transform.
    bad.spectralAxis.pop_back();
    const spectra::SelfModelResult rb = spectra::solveSelfModel(bad, config);
    EXPECT_EQ(rb.error, "Invalid input: dimensions mismatch");
    EXPECT_TRUE(rb.transform.empty());
    EXPECT_EQ(rb.spectra.id, -1);
    EXPECT_TRUE(spectra::detail::evaluateAtTransform(bad, identity(2), config).spectra.empty());
    const SelfModelInput good = *spectra::buildSelfModelInput(s.decompositionId, 2, s.repo);
    // Two components need 4 transform entries and identity(3) has 9. The evaluation comes back
    // empty with objective 0, so a zero objective alone does not mean a good fit.
    EXPECT_TRUE(spectra::detail::evaluateAtTransform(good, identity(3), config).spectra.empty());
    EXPECT_EQ(spectra::detail::evaluateAtTransform(good, identity(3), config).objective, 0.0);
}

} // namespace

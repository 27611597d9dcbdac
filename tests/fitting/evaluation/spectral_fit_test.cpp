/*
 * Tests fits in which species spectra are solved by linear least squares at every wavelength while
 * a rate constant is fitted. A synthetic SpectralModel supplies absorbance data and closed-form
 * concentrations, from which a small independent solver computes the expected residuals.
 * prepareSpectral evaluates the fit once and returns the state, the fitting vector and the
 * residuals; funcModel and jacModelSequential then work on that state. Residuals are ordered by
 * time first, then wavelength, and Jacobian entries are minus their derivative. The last tests
 * call the simulator directly to check the solver's input and how results of several experiments
 * are joined.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/spectral_fixture.h"
#include "fitting/evaluation/spectral_solves.h"
#include "support/log_capture.h"

namespace {

using namespace fitting;
using namespace fitting::spectest;

// Per-wavelength unconstrained least squares on the closed-form
// concentrations at rate k: residuals (reconstructed - observed), time-major.
std::vector<double> closedFormResiduals(const SpectralModel& m, double k)
{
    const int T = m.setup.times;
    const int W = m.setup.wavelengths;
    std::vector<double> r(static_cast<std::size_t>(T * W));
    for (int j = 0; j < W; ++j) {
        const double l = m.wavelength(j);
        // Sums over time for the normal equations at one wavelength: products of the two
        // concentrations with each other and with the data.
        double aa = 0, ab = 0, bb = 0, ad = 0, bd = 0;
        for (int t = 0; t < T; ++t) {
            const double a = m.concA(k, m.time(t));
            const double b = m.concB(k, m.time(t));
            // A known B spectrum is subtracted from the data first, which leaves A as the only
            // unknown.
            const double d = m.value(t, j) - (m.setup.knownB ? b * bandB(l) : 0.0);
            aa += a * a, ab += a * b, bb += b * b, ad += a * d, bd += b * d;
        }
        double sa = 0, sb = 0;
        if (m.setup.knownB) {
            // With one unknown, least squares is a plain quotient; B keeps its given spectrum.
            sa = ad / aa;
            sb = bandB(l);
        } else {
            // Two unknowns are solved by Cramer's rule. The determinant is nonzero only while the
            // two time courses are not proportional to each other.
            const double det = aa * bb - ab * ab;
            sa = (bb * ad - ab * bd) / det;
            sb = (aa * bd - ab * ad) / det;
        }
        // The full data value is subtracted here, not the reduced d, because B's part is in the
        // reconstruction again. Index t * W + j puts all wavelengths of one time next to each
        // other, the order of the fit's residuals.
        for (int t = 0; t < T; ++t)
            r[static_cast<std::size_t>(t * W + j)] =
                m.concA(k, m.time(t)) * sa + m.concB(k, m.time(t)) * sb - m.value(t, j);
    }
    return r;
}

double largestAbs(const std::vector<double>& v)
{
    double out = 0.0;
    for (double x : v) out = std::max(out, std::fabs(x));
    return out;
}

// With the model at the rate that made the data, any choice of known spectra, sign limits and
// sharing must reproduce the data, so residuals of nearly zero are expected in all six
// combinations.
TEST(SpectralFit, ResidualsVanishAtTheTrueRateInEveryMode)
{
    struct Case {
        bool knownB;
        bool allowNegative;
        bool perExperiment;
        int experiments;
    };
    const Case cases[] = {
        {false, true, true, 1},  {false, false, true, 1}, {true, true, true, 1},
        {true, false, false, 1}, {false, true, false, 2}, {true, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "known " << c.knownB << " negative " << c.allowNegative << " per "
                                        << c.perExperiment << " experiments " << c.experiments);
        SpectralSetup setup;
        setup.knownB = c.knownB;
        SpectralModel m(setup, c.experiments);
        FitConfig config = m.config();
        config.spectraAllowNegativeAbsorbance = c.allowNegative;
        config.spectraComponentsPerExperiment = c.perExperiment;
        const SpectralFit f = prepareSpectral(m, config);
        ASSERT_EQ(f.status, 0);
        // One residual for each time and wavelength of each experiment.
        ASSERT_EQ(f.count, c.experiments * setup.times * setup.wavelengths);
        EXPECT_LT(largestAbs(f.residuals), 1e-5);  // data up to 1.2; linear interpolation in time
        // The state keeps the solved residuals of all experiments, one per fit row.
        EXPECT_EQ(f.state->cachedSpectralResiduals.size(), static_cast<std::size_t>(f.count));
    }
}

TEST(SpectralFit, ResidualsAwayFromTheTrueRateMatchTheClosedFormSolveAndItsSign)
{
    for (const bool knownB : {false, true}) {
        SpectralSetup setup;
        setup.knownB = knownB;
        // A rate other than the one behind the data leaves residuals large enough to compare in
        // size and sign.
        setup.modelK = 1.1;
        SpectralModel m(setup);
        const std::vector<double> expected = closedFormResiduals(m, setup.modelK);
        FitConfig config = m.config();
        const SpectralFit plain = prepareSpectral(m, config);
        ASSERT_EQ(plain.residuals.size(), expected.size());
        const double scale = largestAbs(expected);
        // Guards the comparison below: if the expected residuals were nearly zero, a flipped sign
        // could not be told apart.
        ASSERT_GT(scale, 1e-3);
        for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_NEAR(plain.residuals[r], expected[r], 5e-5 * scale);
        config.fitNegativeErrors = true;
        // Only the sign setting changed, so each residual must be the negative of the closed-form
        // one.
        const SpectralFit flipped = prepareSpectral(m, config);
        for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_NEAR(flipped.residuals[r], -expected[r], 5e-5 * scale);
    }
}

TEST(SpectralFit, JacobianColumnsAgreeWithDifferencesOfTheClosedForm)
{
    for (const bool knownB : {true, false}) {
        SCOPED_TRACE(knownB ? "B known" : "both solved");
        SpectralSetup setup;
        setup.knownB = knownB;
        setup.modelK = 1.1;
        SpectralModel m(setup);
        SpectralFit f = prepareSpectral(m, m.config());
        ASSERT_EQ(f.x.size(), 1u);
        // Filled with NaN so that an entry the Jacobian never writes fails its comparison.
        std::vector<double> serial(static_cast<std::size_t>(f.count), std::nan(""));
        ASSERT_EQ(jacModelSequential(*f.state, f.x.data(), serial.data()), 0);

        // The difference is taken in the rate itself, with a step of one millionth of its value.
        const double v = f.params->paramByFitIndex(0).value;
        const double h = 1e-6 * v;
        const std::vector<double> up = closedFormResiduals(m, v + h);
        const std::vector<double> down = closedFormResiduals(m, v - h);
        // The closed form is differentiated by the rate, the Jacobian by the fitting variable;
        // this factor converts one to the other.
        const double chain = chainFactor(f.config, *f.params, 0, f.x[0]);
        double scale = 0.0;
        for (std::size_t r = 0; r < up.size(); ++r) scale = std::max(scale, std::fabs((up[r] - down[r]) / (2 * h)));
        ASSERT_GT(scale, 1e-3);
        for (std::size_t r = 0; r < up.size(); ++r)
            // 1%: the simulated courses are interpolated linearly between the
            // integrator's points, which moves with the rate constant.
            EXPECT_NEAR(serial[r], -(up[r] - down[r]) / (2 * h) * chain, 1e-2 * scale * std::fabs(chain)) << r;

    }
}

TEST(SpectralFit, WeightedJacobianColumnsAreDifferencesOfTheObjective)
{
    // Weight 4 on the first experiment and per-point sigma on the second one's
    // spectra: the objective leaves spectral residuals as solved, so the
    // Jacobian must too.
    for (const bool perExperiment : {true, false}) {
        SCOPED_TRACE(perExperiment ? "per experiment" : "shared");
        SpectralSetup setup;
        setup.modelK = 1.1;
        SpectralModel m(setup, 2);
        m.model.experiments[0].metadata.fitWeight = 4.0;
        kinetics::Trace* noisy = m.repository.get(*m.model.experiments[1].metadata.spectralData);
        ASSERT_NE(noisy, nullptr);
        noisy->sigma().resize(noisy->rowCount() * noisy->columnCount());
        // Sigmas cycle through 0.20 to 0.26, all far from 1 and not constant, so using them by
        // mistake would visibly distort the rows.
        for (std::size_t n = 0; n < noisy->sigma().size(); ++n) noisy->sigma()[n] = 0.2 + 0.01 * static_cast<double>(n % 7);
        noisy->properties().intProperties["sigmaNormalizeTypeForFit"] = 1;
        FitConfig config = m.config();
        config.spectraComponentsPerExperiment = perExperiment;
        SpectralFit f = prepareSpectral(m, config);
        ASSERT_EQ(f.status, 0);
        ASSERT_EQ(f.x.size(), 1u);
        std::vector<double> jacobian(static_cast<std::size_t>(f.count), std::nan(""));
        ASSERT_EQ(jacModelSequential(*f.state, f.x.data(), jacobian.data()), 0);

        // Central difference of the objective in the fitting array; the
        // Jacobian holds minus the derivative.
        const double x0 = f.x[0];
        // The step scales with x0 but does not drop below 1e-5, which keeps it usable when x0 is
        // near zero.
        const double h = 1e-5 * std::max(1.0, std::fabs(x0));
        std::vector<double> up(jacobian.size());
        std::vector<double> down(jacobian.size());
        std::vector<double> x{x0 + h};
        ASSERT_EQ(funcModel(*f.state, x.data(), up.data()), 0);
        x[0] = x0 - h;
        ASSERT_EQ(funcModel(*f.state, x.data(), down.data()), 0);
        std::vector<double> expected(jacobian.size());
        // No chain factor is needed here, since the difference is already taken in the fitting
        // variable.
        for (std::size_t r = 0; r < expected.size(); ++r) expected[r] = -(up[r] - down[r]) / (2 * h);
        const double scale = largestAbs(expected);
        // Ensures the column is not practically zero; the tolerance is a fraction of this scale.
        ASSERT_GT(scale, 1e-3);
        // 1%: see the closed-form comparison above.
        for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_NEAR(jacobian[r], expected[r], 1e-2 * scale) << r;
    }
}

TEST(SpectralFit, FailedOrShortSpectralSolveLeavesZerosAndWarnsOncePerFit)
{
    // With every spectrum known the shared solve fails ("All spectra are
    // known, nothing to solve") and the per-experiment one returns no residuals.
    for (const bool perExperiment : {false, true}) {
        SCOPED_TRACE(perExperiment ? "per experiment" : "shared spectra");
        SpectralSetup setup;
        setup.knownAll = true;
        setup.modelK = 1.1;
        SpectralModel m(setup);
        FitConfig config = m.config();
        config.spectraComponentsPerExperiment = perExperiment;
        // Capture begins before the fit is prepared because the first evaluation, where the
        // warning can first appear, happens in there.
        testsupport::LogCapture log;
        SpectralFit f = prepareSpectral(m, config);
        ASSERT_EQ(f.status, 0);
        ASSERT_GT(f.count, 0);
        // Exact zeros, not small numbers: a failed solve must leave defined values in every row.
        for (double r : f.residuals) EXPECT_EQ(r, 0.0);
        // NaN beforehand proves that the zeros are written on a repeated evaluation and not just
        // left in place.
        std::vector<double> again(f.residuals.size(), std::nan(""));
        ASSERT_EQ(funcModel(*f.state, f.x.data(), again.data()), 0);
        for (double r : again) EXPECT_EQ(r, 0.0);
        std::vector<double> jacobian(static_cast<std::size_t>(f.count), std::nan(""));
        // The differences are taken between evaluations that fail alike, so every entry is zero
        // minus zero.
        ASSERT_EQ(jacModelSequential(*f.state, f.x.data(), jacobian.data()), 0);
        for (double r : jacobian) EXPECT_EQ(r, 0.0);
        int warnings = 0;
        // A line counts as a warning when it begins with that word; rfind with position 0 tests
        // just the prefix.
        for (const std::string& line : log.lines())
            if (line.rfind("warning", 0) == 0) {
                ++warnings;
                EXPECT_NE(line.find("spectral solve"), std::string::npos) << line;
            }
        // Preparation, a second evaluation and a Jacobian ran on the same state, and still only
        // one warning appears. The next pass of the loop has a new fit and its own capture.
        EXPECT_EQ(warnings, 1);
    }
}

TEST(SpectralFit, ComponentInputRowsNamesAndErrors)
{
    SpectralSetup setup;
    setup.knownB = true;
    SpectralModel m(setup);
    FitSimulator sim(m.model, &m.repository, FitDomain::wholeSystem(m.model));
    sim.simulateAllFromSystem();
    // The solver input takes concentrations from a results object, not from the simulator's state,
    // which lets the test pass a shortened run later.
    SimulationResults results;
    results.states = sim.state().experiments;

    const spectra::ComponentSpectraSolverInput input = sim.buildComponentSpectraInput(0, results);
    EXPECT_EQ(input.observableNames, (std::vector<std::string>{"A", "B"}));
    // B is known, so it fills the one known spectrum, and each row of concentrations has a single
    // column for A.
    ASSERT_EQ(input.knownSpectra.size(), 1u);
    ASSERT_EQ(input.concentrations.size(), static_cast<std::size_t>(setup.times));
    ASSERT_EQ(input.concentrations[0].size(), 1u);
    EXPECT_EQ(input.solveRowCount, 0u);  // the simulation covers every row
    EXPECT_DOUBLE_EQ(input.times[3], m.time(3));
    EXPECT_DOUBLE_EQ(input.wavelengths[2], m.wavelength(2));
    for (int j = 0; j < setup.wavelengths; ++j) EXPECT_NEAR(input.knownSpectra[0][static_cast<std::size_t>(j)], bandB(m.wavelength(j)), 1e-12);
    // The target is the observed spectra less the known species' part.
    const double t5 = m.time(5);
    EXPECT_NEAR(input.targetSpectra[5][1], m.concA(setup.trueK, t5) * bandA(m.wavelength(1)), 1e-6);

    // A simulation shorter than the data: only the covered rows are solved.
    SimulationResults shortRun = results;
    // A reference into the copied results, so the assignment after the loop shortens this run and
    // leaves the original whole.
    kinetics::Trace& obs = shortRun.states[0].observables;
    kinetics::Trace cut(obs.rowCount());
    // The limit of 2.05 lies between data times: it keeps the point at 2.0 despite rounding and
    // excludes the next one. With times 0.2 apart, 0 to 2.0 makes 11 rows.
    for (std::size_t c = 0; c < obs.columnCount() && obs.getTime(c) <= 2.05; ++c) {
        std::vector<double> column(obs.rowCount());
        for (std::size_t r = 0; r < obs.rowCount(); ++r) column[r] = obs.getData(c, r);
        cut.addColumn(obs.getTime(c), column);
    }
    obs = cut;
    EXPECT_EQ(sim.buildComponentSpectraInput(0, shortRun).solveRowCount, 11u);  // times 0 .. 2.0

    const spectra::ComponentSpectraSolverConfig config;
    // An experiment index past the end is reported through the error text.
    EXPECT_EQ(sim.solveComponentSpectra(5, results, config).error, "No observed spectral data available");
    FitSimulator noRepository(m.model, nullptr, FitDomain::wholeSystem(m.model));
    // Without a repository there are no observed spectra to look up, and the input comes back
    // empty.
    EXPECT_TRUE(noRepository.buildComponentSpectraInput(0, results).observableNames.empty());

    // Plot flag off excludes an observable; a known id naming no trace makes it solved.
    m.model.experiments[0].metadata.plottedObservables[0] = false;
    // The existing simulator picks up both model changes at its next call, without being built
    // again.
    m.model.experiments[0].metadata.observableSpectraIds[1] = 9999;
    const auto changed = sim.buildComponentSpectraInput(0, results);
    EXPECT_EQ(changed.observableNames, (std::vector<std::string>{"B"}));
    EXPECT_TRUE(changed.knownSpectra.empty());
    // Still one column, but now B's: A is excluded and B has moved from known to solved.
    EXPECT_EQ(changed.concentrations[0].size(), 1u);

    EXPECT_TRUE(sim.isTotal3DSpectralExperiment(0));
    // Marking the spectra as SVD data takes the experiment out of this kind of fit; an index out
    // of range also gives false.
    m.model.experiments[0].metadata.spectraSVD = true;
    EXPECT_FALSE(sim.isTotal3DSpectralExperiment(0));
    EXPECT_FALSE(sim.isTotal3DSpectralExperiment(3));
}

TEST(SpectralFit, PerExperimentResidualsCarryOffsetsAndStopAtTheFirstFailure)
{
    SpectralSetup setup;
    setup.modelK = 1.1;
    SpectralModel m(setup, 2);
    FitSimulator sim(m.model, &m.repository, FitDomain::wholeSystem(m.model));
    sim.simulateAllFromSystem();
    SimulationResults results;
    results.states = sim.state().experiments;
    FitConfig config = m.config();
    config.spectraComponentsPerExperiment = true;
    const auto both = solveSpectralResiduals(sim, {0, 1}, results, config);
    const int points = setup.times * setup.wavelengths;
    ASSERT_TRUE(both.error.empty());
    // Each offset is where an experiment's block starts in the joined residuals: 0 for the first
    // and times * wavelengths for the second.
    EXPECT_EQ(both.residualOffsets, (std::vector<std::int32_t>{0, points}));
    EXPECT_EQ(both.residuals.size(), static_cast<std::size_t>(2 * points));
    EXPECT_TRUE(both.spectra.empty());
    const auto one = sim.solveComponentSpectra(0, results, componentSpectraConfig(config));
    // Both experiments come from the same setup, so the joined sum of squares is twice that of
    // one.
    EXPECT_NEAR(both.sumOfSquares, 2 * one.sumOfSquares, 1e-12 * one.sumOfSquares);

    // The first index is valid and the second does not exist, so the error must come from the
    // second solve and reach the caller.
    const auto failing = solveSpectralResiduals(sim, {0, 7}, results, config);
    EXPECT_EQ(failing.error, "No observed spectral data available");
    // An empty list of experiments is not an error: it gives no residuals and a sum of exactly
    // zero.
    const auto none = solveSpectralResiduals(sim, {}, results, config);
    EXPECT_TRUE(none.error.empty());
    EXPECT_TRUE(none.residuals.empty());
    EXPECT_EQ(none.sumOfSquares, 0.0);
}

}  // namespace

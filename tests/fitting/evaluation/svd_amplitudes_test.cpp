/*
 * Checks the linear solve that finds the amplitudes of transformed observables, from the solver's
 * input rows to the values written back into the model. Most tests simulate an AmplitudeModel,
 * solve, and compare with the alpha and beta its traces were built from; one uses a wrong rate and
 * compares with a least-squares result worked out by hand. The remaining checks cover skipped
 * experiments, the naming of coefficients and the residuals of a whole evaluation. The svd_
 * parameters start at zero in the fixture, so a nonzero match can come only from the solve.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/evaluation/spectral_solves.h"
#include "fitting/evaluation/svd_amplitude_fixture.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "support/log_capture.h"

namespace {

using namespace fitting;
using namespace fitting::svdtest;

// Gives the slot of a system parameter in an experiment's parameter vector, or -1 for an unknown
// name, which callers must rule out before indexing.
int vmIndexOf(const kinetics::System& model, const std::string& name)
{
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.name == name) return p.vmIndex;
    return -1;
}

// B's spectrum known only as a trace: its coefficients come from projecting it
// onto the decomposition of the experiment's spectral data, whose orthonormal
// basis e1, e2 makes them beta exactly.
void knowBThroughTheDecomposition(AmplitudeModel& m)
{
    // Both vectors have length one (0.36 + 0.64) and share no nonzero position, so their dot
    // product is zero.
    const double e1[4] = {0.6, 0.8, 0.0, 0.0};
    const double e2[4] = {0.0, 0.0, 0.8, 0.6};
    spectra::SvdDecomposition d;
    // The same id goes into spectralData at the end; that is how the experiment is tied to this
    // decomposition.
    d.sourceId = 777;
    d.rows = 4;
    d.cols = 26;
    d.componentCount = 2;
    // Stored one component after the other: four entries of e1, then four of e2.
    d.u = {e1[0], e1[1], e1[2], e1[3], e2[0], e2[1], e2[2], e2[3]};
    d.singularValues = {1.0, 1.0};
    d.vt.assign(52, 0.0);
    // These match the column coordinates given to B's trace below, so basis entries and spectrum
    // values line up one to one.
    d.times = {400.0, 410.0, 420.0, 430.0};
    d.selected = {true, true};
    m.repository.addDecomposition(std::move(d));
    kinetics::Trace b(1);
    // The values are 0.18, 0.24, 0.48 and 0.36. Projecting on e1 gives 0.18 * 0.6 + 0.24 * 0.8 =
    // 0.3, and on e2 0.48 * 0.8 + 0.36 * 0.6 = 0.6, which is beta.
    for (int i = 0; i < 4; ++i) b.addColumn(400.0 + 10.0 * i, {kBeta[0] * e1[i] + kBeta[1] * e2[i]});
    kinetics::Experiment& x = m.model.experiments[0];
    x.metadata.observableSpectraIds[1] = m.repository.add(std::move(b));
    x.metadata.spectralData = 777;
}

TEST(SvdAmplitudes, SolvedAmplitudesAreCorrectedForKnownSpectra)
{
    enum Known { None, OwnCoefficients, Decomposition };
    struct Case {
        Known known;
        std::vector<std::pair<std::string, double>> expected;
    };
    // The updates are compared by position, so the order matters: all species of the first
    // transformed observable, then those of the second. With B known, its coefficients svd_012 and
    // svd_022 are not solved and must be absent.
    const Case cases[] = {
        {OwnCoefficients, {{"svd_011", kAlpha[0]}, {"svd_021", kAlpha[1]}}},
        {Decomposition, {{"svd_011", kAlpha[0]}, {"svd_021", kAlpha[1]}}},
        {None, {{"svd_011", kAlpha[0]}, {"svd_012", kBeta[0]}, {"svd_021", kAlpha[1]}, {"svd_022", kBeta[1]}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "known spectra " << c.known);
        // The constructor stores ready-made coefficients only for OwnCoefficients; the
        // Decomposition case starts without them and gets a trace to project instead.
        AmplitudeModel m(c.known == OwnCoefficients);
        if (c.known == Decomposition) knowBThroughTheDecomposition(m);
        const bool knownB = c.known != None;
        FitSimulator sim(m.model, nullptr, FitDomain::wholeSystem(m.model));
        const SimulationResults results = simulateModel(sim);

        const spectra::AmplitudeSolverInput input = sim.buildAmplitudeSolverInput(0, results);
        ASSERT_EQ(input.measuredRows.size(), 2u);
        ASSERT_EQ(input.times.size(), 26u);
        // A known B is subtracted from the measured rows, which leaves A as the single simulated
        // row to fit.
        EXPECT_EQ(input.simulatedRows.size(), knownB ? 1u : 2u);
        if (knownB) {
            // At t = 1 the raw second trace is -0.4 * 0.497 + 0.6 * 0.503, about 0.103; without
            // B's share it is about -0.199.
            for (std::size_t t = 0; t < input.times.size(); ++t)
                EXPECT_NEAR(input.measuredRows[1][t], kAlpha[1] * m.a(input.times[t]), 1e-6);
        }

        const SVDCoefficientUpdates updates = computeSVDAmplitudeCoefficients(sim, results);
        EXPECT_EQ(updates.experiments, (std::vector<std::int32_t>{0}));
        ASSERT_EQ(updates.updates.size(), c.expected.size());
        for (std::size_t u = 0; u < c.expected.size(); ++u) {
            EXPECT_EQ(updates.updates[u].first, c.expected[u].first);
            EXPECT_NEAR(updates.updates[u].second, c.expected[u].second, 1e-5);
        }

        applyCoefficientsToSystem(m.model, updates);
        for (const auto& [name, value] : c.expected) {
            const auto it = std::find_if(m.model.parameters.begin(), m.model.parameters.end(),
                                         [&](const kinetics::ParameterInfo& p) { return p.name == name; });
            ASSERT_NE(it, m.model.parameters.end());
            EXPECT_NEAR(it->value, value, 1e-5);
        }
    }
}

TEST(SvdAmplitudes, SeriesMembersAndExperimentsWithoutAmplitudesAreSkipped)
{
    AmplitudeModel m(true);
    FitSimulator sim(m.model, nullptr, FitDomain::wholeSystem(m.model));
    const SimulationResults results = simulateModel(sim);
    // The simulator sees edits made to the model after it was built, so one set of results serves
    // both skip conditions. The master id is reset before the second, so that each condition is
    // tested alone.
    m.model.experiments[0].masterId = 4;
    EXPECT_TRUE(computeSVDAmplitudeCoefficients(sim, results).updates.empty());
    m.model.experiments[0].masterId = -1;
    m.model.experiments[0].metadata.amplitudesSVD = false;
    EXPECT_TRUE(computeSVDAmplitudeCoefficients(sim, results).updates.empty());
    // The model has a single experiment, so index 3 is out of range and must give an empty input.
    EXPECT_TRUE(sim.buildAmplitudeSolverInput(3, results).measuredRows.empty());
}

TEST(SvdAmplitudes, NamesFollowTheExperimentIdAndCollisionsAreWarned)
{
    AmplitudeModel m(false);
    FitSimulator sim(m.model, nullptr, FitDomain::wholeSystem(m.model));
    m.model.experiments[0].id = 12;
    spectra::AmplitudeCoefficients c;
    // Rows may differ in length. Names join the experiment id, the row and the component, the last
    // two counted from 1: the third entry of row 1 becomes 12, 1, 3, and the second of row 2
    // becomes 12, 2, 2.
    c.coefficients = {{1.0, 2.0, 3.0}, {4.0, 5.0}};
    const auto named = sim.coefficientsToParameters(0, c);
    ASSERT_EQ(named.size(), 5u);
    EXPECT_EQ(named[2].first, "svd_1213");
    EXPECT_EQ(named[4].first, "svd_1222");
    EXPECT_TRUE(sim.coefficientsToParameters(0, {}).empty());

    // (12, 1, 3) and (1, 21, 3) share one text.
    m.model.experiments[0].id = 0;
    SVDCoefficientUpdates updates;
    // The last name matches no parameter of the model, and its own triple collides with nothing.
    updates.updates = {{"svd_1213", 1.0}, {"svd_1213", 2.0}, {"svd_nothing", 3.0}};
    updates.triples = {{12, 1, 3}, {1, 21, 3}, {0, 9, 9}};
    updates.experiments = {0};
    testsupport::LogCapture log;
    applyCoefficientsToSystem(m.model, updates);
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("warning", 0) == 0 && l.find("svd_1213") != std::string::npos;
    }));
}

TEST(SvdAmplitudes, FitSimulationWritesSolvedAmplitudesAndComparesWithCorrectedRows)
{
    // The data are made with rate 0.7 but simulated with 1.0, so the solved amplitude differs from
    // alpha.
    AmplitudeModel m(true, 0.7, 1.0);
    FitConfig config;
    const FitDomain domain = FitDomain::of(m.model, config);
    FitParameterVector params(m.model, domain, config);
    params.initializePVectors(m.model);
    FitSimulator sim(m.model, &m.repository, domain);
    std::vector<std::vector<double>> vectors = {params.buildPVector(m.model, 0)};
    const SimulationResults results = simulateFitModel(sim, vectors, true, &params, nullptr);

    // At k = 1.0 the corrected row is alpha A_true + beta (B_true - B(k=1)),
    // explained by A(k=1) in least squares.
    const int at = vmIndexOf(m.model, "svd_011");
    ASSERT_GE(at, 0);
    // The solve writes into the caller's parameter vector in place, so the result is read back
    // from there.
    const double solved = vectors[0][static_cast<std::size_t>(at)];
    // What remains of the first trace once the simulated B is subtracted; at t = 2 it is about
    // 0.222 - 0.033 = 0.189.
    auto corrected = [&](double t) { return kAlpha[0] * m.a(t) + kBeta[0] * (m.b(t) - (1.0 - std::exp(-t))); };
    double num = 0.0;
    double den = 0.0;
    for (int j = 0; j <= 25; ++j) {
        const double t = 0.2 * j;
        num += std::exp(-t) * corrected(t);
        den += std::exp(-2.0 * t);
    }
    // With one unknown, least squares reduces to the sum of A times the row over the sum of A
    // squared.
    EXPECT_NEAR(solved, num / den, 1e-5);
    const FitParameter* held = params.paramByName("svd_011");
    ASSERT_NE(held, nullptr);
    EXPECT_DOUBLE_EQ(held->value, solved);
    // The key is the experiment and the observable index, 2 being the first transformed one.
    // Column 10 of the override is t = 2.0.
    const auto override = results.measuredOverrides.find({0, 2});
    ASSERT_NE(override, results.measuredOverrides.end());
    EXPECT_NEAR(override->second.getData(10, 0), corrected(2.0), 1e-5);

    // Without an observable-spectra entry the stored trace is used.
    m.model.experiments[0].metadata.observableSpectraIds.clear();
    std::vector<std::vector<double>> again = {params.buildPVector(m.model, 0)};
    EXPECT_TRUE(simulateFitModel(sim, again, true, &params, nullptr).measuredOverrides.empty());
}

TEST(SvdAmplitudes, TransformedResidualsVanishAtTheTrueRate)
{
    AmplitudeModel m(true);
    FitConfig config;
    const FitDomain domain = FitDomain::of(m.model, config);
    const int count = computeDataPointCountFromSystem(m.model, domain, config);
    // Two transformed observables with 26 time points each.
    ASSERT_EQ(count, 52);
    FitParameterVector params(m.model, domain, config);
    params.initializePVectors(m.model);
    FitThreadState state(m.model, config, count, domain);
    state.params = &params;
    std::vector<double> x = params.fittingArray;
    std::vector<double> residuals(static_cast<std::size_t>(count), std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(funcModel(state, x.data(), residuals.data()), 0);
    // The amplitudes are zero in the model, so the residuals can vanish only if funcModel solves
    // for them first.
    for (double r : residuals) EXPECT_NEAR(r, 0.0, 1e-5);  // amplitudes up to 0.9
}

}  // namespace

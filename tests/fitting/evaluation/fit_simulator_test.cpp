/*
 * Checks the answers a fit simulator gives about measured data: which normalisation a trace gets,
 * the sigma that follows from it, the span of points inside the fit window, and the sums of
 * squares built from all three. Apart from the bare trace checks, the tests build a DecayModel
 * whose closed form supplies the expected numbers, and hand its system and trace repository to the
 * simulator, so the model has to outlive it. Settings edited in the model after construction are
 * seen by the next query. Indices without an experiment or a trace are expected to give neutral
 * answers instead of failing.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/evaluation/fit_simulator.h"

namespace {

using namespace fitting;
using namespace fitting::evaltest;
using kinetics::normalizeType;

TEST(FitSimulator, BestNormalisationOfATrace)
{
    kinetics::Trace plain(1);
    plain.addColumn(0.0, {1.0});
    EXPECT_EQ(bestNormalizeTypeForTrace(nullptr), normalizeType::None);
    EXPECT_EQ(bestNormalizeTypeForTrace(&plain), normalizeType::None);
    // A stored average of zero cannot serve as a divisor, so it counts as absent and the trace
    // stays without normalisation.
    kinetics::Trace zeroExternal = plain;
    zeroExternal.properties().doubleProperties["sigmaAvgExternal"] = 0.0;
    EXPECT_EQ(bestNormalizeTypeForTrace(&zeroExternal), normalizeType::None);
    // Both averages are present here, so the result shows that the family average outranks the
    // plain one.
    kinetics::Trace family = plain;
    family.properties().doubleProperties["sigmaAvgAFit"] = 2.0;
    family.properties().doubleProperties["sigmaAvgAFitFamily"] = 3.0;
    EXPECT_EQ(bestNormalizeTypeForTrace(&family), normalizeType::SigmaAvgAFitFamily);
    // The copy still carries both averages, which shows that sigmas given per point outrank them.
    kinetics::Trace withSigma = family;
    withSigma.sigma() = {0.1};
    EXPECT_EQ(bestNormalizeTypeForTrace(&withSigma), normalizeType::Sigma);
}

TEST(FitSimulator, NormalisationOverridesAndTheEffectiveType)
{
    DecayExperiment a;
    a.sigma = 0.2;
    DecayModel m(1.0, {a, a});
    // Observable 1 gets data of its own (same trace) in experiment 0.
    m.model.experiments[0].mixsteps[0].dataRefs[1] = m.model.experiments[0].mixsteps[0].dataRefs[0];
    FitSimulator sim(m.model, &m.repository, FitDomain::wholeSystem(m.model));
    EXPECT_EQ(sim.getTraceNormalizeTypeOverride(0, 0), -1);
    // A key ending in the observable's index applies to that observable alone; observable 0 still
    // reports -1, meaning no override.
    m.model.experiments[0].metadata.intValues["sigmaNormalizeTypeForFit_1"] = 4;
    EXPECT_EQ(sim.getTraceNormalizeTypeOverride(0, 1), 4);
    EXPECT_EQ(sim.getTraceNormalizeTypeOverride(0, 0), -1);
    // The key without an index covers the observables that have no key of their own: observable 0
    // now gets 2, while observable 1 keeps its 4.
    m.model.experiments[0].metadata.intValues["sigmaNormalizeTypeForFit"] = 2;
    EXPECT_EQ(sim.getTraceNormalizeTypeOverride(0, 0), 2);
    EXPECT_EQ(sim.getTraceNormalizeTypeOverride(0, 1), 4);
    EXPECT_EQ(sim.getTraceNormalizeTypeOverride(9, 0), -1);

    FitConfig config;
    // Override 2 selects SigmaAvg although the trace has a sigma for each point, so an override
    // goes before the trace's best type.
    EXPECT_EQ(sim.getEffectiveNormType(config, 0, 0), normalizeType::SigmaAvg);
    EXPECT_EQ(sim.getEffectiveNormType(config, 1, 0), normalizeType::Sigma);  // the trace's best
    // With forceHomogeneous the configured type replaces both the overrides, 2 and 4, and the
    // trace's own best type.
    config.forceHomogeneous = true;
    config.normalization = normalizeType::MaxData;
    EXPECT_EQ(sim.getEffectiveNormType(config, 0, 0), normalizeType::MaxData);
    EXPECT_EQ(sim.getEffectiveNormType(config, 0, 1), normalizeType::MaxData);
}

TEST(FitSimulator, SigmaOfEachNormalisation)
{
    DecayModel m(1.0, {DecayExperiment{}});
    FitSimulator sim(m.model, &m.repository, FitDomain::wholeSystem(m.model));
    kinetics::Trace t(1);
    t.addColumn(0.0, {-4.0});
    t.addColumn(1.0, {3.0});
    t.addColumn(2.0, {1.0});
    t.sigma() = {0.5, 1.0, 3.0};
    t.properties().doubleProperties["sigmaAvgExternal"] = 0.7;
    // A negative average is unusable and the family average is not set at all, so both types are
    // expected to fall back to 1.
    t.properties().doubleProperties["sigmaAvgAFit"] = -1.0;
    struct Case {
        normalizeType type;
        int point;
        double initial;
        double perPoint;  // at point 2 with that initial sigma
    };
    // SigmaAvg averages from the given point to the end: from point 1 that is (1 + 3) / 2 = 2, not
    // the whole trace's 1.5. MaxData takes the largest magnitude, so -4 gives 4. A type outside
    // the enumeration gives 1.
    const std::vector<Case> cases = {
        {normalizeType::None, 0, 1.0, 1.0},
        {normalizeType::Sigma, 1, 1.0, 3.0},
        {normalizeType::SigmaAvg, 1, 2.0, 2.0},
        {normalizeType::SigmaAvgExternal, 0, 0.7, 0.7},
        {normalizeType::SigmaAvgAFit, 0, 1.0, 1.0},
        {normalizeType::SigmaAvgAFitFamily, 0, 1.0, 1.0},
        {normalizeType::MaxData, 0, 4.0, 4.0},
        {static_cast<normalizeType>(9), 0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        const double initial = sim.getInitialSigma(&t, c.point, 0, c.type);
        EXPECT_DOUBLE_EQ(initial, c.initial) << static_cast<int>(c.type);
        // Only Sigma looks up the point's own value, 3 at point 2; the other types hand back the
        // initial sigma passed in.
        EXPECT_DOUBLE_EQ(sim.getSigmaWithNormalization(&t, 2, 0, c.type, initial), c.perPoint)
            << static_cast<int>(c.type);
    }
    // The largest magnitude of an all-zero trace is 0, which would divide residuals by zero, so 1
    // is expected in its place.
    kinetics::Trace zeros(1);
    zeros.addColumn(0.0, {0.0});
    EXPECT_EQ(sim.getInitialSigma(&zeros, 0, 0, normalizeType::MaxData), 1.0);
    EXPECT_EQ(sim.getMeasuredSigma(0, 0, 100, 0), 1.0);
}

TEST(FitSimulator, FitDataRanges)
{
    struct Case {
        std::string name;
        std::optional<double> begin;
        std::optional<double> end;
        std::pair<int, int> range;
    };
    // A range is the first index and a count: the window from just below 1 to 2 holds the points
    // at 1 and 2, hence {1, 2}. A start beyond the data is ignored and keeps all four points,
    // whereas an end before the data leaves none.
    const std::vector<Case> cases = {
        {"whole trace", std::nullopt, std::nullopt, {0, 4}},
        {"start within 1e-9", 0.9999999999, 2.0, {1, 2}},
        {"start after the last point", 10.0, std::nullopt, {0, 4}},
        {"end before the first point", std::nullopt, -1.0, {0, 0}},
    };
    for (const Case& c : cases) {
        DecayExperiment a;
        a.times = {0.0, 1.0, 2.0, 3.0};
        a.fitBegin = c.begin;
        a.fitEnd = c.end;
        DecayModel m(1.0, {a});
        FitSimulator sim(m.model, &m.repository, FitDomain::wholeSystem(m.model));
        EXPECT_EQ(sim.computeFitDataRange(0, 0), c.range) << c.name;
        // Observable 1 has no trace, so its range is empty whatever the window.
        EXPECT_EQ(sim.computeFitDataRange(0, 1), (std::pair<int, int>{0, 0})) << c.name;
    }
    // A mixing-step domain narrows the window to that step.
    DecayExperiment a;
    a.times = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    DecayModel m(1.0, {a});
    kinetics::Mixstep second = m.model.experiments[0].mixsteps[0];
    second.duration = 2.0;
    m.model.experiments[0].mixsteps[0].duration = 3.0;
    m.model.experiments[0].mixsteps.push_back(second);
    // The copied step brought the trace reference along; clearing it leaves the data attached to
    // the first step only.
    m.model.experiments[0].mixsteps[1].dataRefs[0].traceId = -1;
    m.model.experiments[0].mixstepDomain = 1;
    FitSimulator sim(m.model, &m.repository, FitDomain::wholeSystem(m.model));
    // The second step begins when the first ends, at 3, and lasts 2, so the window closes at 5.
    EXPECT_EQ(sim.getFitTimeBounds(0), (std::pair<double, double>{3.0, 5.0}));
}

TEST(FitSimulator, SumsOfSquaresAndNeutralAnswers)
{
    DecayExperiment a;
    a.offsets = someOffsets();
    a.sigma = 0.5;
    a.weight = 3.0;
    DecayModel m(0.6, {a, a});
    // Only experiment 1 is in the domain, though both hold the same data, so the checks below can
    // tell a domain filter from a missing simulation.
    FitSimulator sim(m.model, &m.repository, FitDomain({1}));
    sim.simulateAllFromSystem();
    SimulationResults results;
    results.states = sim.state().experiments;
    double expected = 0.0;
    // The model sits at the true rate constant, so each residual is its offset over sigma. Eight
    // points cycle through seven offsets, the last reusing 0.01; the squares add up to 0.00135,
    // and dividing by 0.25 gives 0.0054.
    for (std::size_t j = 0; j < a.times.size(); ++j) {
        const double r = a.offsets[j % a.offsets.size()] / 0.5;
        expected += r * r;
    }
    // The sum for a single observable does not look at the domain: experiment 0 still yields its
    // full value here, but 0 as an experiment.
    EXPECT_NEAR(sim.computeObservableSSE(0, 0, results), expected, 1e-10);
    EXPECT_EQ(sim.computeExperimentSSE(0, results, true), 0.0);  // outside the domain
    EXPECT_NEAR(sim.computeExperimentSSE(1, results, false), expected, 1e-10);
    // The last argument switches the fit weight on, 3 * 0.0054 = 0.0162. The total uses the
    // weighted form and takes in experiment 1 alone.
    EXPECT_NEAR(sim.computeExperimentSSE(1, results, true), 3.0 * expected, 1e-9);
    EXPECT_NEAR(sim.computeTotalSSE(results), 3.0 * expected, 1e-9);
    EXPECT_NEAR(sim.getSimulatedObservable(1, 0, 2.0, false), decayA(1.0, 0.6, 2.0), 1e-8);

    // Experiment 7 does not exist: its weight is the neutral 1 and it has no observables.
    EXPECT_EQ(sim.getFitWeight(7), 1.0);
    EXPECT_EQ(sim.getFitWeight(1), 3.0);
    EXPECT_EQ(sim.observableCount(7), 0);
    EXPECT_EQ(sim.observableCount(0), 2);
    EXPECT_FALSE(sim.isFitObservable(0, 1));
    EXPECT_EQ(sim.getParameter("k+1"), 0.6);
    EXPECT_EQ(sim.getParameter("nothing"), 0.0);
    EXPECT_EQ(sim.experimentCount(), 2);
    EXPECT_EQ(sim.resolveTrace(-1), nullptr);
    EXPECT_TRUE(sim.getKnownSpectraIndices(0).empty());
    // The simulator shares the caller's system, so asking for a writable reference must throw;
    // reaching the line after the call is the failure.
    try {
        sim.mutableSystem();
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Cannot get mutable reference to shared system");
    }
}

}  // namespace

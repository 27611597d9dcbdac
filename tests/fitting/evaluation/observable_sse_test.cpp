/*
 * Checks the sum of squared errors stored per observable: the divisor chosen for each
 * normalisation type, the fall-back when no sigma exists, and the use of amplitudes corrected for
 * known spectra. Each test builds a model, simulates it at its current parameters with
 * simulateState and passes model and simulated state to the functions under test, which write
 * their results onto the experiment. Parameter values must therefore be set before the simulation.
 * In the normalisation table the data are the exact curve plus known offsets, so the expected sum
 * follows from the offsets alone.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/evaluation/observable_sse.h"
#include "fitting/evaluation/svd_amplitude_fixture.h"
#include "kinetics/data/measured_trace.h"
#include "kinetics/model/experiment_queries.h"

namespace {

using namespace fitting;
using namespace fitting::evaltest;

// Simulates all experiments of the model and carries only their states out, since the simulator
// itself is local to this call.
kinetics::SimulationState simulateState(const kinetics::System& model)
{
    FitSimulator sim(model, model.repository, FitDomain::wholeSystem(model));
    kinetics::SimulationState state;
    state.experiments = svdtest::simulateModel(sim).states;
    return state;
}

TEST(ObservableSSE, NormalisationTypesScaleTheSumAndFallBackWithoutSigma)
{
    struct Case {
        const char* name;
        int requested;
        std::optional<double> sigma;
        std::optional<int> typeProperty;
        std::optional<double> external;
        // The type recorded on the experiment after any fall-back. It differs from the requested
        // one when sigma is missing, where 1 and 2 become 0, and for type 7, which takes the type
        // stored on the trace.
        int storedType;
        // The divisor of every residual (0: the largest measured value).
        double divisor;
        // Expected sigma output of observable 0 (NaN: not checked).
        double sigmaOut;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"none", 0, 0.5, std::nullopt, std::nullopt, 0, 1.0, 1.0},
        {"sigma without sigma values", 1, std::nullopt, std::nullopt, std::nullopt, 0, 1.0, nan},
        {"sigma", 1, 0.5, std::nullopt, std::nullopt, 1, 0.5, 0.5},
        {"sigma average", 2, 0.25, std::nullopt, std::nullopt, 2, 0.25, 0.25},
        {"sigma average without sigma values", 2, std::nullopt, std::nullopt, std::nullopt, 0, 1.0, 1.0},
        {"external", 3, std::nullopt, std::nullopt, 0.2, 3, 0.2, 0.2},
        {"max data", 6, std::nullopt, std::nullopt, std::nullopt, 6, 0.0, nan},
        {"trace's own type", 7, 0.5, 6, std::nullopt, 6, 0.0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecayExperiment d;
        d.offsets = someOffsets();
        d.sigma = c.sigma;
        DecayModel m(0.8, {d});
        // Points at the trace in the repository, so the properties set below are the ones the
        // computation reads.
        kinetics::Trace* stored = m.repository.get(m.model.experiments[0].mixsteps[0].dataRefs[0].traceId);
        ASSERT_NE(stored, nullptr);
        if (c.typeProperty) stored->properties().intProperties["sigmaNormalizeTypeForFit"] = *c.typeProperty;
        if (c.external) stored->properties().doubleProperties["sigmaAvgExternal"] = *c.external;
        const kinetics::SimulationState state = simulateState(m.model);

        // The largest absolute measured value, offsets included; it is the divisor in the cases
        // that give 0 as theirs.
        double largest = 0.0;
        for (std::size_t j = 0; j < d.times.size(); ++j)
            largest = std::max(largest, std::fabs(decayA(1.0, 0.8, d.times[j]) + d.offsets[j % d.offsets.size()]));
        const double divisor = c.divisor > 0.0 ? c.divisor : largest;
        double expected = 0.0;
        for (std::size_t j = 0; j < d.times.size(); ++j) {
            // The simulation runs at the rate that made the data, so each residual is the offset
            // over the divisor, up to a sign that squaring removes. Sigma 0.5 thus gives four
            // times the sum without normalisation.
            const double r = d.offsets[j % d.offsets.size()] / divisor;
            expected += r * r;
        }

        // A copy, so the results land here and the experiment inside the model keeps its own.
        kinetics::Experiment experiment = m.model.experiments[0];
        std::vector<double> sigmaOut;
        kinetics::computeSSEPerObservable(experiment, state.experiments[0], c.requested, &sigmaOut, m.model, 0);
        ASSERT_EQ(experiment.observableSSE.size(), 2u);
        // The second observable has no measured data: its type is recorded as -1 and its sum stays
        // 0.
        EXPECT_EQ(experiment.observableSSENormalizeTypes, (std::vector<std::int32_t>{c.storedType, -1}));
        EXPECT_NEAR(experiment.observableSSE[0], expected, 1e-6 * expected);
        EXPECT_EQ(experiment.observableSSE[1], 0.0);
        ASSERT_EQ(sigmaOut.size(), 2u);
        // NaN marks an output that is not compared, and it has to be tested with isnan because it
        // is unequal to itself.
        if (!std::isnan(c.sigmaOut)) {
            EXPECT_DOUBLE_EQ(sigmaOut[0], c.sigmaOut);
        }
        if (c.divisor == 0.0) {
            EXPECT_DOUBLE_EQ(sigmaOut[0], largest);
        }
    }
}

TEST(ObservableSSE, TypeSevenWithoutAPropertyTakesTheTracesBestType)
{
    DecayExperiment d;
    d.sigma = 0.5;
    DecayModel m(0.8, {d});
    // Stores -1 as the type of the trace, which counts as no choice, so type 7 has to fall through
    // to the best type for the trace.
    m.repository.get(m.model.experiments[0].mixsteps[0].dataRefs[0].traceId)
        ->properties()
        .intProperties["sigmaNormalizeTypeForFit"] = -1;
    const kinetics::SimulationState state = simulateState(m.model);
    kinetics::computeSSEPerObservable(m.model, state, 0, 7);
    const auto trace = kinetics::getMeasuredTrace(m.model, 0, 0);
    ASSERT_TRUE(trace);
    EXPECT_EQ(m.model.experiments[0].observableSSENormalizeTypes[0],
              static_cast<int>(kinetics::bestSigmaNormalizeType(*trace)));
    // Out-of-range indices change nothing.
    kinetics::computeSSEPerObservable(m.model, state, 3, 0);
    // The model has one experiment, so 3 lies past the end and -1 before the start.
    kinetics::computeSSEPerObservable(m.model, state, -1, 0);
}

TEST(ObservableSSE, SvdExperimentsStoreAmplitudesCorrectedForKnownSpectra)
{
    svdtest::AmplitudeModel m(true);
    // The two fitted amplitudes get their true values before the simulation, so any remaining
    // error comes from the measured side.
    for (kinetics::ParameterInfo& p : m.model.parameters) {
        if (p.name == "svd_011") p.value = svdtest::kAlpha[0];
        if (p.name == "svd_021") p.value = svdtest::kAlpha[1];
    }
    const kinetics::SimulationState state = simulateState(m.model);
    const double total = kinetics::computeAllSSE(m.model, state, 0);

    const kinetics::Experiment& e = m.model.experiments[0];
    ASSERT_TRUE(e.metadata.transformedObservableTraces);
    ASSERT_EQ(e.metadata.transformedObservableTraces->size(), 2u);
    const auto corrected = kinetics::getMeasuredTrace(m.model, 0, 3);
    ASSERT_TRUE(corrected);
    // With the known contributions removed, the amplitude is the true alpha times the decaying
    // concentration, here at time 1.0.
    EXPECT_NEAR(corrected->getData(5, 0), svdtest::kAlpha[1] * m.a(1.0), 1e-6);
    // Against the corrected amplitudes the model with the true alphas fits.
    EXPECT_NEAR(e.observableSSE[2], 0.0, 1e-10);
    EXPECT_NEAR(e.observableSSE[3], 0.0, 1e-10);
    // There is one experiment, so the sum over all experiments equals its own total.
    EXPECT_NEAR(total, kinetics::totalSSE(e), 1e-15);

    // Without known spectra nothing is stored, and what was stored is cleared.
    m.model.experiments[0].metadata.observableSpectraIds.clear();
    kinetics::computeSSEPerObservable(m.model, state, 0, 0);
    EXPECT_FALSE(m.model.experiments[0].metadata.transformedObservableTraces);
    // The uncorrected amplitudes still contain the known contributions, so the same simulation no
    // longer fits them.
    EXPECT_GT(m.model.experiments[0].observableSSE[2], 1e-3);

    // A transformed observable without measured data: no adjusted amplitudes.
    svdtest::AmplitudeModel missing(true);
    // A trace id of -1 leaves this observable without data. One missing amplitude trace is enough
    // for the whole result to be empty, although the other is still present.
    missing.model.experiments[0].mixsteps[0].dataRefs[3].traceId = -1;
    EXPECT_FALSE(kinetics::adjustedSvdAmplitudes(missing.model, simulateState(missing.model), 0));
}

}  // namespace

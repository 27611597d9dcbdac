// A titration end state still changing when its step ends is told apart from one at
// equilibrium.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/endpoint_settling.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"

namespace {

using namespace kinetics;
using namespace kinetics::simtest;

TEST(EndpointDrift, IsTheRateOverTheLastTenthRelativeToTheLargestConcentration)
{
    Trace t(2);
    t.addColumn(0.0, {3.0, 0.0}, {-1.0, 1.0});
    t.addColumn(5.0, {2.0, 0.5}, {-0.01, 0.02});
    // 0.02 /s over the last 1 s of 10 s, against the 2 of the state.
    EXPECT_DOUBLE_EQ(endpointDrift(t, 10.0), 0.02 * 1.0 / 2.0);
    EXPECT_EQ(endpointDrift(t, 0.0), 0.0);

    Trace noRates(2);
    noRates.addColumn(5.0, {2.0, 0.5});
    EXPECT_EQ(endpointDrift(noRates, 10.0), 0.0);
    Trace empty(2);
    EXPECT_EQ(endpointDrift(empty, 10.0), 0.0);
    Trace nothing(2);
    nothing.addColumn(1.0, {0.0, 0.0}, {0.0, 0.0});
    EXPECT_EQ(endpointDrift(nothing, 10.0), 0.0);
}

TEST(EndpointDrift, NamesTheStepAndItsTime)
{
    EXPECT_EQ(unsettledEndpointText(UnsettledEndpoint{1, 0.01, 0.3}),
              "not at equilibrium at the end of step 2 (Time 0.01 s): lengthen the step's Time");
}

// P + L = PL (k+ 10, k- 15) titrating L from 0 to 20 in `step` of two steps of `time` s, P = 1
// in the first step: the relaxation rate is at least 15 /s.
struct SettlingCase {
    double time;
    int step;
    bool unsettled;
};

TEST(EndpointSettling, AStepTooShortForTheSystemIsToldAndALongOneIsNot)
{
    for (const SettlingCase& c : {SettlingCase{0.01, 1, true}, SettlingCase{100.0, 1, false},
                                  SettlingCase{0.01, 0, true}, SettlingCase{100.0, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << "Time " << c.time << " step " << c.step);
        System model = makeModel("P + L = PL", {{c.time, c.time}, {c.time, c.time}}, {"P + 2.5*PL"});
        Experiment& master = model.experiments[0];
        Experiment& member = model.experiments[1];
        master.metadata.isEquilibrium = member.metadata.isEquilibrium = true;
        master.seriesMixstep = member.seriesMixstep = c.step;
        master.seriesReagent = member.seriesReagent = speciesIndex(model, "L");
        member.masterId = master.id;
        master.metadata.eqStart = 0.0;
        master.metadata.eqEnd = 20.0;
        master.metadata.eqSteps = 21;
        setRate(model, 0, 10.0);
        setRate(model, 1, 15.0);
        setInitial(model, 0, 0, {{"P", 1.0}, {"L", 0.0}});

        Simulator sim(model, 1e-8, 1e-8, -1);
        SimulationState state = SimulationState::create(model);
        for (int e = 0; e < 2; ++e) {
            const std::vector<double> p = buildPVector(model, e);
            sim.runExperiment(e, p.data(), state, false, nullptr, nullptr, nullptr, nullptr);
        }
        const std::optional<UnsettledEndpoint>& told = state.experiments[1].unsettledEndpoint;
        EXPECT_FALSE(state.experiments[0].unsettledEndpoint);
        ASSERT_EQ(told.has_value(), c.unsettled);
        if (told) {
            EXPECT_EQ(told->mixstep, c.step);
            EXPECT_DOUBLE_EQ(told->duration, c.time);
            EXPECT_GT(told->drift, 1e-3);
        }
        // The master's plot and the fit results read it through the master.
        const std::string text = told ? unsettledEndpointText(*told) : std::string();
        EXPECT_EQ(unsettledTitrationText(model, state.experiments, 0), text);
        EXPECT_EQ(unsettledTitrationsText(model, state.experiments), text);
        // Run again: a titration that settles after its Time was lengthened is no longer told.
        if (c.unsettled) {
            for (kinetics::Mixstep& s : model.experiments[0].mixsteps) s.duration = 100.0;
            for (kinetics::Mixstep& s : model.experiments[1].mixsteps) s.duration = 100.0;
            Simulator longer(model, 1e-8, 1e-8, -1);
            for (int e = 0; e < 2; ++e) {
                const std::vector<double> p = buildPVector(model, e);
                longer.runExperiment(e, p.data(), state, false, nullptr, nullptr, nullptr, nullptr);
            }
            EXPECT_FALSE(state.experiments[1].unsettledEndpoint);
        }
    }
}

// A reagent held at its level does not change, whatever its reactions would make of it: a
// titration against it that has settled is not marked.
TEST(EndpointSettling, AHeldReagentIsNoChange)
{
    System model = makeModel("A + B = C", {{50.0}, {50.0}}, {"C"});
    Experiment& master = model.experiments[0];
    Experiment& member = model.experiments[1];
    master.metadata.isEquilibrium = member.metadata.isEquilibrium = true;
    master.seriesMixstep = member.seriesMixstep = 0;
    master.seriesReagent = member.seriesReagent = speciesIndex(model, "B");
    member.masterId = master.id;
    master.metadata.eqEnd = 2.0;
    master.metadata.eqSteps = 5;
    member.metadata.fixedReagents["0:A"] = true;
    setRate(model, 0, 10.0);
    setRate(model, 1, 1.0);
    setInitial(model, 0, 0, {{"A", 1.0}});

    Simulator sim(model, 1e-8, 1e-8, -1);
    SimulationState state = SimulationState::create(model);
    for (int e = 0; e < 2; ++e) {
        const std::vector<double> p = buildPVector(model, e);
        sim.runExperiment(e, p.data(), state, false, nullptr, nullptr, nullptr, nullptr);
    }
    ASSERT_EQ(state.experiments[0].observables.columnCount(), 5u);
    EXPECT_FALSE(state.experiments[1].unsettledEndpoint);
}

}  // namespace

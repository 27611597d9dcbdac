#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/simulation/simulation_state.h"

namespace {

using kinetics::ExperimentState;
using kinetics::SimulationState;
using kinetics::System;
using kinetics::Trace;
using Status = kinetics::ExperimentState::Status;

kinetics::Experiment experiment(std::vector<double> durations, int observables)
{
    kinetics::Experiment e;
    for (double d : durations) {
        kinetics::Mixstep step;
        step.duration = d;
        e.mixsteps.push_back(step);
    }
    for (int o = 0; o < observables; ++o) e.observables.push_back("A" + std::to_string(o));
    return e;
}

// Two species, three parameters; experiment 0 has one step and one observable, experiment 1
// three steps of 1, 2 and 3 and two observables.
System model()
{
    System s;
    s.species = {"A", "B"};
    s.parameters.resize(3);
    s.experiments.push_back(experiment({10.0}, 1));
    s.experiments.push_back(experiment({1.0, 2.0, 3.0}, 2));
    return s;
}

// Two rows: 10 t + 1 and -t, with matching derivatives.
void addPoint(Trace& trace, double t) { trace.addColumn(t, {10.0 * t + 1.0, -t}, {10.0, -1.0}); }

std::vector<double> times(const Trace& t) { return t.time(); }

TEST(SimulationState, CreateSizesSlotsForTheModel)
{
    const System s = model();
    const SimulationState state = SimulationState::create(s);
    ASSERT_EQ(state.experiments.size(), 2u);

    const ExperimentState& one = state.experiments[0];
    EXPECT_EQ(one.status, Status::Current);
    EXPECT_EQ(one.concentrations.rowCount(), 2u);
    EXPECT_EQ(one.concentrations.columnCount(), 0u);
    ASSERT_EQ(one.concentrationGradients.size(), 3u);
    for (const Trace& g : one.concentrationGradients) EXPECT_EQ(g.rowCount(), 2u);
    EXPECT_EQ(one.observables.rowCount(), 1u);
    ASSERT_EQ(one.observableGradients.size(), 3u);
    for (const Trace& g : one.observableGradients) EXPECT_EQ(g.rowCount(), 1u);
    EXPECT_TRUE(one.mixstepObservables.empty());
    EXPECT_TRUE(one.mixstepDurations.empty());
    EXPECT_FALSE(one.integrationFailed);
    EXPECT_TRUE(one.integrationFailureReason.empty());

    const ExperimentState& three = state.experiments[1];
    EXPECT_EQ(three.observables.rowCount(), 2u);
    EXPECT_EQ(three.mixstepDurations, (std::vector<double>{1.0, 2.0, 3.0}));
    ASSERT_EQ(three.mixstepObservables.size(), 3u);
    for (const Trace& t : three.mixstepObservables) {
        EXPECT_EQ(t.rowCount(), 2u);
        EXPECT_EQ(t.columnCount(), 0u);
    }

    EXPECT_TRUE(SimulationState::create(System{}).experiments.empty());
    EXPECT_TRUE(SimulationState{}.matches(System{}));
    EXPECT_FALSE(kinetics::ObservableSensitivities{}.available);
}

TEST(SimulationState, MatchesAndSameShapeFollowModelEdits)
{
    struct Case {
        const char* name;
        std::function<void(System&)> edit;
        bool matches;
        bool sameShape;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](System&) {}, true, true},
        {"parameter value", [](System& s) { s.parameters[1].value = 42.0; }, true, true},
        {"duration", [](System& s) { s.experiments[1].mixsteps[0].duration = 9.0; }, true, true},
        {"observable added", [](System& s) { s.experiments[1].observables.push_back("B"); }, false,
         false},
        {"third step of three", [](System& s) { s.experiments[1].mixsteps.emplace_back(); }, false,
         false},
        {"second step of one", [](System& s) { s.experiments[0].mixsteps.emplace_back(); }, false,
         false},
        // No per-step traces either way, but the step counts differ.
        {"step removed from one", [](System& s) { s.experiments[0].mixsteps.clear(); }, true, false},
        {"parameter added", [](System& s) { s.parameters.emplace_back(); }, false, false},
        {"species added", [](System& s) { s.species.push_back("C"); }, false, false},
        {"experiment added", [](System& s) { s.experiments.push_back(experiment({1.0}, 1)); }, false,
         false},
    };
    const System base = model();
    const SimulationState state = SimulationState::create(base);
    for (const Case& c : cases) {
        System edited = base.clone();
        c.edit(edited);
        EXPECT_EQ(state.matches(edited), c.matches) << c.name;
        EXPECT_EQ(kinetics::sameShape(base, edited), c.sameShape) << c.name;
        EXPECT_EQ(kinetics::sameShape(edited, base), c.sameShape) << c.name;
        EXPECT_TRUE(SimulationState::create(edited).matches(edited)) << c.name;
    }
}

TEST(SimulationState, PerMixstepTracesSplitObservablesByStep)
{
    SimulationState state = SimulationState::create(model());
    Trace& obs = state.experiments[1].observables;
    for (double t : {0.0, 0.5, 1.0, 2.5, 6.0}) addPoint(obs, t);
    SimulationState::populatePerMixstepTraces(state, 1);

    const std::vector<Trace>& local = state.experiments[1].mixstepObservables;
    ASSERT_EQ(local.size(), 3u);
    EXPECT_EQ(times(local[0]), (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(times(local[1]), (std::vector<double>{0.0, 1.5}));
    // The final point at the very end of the last step is kept.
    EXPECT_EQ(times(local[2]), (std::vector<double>{3.0}));
    // Values and derivatives come from the global columns.
    EXPECT_EQ(local[1].getData(1, 0), 26.0);
    EXPECT_EQ(local[1].getData(1, 1), -2.5);
    EXPECT_EQ(local[2].getData(0, 0), 61.0);
    EXPECT_EQ(local[2].getDerivative(0, 1), -1.0);

    // Without a gap a step's end column and the next step's start share a time: the first
    // of the two ends the step, the second starts the next. A lone column at a boundary is
    // the start of the step that begins there.
    obs.clear();
    for (double t : {0.0, 0.5, 1.0, 1.0, 2.0, 2.5, 3.0}) addPoint(obs, t);
    obs.setData(2, 0, -7.0);  // the end of step 0, before the mixing
    SimulationState::populatePerMixstepTraces(state, 1);
    EXPECT_EQ(times(local[0]), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(times(local[1]), (std::vector<double>{0.0, 1.0, 1.5}));
    EXPECT_EQ(times(local[2]), (std::vector<double>{0.0}));
    EXPECT_EQ(local[0].getData(2, 0), -7.0);
    EXPECT_EQ(local[1].getData(0, 0), 11.0);
    EXPECT_TRUE(local[0].hasPolyCoeffs());
    EXPECT_TRUE(local[1].hasPolyCoeffs());
    EXPECT_FALSE(local[2].hasPolyCoeffs());  // one point is too few for a fit
    // The end of step 0 reads towards its own last column, not a flat extension of the one
    // before.
    EXPECT_NEAR(state.experiments[1].getTraceOCSLERP(0.99999, 0, false), -7.0, 1e-3);

    // A one-step slot has nothing to fill.
    state.experiments[0].observables.addColumn(0.0, {1.0});
    SimulationState::populatePerMixstepTraces(state, 0);
    EXPECT_TRUE(state.experiments[0].mixstepObservables.empty());
}

// Step k of the hand-built local traces holds 100 k + local time at local times 0..5.
Trace localLine(double offset)
{
    Trace t(1);
    for (double x : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) t.addColumn(x, {offset + x}, {1.0});
    t.polyFit();
    return t;
}

TEST(SimulationState, LookupPicksStepAndLocalTime)
{
    ExperimentState slot(1, 0, 1);
    slot.mixstepDurations = {1.0, 2.0, 3.0};
    for (double offset : {0.0, 100.0, 200.0}) slot.mixstepObservables.push_back(localLine(offset));
    // The whole trace: 1000 + t.
    for (double t : {0.0, 2.0, 4.0, 6.0, 8.0}) slot.observables.addColumn(t, {1000.0 + t}, {1.0});
    slot.observables.polyFit();

    struct Case {
        double t;
        double expected;
    };
    const Case cases[] = {
        {0.5, 0.5},    {1.0, 100.0},  // a boundary starts the next step
        {2.5, 101.5},  {2.999, 101.999}, {3.0, 200.0},
        {5.5, 202.5},  {7.0, 204.0},     // beyond the last end: the last step, local time 4
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(slot.getTraceOCSLERP(c.t, 0, false), c.expected, 1e-9) << c.t;
        EXPECT_NEAR(slot.getTraceOCSLERP(c.t, 0, true), 1000.0 + c.t, 1e-9) << c.t;
        // The many-row read finds the same step and local time.
        for (const bool whole : {false, true}) {
            double out[2] = {-1.0, -1.0};
            slot.getTracesOCSLERP(c.t, 0, 2, whole, out);
            EXPECT_EQ(out[0], slot.getTraceOCSLERP(c.t, 0, whole)) << c.t;
            EXPECT_EQ(out[1], 0.0) << c.t;  // past the observables
        }
    }

    // Per-step traces that do not match the durations are not used.
    slot.mixstepObservables.pop_back();
    EXPECT_NEAR(slot.getTraceOCSLERP(2.5, 0, false), 1002.5, 1e-9);

    // One step: the whole trace answers.
    ExperimentState single(1, 0, 1);
    single.observables = slot.observables;
    EXPECT_NEAR(single.getTraceOCSLERP(2.5, 0, false), 1002.5, 1e-9);
    // A row outside the observables is the trace's own case.
    EXPECT_EQ(single.getTraceOCSLERP(2.5, 5, false), 0.0);
}

TEST(SimulationState, PerStepLookupKeepsTheJumpSharp)
{
    SimulationState state = SimulationState::create(model());
    ExperimentState& slot = state.experiments[1];
    // Row 0 is 1.5 + t in step 0, 50 - t in step 1 and 90 + 2t in step 2; each step but the
    // last ends a gap of 0.1 before the next begins.
    auto add = [&](double t, double v, double d) { slot.observables.addColumn(t, {v, 0.0}, {d, 0.0}); };
    for (double t : {0.0, 0.3, 0.6, 0.9}) add(t, 1.5 + t, 1.0);
    for (double t : {1.0, 1.5, 2.0, 2.5, 2.9}) add(t, 50.0 - t, -1.0);
    for (double t : {3.0, 4.0, 5.0, 6.0}) add(t, 90.0 + 2.0 * t, 2.0);
    slot.observables.polyFit();
    SimulationState::populatePerMixstepTraces(state, 1);

    EXPECT_EQ(times(slot.mixstepObservables[1]), (std::vector<double>{0.0, 0.5, 1.0, 1.5, 1.9}));
    EXPECT_NEAR(slot.getTraceOCSLERP(0.8, 0, false), 2.3, 1e-9);
    EXPECT_NEAR(slot.getTraceOCSLERP(1.2, 0, false), 48.8, 1e-9);
    EXPECT_NEAR(slot.getTraceOCSLERP(4.5, 0, false), 99.0, 1e-9);
    // In the gap the whole-trace interpolation is pulled by the jump; the step holds its
    // last value there.
    EXPECT_NEAR(slot.getTraceOCSLERP(0.95, 0, false), 2.4, 1e-9);
    EXPECT_GT(std::abs(slot.getTraceOCSLERP(0.95, 0, true) - 2.4), 1.0);
    // Before a gap shorter than half the step's last interval, the whole trace reads that
    // interval from the step's own columns.
    EXPECT_NEAR(slot.getTraceOCSLERP(0.8, 0, true), 2.3, 1e-9);
}

TEST(SimulationState, ClearKeepsShapeStatusAndDurations)
{
    const System s = model();
    SimulationState state = SimulationState::create(s);
    ExperimentState& slot = state.experiments[1];
    slot.status = Status::Adopted;
    slot.integrationFailed = true;
    slot.integrationFailureReason = "step underflow";
    slot.concentrations.addColumn(0.0, {1.0, 2.0});
    for (double t : {0.0, 1.5, 4.0}) addPoint(slot.observables, t);
    SimulationState::populatePerMixstepTraces(state, 1);

    state.clear();
    EXPECT_EQ(slot.status, Status::Adopted);
    EXPECT_FALSE(slot.integrationFailed);
    EXPECT_TRUE(slot.integrationFailureReason.empty());
    EXPECT_EQ(slot.concentrations.columnCount(), 0u);
    EXPECT_EQ(slot.concentrations.rowCount(), 2u);
    EXPECT_EQ(slot.observables.columnCount(), 0u);
    EXPECT_EQ(slot.observables.rowCount(), 2u);
    EXPECT_TRUE(slot.concentrationGradients.empty());
    EXPECT_TRUE(slot.observableGradients.empty());
    ASSERT_EQ(slot.mixstepObservables.size(), 3u);
    for (const Trace& t : slot.mixstepObservables) EXPECT_EQ(t.columnCount(), 0u);
    EXPECT_EQ(slot.mixstepDurations, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_TRUE(state.experiments[0].concentrationGradients.empty());

    // Without gradient traces the state no longer fits a model with parameters.
    EXPECT_FALSE(state.matches(s));
    System noParameters = s.clone();
    noParameters.parameters.clear();
    EXPECT_TRUE(state.matches(noParameters));
}

TEST(SimulationState, AdoptMovesTracesAndKeepsSlotStatusAndDurations)
{
    const System s = model();
    SimulationState state = SimulationState::create(s);
    state.experiments[1].status = Status::Running;

    // The job ran on a copy whose durations were edited since.
    System edited = s.clone();
    edited.experiments[1].mixsteps[0].duration = 2.0;
    SimulationState job = SimulationState::create(edited);
    ExperimentState& fresh = job.experiments[1];
    fresh.status = Status::Dirty;
    fresh.concentrations.addColumn(0.0, {1.0, 2.0});
    fresh.concentrationGradients[2].addColumn(0.0, {3.0, 4.0});
    for (double t : {0.0, 0.5, 1.0, 2.5, 6.0}) addPoint(fresh.observables, t);
    fresh.observableGradients.resize(5, Trace(2));
    fresh.integrationFailed = true;
    fresh.integrationFailureReason = "step underflow in mixstep 1";

    state.adoptTraces(1, std::move(job.experiments[1]));
    const ExperimentState& slot = state.experiments[1];
    EXPECT_EQ(slot.status, Status::Running);
    EXPECT_EQ(slot.mixstepDurations, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(slot.concentrations.time(), (std::vector<double>{0.0}));
    EXPECT_EQ(slot.concentrationGradients[2].getData(0, 1), 4.0);
    EXPECT_EQ(slot.observables.columnCount(), 5u);
    EXPECT_EQ(slot.observableGradients.size(), 5u);
    // The failure record travels with the traces it describes.
    EXPECT_TRUE(slot.integrationFailed);
    EXPECT_EQ(slot.integrationFailureReason, "step underflow in mixstep 1");
    // Per-step traces rebuilt with the slot's own durations 1, 2, 3.
    EXPECT_EQ(times(slot.mixstepObservables[0]), (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(times(slot.mixstepObservables[1]), (std::vector<double>{0.0, 1.5}));
    EXPECT_EQ(times(slot.mixstepObservables[2]), (std::vector<double>{3.0}));
    // Another slot is untouched.
    EXPECT_EQ(state.experiments[0].observables.columnCount(), 0u);
    EXPECT_TRUE(state.matches(s));
}

}  // namespace

/*
 * Checks the observable sensitivities of a Simulator run against closed forms, against central
 * differences of whole runs and against repeated runs of one simulator. The usual path builds a
 * small model, flattens it with buildPVector, asks for a list of parameter indexes and reads back
 * a trace in which row o * K + k holds observable o against the k-th of K requested parameters.
 * Initial concentrations take the last S of the P parameter indexes, so P - S + a stands for the
 * starting amount of species a. Their sensitivities are seeded when the caller passes its own
 * starting array, and stay zero when the amounts come from the experiment. Mixing steps carry
 * sensitivities over by the same dilution, purge and hold rules as the concentrations.
 */
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using namespace kinetics;
using namespace kinetics::simtest;

// The bound is absolute near zero and relative for large values: with tolerance 1e-6 an expected 0
// allows 1e-6, an expected 300 allows about 3e-4.
void expectRelNear(double actual, double expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual, expected, tolerance * (1.0 + std::fabs(expected))) << what;
}

// The request list has to be in place before the run, which reads it through the last argument and
// fills in the rest. The run also fills state, so callers can compare column counts with the
// concentrations. A null initial leaves the starting amounts to the experiment.
ObservableSensitivities runWithSensitivities(Simulator& sim, SimulationState& state,
                                             const std::vector<double>& p,
                                             const std::vector<int>& requested,
                                             const double* initial = nullptr, int e = 0)
{
    ObservableSensitivities out;
    out.parameters = requested;
    sim.runExperiment(e, p.data(), state, false, nullptr, nullptr, initial, &out);
    return out;
}

// A -> B (A = B without reverse rate) from A0: A = A0 e^{-kt}, so dA/dk = -t A0 e^{-kt} and
// dA/dA0 = e^{-kt}; B = A0 - A.
TEST(SimulatorSensitivities, IrreversibleDecayFollowsTheClosedForm)
{
    System model = makeModel("A = B", {{2.0}}, {"A", "B"});
    const double k = 1.3, a0 = 0.8;
    setRate(model, 0, k);
    // With no reverse rate the exchange collapses to a single exponential, which the expected
    // values below rely on.
    setRate(model, 1, 0.0);
    Simulator sim(model, 1e-11, 1e-11, -1);
    const int P = sim.parameterCount;
    const int S = static_cast<int>(model.species.size());
    const int a = speciesIndex(model, "A");
    const std::vector<double> p = buildPVector(model, 0);
    // The species order is looked up rather than assumed: the array is {0.8, 0} if A comes first
    // and {0, 0.8} otherwise.
    const std::vector<double> initial{a == 0 ? a0 : 0.0, a == 0 ? 0.0 : a0};
    // Rate constant, initial A, and an environment slot the observables do not read.
    const std::vector<int> requested{0, P - S + a, P - S - 5};
    SimulationState state = SimulationState::create(model);
    const ObservableSensitivities sens =
        runWithSensitivities(sim, state, p, requested, initial.data());

    ASSERT_TRUE(sens.available);
    const Trace& v = sens.values;
    const std::size_t K = requested.size();
    // Two observables times three requested parameters make six rows, and the columns match the
    // concentration trace one for one.
    ASSERT_EQ(v.rowCount(), 2 * K);
    ASSERT_EQ(v.columnCount(), state.experiments[0].concentrations.columnCount());
    // Without a lower bound on the columns the loop could pass by checking nothing.
    ASSERT_GT(v.columnCount(), 5u);
    for (std::size_t i = 0; i < v.columnCount(); ++i) {
        const double t = v.getTime(i);
        const double e = std::exp(-k * t);
        const std::string at = " at t = " + std::to_string(t);
        // Row arithmetic with K = 3: dA/dk is row 0, dA/dA0 row 1, dB/dk row 3 and dB/dA0 row 4.
        expectRelNear(v.getData(i, 0 * K + 0), -t * a0 * e, 1e-6, "dA/dk" + at);
        expectRelNear(v.getData(i, 1 * K + 0), t * a0 * e, 1e-6, "dB/dk" + at);
        expectRelNear(v.getData(i, 0 * K + 1), e, 1e-6, "dA/dA0" + at);
        expectRelNear(v.getData(i, 1 * K + 1), 1.0 - e, 1e-6, "dB/dA0" + at);
        // Differentiating -t A0 e^{-kt} by time gives A0 e^{-kt} (kt - 1), which is -A0 at t = 0.
        // The time derivatives get a tolerance ten times wider than the values.
        expectRelNear(v.getDerivative(i, 0 * K + 0), a0 * e * (k * t - 1.0), 1e-5,
                      "d/dt dA/dk" + at);
        expectRelNear(v.getDerivative(i, 0 * K + 1), -k * e, 1e-5, "d/dt dA/dA0" + at);
        // A parameter that nothing reads must give an exact zero, not just a small number, so no
        // tolerance is used.
        EXPECT_EQ(v.getData(i, 0 * K + 2), 0.0);
        EXPECT_EQ(v.getData(i, 1 * K + 2), 0.0);
    }
}

// A <-> B from A0 (B0 = 0): A = Aeq + (A0 - Aeq) e^{-st}, s = kf + kr, Aeq = kr A0 / s.
TEST(SimulatorSensitivities, ExchangeFollowsTheClosedForm)
{
    System model = makeModel("A = B", {{1.5}}, {"A"});
    const double kf = 2.0, kr = 0.7, a0 = 1.2;
    setRate(model, 0, kf);
    setRate(model, 1, kr);
    setInitial(model, 0, 0, {{"A", a0}});
    Simulator sim(model, 1e-11, 1e-11, -1);
    const int P = sim.parameterCount;
    const int S = static_cast<int>(model.species.size());
    const int a = speciesIndex(model, "A");
    const std::vector<double> p = buildPVector(model, 0);
    SimulationState state = SimulationState::create(model);
    // Rows follow the order of the request, not of the indexes: kr (index 1) becomes row 0 and kf
    // (index 0) row 1. With a single observable the row is simply the position in the list.
    const ObservableSensitivities sens = runWithSensitivities(sim, state, p, {1, 0, P - S + a});
    ASSERT_TRUE(sens.available);

    const double s = kf + kr;
    const Trace& v = sens.values;
    ASSERT_GT(v.columnCount(), 5u);
    for (std::size_t i = 0; i < v.columnCount(); ++i) {
        const double t = v.getTime(i);
        const double e = std::exp(-s * t);
        // Written as A = A0 (kr + kf e^{-st}) / s, both rate constants act directly and through s.
        // The kf derivative of kf / s is (s - kf) / s^2 = kr / s^2, which gives the middle term.
        // Both expressions vanish at t = 0, where the starting amount does not depend on the
        // rates.
        const double dAdkf = a0 * (-kr / (s * s) + kr / (s * s) * e - kf * t / s * e);
        const double dAdkr = a0 * kf / (s * s) * (1.0 - e) - a0 * kf / s * t * e;
        const std::string at = " at t = " + std::to_string(t);
        expectRelNear(v.getData(i, 0), dAdkr, 1e-6, "dA/dkr" + at);
        expectRelNear(v.getData(i, 1), dAdkf, 1e-6, "dA/dkf" + at);
        // The concentrations came from the experiment, not from the caller: no seed.
        EXPECT_EQ(v.getData(i, 2), 0.0) << at;
    }
}

// A simulator keeps its working storage from one run to the next: what an earlier run left
// there, wider or narrower, must not reach a later run's values.
TEST(SimulatorSensitivities, AnEarlierRunLeavesNoTraceInTheNext)
{
    System model = makeModel("A = B", {{1.5}}, {"A"});
    setRate(model, 0, 2.0);
    setRate(model, 1, 0.7);
    setInitial(model, 0, 0, {{"A", 1.2}});
    // The temporary simulator serves only to read the parameter count needed for the index of A's
    // initial amount.
    const int P = Simulator(model, 1e-9, 1e-9, -1).parameterCount;
    const int a = speciesIndex(model, "A");
    const std::vector<int> wide{1, 0, P - static_cast<int>(model.species.size()) + a};
    const std::vector<int> narrow{0};
    const std::vector<double> p = buildPVector(model, 0);

    // Each call builds its own simulator and state, so these reference traces come from storage
    // that no earlier run has used.
    const auto fresh = [&](const std::vector<int>& requested) {
        Simulator sim(model, 1e-9, 1e-9, -1);
        SimulationState state = SimulationState::create(model);
        return runWithSensitivities(sim, state, p, requested).values;
    };
    const Trace wideAlone = fresh(wide);
    const Trace narrowAlone = fresh(narrow);
    ASSERT_GT(narrowAlone.columnCount(), 5u);

    Simulator sim(model, 1e-9, 1e-9, -1);
    // The alternation takes one simulator from three columns to one and back again, so both a
    // shrinking and a growing request follow an earlier run. The state is new each time, which
    // leaves the simulator as the only thing carried between runs.
    for (const std::vector<int>* requested : {&wide, &narrow, &wide, &narrow}) {
        SimulationState state = SimulationState::create(model);
        const Trace v = runWithSensitivities(sim, state, p, *requested).values;
        // The loop holds pointers to the two lists, so comparing addresses is enough to pick the
        // matching reference.
        const Trace& alone = requested == &wide ? wideAlone : narrowAlone;
        ASSERT_EQ(v.rowCount(), alone.rowCount());
        // Times, values and derivatives are compared exactly. A tolerance would let a small
        // residue of the earlier run go unnoticed.
        EXPECT_EQ(v.time(), alone.time());
        EXPECT_EQ(v.data(), alone.data());
        EXPECT_EQ(v.derivatives(), alone.derivatives());
    }
}

// Observables and their time derivatives at a given time, read from the columns at it.
struct Probe {
    double value;
    double derivative;
};

// The first or the last column at time t (two columns share a mixing boundary).
Probe observableAt(const Trace& trace, std::size_t row, double t, bool last)
{
    // The scan runs from the front or from the back and stops at the first match. At t = 1.0 the
    // front gives the end of step 0 and the back gives the start of step 1. Times are compared
    // exactly, so t must be a time the run stores as such, like a step boundary.
    for (std::size_t n = 0; n < trace.columnCount(); ++n) {
        const std::size_t i = last ? trace.columnCount() - 1 - n : n;
        if (trace.getTime(i) == t)
            return {trace.getData(i, row), trace.getDerivative(i, row)};
    }
    // The failure is recorded without stopping the test, and the zeros let the caller's remaining
    // comparisons go on.
    ADD_FAILURE() << "no column at t = " << t;
    return {0.0, 0.0};
}

// A two-step experiment: step 1 dilutes, adds, purges A, holds B fixed and raises the
// temperature, so that every rule of the carry-over is used.
System mixingModel(const std::vector<std::string>& observables = {"A", "C", "D + 0.5*B"})
{
    // The steps last 1.0 and 1.5, which puts the shared boundary at t = 1.0 and the end at t =
    // 2.5. The probe times of the finite-difference check depend on these durations.
    System model = makeModel("A + B = C\nC = D", {{1.0, 1.5}}, observables, 1);
    setRate(model, 0, 2.0);
    setRate(model, 1, 0.6);
    setRate(model, 2, 0.9);
    setRate(model, 3, 0.2);
    setCoefficient(model, 0, ParameterKind::ActivationEnergy, 40.0);
    setCoefficient(model, 2, ParameterKind::ActivationEnergy, 25.0);
    setEnvironment(model, 0, 0, ParameterKind::Temperature, 298.0);
    setEnvironment(model, 0, 1, ParameterKind::Temperature, 315.0);
    setInitial(model, 0, 0, {{"A", 1.0}, {"B", 0.7}});
    setInitial(model, 0, 1, {{"A", 0.3}, {"B", 0.2}});
    model.experiments[0].mixsteps[1].dilution = 0.6;
    // The key names the step and the species. What step 0 left of A is dropped, so A restarts from
    // the 0.3 added in step 1.
    model.experiments[0].metadata.intValues["purgeReagentMix1A"] = 1;
    // The key has the form step:species. B still reacts in step 0, so the value it is held at in
    // step 1 depends on the parameters.
    model.experiments[0].metadata.fixedReagents["1:B"] = true;
    return model;
}

// Central differences of whole experiments against the carried sensitivities at the end of
// each mixing step, for values and time derivatives.
void agreeWithFiniteDifferencesAcrossMixingSteps(const System& model)
{
    // The tolerances are far below those of the comparison because integration errors are divided
    // by 2h: an error of 1e-12 over 2e-4 grows to 5e-9, still well under 1e-5.
    Simulator sim(model, 1e-12, 1e-12, -1);
    const int P = sim.parameterCount;
    const int S = static_cast<int>(model.species.size());
    const std::vector<double> p = buildPVector(model, 0);
    // These amounts equal the model's own for step 0, but they must be passed in by the caller for
    // the two initial-amount parameters to get a seed.
    std::vector<double> initial(static_cast<std::size_t>(S), 0.0);
    initial[static_cast<std::size_t>(speciesIndex(model, "A"))] = 1.0;
    initial[static_cast<std::size_t>(speciesIndex(model, "B"))] = 0.7;

    const int b = speciesIndex(model, "B");
    const int a = speciesIndex(model, "A");
    const std::vector<int> requested{0, 1, 2, P - S + a, P - S + b};
    SimulationState state = SimulationState::create(model);
    const ObservableSensitivities sens =
        runWithSensitivities(sim, state, p, requested, initial.data());
    ASSERT_TRUE(sens.available);
    const std::size_t K = requested.size();
    // The models handed to this function must have exactly three observables, since the probes
    // below read rows 0 to 2.
    const std::size_t O = 3;
    ASSERT_EQ(sens.values.columnCount(), state.experiments[0].concentrations.columnCount());

    for (std::size_t k = 0; k < K; ++k) {
        const int index = requested[k];
        // Initial amounts are perturbed in the starting array and other parameters in the
        // parameter vector. The offset P - S turns a parameter index back into a species index.
        const bool isInitial = index >= P - S;
        const double base = isInitial ? initial[static_cast<std::size_t>(index - (P - S))]
                                      : p[static_cast<std::size_t>(index)];
        // The step grows with the parameter but never falls below 1e-4: a rate of 2.0 is moved by
        // 2e-4, an amount of 0.7 by 1e-4.
        const double h = 1e-4 * std::max(1.0, std::fabs(base));
        std::vector<Trace> observables;
        // The plus run comes first, so observables[0] and observables[1] below are the plus and
        // minus sides.
        for (double sign : {1.0, -1.0}) {
            std::vector<double> pp = p;
            std::vector<double> ii = initial;
            (isInitial ? ii[static_cast<std::size_t>(index - (P - S))]
                       : pp[static_cast<std::size_t>(index)]) = base + sign * h;
            // The perturbed runs ask for no sensitivities. Their columns inside a step need not
            // match those of the reference run, which is why only boundary and end times are
            // probed.
            SimulationState other = SimulationState::create(model);
            sim.runExperiment(0, pp.data(), other, false, nullptr, nullptr, ii.data(), nullptr);
            observables.push_back(other.experiments[0].observables);
        }
        // End of step 0, start of step 1 (after dilution, addition and purge), the end.
        const std::vector<std::pair<double, bool>> probes{{1.0, false}, {1.0, true}, {2.5, true}};
        for (const auto& [t, last] : probes) {
            for (std::size_t o = 0; o < O; ++o) {
                const Probe plus = observableAt(observables[0], o, t, last);
                const Probe minus = observableAt(observables[1], o, t, last);
                const Probe got = observableAt(sens.values, o * K + k, t, last);
                const std::string what = "observable " + std::to_string(o) + " parameter " +
                                         std::to_string(index) + " t = " + std::to_string(t) +
                                         (last ? " (last)" : " (first)");
                expectRelNear(got.value, (plus.value - minus.value) / (2.0 * h), 1e-5, what);
                expectRelNear(got.derivative, (plus.derivative - minus.derivative) / (2.0 * h),
                              1e-4, what + " (d/dt)");
            }
        }
    }
}

// Observables affine in the species (one with a temperature factor that changes between the
// steps) take their exact combination, others are differenced along the sensitivities.
TEST(SimulatorSensitivities, AgreeWithFiniteDifferencesAcrossMixingSteps)
{
    // The first list keeps every observable affine in the species, with TEMP going from 298 in
    // step 0 to 315 in step 1. The second contains the product A*B, whose derivative depends on
    // the current amounts.
    for (const std::vector<std::string>& texts :
         {std::vector<std::string>{"A", "TEMP*C", "D + 0.5*B"},
          std::vector<std::string>{"A*B", "C", "D + 0.5*B"}}) {
        SCOPED_TRACE(texts[0] + ", " + texts[1]);
        agreeWithFiniteDifferencesAcrossMixingSteps(mixingModel(texts));
    }
}

// The purged species restarts step 1 with no sensitivity, and the species held fixed in
// step 1 keeps its sensitivity flat after the step's first column.
TEST(SimulatorSensitivities, PurgedRestartsAtZeroAndFixedStaysFlat)
{
    System model = mixingModel();
    // The observables are replaced before the simulator is built. With one requested parameter,
    // row 0 is then A and row 1 is B.
    model.experiments[0].observables = {"A", "B"};
    Simulator sim(model, 1e-10, 1e-10, -1);
    const std::vector<double> p = buildPVector(model, 0);
    SimulationState state = SimulationState::create(model);
    const ObservableSensitivities sens = runWithSensitivities(sim, state, p, {0});
    const Trace& v = sens.values;
    // The column count doubles as the value for not found, which makes the assertion after the
    // loop fail if no column lies at t = 1.0.
    std::size_t firstOfStep1 = v.columnCount();
    // Testing before decrementing lets the unsigned index run down to 0 without wrapping.
    // Searching from the back finds the start of step 1 rather than the end of step 0.
    for (std::size_t i = v.columnCount(); i-- > 0;)
        if (v.getTime(i) == 1.0) {
            firstOfStep1 = i;
            break;
        }
    ASSERT_LT(firstOfStep1 + 2, v.columnCount());
    // A still depends on the rate just before the boundary, so the zero in the next column is the
    // work of the purge.
    EXPECT_NE(v.getData(firstOfStep1 - 1, 0), 0.0);
    EXPECT_EQ(v.getData(firstOfStep1, 0), 0.0);
    const double heldB = v.getData(firstOfStep1, 1);
    // A held value of zero would make the flatness check below pass trivially.
    EXPECT_NE(heldB, 0.0);
    for (std::size_t i = firstOfStep1 + 1; i < v.columnCount(); ++i) {
        EXPECT_NEAR(v.getData(i, 1), heldB, 1e-9 * std::fabs(heldB));
        EXPECT_EQ(v.getDerivative(i, 1), 0.0);
    }
}

TEST(SimulatorSensitivities, NoColumnGivesZeroRowsAtEveryTime)
{
    System model = makeModel("A = B", {{1.0, 1.0}}, {"A", "B"});
    setInitial(model, 0, 0, {{"A", 1.0}});
    Simulator sim(model, 1e-8, 1e-8, -1);
    const std::vector<double> p = buildPVector(model, 0);
    SimulationState state = SimulationState::create(model);
    // Neither the environment slot nor the index -1 has a sensitivity column. Both still get their
    // rows, so two observables and two requests give four rows.
    const int volt = sim.parameterCount - static_cast<int>(model.species.size()) - 5;
    const ObservableSensitivities sens = runWithSensitivities(sim, state, p, {volt, -1});
    ASSERT_TRUE(sens.available);
    const Trace& v = sens.values;
    ASSERT_EQ(v.rowCount(), 4u);
    ASSERT_EQ(v.columnCount(), state.experiments[0].concentrations.columnCount());
    for (std::size_t i = 0; i < v.columnCount(); ++i)
        for (std::size_t r = 0; r < 4; ++r)
            EXPECT_EQ(v.getData(i, r), 0.0);
}

// The mixing-step hook is handed the seeded run only when some parameter has a column; a
// hook that declines leaves the sensitivities as without it.
TEST(SimulatorSensitivities, HookGetsTheSeededRunOnlyWithColumns)
{
    System model = makeModel("A = B", {{1.0, 1.0}}, {"A"});
    setInitial(model, 0, 0, {{"A", 1.0}});
    model.experiments[0].mixsteps[1].dilution = 0.5;
    const std::vector<double> p = buildPVector(model, 0);
    // The same slot as P - S - 5 elsewhere, taken here from the length of the parameter vector
    // because no simulator exists yet.
    const int volt = static_cast<int>(p.size() - model.species.size()) - 5;

    Simulator plain(model, 1e-10, 1e-10, -1);
    SimulationState plainState = SimulationState::create(model);
    const ObservableSensitivities expected = runWithSensitivities(plain, plainState, p, {0});

    for (const bool withColumn : {true, false}) {
        SCOPED_TRACE(withColumn ? "rate constant" : "no column");
        Simulator sim(model, 1e-10, 1e-10, -1);
        std::vector<std::vector<double>> seeds;
        int calls = 0;
        sim.mixstepHook = [&](const MixstepProblem& problem, Trace&) {
            ++calls;
            // The pointer is null when no requested parameter has a column. The seed is copied
            // here so it can be checked after the run.
            if (problem.sensitivityRun)
                seeds.push_back(problem.sensitivityRun->initial);
            // Returning false declines the step, and the simulator integrates it itself.
            return false;
        };
        SimulationState state = SimulationState::create(model);
        const ObservableSensitivities sens =
            runWithSensitivities(sim, state, p, {withColumn ? 0 : volt});
        // The hook is called once for each of the two mixing steps, with or without sensitivity
        // columns.
        EXPECT_EQ(calls, 2);
        if (!withColumn) {
            EXPECT_TRUE(seeds.empty());
            continue;
        }
        ASSERT_EQ(seeds.size(), 2u);
        // One column for two species gives two entries, both zero because a rate constant does not
        // affect the starting amounts.
        EXPECT_EQ(seeds[0], std::vector<double>(2, 0.0));
        // Step 1 starts from half of step 0's final sensitivity.
        const std::size_t end0 = [&] {
            // The first column at t = 1.0 is the end of step 0, before the dilution is applied.
            for (std::size_t i = 0; i < expected.values.columnCount(); ++i)
                if (expected.values.getTime(i) == 1.0)
                    return i;
            return std::size_t{0};
        }();
        EXPECT_NEAR(seeds[1][0], 0.5 * expected.values.getData(end0, 0), 1e-12);
        EXPECT_EQ(sens.values.data(), expected.values.data());
        EXPECT_EQ(sens.values.derivatives(), expected.values.derivatives());
    }
}

TEST(SimulatorSensitivities, UnavailableKindsComeBackEmpty)
{
    struct Case {
        const char* name;
        std::function<void(System&)> change;
    };
    const std::vector<Case> cases{
        {"pulse-chase", [](System& m) { m.experiments[0].metadata.isPulseChase = true; }},
        {"equilibrium without endpoint hook",
         [](System& m) { m.experiments[0].metadata.isEquilibrium = true; }},
        {"observable read at a fixed time",
         [](System& m) { m.experiments[0].observables = {"A[0.5]"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System model = makeModel("A = B", {{1.0}}, {"A"});
        // The change is made before the simulator and the state are built from the model.
        c.change(model);
        Simulator sim(model, 1e-8, 1e-8, -1);
        const std::vector<double> p = buildPVector(model, 0);
        SimulationState state = SimulationState::create(model);
        const ObservableSensitivities sens = runWithSensitivities(sim, state, p, {0});
        // An unsupported case is reported through the flag with an empty trace, so callers have to
        // check the flag before reading any values.
        EXPECT_FALSE(sens.available);
        EXPECT_EQ(sens.values.columnCount(), 0u);
    }
}

// At one state: observables linear in the species give the sensitivities themselves; one
// reading the environment slot TEMP also gets its direct part.
TEST(SimulatorSensitivities, AtOneStateCombinesSpeciesAndDirectParts)
{
    System model = makeModel("A = B", {{1.0}}, {"A", "B", "A*TEMP"}, 1);
    Simulator sim(model, 1e-8, 1e-8, -1);
    const int S = static_cast<int>(model.species.size());
    const int a = speciesIndex(model, "A");
    const int b = speciesIndex(model, "B");
    std::vector<double> params(static_cast<std::size_t>(sim.observableParameterCount()), 0.0);
    // In the observable parameter vector TEMP sits fourth from the end. This vector has its own
    // length, separate from the simulator's parameter count.
    const int temp = sim.observableParameterCount() - 4;
    params[static_cast<std::size_t>(temp)] = 300.0;
    std::vector<double> c(static_cast<std::size_t>(S), 0.0);
    c[static_cast<std::size_t>(a)] = 0.4;
    c[static_cast<std::size_t>(b)] = 0.1;
    // Two sensitivity columns, species-major.
    std::vector<double> s(static_cast<std::size_t>(S) * 2, 0.0);
    // Entry species * 2 + column: the first column moves A by 0.5 and B by -0.25, the second moves
    // B alone by 3.
    s[static_cast<std::size_t>(a) * 2 + 0] = 0.5;
    s[static_cast<std::size_t>(b) * 2 + 0] = -0.25;
    s[static_cast<std::size_t>(b) * 2 + 1] = 3.0;
    std::vector<double> out;
    // The second list maps each requested parameter to its sensitivity column. The -1 for TEMP
    // means it has none, so only its direct effect on an observable counts.
    sim.observableSensitivitiesAt(0, params, c.data(), s.data(), 2, {0, 1, temp}, {0, 1, -1},
                                  out);
    ASSERT_EQ(out.size(), 9u);
    // Three rows of three, one row per observable. For A*TEMP the first column gives 0.5 * 300 =
    // 150, the second 0 because A does not move, and TEMP itself gives the amount of A, 0.4.
    const std::vector<double> expected{0.5, 0.0, 0.0, -0.25, 3.0, 0.0, 0.5 * 300.0, 0.0, 0.4};
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_NEAR(out[n], expected[n], 1e-7 * (1.0 + std::fabs(expected[n]))) << "entry " << n;
}

}  // namespace

/*
 * Runs a Simulator on small reaction models and compares the traces it leaves in the
 * SimulationState with closed-form solutions, chiefly that of the two-way exchange A <-> B. A
 * model is described through the fixture's setters, flattened by buildPVector and run, and the
 * results are read from the experiment's slot in the state. Across mixing steps the closed form is
 * restarted from the previous end times the dilution plus the added amounts. Further tests cover
 * the mixing-step hook, which may take over a step or decline it, and how failures, interrupts,
 * gradients and partial runs show up in the slot.
 */
#include "kinetics/simulation/simulator.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "support/log_capture.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/vm/vm_rate_law.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using namespace kinetics;
using namespace kinetics::simtest;

// A <-> B with rate constants kf, kr: A(t) = Aeq + (A0 - Aeq) exp(-(kf + kr) t).
struct Exchange {
    double kf;
    double kr;
    double a0;
    double b0;

    // Both rate constants set the speed of relaxation together. The sum must not be zero, because
    // the equilibrium divides by it.
    double s() const { return kf + kr; }
    // The total amount is split in the ratio of the rates: with kf = 3, kr = 1 and a total of
    // 1.25, A settles at 1 * 1.25 / 4 = 0.3125.
    double aEq() const { return kr * (a0 + b0) / s(); }
    double a(double t) const { return aEq() + (a0 - aEq()) * std::exp(-s() * t); }
    // The reaction conserves A + B, so B is whatever A leaves of the total.
    double b(double t) const { return a0 + b0 - a(t); }
    double dadt(double t) const { return -s() * (a0 - aEq()) * std::exp(-s() * t); }
    // dA/dkf for B0 = 0 (differentiating the closed form by hand).
    double dadkf(double t) const
    {
        // The result is 0 at t = 0 and tends to -a0 kr / s^2, the shift of the equilibrium: with
        // kf = 2, kr = 0.5 and a0 = 1 that is -0.08.
        const double e = std::exp(-s() * t);
        return a0 * (-kr / (s() * s()) + kr / (s() * s()) * e - kf * t / s() * e);
    }
};

void expectRelativelyNear(double actual, double expected, double tolerance, const std::string& what)
{
    // Adding 1 to the magnitude keeps the bound usable when the expected value is zero or close to
    // it.
    EXPECT_NEAR(actual, expected, tolerance * (1.0 + std::fabs(expected))) << what;
}

// Columns whose time equals t.
std::vector<std::size_t> columnsAt(const Trace& trace, double t)
{
    // Indexes come out in ascending order, so at a shared boundary front() is the end of the
    // earlier step and back() the start of the later one. The comparison is exact, and the result
    // is empty if no column has that time.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < trace.columnCount(); ++i)
        if (trace.getTime(i) == t)
            out.push_back(i);
    return out;
}

using testsupport::LogCapture;

void run(Simulator& sim, const System& model, SimulationState& state, int e = 0)
{
    // The parameter vector is rebuilt from the model on every call, so a rate changed in between
    // reaches the next run. Gradients, mask, starting amounts and sensitivities are all left out.
    const std::vector<double> p = buildPVector(model, e);
    sim.runExperiment(e, p.data(), state, false, nullptr, nullptr, nullptr, nullptr);
}

TEST(Simulator, OneStepExchangeFollowsTheClosedForm)
{
    System model = makeModel("A = B", {{2.0}}, {"A", "B"});
    const Exchange x{3.0, 1.0, 1.0, 0.25};
    setRate(model, 0, x.kf);
    setRate(model, 1, x.kr);
    setInitial(model, 0, 0, {{"A", x.a0}, {"B", x.b0}});

    Simulator sim(model, 1e-10, 1e-10, -1);
    // Two rate constants, no further coefficients, two species and five environment slots.
    EXPECT_EQ(sim.parameterCount, 2 + 0 + 2 + 5);
    // Construction alone does not compile the model. The first run does, as the check after it
    // shows.
    EXPECT_FALSE(sim.isCompiled());
    SimulationState state = SimulationState::create(model);
    run(sim, model, state);
    EXPECT_TRUE(sim.isCompiled());

    const ExperimentState& slot = state.experiments[0];
    EXPECT_FALSE(slot.integrationFailed);
    const Trace& c = slot.concentrations;
    ASSERT_GT(c.columnCount(), 10u);
    EXPECT_EQ(c.getTime(0), 0.0);
    // The last column lies exactly on the step's end, so the time is compared without a tolerance.
    EXPECT_EQ(c.getLastTime(), 2.0);
    ASSERT_EQ(slot.observables.columnCount(), c.columnCount());
    for (std::size_t i = 0; i < c.columnCount(); ++i) {
        const double t = c.getTime(i);
        const std::string at = "t = " + std::to_string(t);
        expectRelativelyNear(c.getData(i, 0), x.a(t), 1e-7, "A " + at);
        expectRelativelyNear(c.getData(i, 1), x.b(t), 1e-7, "B " + at);
        expectRelativelyNear(c.getDerivative(i, 0), x.dadt(t), 1e-6, "dA/dt " + at);
        EXPECT_EQ(slot.observables.getTime(i), t);
        // An observable that is just a species must repeat the concentration bit for bit, while
        // comparisons with the closed form need a tolerance.
        EXPECT_EQ(slot.observables.getData(i, 0), c.getData(i, 0)) << at;
        EXPECT_EQ(slot.observables.getData(i, 1), c.getData(i, 1)) << at;
        // Since A + B is constant, dB/dt is the negative of dA/dt.
        expectRelativelyNear(slot.observables.getDerivative(i, 1), -x.dadt(t), 1e-6, "dB/dt " + at);
    }
}

// Two mixing steps: the second dilutes by 0.5 and adds A and B. With a gap, the first step
// stops one gap early and the second still starts at the sum of the durations before it.
TEST(Simulator, TwoStepsWithDilutionAndAdditionFollowTheClosedForm)
{
    for (double gap : {0.0, 0.2}) {
        SCOPED_TRACE("gap " + std::to_string(gap));
        System model = makeModel("A = B", {{1.0, 1.5}}, {"A"});
        const double kf = 2.0, kr = 0.5;
        setRate(model, 0, kf);
        setRate(model, 1, kr);
        setInitial(model, 0, 0, {{"A", 1.0}});
        setInitial(model, 0, 1, {{"A", 0.1}, {"B", 0.3}});
        model.experiments[0].mixsteps[1].dilution = 0.5;
        model.experiments[0].mixstepGap = gap;

        Simulator sim(model, 1e-10, 1e-10, -1);
        SimulationState state = SimulationState::create(model);
        run(sim, model, state);
        const Trace& c = state.experiments[0].concentrations;

        const Exchange first{kf, kr, 1.0, 0.0};
        // With a gap of 0.2 step 0 stops at 0.8, while step 1 still begins at 1.0.
        const double end0 = 1.0 - gap;
        const std::vector<std::size_t> atEnd0 = columnsAt(c, end0);
        ASSERT_FALSE(atEnd0.empty());
        expectRelativelyNear(c.getData(atEnd0.front(), 0), first.a(end0), 1e-8, "A at end of step 0");

        // The amounts are those at the early stop, not at t = 1.0: nothing reacts during the gap.
        // Dilution comes first and the additions are not diluted, so A starts at half its end
        // value plus 0.1.
        const Exchange second{kf, kr, first.a(end0) * 0.5 + 0.1, first.b(end0) * 0.5 + 0.3};
        const std::vector<std::size_t> atStart1 = columnsAt(c, 1.0);
        // Without a gap the end of step 0 and the start of step 1 share the time 1.0. With a gap
        // only the start of step 1 lies there.
        ASSERT_EQ(atStart1.size(), gap == 0.0 ? 2u : 1u);
        expectRelativelyNear(c.getData(atStart1.back(), 0), second.a0, 1e-8, "A at start of step 1");
        expectRelativelyNear(c.getData(atStart1.back(), 1), second.b0, 1e-8, "B at start of step 1");

        EXPECT_EQ(c.getLastTime(), 2.5);
        const std::size_t last = c.columnCount() - 1;
        // The closed form counts time from the start of its own step, hence 1.5 and not 2.5.
        expectRelativelyNear(c.getData(last, 0), second.a(1.5), 1e-7, "A at the end");
        expectRelativelyNear(c.getData(last, 1), second.b(1.5), 1e-7, "B at the end");
        EXPECT_FALSE(state.experiments[0].integrationFailed);
    }
}

TEST(Simulator, StepWithoutPositiveDurationEndsAtOneWithoutMeasuredData)
{
    // A duration of zero leaves no interval to integrate, and with no measured data to take an end
    // from the run goes to t = 1.0.
    System model = makeModel("A = B", {{0.0}}, {"A"});
    Simulator sim(model, 1e-8, 1e-8, -1);
    SimulationState state = SimulationState::create(model);
    run(sim, model, state);
    EXPECT_EQ(state.experiments[0].concentrations.getLastTime(), 1.0);
}

TEST(Simulator, MaxStepFractionLimitsEveryStep)
{
    System model = makeModel("A = B", {{2.0}}, {"A"});
    // Slow rates and loose tolerances leave the error control little reason to shorten a step, so
    // the limit set below is what bounds it.
    setRate(model, 0, 1e-3);
    setRate(model, 1, 1e-3);
    Simulator sim(model, 1e-6, 1e-6, -1);
    sim.maxStepFraction = 0.1;
    SimulationState state = SimulationState::create(model);
    run(sim, model, state);
    const Trace& c = state.experiments[0].concentrations;
    // A tenth of the 2.0 long step is 0.2, so at least ten steps are needed, which with the start
    // column makes eleven columns.
    ASSERT_GE(c.columnCount(), 11u);
    // The factor just above 1 allows for rounding in the difference of two stored times.
    for (std::size_t i = 1; i < c.columnCount(); ++i)
        EXPECT_LE(c.getTime(i) - c.getTime(i - 1), 0.2 * (1.0 + 1e-12)) << "column " << i;
}

// A TEMP observable keeps step 0's value up to and including the columns at the boundary.
TEST(Simulator, ObservableEnvironmentFollowsTheMixingStep)
{
    System model = makeModel("A = B", {{1.0, 1.0}}, {"TEMP"}, 1);
    setEnvironment(model, 0, 0, ParameterKind::Temperature, 298.0);
    setEnvironment(model, 0, 1, ParameterKind::Temperature, 310.0);
    Simulator sim(model, 1e-8, 1e-8, -1);
    SimulationState state = SimulationState::create(model);
    run(sim, model, state);
    const Trace& o = state.experiments[0].observables;
    ASSERT_GT(o.columnCount(), 4u);
    // The expected value is chosen by time, so both columns at t = 1.0 must read 298, including
    // the one that starts step 1.
    for (std::size_t i = 0; i < o.columnCount(); ++i)
        EXPECT_EQ(o.getData(i, 0), o.getTime(i) <= 1.0 ? 298.0 : 310.0) << "t = " << o.getTime(i);
}

// Activation energies at 308 K scale both rate constants by exp(-Ea/R (1/T - 1/Tref)).
TEST(Simulator, RunUsesTheRateDependenceFactorsOfEachStep)
{
    System model = makeModel("A = B", {{1.0}}, {"A"}, 1);
    setRate(model, 0, 2.0);
    setRate(model, 1, 0.5);
    setCoefficient(model, 0, ParameterKind::ActivationEnergy, 50.0);
    setCoefficient(model, 1, ParameterKind::ActivationEnergy, 20.0);
    setEnvironment(model, 0, 0, ParameterKind::Temperature, 308.0);
    setInitial(model, 0, 0, {{"A", 1.0}});

    // The gas constant in kJ/(mol K), which makes the activation energies kJ/mol.
    const double R = 0.0083144621;
    // The bracket is about -1.09e-4, so the forward rate grows by a factor of about 1.93, from 2.0
    // to 3.85. The reverse rate, with the smaller energy, goes from 0.5 to about 0.65, so the
    // equilibrium shifts as well as the speed.
    const double kf = 2.0 * std::exp(-50.0 / R * (1.0 / 308.0 - 1.0 / 298.0));
    const double kr = 0.5 * std::exp(-20.0 / R * (1.0 / 308.0 - 1.0 / 298.0));
    const Exchange x{kf, kr, 1.0, 0.0};

    Simulator sim(model, 1e-10, 1e-10, -1);
    SimulationState state = SimulationState::create(model);
    run(sim, model, state);
    const Trace& c = state.experiments[0].concentrations;
    expectRelativelyNear(c.getData(c.columnCount() - 1, 0), x.a(1.0), 1e-7, "A at the end");
}

// B held fixed turns A + B = C into the pseudo-first-order exchange A <-> C with kf * B0,
// whether the rate program holds B (fixed in every experiment) or the integrator does
// (another experiment fixes nothing).
TEST(Simulator, FixedReagentStaysConstant)
{
    for (bool systemWide : {true, false}) {
        SCOPED_TRACE(systemWide ? "system-wide" : "per experiment");
        // The second experiment is never run. It is there to leave B free somewhere, so that B no
        // longer counts as fixed in the whole system.
        System model = makeModel("A + B = C", systemWide ? std::vector<std::vector<double>>{{1.5}}
                                                         : std::vector<std::vector<double>>{{1.5}, {1.0}},
                                 {"A", "C"});
        setRate(model, 0, 2.0);
        setRate(model, 1, 0.7);
        setInitial(model, 0, 0, {{"A", 1.0}, {"B", 0.4}});
        // The key has the form step:species and holds B from step 0 on.
        model.experiments[0].metadata.fixedReagents["0:B"] = true;

        Simulator sim(model, 1e-10, 1e-10, -1);
        SimulationState state = SimulationState::create(model);
        run(sim, model, state);
        // Species 1 is B. This confirms that the two passes really take different paths, which the
        // traces alone would not show. The rate program is read after the run because the run
        // compiles it.
        EXPECT_EQ(sim.rateCode->isFixed(1), systemWide);

        // With B held at 0.4 the effective forward rate is 2.0 * 0.4 = 0.8, and C takes the role
        // of the exchange's second species.
        const Exchange x{2.0 * 0.4, 0.7, 1.0, 0.0};
        const Trace& c = state.experiments[0].concentrations;
        for (std::size_t i = 0; i < c.columnCount(); ++i) {
            const double t = c.getTime(i);
            // A held species must not drift even by rounding, so its value is compared exactly.
            EXPECT_EQ(c.getData(i, 1), 0.4) << "t = " << t;
            // The zero derivative is required from the second column on and not checked at the
            // start column.
            if (i > 0) {
                EXPECT_EQ(c.getDerivative(i, 1), 0.0) << "t = " << t;
            }
            expectRelativelyNear(c.getData(i, 0), x.a(t), 1e-7, "A at t = " + std::to_string(t));
        }
    }
}

// A purged species starts its step from the amount added in that step alone.
TEST(Simulator, PurgedSpeciesRestartsFromItsAddedAmount)
{
    System model = makeModel("A = B", {{1.0, 1.0}}, {"A"});
    setRate(model, 0, 1.0);
    setRate(model, 1, 0.5);
    setInitial(model, 0, 0, {{"A", 1.0}});
    setInitial(model, 0, 1, {{"A", 0.2}});
    model.experiments[0].metadata.intValues["purgeReagentMix1A"] = 0;  // any value purges

    Simulator sim(model, 1e-10, 1e-10, -1);
    SimulationState state = SimulationState::create(model);
    run(sim, model, state);
    const Trace& c = state.experiments[0].concentrations;
    const std::vector<std::size_t> boundary = columnsAt(c, 1.0);
    ASSERT_EQ(boundary.size(), 2u);
    const Exchange first{1.0, 0.5, 1.0, 0.0};
    // Exactly the added 0.2: any remainder of A from step 0 would show here. B is not purged and
    // carries its end value over.
    EXPECT_EQ(c.getData(boundary[1], 0), 0.2);
    expectRelativelyNear(c.getData(boundary[1], 1), first.b(1.0), 1e-8, "B carried over");
    // The second exchange starts from the B found at the boundary, which was compared with the
    // closed form just above.
    const Exchange second{1.0, 0.5, 0.2, c.getData(boundary[1], 1)};
    expectRelativelyNear(c.getData(c.columnCount() - 1, 0), second.a(1.0), 1e-7, "A at the end");
}

// A two-step model whose second step dilutes and adds, for the hook tests.
System hookModel()
{
    System model = makeModel("A = B", {{1.0, 2.0}}, {"A", "B"});
    setRate(model, 0, 1.5);
    setRate(model, 1, 0.5);
    setInitial(model, 0, 0, {{"A", 1.0}});
    setInitial(model, 0, 1, {{"B", 0.2}});
    // The dilution and the added B make the start of step 1 differ from the end of step 0, so a
    // hook test can tell which of the two it was given.
    model.experiments[0].mixsteps[1].dilution = 0.8;
    return model;
}

TEST(Simulator, DecliningHookLeavesResultsBitIdentical)
{
    System model = hookModel();
    const std::vector<double> p = buildPVector(model, 0);

    Simulator plain(model, 1e-9, 1e-9, -1);
    SimulationState expected = SimulationState::create(model);
    // Gradients are switched on in both runs, so the comparison covers them along with the traces.
    plain.runExperiment(0, p.data(), expected, true, nullptr, nullptr, nullptr, nullptr);

    Simulator hooked(model, 1e-9, 1e-9, -1);
    std::vector<MixstepProblem> seen;
    std::vector<std::vector<double>> seenConcentrations;
    hooked.mixstepHook = [&](const MixstepProblem& problem, Trace&) {
        seen.push_back(problem);
        // The amounts are copied out on each call so that both steps can be examined after the
        // run.
        seenConcentrations.emplace_back(problem.initialConcentrations.begin(),
                                        problem.initialConcentrations.end());
        return false;
    };
    SimulationState actual = SimulationState::create(model);
    hooked.runExperiment(0, p.data(), actual, true, nullptr, nullptr, nullptr, nullptr);

    const ExperimentState& a = actual.experiments[0];
    const ExperimentState& b = expected.experiments[0];
    // Exact equality is required here: a hook that declines must not alter a single step of the
    // integration.
    for (const auto& [x, y] : {std::pair{&a.concentrations, &b.concentrations},
                               std::pair{&a.observables, &b.observables}}) {
        EXPECT_EQ(x->time(), y->time());
        EXPECT_EQ(x->data(), y->data());
        EXPECT_EQ(x->derivatives(), y->derivatives());
    }
    // The sizes are asserted first because the loop indexes both lists.
    ASSERT_EQ(a.concentrationGradients.size(), b.concentrationGradients.size());
    for (std::size_t i = 0; i < a.concentrationGradients.size(); ++i)
        EXPECT_EQ(a.concentrationGradients[i].data(), b.concentrationGradients[i].data());
    ASSERT_EQ(a.observableGradients.size(), b.observableGradients.size());
    for (std::size_t i = 0; i < a.observableGradients.size(); ++i)
        EXPECT_EQ(a.observableGradients[i].data(), b.observableGradients[i].data());

    // What the hook was offered.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].startTime, 0.0);
    EXPECT_EQ(seen[0].endTime, 1.0);
    EXPECT_EQ(seen[1].startTime, 1.0);
    EXPECT_EQ(seen[1].endTime, 3.0);
    EXPECT_EQ(seenConcentrations[0], (std::vector<double>{1.0, 0.0}));
    const Exchange first{1.5, 0.5, 1.0, 0.0};
    // What the hook sees is the finished start of the step: the dilution by 0.8 and the 0.2 of
    // added B are already applied.
    expectRelativelyNear(seenConcentrations[1][0], first.a(1.0) * 0.8, 1e-8, "diluted A");
    expectRelativelyNear(seenConcentrations[1][1], first.b(1.0) * 0.8 + 0.2, 1e-8, "diluted B + added");
    for (const MixstepProblem& problem : seen) {
        EXPECT_EQ(problem.experiment, 0);
        // No species is held in this model, which is passed as an empty list rather than one
        // filled with zeros.
        EXPECT_TRUE(problem.fixedFlags.empty());
        // A comparison of addresses: the hook gets the caller's own parameter array, which
        // therefore has to stay alive for the whole run.
        EXPECT_EQ(problem.rates, p.data());
        EXPECT_EQ(problem.rateCount, hooked.parameterCount);
        EXPECT_EQ(problem.sensitivityRun, nullptr);
    }
}

// A hook that does step 0 itself: step 1 starts from the last column it appended.
TEST(Simulator, AcceptingHookEndIsTheNextStepsStart)
{
    System model = hookModel();
    const std::vector<double> p = buildPVector(model, 0);
    Simulator sim(model, 1e-10, 1e-10, -1);
    int calls = 0;
    sim.mixstepHook = [&](const MixstepProblem& problem, Trace& trace) {
        ++calls;
        // Only step 0 is taken over. Declining step 1 leaves it to the integrator, which must then
        // start from the hook's result.
        if (problem.mixstep != 0)
            return false;
        EXPECT_EQ(problem.startTime, 0.0);
        trace = Trace(2);
        trace.addColumn(0.0, {1.0, 0.0}, {0.0, 0.0});
        // The integrator would reach about 0.35 for A at t = 1, so 0.4 further on can only come
        // from this column. The column sits at the problem's end time, where the next step picks
        // up.
        trace.addColumn(problem.endTime, {0.4, 0.6}, {0.0, 0.0});
        return true;
    };
    LogCapture log;
    SimulationState state = SimulationState::create(model);
    sim.runExperiment(0, p.data(), state, false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(calls, 2);

    const ExperimentState& slot = state.experiments[0];
    const Trace& c = slot.concentrations;
    ASSERT_GT(c.columnCount(), 3u);
    // The two columns of the hook are 0 and 1, which makes column 2 the integrator's first.
    EXPECT_EQ(c.getTime(1), 1.0);
    EXPECT_EQ(c.getData(1, 0), 0.4);
    // The integrator's start column of step 1: the hook's end, diluted, plus the additions.
    EXPECT_EQ(c.getTime(2), 1.0);
    // The start works out to 0.32 for A and 0.68 for B, computed with the same operations as in
    // the run so that it can be compared exactly.
    EXPECT_EQ(c.getData(2, 0), 0.4 * 0.8);
    EXPECT_EQ(c.getData(2, 1), 0.6 * 0.8 + 0.2);
    const Exchange second{1.5, 0.5, 0.4 * 0.8, 0.6 * 0.8 + 0.2};
    expectRelativelyNear(c.getData(c.columnCount() - 1, 0), second.a(2.0), 1e-7, "A at the end");
    // The columns supplied by the hook also get observables.
    EXPECT_EQ(slot.observables.columnCount(), c.columnCount());
    EXPECT_FALSE(slot.integrationFailed);
    EXPECT_TRUE(log.lines().empty());
}

// A rate constant that is not a number makes the solver's step size underflow: the slot
// is marked failed rather than passing the truncated curve off as a result, and the
// warning is logged once per (experiment, mixing step) for the simulator's life.
TEST(Simulator, UnresolvedStepUnderflowMarksTheExperimentFailed)
{
    System model = makeModel("A = B", {{1.0, 1.0}}, {"A"});
    setInitial(model, 0, 0, {{"A", 1.0}});
    // Only the rate is spoiled. The starting amounts stay finite, so the failure arises during the
    // integration itself.
    setRate(model, 0, std::numeric_limits<double>::quiet_NaN());
    Simulator sim(model, 1e-8, 1e-8, -1);
    SimulationState state = SimulationState::create(model);

    LogCapture log;
    run(sim, model, state);
    const ExperimentState& slot = state.experiments[0];
    EXPECT_TRUE(slot.integrationFailed);
    // Both steps fail, and the reason kept in the slot includes the first one.
    EXPECT_NE(slot.integrationFailureReason.find("experiment 0 mixstep 0"), std::string::npos)
        << slot.integrationFailureReason;
    EXPECT_NE(slot.integrationFailureReason.find("step underflow"), std::string::npos);
    std::vector<std::string> lines = log.lines();
    // One line per mixing step: the failure of step 0 does not keep step 1 from being tried.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "warning simulate: experiment 0 mixstep 0 (from t = 0): step underflow; the curve is "
              "flat after the last step, as in release");
    // A match at position 0 with the search limited to position 0 means that the line starts with
    // this text.
    EXPECT_EQ(lines[1].rfind("warning simulate: experiment 0 mixstep 1 (from t = 1)", 0), 0u)
        << lines[1];

    // The same simulator meets the same failures again, so the two new lines come at debug level.
    // The capture keeps the earlier lines, which makes four in all, while the slot is still marked
    // as failed.
    run(sim, model, state);
    EXPECT_TRUE(state.experiments[0].integrationFailed);
    lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].rfind("debug simulate: experiment 0 mixstep 0 (from t = 0)", 0), 0u);
    EXPECT_EQ(lines[3].rfind("debug simulate: experiment 0 mixstep 1 (from t = 1)", 0), 0u);

    // A later good run of the same slot is no longer marked.
    setRate(model, 0, 1.0);
    // The new simulator writes into the state of the failed runs, so the checks below show that a
    // run clears the old flag and reason.
    Simulator good(model, 1e-8, 1e-8, -1);
    run(good, model, state);
    EXPECT_FALSE(state.experiments[0].integrationFailed);
    EXPECT_TRUE(state.experiments[0].integrationFailureReason.empty());
}

// The solver polls the interrupt every few hundred steps; a thousand steps per mixing step
// reach it in both.
TEST(Simulator, InterruptTruncatesWithoutFailing)
{
    System model = makeModel("A = B", {{1.0, 1.0}}, {"A"});
    Simulator sim(model, 1e-8, 1e-8, -1);
    // Steps of at most a thousandth of the duration force at least a thousand of them in each
    // mixing step.
    sim.maxStepFraction = 0.001;
    int polls = 0;
    // The first poll already asks to stop, so the solver gives up each mixing step at that point.
    sim.interrupt = [&] {
        ++polls;
        return true;
    };
    SimulationState state = SimulationState::create(model);
    run(sim, model, state);
    const ExperimentState& slot = state.experiments[0];
    // One poll per mixing step: the interrupt ends the current step, and the next one is still
    // begun and stopped in turn.
    EXPECT_EQ(polls, 2);
    const std::vector<std::size_t> boundary = columnsAt(slot.concentrations, 1.0);
    EXPECT_EQ(boundary.size(), 1u);  // step 0 stopped short, step 1 started on time
    EXPECT_LT(slot.concentrations.getLastTime(), 2.0);
    EXPECT_EQ(slot.observables.columnCount(), slot.concentrations.columnCount());
    // An interrupted run is short but not marked as failed, so the flag alone does not tell a
    // caller that the trace is complete.
    EXPECT_FALSE(slot.integrationFailed);
}

TEST(Simulator, GradientsFollowTheClosedFormAndTheMask)
{
    System model = makeModel("A = B", {{1.0}}, {"A", "B"});
    const Exchange x{2.0, 0.5, 1.0, 0.0};
    setRate(model, 0, x.kf);
    setRate(model, 1, x.kr);
    setInitial(model, 0, 0, {{"A", 1.0}});
    const std::vector<double> p = buildPVector(model, 0);

    Simulator sim(model, 1e-10, 1e-10, -1);
    // The mask has one entry per parameter, and zero leaves that parameter out.
    std::vector<int> mask(static_cast<std::size_t>(sim.parameterCount), 1);
    mask[2] = 0;
    SimulationState state = SimulationState::create(model);
    sim.runExperiment(0, p.data(), state, true, mask.data(), nullptr, nullptr, nullptr);
    const ExperimentState& slot = state.experiments[0];

    // The list keeps one trace for every parameter, masked or not, so a parameter index can be
    // used directly.
    ASSERT_EQ(slot.concentrationGradients.size(), static_cast<std::size_t>(sim.parameterCount));
    const Trace& g = slot.concentrationGradients[0];
    ASSERT_GT(g.columnCount(), 2u);
    EXPECT_EQ(g.getTime(0), 0.0);
    // The expected value is taken at the gradient trace's own last time. At t = 1 it is about
    // -0.139, and B has the opposite sign because A + B is conserved.
    expectRelativelyNear(g.getData(g.columnCount() - 1, 0), x.dadkf(g.getLastTime()), 1e-4, "dA/dkf");
    expectRelativelyNear(g.getData(g.columnCount() - 1, 1), -x.dadkf(g.getLastTime()), 1e-4, "dB/dkf");
    // A masked parameter keeps its two species rows but has no columns here, whereas its
    // observable gradient below has all the columns, filled with zeros.
    EXPECT_EQ(slot.concentrationGradients[2].columnCount(), 0u);
    EXPECT_EQ(slot.concentrationGradients[2].rowCount(), 2u);

    ASSERT_EQ(slot.observableGradients.size(), static_cast<std::size_t>(sim.parameterCount));
    const Trace& og = slot.observableGradients[0];
    // Observable gradients share the columns of the concentrations, so the last one lies at t =
    // 1.0.
    ASSERT_EQ(og.columnCount(), slot.concentrations.columnCount());
    const std::size_t last = og.columnCount() - 1;
    expectRelativelyNear(og.getData(last, 0), x.dadkf(1.0), 1e-4, "d(obs A)/dkf");
    expectRelativelyNear(og.getData(last, 1), -x.dadkf(1.0), 1e-4, "d(obs B)/dkf");
    const Trace& masked = slot.observableGradients[2];
    ASSERT_EQ(masked.columnCount(), slot.concentrations.columnCount());
    for (double v : masked.data())
        EXPECT_EQ(v, 0.0);
}

// The partial run used by the special experiments: its own additions only, no factors.
TEST(Simulator, PartialRunStartsFromTheRangesOwnAdditions)
{
    System model = makeModel("A = B", {{1.0, 1.0, 1.0}}, {"A"}, 1);
    setRate(model, 0, 1.0);
    setRate(model, 1, 1.0);
    // This energy at 350 K would change the forward rate if the factors were applied. The closed
    // form below uses the plain rates and would then disagree.
    setCoefficient(model, 0, ParameterKind::ActivationEnergy, 50.0);
    setEnvironment(model, 0, 1, ParameterKind::Temperature, 350.0);
    setInitial(model, 0, 1, {{"A", 0.5}});
    setInitial(model, 0, 2, {{"B", 0.1}});
    model.experiments[0].mixsteps[2].dilution = 0.5;
    const std::vector<double> p = buildPVector(model, 0);

    Simulator sim(model, 1e-10, 1e-10, -1);
    SimulationState state = SimulationState::create(model);
    // The range is half open: steps 1 and 2 are run and step 0 is skipped.
    sim.runNormalExperimentMixsteps(0, p.data(), state, 1, 3);
    const Trace& c = state.experiments[0].concentrations;
    ASSERT_GT(c.columnCount(), 2u);
    // Time is still counted from the start of the experiment, so the range begins after the 1.0 of
    // step 0.
    EXPECT_EQ(c.getTime(0), 1.0);
    // The first step of the range starts from its added amount alone, with nothing carried over
    // from the skipped step.
    EXPECT_EQ(c.getData(0, 0), 0.5);
    EXPECT_EQ(c.getLastTime(), 3.0);
    const Exchange first{1.0, 1.0, 0.5, 0.0};  // unscaled rates
    // Inside the range the usual carry-over holds: the end of step 1 is halved, and 0.1 of B is
    // added.
    const Exchange second{1.0, 1.0, first.a(1.0) * 0.5, first.b(1.0) * 0.5 + 0.1};
    expectRelativelyNear(c.getData(c.columnCount() - 1, 0), second.a(1.0), 1e-7, "A at the end");
    EXPECT_EQ(state.experiments[0].observables.columnCount(), c.columnCount());
}

}  // namespace

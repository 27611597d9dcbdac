/*
 * Checks the simulator's equilibrium titrations and pulse-chase series against closed-form
 * solutions. Helpers build a two-experiment model, and runAll runs the master and then the member
 * into one shared SimulationState. The member's run computes the endpoints, but they are written
 * into the master's observables, so most assertions read the master's trace after both runs. For
 * an equilibrium series the time column of that trace holds the titrant level instead of time.
 * Several tests install an endpointHook, which sees each endpoint problem: returning false leaves
 * the integration to the simulator, returning true replaces it with the hook's own result.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using namespace kinetics;
using namespace kinetics::simtest;

// Positions in model.experiments and state.experiments, not experiment ids. The master has the
// lower position because runAll goes upwards and the member's run builds on what the master left
// in the state.
constexpr int kMaster = 0;
constexpr int kMember = 1;

// Bound complex of A + B = C at equilibrium with dissociation constant kd, from the totals:
// the smaller root of C^2 - (a + b + kd) C + a b = 0.
double boundComplex(double a, double b, double kd)
{
    // For non-negative inputs the discriminant equals (a - b)^2 + 2 kd (a + b) + kd^2, so the root
    // is real. With a = 1, b = 0.5, kd = 0.1: s = 1.6, the square root of 0.56 is 0.7483, and C =
    // 0.4258. The larger root would exceed the total of either reactant.
    const double s = a + b + kd;
    return (s - std::sqrt(s * s - 4.0 * a * b)) / 2.0;
}

// Experiment 0 is the master of an equilibrium series, experiment 1 its member titrating
// `reagent` in mixing step sm; both have the given mixing steps and observables.
System makeTitration(std::string_view reactions, const std::vector<double>& durations,
                     const std::vector<std::string>& observables, int sm,
                     std::string_view reagent)
{
    // One list of durations per experiment, so master and member get the same mixing steps.
    System model = makeModel(reactions, {durations, durations}, observables);
    Experiment& master = model.experiments[kMaster];
    Experiment& member = model.experiments[kMember];
    master.metadata.isEquilibrium = member.metadata.isEquilibrium = true;
    master.seriesMixstep = member.seriesMixstep = sm;
    // The reagent is stored as a species index, so it can be looked up only after the model has
    // been built, and its name must occur in the reactions.
    master.seriesReagent = member.seriesReagent = speciesIndex(model, reagent);
    // The link is by id, not by position; MemberWithoutMasterGivesNothing breaks it by overwriting
    // this value.
    member.masterId = master.id;
    return model;
}

// A pulse-chase master (experiment 0) and its member (experiment 1).
System makePulseChase(std::string_view reactions, const std::vector<double>& durations,
                      const std::vector<std::string>& observables)
{
    System model = makeModel(reactions, {durations, durations}, observables);
    model.experiments[kMaster].metadata.isPulseChase = true;
    model.experiments[kMember].metadata.isPulseChase = true;
    model.experiments[kMember].masterId = model.experiments[kMaster].id;
    return model;
}

// Runs the experiments in index order on one state, which the member needs to find its master's
// results. Gradients are switched off throughout. Sensitivities are handed to the member alone,
// since its run is the one that solves the endpoints.
void runAll(Simulator& sim, const System& model, SimulationState& state,
            ObservableSensitivities* sensitivities = nullptr)
{
    for (std::size_t e = 0; e < model.experiments.size(); ++e) {
        const std::vector<double> p = buildPVector(model, static_cast<int>(e));
        sim.runExperiment(static_cast<int>(e), p.data(), state, false, nullptr, nullptr, nullptr,
                          e == kMember ? sensitivities : nullptr);
    }
}

std::vector<double> abscissae(const Trace& trace)
{
    // On an equilibrium master these "times" are titrant levels, or pH values when the species pH
    // is titrated.
    return trace.time();
}

// Linear titration range of the master (experiment 0).
void setRange(System& model, double start, double end, int steps)
{
    // The count includes both ends: 0 to 3 with 7 points gives a spacing of 0.5. eqStep and the
    // logarithmic setting stay as they were.
    ExperimentMetadata& meta = model.experiments[kMaster].metadata;
    meta.eqStart = start;
    meta.eqEnd = end;
    meta.eqSteps = steps;
}

// A + B = C with Kd = 0.1, A = 1 in the master's first mixing step, titrating B.
struct Binding {
    static constexpr double kf = 10.0;
    static constexpr double kr = 1.0;
    static constexpr double kd = kr / kf;
    static constexpr double a0 = 1.0;

    static System model(const std::vector<double>& durations, int sm)
    {
        // The observable order fixes the rows that the tests read: row 0 is C, row 1 is free A.
        System m = makeTitration("A + B = C", durations, {"C", "A"}, sm, "B");
        setRate(m, 0, kf);
        setRate(m, 1, kr);
        // B gets no initial amount here; it enters through the titration.
        setInitial(m, kMaster, 0, {{"A", a0}});
        return m;
    }
};

TEST(EquilibriumTitration, EndpointsFollowTheBindingQuadratic)
{
    // Step 1 halves everything the titration step reached.
    System model = Binding::model({50.0, 50.0}, 0);
    model.experiments[kMaster].mixsteps[1].dilution = 0.5;
    setRange(model, 0.0, 3.0, 7);

    Simulator sim(model, 1e-8, 1e-8, -1);
    // Tighter than the 1e-5 that applies when neither tolerance is set, because the endpoints are
    // compared to 1e-7 below.
    sim.endpointTolerance = 1e-9;
    SimulationState state = SimulationState::create(model);
    // Whatever the master held before is replaced by the titration.
    state.experiments[kMaster].observables = Trace(2);
    // A stale column at a negative time: if it survived, both the column count and the first
    // abscissa below would be off.
    state.experiments[kMaster].observables.addColumn(-5.0, {9.0, 9.0});
    runAll(sim, model, state);

    // Step by step along the equilibrium time axis: every point of step 0, then of step 1,
    // so that the trace reads (and interpolates) in time order.
    const Trace& out = state.experiments[kMaster].observables;
    // Seven points in each of two mixing steps.
    ASSERT_EQ(out.columnCount(), 14u);
    for (std::size_t j = 1; j < out.columnCount(); ++j) EXPECT_LT(out.getTime(j - 1), out.getTime(j)) << j;
    // The small gap keeps times strictly increasing where the blocks meet: step 0 ends at 3 and
    // step 1 starts at 3 + 1e-10, although its titrant level is 0 again.
    const double width = 3.0 + 1e-10;  // second block of the equilibrium time axis
    for (int i = 0; i < 7; ++i) {
        const double v = 0.5 * i;
        const std::size_t first = static_cast<std::size_t>(i);
        const std::size_t second = first + 7;
        const double c1 = boundComplex(Binding::a0, v, Binding::kd);
        // Halving the totals does not halve the complex, so step 1 has to reach a new equilibrium.
        // For v = 1, c1 is 0.7298 while c2 is 0.3209, less than half of it.
        const double c2 = boundComplex(Binding::a0 / 2, v / 2, Binding::kd);
        EXPECT_DOUBLE_EQ(out.getTime(first), v);
        EXPECT_NEAR(out.getData(first, 0), c1, 1e-7) << "point " << i;
        // Mass conservation: whatever A is not bound in C is free.
        EXPECT_NEAR(out.getData(first, 1), Binding::a0 - c1, 1e-7) << "point " << i;
        EXPECT_DOUBLE_EQ(out.getTime(second), width + v);
        EXPECT_NEAR(out.getData(second, 0), c2, 1e-7) << "point " << i;
    }
    // The member keeps the last end state.
    const ExperimentState& member = state.experiments[kMember];
    EXPECT_FALSE(member.integrationFailed);
    // Must hold before the subtraction below, since an unsigned count of zero would wrap around.
    ASSERT_GT(member.concentrations.columnCount(), 0u);
    const std::size_t last = member.concentrations.columnCount() - 1;
    // The last solve is the point v = 3 in step 1, where dilution leaves totals of 0.5 and 1.5.
    EXPECT_NEAR(member.concentrations.getData(last, speciesIndex(model, "C")),
                boundComplex(0.5, 1.5, Binding::kd), 1e-7);
    EXPECT_EQ(member.observables.columnCount(), member.concentrations.columnCount());
}

TEST(EquilibriumTitration, DefaultToleranceStillReachesEquilibrium)
{
    System model = Binding::model({50.0}, 0);
    // With no count or step given, the default of ten points applies. The expected values use the
    // recorded abscissae, so this test does not depend on the spacing.
    model.experiments[kMaster].metadata.eqEnd = 2.0;
    Simulator sim(model, 1e-8, 1e-8, -1);
    SimulationState state = SimulationState::create(model);
    runAll(sim, model, state);
    const Trace& out = state.experiments[kMaster].observables;
    ASSERT_EQ(out.columnCount(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_NEAR(out.getData(i, 0), boundComplex(Binding::a0, out.getTime(i), Binding::kd),
                    1e-3)
            << "at " << out.getTime(i);
}

TEST(EquilibriumTitration, HeldReagentIntegratesWithItsLevelFixed)
{
    // A held at 1 in the titration step: C = v A / (Kd + A).
    System model = Binding::model({50.0}, 0);
    model.experiments[kMaster].metadata.eqEnd = 2.0;
    model.experiments[kMaster].metadata.eqSteps = 5;
    // The key is "mixing step:species", and it is set on the member, whose run solves the
    // titration step. With A held at 1, v = 1 gives C = 1 / 1.1 = 0.909; if A were used up by
    // binding, the result would be 0.730.
    model.experiments[kMember].metadata.fixedReagents["0:A"] = true;

    Simulator sim(model, 1e-8, 1e-8, -1);
    sim.endpointTolerance = 1e-9;
    std::vector<std::vector<std::int32_t>> flagsSeen;
    // The hook just records the flags; returning false lets the simulator integrate as usual.
    sim.endpointHook = [&](const EndpointProblem& problem, Trace&) {
        flagsSeen.emplace_back(problem.fixedFlags.begin(), problem.fixedFlags.end());
        return false;
    };
    SimulationState state = SimulationState::create(model);
    runAll(sim, model, state);

    const Trace& out = state.experiments[kMaster].observables;
    ASSERT_EQ(out.columnCount(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const double v = 0.5 * static_cast<double>(i);
        EXPECT_NEAR(out.getData(i, 0), v * Binding::a0 / (Binding::kd + Binding::a0), 1e-6);
        // Much tighter than the check on C, because a held species must not drift at all.
        EXPECT_NEAR(out.getData(i, 1), Binding::a0, 1e-12);
    }
    ASSERT_EQ(flagsSeen.size(), 5u);
    // One flag per species, in species order, with 1 for a held one.
    std::vector<std::int32_t> expected(model.species.size(), 0);
    expected[static_cast<std::size_t>(speciesIndex(model, "A"))] = 1;
    EXPECT_EQ(flagsSeen[0], expected);
}

// One combination of range settings. An empty optional leaves that setting unset, so the case also
// exercises its default.
struct RangeCase {
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> step;
    std::optional<int> steps;
    std::optional<bool> logarithmic;
    std::optional<double> minExponent;
    std::vector<double> expected;  // abscissae
};

TEST(EquilibriumTitration, RangeAndSpacingOfThePoints)
{
    // Counts of 0 and 1 are raised to two points, the two ends. A step of 0.3 does not divide the
    // range 1, so 3.33 intervals become 4 of 0.25. A logarithmic range cannot start at 0, so it
    // starts at 1e-3, or at 10^minExponent when that is given; a positive start such as 1 is kept.
    const std::vector<RangeCase> cases = {
        {0.0, 1.0, std::nullopt, 1, std::nullopt, std::nullopt, {0.0, 1.0}},
        {0.0, 1.0, std::nullopt, 0, std::nullopt, std::nullopt, {0.0, 1.0}},
        {0.0, 1.0, 0.3, std::nullopt, std::nullopt, std::nullopt, {0.0, 0.25, 0.5, 0.75, 1.0}},
        // eqSteps -1 leaves the count to eqStep.
        {0.0, 1.0, 0.5, -1, std::nullopt, std::nullopt, {0.0, 0.5, 1.0}},
        {2.0, 4.0, std::nullopt, 3, std::nullopt, std::nullopt, {2.0, 3.0, 4.0}},
        {0.0, 10.0, std::nullopt, 5, true, std::nullopt, {1e-3, 1e-2, 1e-1, 1.0, 10.0}},
        {0.0, 10.0, std::nullopt, 4, true, -2.0, {1e-2, 1e-1, 1.0, 10.0}},
        {1.0, 100.0, std::nullopt, 3, true, std::nullopt, {1.0, 10.0, 100.0}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const RangeCase& rc = cases[c];
        System model = Binding::model({50.0}, 0);
        ExperimentMetadata& meta = model.experiments[kMaster].metadata;
        // Assigns every range setting, the empty ones included, so that a case depends on its own
        // row alone.
        meta.eqStart = rc.start;
        meta.eqEnd = rc.end;
        meta.eqStep = rc.step;
        meta.eqSteps = rc.steps;
        meta.eqStepsExp = rc.logarithmic;
        meta.minLogscaleExponentX = rc.minExponent;
        Simulator sim(model, 1e-8, 1e-8, -1);
        SimulationState state = SimulationState::create(model);
        runAll(sim, model, state);
        const std::vector<double> x = abscissae(state.experiments[kMaster].observables);
        // Stops the test on a mismatch, because the loop below indexes both vectors with the same
        // i.
        ASSERT_EQ(x.size(), rc.expected.size()) << "case " << c;
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], rc.expected[i], 1e-12 * (1.0 + rc.expected[i]))
                << "case " << c << " point " << i;
    }

    // Neither key: ten points.
    System model = Binding::model({50.0}, 0);
    Simulator sim(model, 1e-8, 1e-8, -1);
    SimulationState state = SimulationState::create(model);
    runAll(sim, model, state);
    EXPECT_EQ(state.experiments[kMaster].observables.columnCount(), 10u);

    // A titration profile bends the even spacing: fractions 0, 1/4, 1/2, 3/4, 1 of the range
    // map through (0, 0), (1/2, 1/4), (1, 1).
    setRange(model, 0.0, 2.0, 5);
    // Both axes of the profile are fractions of the range: its time is the even position, its
    // value the position actually used.
    Trace profile(1);
    profile.addColumn(0.0, {0.0});
    profile.addColumn(0.5, {0.25});
    profile.addColumn(1.0, {1.0});
    model.experiments[kMaster].titrationProfileTrace = profile;
    // The profile stays attached in both passes, so the first one shows that it is ignored while
    // the flag is off.
    for (const bool use : {false, true}) {
        model.experiments[kMaster].metadata.useTitrationProfile = use;
        Simulator profiled(model, 1e-8, 1e-8, -1);
        SimulationState out = SimulationState::create(model);
        runAll(profiled, model, out);
        // Fraction 1/4 lies midway between (0, 0) and (1/2, 1/4), giving 0.125 of the range 2,
        // which is 0.25. Fraction 3/4 lies midway between 1/4 and 1, giving 0.625, which is 1.25.
        const std::vector<double> expected =
            use ? std::vector<double>{0.0, 0.25, 0.5, 1.25, 2.0}
                : std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0};
        const std::vector<double> x = abscissae(out.experiments[kMaster].observables);
        ASSERT_EQ(x.size(), expected.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], expected[i], 1e-12) << "profile " << use << " point " << i;
    }
}

// AH = A + pH with Kd = 1 micromolar; titrating the species named "pH", which a new model
// holds fixed as a buffer.
System makeAcid()
{
    System model = makeTitration("AH = A + pH", {50.0}, {"AH"}, 0, "pH");
    setRate(model, 0, 1.0);   // dissociation
    setRate(model, 1, 1.0);   // association: Kd = 1
    // All of the acid starts as A, so its total is 2 and AH forms solely by taking up the titrant.
    setInitial(model, kMaster, 0, {{"A", 2.0}});
    return model;
}

TEST(EquilibriumTitration, PhTitrationWritesPhAbscissae)
{
    System model = makeAcid();
    // The range is given in micromolar, not in pH: 100 micromolar is 1e-4 molar or pH 4, and 0.01
    // micromolar is pH 8.
    setRange(model, 0.01, 100.0, 5);
    Simulator sim(model, 1e-8, 1e-8, -1);
    sim.endpointTolerance = 1e-9;
    std::vector<double> titrant;
    const std::size_t ph = static_cast<std::size_t>(speciesIndex(model, "pH"));
    sim.endpointHook = [&](const EndpointProblem& problem, Trace&) {
        // Captures the concentration the solve really starts from, to show that it stays
        // micromolar while the abscissa is written as pH.
        titrant.push_back(problem.initialConcentrations[ph]);
        return false;
    };
    SimulationState state = SimulationState::create(model);
    runAll(sim, model, state);

    const Trace& out = state.experiments[kMaster].observables;
    ASSERT_EQ(out.columnCount(), 5u);
    ASSERT_EQ(titrant.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // Points are ordered by rising pH, so the titrant falls from the range's end to its start.
        // The first point is pH 4 with v = 100, where AH = 200 / 101 = 1.980.
        const double pH = 4.0 + static_cast<double>(i);
        const double v = std::pow(10.0, -pH) * 1e6;  // micromolar
        EXPECT_NEAR(out.getTime(i), pH, 1e-12);
        // A relative bound, since v spans four decades.
        EXPECT_NEAR(titrant[i], v, 1e-12 * v);
        // Buffered: AH = A_total [H] / (Kd + [H]).
        EXPECT_NEAR(out.getData(i, 0), 2.0 * v / (1.0 + v), 1e-7) << "pH " << pH;
    }
}

TEST(EquilibriumTitration, PhTitrationFromZeroStartsAtTheLogFloor)
{
    System model = makeAcid();
    // A lower end of 0 has no finite pH, so a positive floor must stand in for it.
    setRange(model, 0.0, 100.0, 6);
    for (const std::optional<double> exponent : {std::optional<double>(), std::optional(-2.0)}) {
        model.experiments[kMaster].metadata.minLogscaleExponentX = exponent;
        Simulator sim(model, 1e-8, 1e-8, -1);
        SimulationState state = SimulationState::create(model);
        runAll(sim, model, state);
        const Trace& out = state.experiments[kMaster].observables;
        ASSERT_EQ(out.columnCount(), 6u);
        // pH 4 up to -log10(floor / 1e6): 9 for 1e-3 micromolar, 8 for 1e-2.
        const double top = exponent ? 8.0 : 9.0;
        for (std::size_t i = 0; i < 6; ++i) {
            // Points are even in pH: 4, 5, 6, 7, 8, 9 with the default floor, and steps of 0.8 up
            // to 8 with the exponent -2.
            EXPECT_NEAR(out.getTime(i), 4.0 + (top - 4.0) * static_cast<double>(i) / 5.0, 1e-12);
            EXPECT_TRUE(std::isfinite(out.getData(i, 0)));
        }
    }
}

TEST(EquilibriumTitration, IncrementalTitrationCarriesThePreviousEquilibrium)
{
    // Master: A = 2 in step 0; the titration step 1 halves it and adds B.
    for (const bool incremental : {false, true}) {
        System model = Binding::model({10.0, 50.0}, 1);
        // Replaces the 1 set by Binding::model, so that the dilution by 0.5 on entering step 1
        // brings A back to 1.
        setInitial(model, kMaster, 0, {{"A", 2.0}});
        model.experiments[kMaster].mixsteps[1].dilution = 0.5;
        setRange(model, 0.5, 2.0, 4);
        model.experiments[kMaster].metadata.incrementalTitration = incremental;
        Simulator sim(model, 1e-10, 1e-10, -1);
        sim.endpointTolerance = 1e-10;
        std::vector<std::vector<double>> starts;
        sim.endpointHook = [&](const EndpointProblem& problem, Trace&) {
            EXPECT_EQ(problem.mixstep, 1);
            EXPECT_FALSE(problem.pulseChase);
            // The titration step follows a first step of 10 and lasts 50, hence 10 to 60 for every
            // point.
            EXPECT_EQ(problem.startTime, 10.0);
            EXPECT_EQ(problem.endTime, 60.0);
            starts.emplace_back(problem.initialConcentrations.begin(),
                                problem.initialConcentrations.end());
            return false;
        };
        SimulationState state = SimulationState::create(model);
        runAll(sim, model, state);

        const std::size_t A = static_cast<std::size_t>(speciesIndex(model, "A"));
        const std::size_t B = static_cast<std::size_t>(speciesIndex(model, "B"));
        const std::size_t C = static_cast<std::size_t>(speciesIndex(model, "C"));
        ASSERT_EQ(starts.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const double v = 0.5 * static_cast<double>(i + 1);
            const std::string what = (incremental ? "incremental " : "") + std::to_string(i);
            // Without the incremental setting each point is mixed afresh from the master's diluted
            // state; an incremental series does that for its first point alone.
            if (!incremental || i == 0) {
                EXPECT_NEAR(starts[i][A], 1.0, 1e-12) << what;
                EXPECT_EQ(starts[i][B], v) << what;
                EXPECT_EQ(starts[i][C], 0.0) << what;
                continue;
            }
            // The previous point's equilibrium, with only the new titrant added.
            const double previous = v - 0.5;
            // For i = 1, v = 1 and the previous level is 0.5, with 0.4258 bound. The solve then
            // starts from A = 0.5742, B = 0.0742 + 0.5 = 0.5742 and C = 0.4258. The dilution is
            // not applied again, otherwise A would shrink from point to point.
            const double bound = boundComplex(1.0, previous, Binding::kd);
            EXPECT_NEAR(starts[i][A], 1.0 - bound, 1e-7) << what;
            EXPECT_NEAR(starts[i][B], previous - bound + 0.5, 1e-7) << what;
            EXPECT_NEAR(starts[i][C], bound, 1e-7) << what;
        }

        // The master's own course up to the titration step stays; the points follow it on
        // the equilibrium axis, without time derivatives of their own.
        const Trace& out = state.experiments[kMaster].observables;
        ASSERT_GT(out.columnCount(), 4u);
        // The four titration points are the last columns; everything before them is the master's
        // own course, which ends where step 1 begins.
        const std::size_t own = out.columnCount() - 4;
        EXPECT_EQ(out.getTime(own - 1), 10.0);
        // Derivative storage still covers every column, so the appended points need entries too;
        // they are zero, as checked below.
        EXPECT_EQ(out.derivatives().size(), out.data().size());
        for (std::size_t i = 0; i < 4; ++i) {
            const double v = 0.5 * static_cast<double>(i + 1);
            // The points are offset by the end of the master's own course plus the small gap, so v
            // = 0.5 lands at about 10.5.
            EXPECT_NEAR(out.getTime(own + i), 10.0 + 1e-10 + v, 1e-12);
            // The same expectation holds in both modes: adding B in portions or all at once gives
            // the same totals, and so the same equilibrium.
            EXPECT_NEAR(out.getData(own + i, 0), boundComplex(1.0, v, Binding::kd), 1e-6);
            EXPECT_EQ(out.getDerivative(own + i, 0), 0.0);
        }
    }
}

TEST(EquilibriumTitration, EndpointToleranceRule)
{
    struct Case {
        std::optional<double> simulator;
        std::optional<double> experiment;
        double expected;
    };
    // A tolerance set on the simulator applies unless the experiment's is tighter. Without one,
    // the experiment's tolerance is multiplied by 1000 and capped at 1e-4: 1e-9 gives 1e-6, while
    // 1e-6 would give 1e-3 and is cut to 1e-4. With neither, the result is 1e-5, which is 1000
    // times the simulator's 1e-8.
    const std::vector<Case> cases = {
        {1e-6, 1e-4, 1e-6}, {1e-6, 1e-7, 1e-7}, {1e-6, std::nullopt, 1e-6},
        {std::nullopt, 1e-8, 1e-5}, {std::nullopt, 1e-9, 1e-6}, {std::nullopt, 1e-6, 1e-4},
        {std::nullopt, std::nullopt, 1e-5},
    };
    for (const Case& c : cases) {
        System model = Binding::model({50.0}, 0);
        // Set on the member, since its run solves the endpoints.
        model.experiments[kMember].metadata.integratorErrorTolerance = c.experiment;
        Simulator sim(model, 1e-8, 1e-8, -1);
        sim.endpointTolerance = c.simulator;
        std::vector<double> seen;
        sim.endpointHook = [&](const EndpointProblem& problem, Trace&) {
            seen.push_back(problem.tolerance);
            return false;
        };
        SimulationState state = SimulationState::create(model);
        runAll(sim, model, state);
        // Needed before front(), which is undefined on an empty vector.
        ASSERT_FALSE(seen.empty());
        EXPECT_DOUBLE_EQ(seen.front(), c.expected)
            << "simulator " << c.simulator.value_or(-1) << " experiment "
            << c.experiment.value_or(-1);
    }
}

// The observable results of two states, compared bit for bit.
void expectSameResults(const SimulationState& a, const SimulationState& b)
{
    // Exact comparison is intended: both states must come from the same sequence of operations,
    // not merely from results of similar accuracy.
    for (std::size_t e = 0; e < a.experiments.size(); ++e) {
        EXPECT_EQ(a.experiments[e].observables.time(), b.experiments[e].observables.time()) << e;
        EXPECT_EQ(a.experiments[e].observables.data(), b.experiments[e].observables.data()) << e;
        EXPECT_EQ(a.experiments[e].concentrations.data(), b.experiments[e].concentrations.data())
            << e;
    }
}

TEST(EquilibriumTitration, DecliningHookChangesNothing)
{
    System equilibrium = Binding::model({5.0, 5.0}, 0);
    // Holds A in step 1 but not in step 0, so the comparison covers solves with and without a held
    // species.
    equilibrium.experiments[kMember].metadata.fixedReagents["1:A"] = true;
    System chase = makePulseChase("A = B", {2.0, 5.0}, {"A", ">B"});
    setRate(chase, 0, 1.0);
    setInitial(chase, kMaster, 0, {{"A", 1.0}});
    // Runs the same comparison for both kinds of endpoint problem, titration and chase.
    for (const System* model : {&equilibrium, &chase}) {
        Simulator plain(*model, 1e-8, 1e-8, -1);
        Simulator hooked(*model, 1e-8, 1e-8, -1);
        int calls = 0;
        hooked.endpointHook = [&](const EndpointProblem&, Trace&) {
            ++calls;
            return false;
        };
        SimulationState a = SimulationState::create(*model);
        SimulationState b = SimulationState::create(*model);
        runAll(plain, *model, a);
        runAll(hooked, *model, b);
        // Without this check the comparison would pass trivially if the hook were never reached.
        EXPECT_GT(calls, 0);
        expectSameResults(a, b);
    }
}

TEST(EquilibriumTitration, AcceptingHookSuppliesEndpointsAndSensitivities)
{
    // Incremental titration in step 0, then step 1 halves the state.
    System model = Binding::model({50.0, 50.0}, 0);
    model.experiments[kMaster].metadata.eqSteps = 3;
    model.experiments[kMaster].metadata.incrementalTitration = true;
    model.experiments[kMaster].mixsteps[1].dilution = 0.5;
    const std::size_t S = model.species.size();
    const std::size_t C = static_cast<std::size_t>(speciesIndex(model, "C"));
    const std::size_t A = static_cast<std::size_t>(speciesIndex(model, "A"));
    // The hook's end sensitivity of C: distinct for every point and step.
    const auto endSensitivity = [](int step, int mixstep) { return 1.0 + step + 10.0 * mixstep; };
    Simulator sim(model, 1e-8, 1e-8, -1);
    // Stands in for the integrator: it checks the problem it is given, then supplies made-up end
    // states and sensitivities that can be traced through to the output.
    sim.endpointHook = [&](const EndpointProblem& problem, Trace& trace) {
        const std::string at = std::to_string(problem.step) + "/" + std::to_string(problem.mixstep);
        // The trace arrives empty but already sized to one row per species; an accepting hook has
        // to append the end state.
        EXPECT_EQ(trace.columnCount(), 0u);
        EXPECT_EQ(trace.rowCount(), S);
        EXPECT_EQ(problem.rateCount, sim.parameterCount);
        // Rate constant 1 gets the only column; the environment value (PRES) none.
        EXPECT_EQ(std::vector<std::int32_t>(problem.sensitivityColumns.begin(),
                                            problem.sensitivityColumns.end()),
                  std::vector<std::int32_t>{1});
        // One value per species for each sensitivity column, and there is a single column here.
        EXPECT_EQ(problem.initialSensitivities.size(), S);
        // Start: zeros at the first point, the previous point's titration-step end after
        // it, and the diluted end of step 0 in step 1.
        double expected = 0.0;
        // For point 1, step 0 ends with 2, so step 1 must start from 1. Point 2 in step 0 starts
        // from that same 2, not from the 12 at the end of step 1: the incremental series continues
        // from the titration step, not from the last step.
        if (problem.mixstep == 1)
            expected = 0.5 * endSensitivity(problem.step, 0);
        else if (problem.step > 0)
            expected = endSensitivity(problem.step - 1, 0);
        EXPECT_EQ(problem.initialSensitivities[C], expected) << at;
        // A carries the opposite sign of C, so mixed-up species rows would show.
        EXPECT_EQ(problem.initialSensitivities[A], -expected) << at;
        std::vector<double> end(S, 0.0);
        // Encodes point and step in the concentration, so a misplaced column is recognisable:
        // point 2 in step 1 gives 21.
        end[C] = 10.0 * problem.step + problem.mixstep;
        end[A] = 1.0;
        trace.addColumn(problem.endTime, end);
        // The problem is const, yet its endSensitivities can be written; this is how the hook
        // returns them.
        problem.endSensitivities[C] = endSensitivity(problem.step, problem.mixstep);
        problem.endSensitivities[A] = -endSensitivity(problem.step, problem.mixstep);
        return true;
    };
    ObservableSensitivities sensitivities;
    sensitivities.parameters = {1, 0 + static_cast<int>(model.reactions.size()) + 2};
    SimulationState state = SimulationState::create(model);
    runAll(sim, model, state, &sensitivities);

    const Trace& out = state.experiments[kMaster].observables;
    ASSERT_EQ(out.columnCount(), 6u);
    ASSERT_TRUE(sensitivities.available);
    const Trace& values = sensitivities.values;
    ASSERT_EQ(values.rowCount(), 4u);  // 2 observables x 2 requested
    ASSERT_EQ(values.columnCount(), 6u);
    // Every point of step 0, then every point of step 1.
    for (std::size_t column = 0; column < 6; ++column) {
        // Undoes the column order, three points per step: column 4 is point 1 in step 1, with C =
        // 11 and a sensitivity of 12.
        const int i = static_cast<int>(column % 3), m = static_cast<int>(column / 3);
        EXPECT_EQ(out.getData(column, 0), 10.0 * i + m);
        EXPECT_EQ(values.getTime(column), out.getTime(column));
        // Rows go by observable first, then by requested parameter: rows 0 and 1 belong to C, rows
        // 2 and 3 to A.
        EXPECT_NEAR(values.getData(column, 0), endSensitivity(i, m), 1e-6);   // dC/dk-1
        EXPECT_EQ(values.getData(column, 1), 0.0);  // not a rate constant, not read
        EXPECT_NEAR(values.getData(column, 2), -endSensitivity(i, m), 1e-6);  // dA/dk-1
        EXPECT_EQ(values.getData(column, 3), 0.0);
    }
}

TEST(EquilibriumTitration, SensitivitiesNeedAnAcceptingHook)
{
    System model = Binding::model({50.0}, 0);
    model.experiments[kMaster].metadata.eqSteps = 3;
    // A missing hook and a declining one must act alike: the titration still gives its three
    // points, but no sensitivities are reported.
    for (const bool withHook : {false, true}) {
        Simulator sim(model, 1e-8, 1e-8, -1);
        if (withHook)
            sim.endpointHook = [](const EndpointProblem&, Trace&) { return false; };
        ObservableSensitivities sensitivities;
        sensitivities.parameters = {0};
        SimulationState state = SimulationState::create(model);
        runAll(sim, model, state, &sensitivities);
        EXPECT_FALSE(sensitivities.available) << withHook;
        EXPECT_EQ(state.experiments[kMaster].observables.columnCount(), 3u);
    }
}

TEST(EquilibriumTitration, MemberWithoutMasterGivesNothing)
{
    System model = Binding::model({50.0}, 0);
    // An id that is meant to match no experiment, so the member cannot find its master.
    model.experiments[kMember].masterId = 1234;
    Simulator sim(model, 1e-8, 1e-8, -1);
    SimulationState state = SimulationState::create(model);
    runAll(sim, model, state);
    // The master's slot is empty too: its titration step is the first one, so it has no course of
    // its own before it.
    for (const ExperimentState& slot : state.experiments) {
        EXPECT_EQ(slot.concentrations.columnCount(), 0u);
        EXPECT_EQ(slot.observables.columnCount(), 0u);
    }
}

TEST(PulseChase, ChaseResultsReplaceTheMarkedObservables)
{
    // A -> B at rate k; the chase halves everything, adds B = 0.3 and runs for 5.
    const double k = 1.0, tau = 5.0;
    // The prefix ">" marks observables to be replaced by the outcome of the chase; the plain A
    // keeps the master's own course, so both kinds can be compared in one trace.
    System model = makePulseChase("A = B", {2.0, tau}, {"A", ">A", ">B"});
    setRate(model, 0, k);
    // No back reaction, so the decay is a plain exponential.
    setRate(model, 1, 0.0);
    setInitial(model, kMaster, 0, {{"A", 1.0}});
    setInitial(model, kMaster, 1, {{"B", 0.3}});
    model.experiments[kMaster].mixsteps[1].dilution = 0.5;

    Simulator sim(model, 1e-10, 1e-10, -1);
    sim.endpointTolerance = 1e-10;
    std::vector<int> columnsSeen;
    sim.endpointHook = [&](const EndpointProblem& problem, Trace&) {
        EXPECT_TRUE(problem.pulseChase);
        EXPECT_EQ(problem.mixstep, 1);
        EXPECT_EQ(problem.startTime, 2.0);
        EXPECT_EQ(problem.endTime, 7.0);
        EXPECT_TRUE(problem.fixedFlags.empty());
        EXPECT_TRUE(problem.sensitivityColumns.empty());
        // In a chase, step is the index of the master's column from which that chase starts.
        columnsSeen.push_back(problem.step);
        return false;
    };
    SimulationState state = SimulationState::create(model);
    runAll(sim, model, state);

    const ExperimentState& master = state.experiments[kMaster];
    // Derivatives are dropped from both traces, including the concentrations, which a normal run
    // would provide.
    EXPECT_FALSE(master.concentrations.hasDerivatives());
    EXPECT_FALSE(master.observables.hasDerivatives());
    const Trace& out = master.observables;
    ASSERT_GT(out.columnCount(), 4u);
    const double decay = std::exp(-k * tau);
    std::size_t chased = 0;
    double lastA = 0.0, lastB = 0.0;
    for (std::size_t j = 0; j < out.columnCount(); ++j) {
        const double t = out.getTime(j);
        // Each output time before the chase step starts its own chase, so the value at time t is
        // what remains after pulsing for t and chasing for 5.
        if (t < 2.0) {
            ++chased;
            const double a = std::exp(-k * t);
            lastA = 0.5 * a * decay;
            // Half of the B formed so far, the added 0.3, and what the halved A turns into during
            // the chase. At t = 0, a = 1 and lastA = 0.0034, lastB = 0.3 + 0.4966 = 0.7966;
            // together they make 0.8, the 0.5 left by dilution plus 0.3.
            lastB = 0.5 * (1.0 - a) + 0.3 + 0.5 * a * (1.0 - decay);
            EXPECT_NEAR(out.getData(j, 0), a, 1e-7) << "t = " << t;
        }
        // From t = 2 on, lastA and lastB are no longer updated, so the marked rows are expected to
        // repeat the last chased value.
        EXPECT_NEAR(out.getData(j, 1), lastA, 1e-7) << "t = " << t;
        EXPECT_NEAR(out.getData(j, 2), lastB, 1e-7) << "t = " << t;
    }
    ASSERT_GT(chased, 1u);
    // Exactly one solve per chased column, and the loop below checks that they came in column
    // order.
    ASSERT_EQ(columnsSeen.size(), chased);
    for (std::size_t j = 0; j < chased; ++j)
        EXPECT_EQ(columnsSeen[j], static_cast<int>(j));
    // The master's own observable after the chase step is its own course.
    const std::size_t last = out.columnCount() - 1;
    EXPECT_EQ(out.getTime(last), 7.0);
    // Pulse of 2, halving, then decay over 5: 0.5 exp(-7), about 4.6e-4.
    EXPECT_NEAR(out.getData(last, 0), 0.5 * std::exp(-2.0 * k) * decay, 1e-7);
}

}  // namespace

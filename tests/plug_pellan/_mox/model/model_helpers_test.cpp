/*
 * Checks the helper functions that name, look up, compare and summarise parts of a kinetic model,
 * using models built from reaction text by the simulator fixtures. Each inner list given to
 * makeModel is one experiment and its numbers are the durations of the mixing steps. Two local
 * fixtures supply the harder cases: SeriesModel links experiments to a master, and RangeModel
 * fills in a simulated trace by hand so that minima and maxima can be worked out on paper. Other
 * tests run the real simulator or attach measured traces before calling the helper. Many checks
 * pass an index outside the model, because the helpers answer these with a fixed fallback.
 */
#include "plug_pellan/_mox/model/model_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulated_data.h"
#include "kinetics/simulation/simulator.h"
#include "plug_pellan/_mox/model/simulation_advance.h"
#include "plug_pellan/_mox/operations/simulate.h"

namespace mox {
namespace {

TEST(ModelHelpers, RateNamesAndReactionLookups)
{
    // Two reactions share one number and the odd one takes the minus sign: index 5 is in pair 5 /
    // 2 = 2, counted from 0, which gives "k-3".
    EXPECT_EQ(reactionRateName(5), "k-3");
    EXPECT_EQ(reactionRateName(0), "k+1");
    EXPECT_EQ(reactionRateName(1), "k-1");

    // The chain yields four reactions: 0 is A to B, 1 is B to A, 2 is B to C and 3 is C to B.
    kinetics::System chain = kinetics::simtest::makeModel("A = B = C", {}, {});
    EXPECT_FALSE(reactionsAreLinear(chain));
    EXPECT_TRUE(reactionsAreLinear(kinetics::simtest::makeModel("A = B", {}, {})));
    // Forward A -> B is reaction 0; asked the other way round it is found first too.
    EXPECT_EQ(reactionGetFromReagents(chain, "A", "", "B", ""), 0);
    EXPECT_EQ(reactionGetFromReagents(chain, "B", "", "A", ""), 0);
    // Asking for C to B gives 2 rather than 3, because entry 2 already matches when read
    // backwards.
    EXPECT_EQ(reactionGetFromReagents(chain, "C", "", "B", ""), 2);
    // A and C are connected only through B, and the lookup does not follow chains.
    EXPECT_EQ(reactionGetFromReagents(chain, "A", "", "C", ""), -1);
    EXPECT_EQ(isRateDependent(chain, 0, 7), 0);
    std::string r0, r1, p0, p1;
    reactionReagentNames(chain, 3, r0, r1, p0, p1);
    EXPECT_EQ(r0 + "|" + r1 + "|" + p0 + "|" + p1, "C||B|");
    // The strings still hold "C" and "B" from the call above, so this shows that an index out of
    // range clears them.
    reactionReagentNames(chain, 99, r0, r1, p0, p1);
    EXPECT_TRUE(r0.empty() && p0.empty());
}

TEST(ModelHelpers, NamesAndReagentsOfExperiments)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}, {1.0}, {1.0}, {1.0}}, {"A"});
    model.experiments[3].metadata.name = "";
    EXPECT_EQ(experimentName(model, 3), "Experiment 4");
    // The fallback name is the index plus one and does not need the experiment to exist; this
    // model has only four.
    EXPECT_EQ(experimentName(model, 17), "Experiment 18");
    model.experiments[1].metadata.name = "titration";
    EXPECT_EQ(experimentName(model, 1), "titration");

    // Initial concentration of a lone first experiment with one mixing step.
    const kinetics::ParameterInfo* a0 = getInitialCondition(model, 0, 0, 0);
    // With a single mixing step the suffix names just the experiment. The series test further down
    // shows the longer form.
    ASSERT_NE(a0, nullptr);
    EXPECT_EQ(parameterFriendlyName(model, *a0), a0->name + "-e1");

    kinetics::simtest::setInitial(model, 0, 0, {});
    EXPECT_TRUE(reagentsEmpty(model, 0));
    // The arguments are experiment, mixing step, species and value, so this gives A an amount of 1
    // in the first step.
    EXPECT_TRUE(setInitialCondition(model, 0, 0, 0, 1.0));
    EXPECT_FALSE(reagentsEmpty(model, 0));
    EXPECT_TRUE(reagentsEmpty(model, -1));

    // An equilibrium experiment is judged by its range instead. Going from 1 to 2 with a step size
    // of 0 counts as empty until a number of steps is given.
    kinetics::Experiment& eq = model.experiments[2];
    eq.metadata.isEquilibrium = true;
    eq.metadata.eqStart = 1.0;
    eq.metadata.eqEnd = 2.0;
    eq.metadata.eqStep = 0.0;
    EXPECT_TRUE(reagentsEmpty(model, 2));
    eq.metadata.eqSteps = 5;
    EXPECT_FALSE(reagentsEmpty(model, 2));

    EXPECT_TRUE(observablesValid(model, 0));
    // This expression cannot be parsed, and an invalid observable makes the check fail for the
    // whole experiment. An index outside the model fails in the same way.
    model.experiments[0].observables = {"A +* ("};
    EXPECT_FALSE(observablesValid(model, 0));
    EXPECT_FALSE(observablesValid(model, 9));
}

TEST(ModelHelpers, NormalisationLabelNames)
{
    // Values 0 to 6 have names. The entries 7 and -1 test both sides of that range.
    const std::vector<std::pair<int, std::string>> names = {
        {0, "None"}, {1, "Sigma"}, {2, "SigmaAvg"}, {3, "SigmaAvgExternal"}, {4, "SigmaAvgAFit"},
        {5, "SigmaAvgAFitFamily"}, {6, "MaxData"}, {7, "Invalid"}, {-1, "Invalid"}};
    for (const auto& [type, name] : names) EXPECT_EQ(normalizeTypeToString(type), name);
}

}  // namespace
}  // namespace mox

namespace mox {
namespace {

TEST(ModelHelpers, SeriesStatsWithoutMeasuredDataAreZero)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"});
    kinetics::SimulationState state = kinetics::SimulationState::create(model);
    // Starting from -1 makes sure that the zeros checked below were written by the call.
    int minS = -1, maxS = -1, minM = -1, maxM = -1;
    getStatsForSeries(model, state, 0, minS, maxS, minM, maxM, false);
    EXPECT_EQ(minM, 0);
    EXPECT_EQ(maxM, 0);
    EXPECT_EQ(minS, 0);
    EXPECT_EQ(maxS, 0);
}

TEST(ModelHelpers, ATitrationCountsItsPointsAsSimulated)
{
    // Titrating in the only step, the master's points are all it has: its time course is
    // empty.
    const kinetics::System model = kinetics::simtest::bindingTitration();
    kinetics::SimulationState state = kinetics::SimulationState::create(model);
    state.experiments = xcore::operations::simulate(model, {}, {}).states;
    // Confirms that the time course holds no columns, so the count of 6 below can only come from
    // the titration points.
    ASSERT_EQ(state.experiments[0].concentrations.columnCount(), 0u);
    int minS = -1, maxS = -1, minM = -1, maxM = -1;
    getStatsForSeries(model, state, 0, minS, maxS, minM, maxM, false);
    EXPECT_EQ(minS, 6);
    EXPECT_EQ(maxS, 6);
}

TEST(ModelHelpers, UpdatingReactionsMapsSpeciesByName)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"});
    kinetics::System parsed;
    // The parser reports problems through its return value, so an empty result means success.
    ASSERT_TRUE(kinetics::parseReactionsInto("C = A = B", parsed).empty());
    kinetics::ParseResult parse;
    parse.species = parsed.species;
    parse.reactions = parsed.reactions;
    // The stored index has to be translated when the species list is replaced. With C put ahead of
    // A and B the positions shift, and a plain 1 could then mean another species.
    model.experiments[0].seriesReagent = 1;  // B
    updateReactionsFromParseResult(model, parse);
    EXPECT_EQ(model.species, parsed.species);
    EXPECT_EQ(model.reactions.size(), parsed.reactions.size());
    EXPECT_EQ(model.species[static_cast<std::size_t>(model.experiments[0].seriesReagent)], "B");
}

TEST(ModelHelpers, ObservableConstantNamesSkipSpeciesAndRepeats)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"zeta*A + alpha", "alpha + m*B", "A"});
    // Ascending within one expression, first appearance across expressions.
    EXPECT_EQ(getObservableConstantNamesForExperiment(model, 0), (std::vector<std::string>{"alpha", "zeta", "m"}));
    EXPECT_TRUE(getObservableConstantNamesForExperiment(model, 1).empty());
    EXPECT_TRUE(getObservableConstantNamesForExperiment(model, -1).empty());
}

// Series fixture: experiment 0 alone; 1 masters 2 and 3. Three mixing steps each.
struct SeriesModel {
    kinetics::System model = kinetics::simtest::makeModel("A = B", std::vector<std::vector<double>>(4, {1.0, 1.0, 1.0}),
                                                          {"A"});
    SeriesModel()
    {
        // Members refer to their master by its id, not by its position in the list.
        model.experiments[2].masterId = model.experiments[1].id;
        model.experiments[3].masterId = model.experiments[1].id;
        // Linking changes which parameters the model needs, so they are rebuilt first and the
        // equal starting values are set afterwards.
        reparameterizeAndCompile(model);
        for (int e = 0; e < 4; ++e)
            for (int m = 0; m < 3; ++m) kinetics::simtest::setInitial(model, e, m, {{"A", 1.0}, {"B", 1.0}});
    }
};

TEST(ModelHelpers, SeriesParameterVariesExclusively)
{
    using K = kinetics::ParameterKind;
    {
        SeriesModel s;
        const kinetics::ParameterInfo* a = getInitialCondition(s.model, 3, 2, 0);
        ASSERT_NE(a, nullptr);
        // Experiment 3 is the third member of the series whose master is number 2, and step index
        // 2 is shown as m3, which gives "-e2.3m3".
        EXPECT_EQ(parameterFriendlyName(s.model, *a), a->name + "-e2.3m3");
        EXPECT_FALSE(seriesParamVariesExclusively(s.model, K::InitialConcentration, 1, 0, 0));  // nothing varies
    }
    // One situation per row: where A0 and B0 vary within the series, which parameter is asked
    // about, and the expected answer.
    struct Case {
        const char* what;
        int aStep;          // mixing step where A0 varies, -1 none
        int bStep;          // mixing step where B0 varies, -1 none
        int queryExperiment;
        int queryStep;
        int querySpecies;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"only A0 of step 0 varies", 0, -1, 2, 0, 0, true},
        {"asked through the master", 0, -1, 1, 0, 0, true},
        {"a lone experiment is no series", 0, -1, 0, 0, 0, false},
        {"B0 does not vary", 0, -1, 2, 0, 1, false},
        {"B0 varies too", 0, 1, 2, 0, 0, false},
        {"asked for the wrong step", 1, -1, 2, 0, 0, false},
    };
    for (const Case& c : cases) {
        SeriesModel s;
        for (int e = 1; e < 4; ++e) {
            // The three members get 2, 3 and 4, so a parameter set here differs across the whole
            // series. Experiment 0 is not part of it and keeps its value of 1.
            const double v = 1.0 + e;
            if (c.aStep >= 0) setInitialCondition(s.model, e, c.aStep, 0, v);
            if (c.bStep >= 0) setInitialCondition(s.model, e, c.bStep, 1, v);
        }
        // Gives the lone experiment a value unlike the others, to show that a difference between
        // unrelated experiments does not count as variation.
        if (c.queryExperiment == 0) setInitialCondition(s.model, 0, 0, 0, 7.0);
        EXPECT_EQ(seriesParamVariesExclusively(s.model, K::InitialConcentration, c.queryExperiment, c.queryStep,
                                               c.querySpecies),
                  c.expected)
            << c.what;
    }
    {
        // A0 varying in two steps of the same series is not exclusive to either.
        SeriesModel s;
        for (int e = 1; e < 4; ++e) {
            setInitialCondition(s.model, e, 0, 0, 1.0 + e);
            setInitialCondition(s.model, e, 2, 0, 1.0 + e);
        }
        EXPECT_FALSE(seriesParamVariesExclusively(s.model, K::InitialConcentration, 2, 0, 0));
    }
}

// A = B with observables A and B over mixing steps of 4 and 6 seconds. The
// simulated rows are t and 10 - 2t at t = 0.5, 1.5, .., 9.5, with derivatives 1 and -2.
struct RangeModel {
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{4.0, 6.0}, {4.0, 6.0}}, {"A", "B"});
    kinetics::SimulationState state;
    RangeModel()
    {
        state = kinetics::SimulationState::create(model);
        kinetics::Trace& obs = state.experiments[0].observables;
        // Two rows, one per observable, with room for ten columns. Four of the points fall in the
        // first step, from 0.5 to 3.5, and six in the second, from 4.5 to 9.5.
        obs = kinetics::Trace(2, 10);
        for (int i = 0; i < 10; ++i) {
            const double t = 0.5 + i;
            obs.addColumn(t, {t, 10.0 - 2.0 * t}, {1.0, -2.0});
        }
    }
};

TEST(ModelHelpers, ObservablesMinMaxWindowsAndFlags)
{
    struct Case {
        const char* what;
        int domain;
        double gap;
        int first;
        int last;
        bool plottedOnly;
        bool derivatives;
        double min, max;
    };
    // A domain of -1 takes the whole experiment and a last index of -1 or too high means the last
    // observable. The gap shortens a step only if another follows: 4 - 0.6 = 3.4 drops the point
    // at 3.5 and leaves 2.5 as the maximum, while the final step keeps 9.5 although 10 - 0.6 =
    // 9.4. With derivatives, the second observable spans 3 to 9 in the first step and its slope of
    // -2 lowers the minimum to -2.
    const std::vector<Case> cases = {
        {"whole experiment, last clamped", -1, 0.0, 0, -1, false, false, -9.0, 9.5},
        {"last beyond the count", -1, 0.0, 0, 5, false, false, -9.0, 9.5},
        {"first observable only", -1, 0.0, 0, 0, false, false, 0.5, 9.5},
        {"first step", 0, 0.0, 0, 0, false, false, 0.5, 3.5},
        {"gap cut off a step that is not last", 0, 0.6, 0, 0, false, false, 0.5, 2.5},
        {"gap kept on the last step", 1, 0.6, 0, 0, false, false, 4.5, 9.5},
        {"derivatives widen the range", 1, 0.0, 0, 0, false, true, 1.0, 9.5},
        {"second observable with derivatives", 0, 0.0, 1, 1, false, true, -2.0, 9.0},
        {"no plot flags: nothing plotted", -1, 0.0, 0, 1, true, false, 0.0, 0.0},
        {"last below first", -1, 0.0, 1, 0, false, false, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        RangeModel r;
        r.model.experiments[0].mixstepDomain = c.domain;
        r.model.experiments[0].mixstepGap = c.gap;
        // Starting at 42 shows that even the rows expecting 0 and 0 had their outputs written.
        double lo = 42.0, hi = 42.0;
        observablesGetMinMax(r.model, r.state, 0, lo, hi, false, c.plottedOnly, c.derivatives, c.first, c.last);
        EXPECT_DOUBLE_EQ(lo, c.min) << c.what;
        EXPECT_DOUBLE_EQ(hi, c.max) << c.what;
    }

    RangeModel r;
    double lo = 0.0, hi = 0.0;
    // An experiment that does not exist gives the range 0 to 1, unlike one that exists but has no
    // points, which gives 0 to 0 below.
    observablesGetMinMax(r.model, r.state, 7, lo, hi, true, false, false, 0, -1);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);

    // Only the second observable is flagged for plotting, so the maximum is its 9 at t = 0.5 and
    // no longer the 9.5 of the first.
    r.model.experiments[0].metadata.plottedObservables = {{0, false}, {1, true}};
    observablesGetMinMax(r.model, r.state, 0, lo, hi, false, true, false, 0, -1);
    EXPECT_DOUBLE_EQ(lo, -9.0);
    EXPECT_DOUBLE_EQ(hi, 9.0);

    // Experiment 1 without a simulation has no point in its window.
    observablesGetMinMax(r.model, r.state, 1, lo, hi, true, false, true, 0, -1);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);

    // Joined into a series with experiment 0, experiment 1 shows the whole series' range.
    r.model.experiments[1].masterId = r.model.experiments[0].id;
    observablesGetMinMax(r.model, r.state, 1, lo, hi, false, false, false, 0, -1);
    EXPECT_DOUBLE_EQ(lo, -9.0);
    EXPECT_DOUBLE_EQ(hi, 9.5);
}

// A -> B simulated over two mixing steps of 1 s: A(t) = exp(-k t) falls to its
// lowest value at the last point of each window, which the range must reach.
TEST(ModelHelpers, ObservablesMinMaxReachesTheLastSimulatedPoint)
{
    constexpr double k = 1.5;
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0, 1.0}}, {"A"});
    kinetics::simtest::setRate(model, 0, k);
    // Without a reverse reaction the decay is a pure exponential, so the expected values are known
    // exactly: exp(-1.5) is about 0.2231 and exp(-3) about 0.0498.
    kinetics::simtest::setRate(model, 1, 0.0);
    kinetics::simtest::setInitial(model, 0, 0, {{"A", 1.0}});
    // The gap is not zero but tiny. The first step must still reach down to exp(-k) within the
    // tolerance of 1e-7 used below.
    model.experiments[0].mixstepGap = 1e-10;
    kinetics::Simulator simulator(model, 1e-10, 1e-10, -1);
    kinetics::SimulationState state = kinetics::SimulationState::create(model);
    // Built after the rates and the starting amount are set, as this vector carries them into the
    // run.
    const std::vector<double> p = kinetics::buildPVector(model, 0);
    simulator.runExperiment(0, p.data(), state, false, nullptr, nullptr, nullptr, nullptr);
    ASSERT_FALSE(state.experiments[0].integrationFailed);

    struct Case {
        const char* what;
        int domain;
        double lowest;
        double highest;
    };
    // The second step begins where the first one ends, so exp(-k) is the lowest value of one
    // window and the highest of the other.
    const std::vector<Case> cases = {
        {"whole experiment", -1, std::exp(-2.0 * k), 1.0},
        {"first step, followed by another", 0, std::exp(-k), 1.0},
        {"last step", 1, std::exp(-2.0 * k), std::exp(-k)},
    };
    for (const Case& c : cases) {
        model.experiments[0].mixstepDomain = c.domain;
        double lo = 0.0, hi = 0.0;
        observablesGetMinMax(model, state, 0, lo, hi, false, false, false, 0, -1);
        EXPECT_NEAR(lo, c.lowest, 1e-7) << c.what;
        EXPECT_NEAR(hi, c.highest, 1e-7) << c.what;
    }
}

TEST(ModelHelpers, ObservablesMinMaxIncludesMeasuredDataOnRequest)
{
    RangeModel r;
    kinetics::TraceRepository repository;
    // One row and two points, 100 and -50, both well outside the simulated range of 0.5 to 9.5, so
    // it is plain whether they were included.
    kinetics::Trace measured(1, 2);
    measured.addColumn(1.0, {100.0});
    measured.addColumn(3.0, {-50.0});
    const int id = repository.add(std::move(measured));
    // The model keeps only a pointer, so the repository has to stay alive for as long as the model
    // looks up measured data.
    r.model.repository = &repository;
    for (kinetics::Mixstep& step : r.model.experiments[0].mixsteps) {
        step.dataRefs.resize(1);
        step.dataRefs[0].traceId = id;
    }
    ASSERT_NE(r.model.getMeasuredTrace(0, 0), nullptr);
    double lo = 0.0, hi = 0.0;
    // The same call is made twice and only the flag for measured data changes, so the wider range
    // in the second result comes from that flag alone.
    observablesGetMinMax(r.model, r.state, 0, lo, hi, false, false, false, 0, 0);
    EXPECT_DOUBLE_EQ(lo, 0.5);
    EXPECT_DOUBLE_EQ(hi, 9.5);
    observablesGetMinMax(r.model, r.state, 0, lo, hi, true, false, false, 0, 0);
    EXPECT_DOUBLE_EQ(lo, -50.0);
    EXPECT_DOUBLE_EQ(hi, 100.0);
}

TEST(ModelHelpers, FakeMeasuredDataPassesItsArgumentsInOrder)
{
    RangeModel r;
    // Experiment 5 does not exist, and the answer is an empty list.
    EXPECT_TRUE(generateFakeMeasuredDataModern(r.model, r.state, 5, 10, 0.1, 0.0, 0, 2, 0.0, 0.0).empty());

    // Noise mode 2 adds no noise, so the result is deterministic and must equal a
    // direct call with each argument in its own field.
    kinetics::FakeDataConfig config;
    // The numeric settings all differ, so two arguments passed in the wrong order would change the
    // traces compared below. The log spacing flag goes in as the integer 1.
    config.pointCount = 7;
    config.sigma = 0.25;
    config.deadTime = 0.5;
    config.logSpacing = true;
    config.noiseType = 2;
    config.periodicCycles = 3.0;
    config.periodicAmplitude = 0.125;
    xcore::Rng rng(1);
    const std::vector<kinetics::Trace> expected =
        kinetics::generateFakeMeasuredData(r.model.experiments[0], r.state.experiments[0], r.model.species, rng, config);
    const std::vector<kinetics::Trace> got =
        generateFakeMeasuredDataModern(r.model, r.state, 0, 7, 0.25, 0.5, 1, 2, 3.0, 0.125);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].time(), expected[i].time());
        EXPECT_EQ(got[i].data(), expected[i].data());
        EXPECT_EQ(got[i].sigma(), expected[i].sigma());
    }

    // Points -1 keeps simulated columns; without noise the values are the simulated ones
    // (read from the whole trace once the per-step copies are gone).
    r.state.experiments[0].mixstepDurations.clear();
    r.state.experiments[0].mixstepObservables.clear();
    const std::vector<kinetics::Trace> kept =
        generateFakeMeasuredDataModern(r.model, r.state, 0, -1, 0.1, 0.0, 0, 2, 0.0, 0.0);
    ASSERT_EQ(kept.size(), 2u);
    // Without this check an empty trace would skip the loop and the test would pass without
    // comparing anything.
    ASSERT_GT(kept[1].columnCount(), 0u);
    for (std::size_t j = 0; j < kept[1].columnCount(); ++j) {
        // Simulated times lie at 0.5, 1.5 and so on, so subtracting 0.5 must leave a whole number.
        // The trace at index 1 belongs to the second observable, whose value is 10 - 2t: at t =
        // 1.5 that is 7.
        const double t = kept[1].getTime(j);
        EXPECT_DOUBLE_EQ(t - 0.5, std::round(t - 0.5)) << "not a simulated time: " << t;
        EXPECT_DOUBLE_EQ(kept[1].getData(j, 0), 10.0 - 2.0 * t);
    }
}

}  // namespace
}  // namespace mox

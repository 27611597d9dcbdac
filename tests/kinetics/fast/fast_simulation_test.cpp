/*
 * Tests the native simulation against hand-worked numbers, closed forms and a general-engine run
 * at tolerance 1e-12. Accuracies or noise levels become tolerances, build turns a System into a
 * FastSimulation that holds them, and mixing steps or endpoints then run through hooks attached to
 * a Simulator or by direct calls on a problem struct. A refused call returns false, and the tests
 * then require the caller's trace to be as it was. Counters on the FastSimulation tell which route
 * produced a result, so agreement in the numbers is paired with proof that the native path ran.
 */
#include "kinetics/fast/fast_simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"

namespace {

using kinetics::EndpointProblem;
using kinetics::MixstepProblem;
using kinetics::SensitivityRun;
using kinetics::SimulationState;
using kinetics::Simulator;
using kinetics::System;
using kinetics::Trace;
using xcore::fast::ExperimentNoise;
using xcore::fast::FastSimulation;
using xcore::fast::toleranceForAccuracy;
using xcore::fast::toleranceForNoise;

// EXPECT_TRUE records the reason but does not stop, and the ASSERT macros cannot be used in a
// function that returns a value. The throw therefore keeps an empty optional from being
// dereferenced below.
FastSimulation buildOrFail(const System& model) {
  std::string reason;
  std::optional<FastSimulation> fast = FastSimulation::build(model, {}, reason);
  EXPECT_TRUE(fast.has_value()) << reason;
  if (!fast) throw std::runtime_error(reason);
  return std::move(*fast);
}

TEST(FastSimulationTolerance, AccuracyGivesOneTenthClamped) {
  // A tenth of the accuracy, held between 1e-9 and 1e-3: 0.02 gives 0.002 and is capped at 0.001,
  // 0.005 passes through as 0.0005, and 5e-9 gives 5e-10 and is raised to 1e-9.
  const struct {
    double accuracy, tol;
  } cases[] = {{0.02, 0.001}, {0.005, 0.0005}, {1e-8, 1e-9}, {5e-9, 1e-9}};
  for (const auto& c : cases) {
    const auto t = toleranceForAccuracy(c.accuracy);
    EXPECT_DOUBLE_EQ(t.atol, c.tol) << c.accuracy;
    EXPECT_DOUBLE_EQ(t.rtol, c.tol) << c.accuracy;
    EXPECT_TRUE(t.perSpeciesScale);
    EXPECT_EQ(t.scaleFloor, 1e-4);
    EXPECT_TRUE(t.strictStepControl);
    EXPECT_EQ(t.maxSteps, 0);
  }
}

TEST(FastSimulationTolerance, NoiseLevelsAndClamping) {
  // The level comes from successive differences, so a single residual has none and yields 0.
  // Residuals 1 and 3 differ by 2, giving 2 / sqrt(2) = sqrt(2).
  EXPECT_EQ(xcore::fast::noiseFromResiduals(std::vector<double>{2.0}), 0.0);
  EXPECT_DOUBLE_EQ(xcore::fast::noiseFromResiduals(std::vector<double>{1.0, 3.0}), std::sqrt(2.0));

  // Accuracy is a tenth of level over scale, held between 1e-8 and 0.01: 1e-3 gives 1e-4, 1.0
  // gives 0.1 and is capped at 0.01, 1e-12 gives 1e-13 and is raised to 1e-8. A scale of zero must
  // not be divided by and yields 1e-4.
  const struct {
    double level, scale, accuracy;
  } cases[] = {{1e-3, 1.0, 1e-4}, {1.0, 1.0, 0.01}, {1e-12, 1.0, 1e-8}, {1e-3, 0.0, 1e-4}};
  for (const auto& c : cases) {
    const ExperimentNoise e{c.level, true, c.scale, {}};
    const auto r = toleranceForNoise(std::span<const ExperimentNoise>(&e, 1));
    EXPECT_DOUBLE_EQ(r.accuracy, c.accuracy) << c.level;
    EXPECT_DOUBLE_EQ(r.tolerance.atol, 0.1 * c.accuracy);
    ASSERT_EQ(r.noise.size(), 1u);
    EXPECT_EQ(r.noise[0], c.level);
    EXPECT_FALSE(r.estimated);
  }

  // The smallest ratio wins; an estimated level marks the result; an unusable level counts 0.
  const std::vector<double> residuals{0.0, 0.2, 0.0, 0.2};  // level 0.2 / sqrt(2)
  // The first entry's level is estimated from its residuals as about 0.141, so its accuracy is 0.1
  // * 0.141 / 10 = 0.00141. The third gives 0.1 * 0.05 = 0.005 and loses. The infinite level must
  // take no part: counted as a real level of 0, it would drive the accuracy down to the lower
  // clamp.
  const ExperimentNoise entries[] = {{0.0, false, 10.0, residuals},
                                     {std::numeric_limits<double>::infinity(), true, 1.0, {}},
                                     {0.05, true, 1.0, {}}};
  const auto r = toleranceForNoise(entries);
  EXPECT_TRUE(r.estimated);
  EXPECT_DOUBLE_EQ(r.accuracy, 0.1 * (0.2 / std::sqrt(2.0)) / 10.0);
  ASSERT_EQ(r.noise.size(), 3u);
  EXPECT_DOUBLE_EQ(r.noise[0], 0.2 / std::sqrt(2.0));
  EXPECT_EQ(r.noise[1], 0.0);
  EXPECT_EQ(r.noise[2], 0.05);
  // With no entries there is nothing to take a minimum over, so the result is the same 1e-4 that a
  // newly built FastSimulation uses.
  EXPECT_DOUBLE_EQ(toleranceForNoise({}).accuracy, 1e-4);
}

// The native error's shift of fitted constants, in standard errors, grows with
// the root of the point count: beyond 200 points per trace the accuracy is finer
// by that root, for known and for estimated levels; the finest trace decides.
TEST(FastSimulationTolerance, LongTracesAskForFinerAccuracy) {
  // The factor is sqrt(200 / points), capped at 1: 800 points give sqrt(0.25) = 0.5 and 20000 give
  // 0.1, while 2 points stay at 1 instead of loosening the accuracy tenfold.
  const struct {
    std::size_t points;
    bool known;
    double factor;
  } cases[] = {{2, true, 1.0}, {200, true, 1.0}, {800, true, 0.5}, {20000, true, 0.1}, {800, false, 0.5}};
  for (const auto& c : cases) {
    // Alternating residuals of 0.01: successive differences of 0.02, level 0.02 / sqrt(2).
    std::vector<double> residuals(c.points);
    for (std::size_t j = 0; j < c.points; ++j) residuals[j] = j % 2 == 0 ? 0.01 : -0.01;
    const double level = c.known ? 0.01 : 0.02 / std::sqrt(2.0);
    // An unknown level is passed as 0.0, so the expected value can come only from the residuals.
    // For 800 points and a known level, 0.1 * 0.01 / 2 * 0.5 = 2.5e-4.
    const ExperimentNoise e{c.known ? 0.01 : 0.0, c.known, 2.0, residuals};
    const auto r = toleranceForNoise(std::span<const ExperimentNoise>(&e, 1));
    EXPECT_NEAR(r.accuracy, 0.1 * level / 2.0 * c.factor, 1e-15) << c.points << " " << c.known;
    EXPECT_EQ(r.estimated, !c.known);
  }
  std::vector<double> shortTrace(100, 0.0), longTrace(5000, 0.0);
  // The noisier trace still decides because it is longer: 100 points give 0.1 * 0.01 = 1e-3 with
  // no refinement, 5000 points give 0.1 * 0.02 * sqrt(200 / 5000) = 4e-4. Both levels are known,
  // so the zero residuals matter by their number alone.
  const ExperimentNoise two[] = {{0.01, true, 1.0, shortTrace}, {0.02, true, 1.0, longTrace}};
  EXPECT_NEAR(toleranceForNoise(two).accuracy, 0.1 * 0.02 * 0.2, 1e-15);
}

TEST(FastSimulationBuild, SpeciesCountBoundsAndAccuracies) {
  // The counts just outside the accepted range; 1 and 32 below are the limits that must still
  // build.
  for (int n : {0, 33}) {
    System model;
    for (int i = 0; i < n; ++i) model.species.push_back("S" + std::to_string(i));
    std::string reason;
    EXPECT_FALSE(FastSimulation::build(model, {}, reason).has_value());
    EXPECT_EQ(reason, std::to_string(n) + " species (the native model takes 1 to 32)");
  }
  for (int n : {1, 32}) {
    System model;
    for (int i = 0; i < n; ++i) model.species.push_back("S" + std::to_string(i));
    // A successful build leaves reason untouched, so callers must test the returned optional and
    // not whether reason is empty.
    std::string reason = "kept";
    EXPECT_TRUE(FastSimulation::build(model, {}, reason).has_value()) << n;
    EXPECT_EQ(reason, "kept");
  }
  System bad;
  bad.species = {"A"};
  // The reaction turns species 0 into species 1, but the model has only index 0. A -1 in a species
  // position means that the place is not taken.
  bad.reactions.push_back(kinetics::Reaction{0, -1, 1, -1, -1});
  std::string reason;
  EXPECT_FALSE(FastSimulation::build(bad, {}, reason).has_value());
  EXPECT_EQ(reason, "a reaction the native model does not take");

  System one;
  one.species = {"A"};
  FastSimulation fast = buildOrFail(one);
  EXPECT_EQ(fast.tolerance(0).atol, 1e-5);  // accuracy 1e-4 until accuracies are given
  // A list shorter than the index asked for is allowed: indices 0 and 1 get their own tolerances,
  // 0.02 again being capped at 0.001, while index 2 and the negative index fall back to 1e-5.
  const std::vector<double> acc{0.02, 1e-6};
  fast.setAccuracy(acc);
  EXPECT_DOUBLE_EQ(fast.tolerance(0).atol, 0.001);
  EXPECT_DOUBLE_EQ(fast.tolerance(1).atol, 1e-7);
  EXPECT_EQ(fast.tolerance(2).atol, 1e-5);
  EXPECT_EQ(fast.tolerance(-1).atol, 1e-5);
}

TEST(FastSimulationMixstep, RowSelectionDropsRowsBeforeTinySteps) {
  // Beside steps of about 1, a step of 0.005 keeps its starting row but a step of 0.001 drops it.
  // The row removed is the one before the tiny step, so 2.001 survives and 2.0 goes; in the last
  // case this keeps the final time in the selection.
  const struct {
    std::vector<double> times;
    std::vector<std::size_t> rows;
  } cases[] = {
      {{}, {}},
      {{0.0}, {0}},
      {{0.0, 1.0}, {0, 1}},
      {{0.0, 1.0, 1.005, 2.0}, {0, 1, 2, 3}},
      {{0.0, 1.0, 2.0, 2.001, 3.0}, {0, 1, 3, 4}},
      {{0.0, 1.0, 2.0, 2.001}, {0, 1, 3}},
  };
  for (const auto& c : cases) {
    // The stale 99 shows that selectRows replaces the contents of rows and does not append to
    // them.
    std::vector<std::size_t> rows{99};
    xcore::fast::detail::selectRows(c.times, rows);
    EXPECT_EQ(rows, c.rows) << c.times.size();
  }
}

struct Mechanism {
  const char* reactions;
  std::vector<double> rates;  // by reaction index
  std::vector<std::pair<std::string, double>> initial;
};

// Each reversible line takes two rate constants, so the two-line mechanisms list four. The zeros
// in the second one switch off two of its four reactions.
const Mechanism kMechanisms[] = {
    {"A = B", {2.0, 0.5}, {{"A", 1.0}}},
    {"A = B\nB = C", {3.0, 0.0, 0.7, 0.0}, {{"A", 1.0}}},
    {"E + S = ES\nES = E + P", {50.0, 5.0, 10.0, 0.1}, {{"E", 0.05}, {"S", 1.0}}},
};

// Builds one experiment with two mixing steps lasting 1 and 2, so they end at times 1 and 3. The
// initial list must not be empty, because the name of its first species is passed to makeModel.
System mechanismModel(const Mechanism& m) {
  System model = kinetics::simtest::makeModel(m.reactions, {{1.0, 2.0}}, {m.initial.front().first});
  for (std::size_t r = 0; r < m.rates.size(); ++r) kinetics::simtest::setRate(model, static_cast<int>(r), m.rates[r]);
  kinetics::simtest::setInitial(model, 0, 0, m.initial);
  return model;
}

// The concentrations of the last column at time t.
std::vector<double> columnAt(const Trace& trace, double t) {
  // Searching from the end picks the later column when two share a time, as the end of one mixing
  // step and the start of the next may. The decrement inside the condition lets the unsigned index
  // reach 0 and also copes with an empty trace. Times are compared exactly, so t must be a value
  // that was stored as such.
  for (std::size_t c = trace.columnCount(); c-- > 0;)
    if (trace.getTime(c) == t) {
      std::vector<double> v;
      for (std::size_t r = 0; r < trace.rowCount(); ++r) v.push_back(trace.getData(c, r));
      return v;
    }
  ADD_FAILURE() << "no column at " << t;
  return {};
}

TEST(FastSimulationMixstep, AgreesWithTheGeneralEngine) {
  for (const Mechanism& m : kMechanisms) {
    SCOPED_TRACE(m.reactions);
    System model = mechanismModel(m);
    const std::vector<double> p = kinetics::buildPVector(model, 0);

    Simulator reference(model, 1e-12, 1e-12, -1);
    SimulationState expected = SimulationState::create(model);
    reference.runExperiment(0, p.data(), expected, false, nullptr, nullptr, nullptr, nullptr);

    FastSimulation fast = buildOrFail(model);
    const std::vector<double> accuracy{1e-6};
    fast.setAccuracy(accuracy);
    Simulator hooked(model, 1e-12, 1e-12, -1);
    fast.attach(hooked);
    // One attach call installs the endpoint hook as well as the mixing-step hook.
    EXPECT_TRUE(hooked.endpointHook);
    SimulationState actual = SimulationState::create(model);
    hooked.runExperiment(0, p.data(), actual, false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(fast.nativeMixsteps, 2);
    EXPECT_EQ(fast.fallbacks, 0);

    const Trace& c = actual.experiments[0].concentrations;
    ASSERT_EQ(c.rowCount(), model.species.size());
    // Equal neighbouring times are allowed, but time must not run backwards where the second
    // mixing step is appended to the first.
    for (std::size_t k = 1; k < c.columnCount(); ++k) EXPECT_GE(c.getTime(k), c.getTime(k - 1));
    // An accuracy of 1e-6 makes the native tolerance 1e-7, and the results may differ by ten times
    // that, which is the accuracy asked for.
    const double bound = 10.0 * 1e-7;
    for (double t : {1.0, 3.0}) {
      const std::vector<double> a = columnAt(c, t);
      const std::vector<double> b = columnAt(expected.experiments[0].concentrations, t);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], bound) << "t " << t << " species " << i;
    }
  }
}

TEST(FastSimulationMixstep, SensitivitiesAgreeWithTheGeneralEngine) {
  for (const Mechanism& m : kMechanisms) {
    SCOPED_TRACE(m.reactions);
    System model = mechanismModel(m);
    const std::vector<double> p = kinetics::buildPVector(model, 0);
    kinetics::ObservableSensitivities want;
    want.parameters = {0, 1};

    Simulator reference(model, 1e-12, 1e-12, -1);
    SimulationState expected = SimulationState::create(model);
    // Each run fills its own copy of the request, so the two results cannot overwrite each other.
    kinetics::ObservableSensitivities expectedSens = want;
    reference.runExperiment(0, p.data(), expected, false, nullptr, nullptr, nullptr, &expectedSens);

    FastSimulation fast = buildOrFail(model);
    const std::vector<double> accuracy{1e-6};
    fast.setAccuracy(accuracy);
    Simulator hooked(model, 1e-12, 1e-12, -1);
    fast.attach(hooked);
    SimulationState actual = SimulationState::create(model);
    kinetics::ObservableSensitivities actualSens = want;
    hooked.runExperiment(0, p.data(), actual, false, nullptr, nullptr, nullptr, &actualSens);
    EXPECT_EQ(fast.nativeMixsteps, 2);

    ASSERT_TRUE(expectedSens.available);
    ASSERT_TRUE(actualSens.available);
    const Trace& a = actualSens.values;
    const Trace& b = expectedSens.values;
    ASSERT_EQ(a.rowCount(), b.rowCount());
    ASSERT_GT(a.columnCount(), 0u);
    EXPECT_EQ(a.getTime(a.columnCount() - 1), b.getTime(b.columnCount() - 1));
    // The two engines need not store the same number of columns, so only the last column of each
    // is compared, after the check above that both end at the same time.
    for (std::size_t r = 0; r < a.rowCount(); ++r)
      EXPECT_NEAR(a.getData(a.columnCount() - 1, r), b.getData(b.columnCount() - 1, r), 1e-5) << "row " << r;
  }
}

// A = B with the given rate constants, from A = 1, over [0, end].
template <class Problem>
struct ExchangeFixture : ::testing::Test {
  // The problem holds a view of initial and a pointer into rates, both members of this fixture. A
  // test that gives either vector new storage must set the problem's field again. The accuracy of
  // 1e-7 makes the native tolerance 1e-8.
  ExchangeFixture(std::vector<double> k, double end) : rates(std::move(k)) {
    model.species = {"A", "B"};
    // The last field is the index of the reverse reaction: reaction 0 names 1 and reaction 1 names
    // 0. Where there is none it is -1.
    model.reactions = {kinetics::Reaction{0, -1, 1, -1, 1}, kinetics::Reaction{1, -1, 0, -1, 0}};
    fast.emplace(buildOrFail(model));
    const std::vector<double> acc{1e-7};
    fast->setAccuracy(acc);
    problem.initialConcentrations = initial;
    problem.startTime = 0.0;
    problem.endTime = end;
    problem.rates = rates.data();
    problem.rateCount = static_cast<int>(rates.size());
  }
  System model;
  // Optional because the model must be filled in the constructor body before a FastSimulation can
  // be built from it.
  std::optional<FastSimulation> fast;
  std::vector<double> initial{1.0, 0.0};
  std::vector<double> rates;
  Problem problem;
};

// A -> B with k = 2 from A = 1: A(t) = exp(-2t), dA/dk = -t exp(-2t). The
// rate count exceeds the reactions: the surplus is ignored.
struct DecayFixture : ExchangeFixture<MixstepProblem> {
  DecayFixture() : ExchangeFixture({2.0, 0.0, 9.0}, 1.0) {}
};

TEST_F(DecayFixture, MixstepWritesSensitivitiesParameterMajor) {
  SensitivityRun run;
  // A parameter of -1 stands for no rate constant, so that column gets no source term and merely
  // carries its start values forward. Column 1 follows reaction 0, whose constant is k.
  run.parameters = {-1, 0};
  // Values run through the species of one column before the next column: 0.5 and 0.25 are A and B
  // of column 0, followed by two zeros for column 1. Two columns of two species give the four
  // trace rows checked below.
  run.initial = {0.5, 0.25, 0.0, 0.0};  // column 0 carries only its start values
  problem.sensitivityRun = &run;
  Trace trace(2);
  ASSERT_TRUE(fast->mixstep(problem, trace));
  ASSERT_EQ(run.sensitivityTrace.rowCount(), 4u);
  ASSERT_EQ(run.sensitivityTrace.columnCount(), trace.columnCount());
  // The checks below read column last - 2, and the unsigned index would wrap around with fewer
  // than three columns.
  ASSERT_GE(trace.columnCount(), 3u);
  const std::size_t last = trace.columnCount() - 1;
  EXPECT_EQ(trace.getTime(last), 1.0);
  const double a = std::exp(-2.0);
  EXPECT_NEAR(trace.getData(last, 0), a, 1e-6);
  EXPECT_NEAR(run.sensitivityTrace.getData(last, 2), -a, 1e-5);  // dA/dk, column 1
  // A + B is conserved, so B's sensitivity to k is the negative of A's.
  EXPECT_NEAR(run.sensitivityTrace.getData(last, 3), a, 1e-5);
  // Column 0: the A-B exchange relaxes (0.5, 0.25) to its sum spread by the dynamics.
  EXPECT_NEAR(run.sensitivityTrace.getData(last, 0) + run.sensitivityTrace.getData(last, 1), 0.75, 1e-6);
  EXPECT_NEAR(run.sensitivityTrace.getData(last, 0), 0.5 * a, 1e-6);
  // The approach column lies 5 % of the last interval before the end, between its neighbours.
  const double te = trace.getTime(last - 1);
  // The approach column is an addition inside the last interval, so the interval's length is
  // measured from the column before it. If that were 0.2, the approach column would lie at 0.99.
  const double h = (trace.getTime(last) - trace.getTime(last - 2));
  EXPECT_NEAR(te, 1.0 - 0.05 * h, 1e-12);
  EXPECT_NEAR(trace.getData(last - 1, 0), std::exp(-2.0 * te), 1e-6);
  EXPECT_NEAR(run.sensitivityTrace.getData(last - 1, 2), -te * std::exp(-2.0 * te), 1e-5);
}

TEST_F(DecayFixture, LaterMixstepAppendsAndFixedSpeciesStayPut) {
  Trace trace(2);
  trace.addColumn(0.0, {1.0, 0.0}, {0.0, 0.0});
  // B is held fixed, so it keeps 0.3 and a zero derivative exactly, although the decay of A would
  // otherwise raise it. A still decays freely.
  const std::vector<int> fixed{0, 1};
  initial = {1.0, 0.3};
  problem.initialConcentrations = initial;
  problem.fixedFlags = fixed;
  problem.startTime = 1.0;
  problem.endTime = 2.0;
  ASSERT_TRUE(fast->mixstep(problem, trace));
  EXPECT_EQ(trace.getTime(0), 0.0);
  EXPECT_EQ(trace.getTime(1), 1.0);
  const std::size_t last = trace.columnCount() - 1;
  // The rates do not depend on time, so one time unit from A = 1 gives exp(-2) although the step
  // starts at 1.
  EXPECT_NEAR(trace.getData(last, 0), std::exp(-2.0), 1e-6);
  EXPECT_EQ(trace.getData(last - 1, 1), 0.3);       // approach column
  EXPECT_EQ(trace.getDerivative(last - 1, 1), 0.0);
}

TEST_F(DecayFixture, WrongSizesAndCutShortStepsDecline) {
  Trace trace(2);
  // The trace already holds a column and the cases start at its time 0.5, so each refusal is
  // tested on a trace with earlier results to lose.
  trace.addColumn(0.5, {0.7, 0.3}, {0.0, 0.0});
  SensitivityRun run;
  run.parameters = {0};
  run.sensitivityTrace = Trace(2);
  run.sensitivityTrace.addColumn(0.5, {0.1, 0.2});
  const std::vector<double> three{1.0, 0.0, 0.0};
  const std::vector<double> nanRates{std::numeric_limits<double>::quiet_NaN(), 0.0};

  // Each entry spoils a new copy of the problem, but run is captured by reference and keeps its
  // changes from one case to the next. An entry that attaches run must therefore set all the
  // fields its own case relies on, as the last two of them do by restoring matching sizes.
  const std::vector<std::function<void(MixstepProblem&)>> breakers = {
      [&](MixstepProblem& q) { q.initialConcentrations = three; },
      [&](MixstepProblem& q) { q.initialConcentrations = std::span<const double>(initial).first(1); },
      [&](MixstepProblem& q) { q.rateCount = 1; },
      [&](MixstepProblem& q) { q.rates = nullptr; },
      [&](MixstepProblem& q) {  // initial sensitivities of the wrong size
        run.initial = {0.0};
        q.sensitivityRun = &run;
      },
      [&](MixstepProblem& q) {  // sensitivity trace with rows for another parameter count
        run.initial = {0.0, 0.0};
        run.parameters = {0};
        run.sensitivityTrace = Trace(4);
        q.sensitivityRun = &run;
      },
      [&](MixstepProblem& q) {  // a column naming a reaction the model lacks
        run.initial = {0.0, 0.0};
        run.parameters = {5};
        run.sensitivityTrace = Trace(2);
        q.sensitivityRun = &run;
      },
      [&](MixstepProblem& q) { q.endTime = 0.0; },  // runs backwards
      [&](MixstepProblem& q) {
        q.rates = nanRates.data();
        q.rateCount = 2;
      },
  };
  for (std::size_t b = 0; b < breakers.size(); ++b) {
    MixstepProblem q = problem;
    q.startTime = 0.5;
    breakers[b](q);
    const std::vector<double> before = trace.data();
    // Read after the breaker has run, because some breakers replace the sensitivity trace; an
    // earlier count would belong to another trace.
    const std::size_t sensColumns = run.sensitivityTrace.columnCount();
    EXPECT_FALSE(fast->mixstep(q, trace)) << "case " << b;
    EXPECT_EQ(trace.data(), before) << "case " << b;
    EXPECT_EQ(trace.columnCount(), 1u) << "case " << b;
    EXPECT_EQ(run.sensitivityTrace.columnCount(), sensColumns) << "case " << b;
  }
  EXPECT_EQ(fast->nativeMixsteps, 0);

  // A trace of the wrong row count is replaced, not appended to, when the experiment starts.
  Trace wrong(5);
  // The fixture's own problem was not altered by the cases above and starts at 0, which is what
  // makes this the start of an experiment.
  EXPECT_TRUE(fast->mixstep(problem, wrong));
  EXPECT_EQ(wrong.rowCount(), 2u);
}

// Predator and prey oscillate for ever: a window of many periods exceeds the hook's step limit.
TEST(FastSimulationMixstepLimit, StepLimitDeclinesAndCounts) {
  System model;
  model.species = {"X", "Y"};
  // X doubles itself, X and Y give two Y, and Y vanishes. With unit rates the steady state is (1,
  // 1), so the start at (2, 0.5) sets off a lasting oscillation.
  model.reactions = {kinetics::Reaction{0, -1, 0, 0, -1}, kinetics::Reaction{0, 1, 1, 1, -1},
                     kinetics::Reaction{1, -1, -1, -1, -1}};
  FastSimulation fast = buildOrFail(model);
  const std::vector<double> rates{1.0, 1.0, 1.0}, initial{2.0, 0.5};
  MixstepProblem problem;
  problem.initialConcentrations = initial;
  problem.endTime = 1e5;
  problem.rates = rates.data();
  problem.rateCount = 3;
  Trace trace(2);
  EXPECT_FALSE(fast.mixstep(problem, trace));
  // Running out of steps counts as a fallback, and the columns integrated so far must not reach
  // the caller's trace, which keeps its two rows and stays empty.
  EXPECT_EQ(fast.fallbacks, 1);
  EXPECT_EQ(fast.nativeMixsteps, 0);
  EXPECT_EQ(trace.columnCount(), 0u);
  EXPECT_EQ(trace.rowCount(), 2u);
}

// A = B with k1 = 2, k2 = 1 from A = 1: A_eq = 1/3, dA_eq/dk1 = -1/9, dA_eq/dk2 = 2/9.
struct EquilibriumFixture : ExchangeFixture<EndpointProblem> {
  // The distance from equilibrium shrinks at the rate k1 + k2 = 3, so by time 100 only a share of
  // exp(-300) is left and the end state equals the equilibrium far within the tolerances.
  EquilibriumFixture() : ExchangeFixture({2.0, 1.0}, 100.0) {}
};

TEST_F(EquilibriumFixture, NewtonEndpointWithSensitivities) {
  const std::vector<std::int32_t> columns{0, 1};
  const std::vector<double> zero(4, 0.0);
  // Filled with 7.0 so that an entry the endpoint fails to write shows up in the checks below.
  std::vector<double> out(4, 7.0);
  problem.sensitivityColumns = columns;
  problem.initialSensitivities = zero;
  problem.endSensitivities = out;
  Trace trace(2);
  ASSERT_TRUE(fast->endpoint(problem, trace));
  ASSERT_EQ(trace.columnCount(), 2u);
  EXPECT_EQ(trace.getTime(0), 0.0);
  EXPECT_EQ(trace.getData(0, 0), 1.0);
  // At the start only the forward reaction runs, at k1 * A = 2 * 1.
  EXPECT_EQ(trace.getDerivative(0, 0), -2.0);
  EXPECT_EQ(trace.getTime(1), 100.0);
  EXPECT_NEAR(trace.getData(1, 0), 1.0 / 3.0, 1e-9);
  EXPECT_NEAR(trace.getDerivative(1, 0), 0.0, 1e-9);
  // The order differs from the mixing step's: here all columns of A come first, then those of B.
  // A_eq = k2 / (k1 + k2) gives -1/9 and 2/9, and B = 1 - A turns the signs round for the last
  // two.
  EXPECT_NEAR(out[0], -1.0 / 9.0, 1e-6);  // species-major: (A, k1)
  EXPECT_NEAR(out[1], 2.0 / 9.0, 1e-6);
  EXPECT_NEAR(out[2], 1.0 / 9.0, 1e-6);
  EXPECT_NEAR(out[3], -2.0 / 9.0, 1e-6);
  // Either route is accepted, but exactly one of them must have been counted.
  EXPECT_EQ(fast->newtonEndpoints + fast->integratedEndpoints, 1);
  EXPECT_EQ(fast->cache.entries.size(), 1u);
}

TEST_F(EquilibriumFixture, IntegratedEndpointAgrees) {
  // Too short for Newton's relaxation check: the hook integrates.
  problem.endTime = 0.5;
  const std::vector<int> fixed{0, 0};
  problem.fixedFlags = fixed;
  Trace trace(2);
  ASSERT_TRUE(fast->endpoint(problem, trace));
  // A relaxes from 1 towards 1/3 at the rate 3, which leaves 1/3 + 2/3 * exp(-1.5), about 0.482,
  // at time 0.5. This is far enough from 1/3 to tell integration from an equilibrium result.
  const double a = 1.0 / 3.0 + (2.0 / 3.0) * std::exp(-3.0 * 0.5);
  EXPECT_NEAR(trace.getData(1, 0), a, 1e-6);
  EXPECT_EQ(fast->integratedEndpoints, 1);
}

TEST_F(EquilibriumFixture, WrongSizesDeclineAndChangeNothing) {
  const std::vector<std::int32_t> columns{0};
  const std::vector<double> two(2, 0.0);
  // Three entries are wrong for one column of two species, which needs two. The last case passes
  // just the first two, so that its initial sensitivities are the sole mismatch.
  std::vector<double> out(3, 7.0);
  const std::vector<double> three{1.0, 0.0, 0.0};
  const std::vector<std::function<void(EndpointProblem&)>> breakers = {
      [&](EndpointProblem& q) { q.pulseChase = true; },
      [&](EndpointProblem& q) { q.initialConcentrations = three; },
      [&](EndpointProblem& q) { q.rateCount = 1; },
      [&](EndpointProblem& q) {  // end sensitivities of the wrong size
        q.sensitivityColumns = columns;
        q.initialSensitivities = two;
        q.endSensitivities = out;
      },
      [&](EndpointProblem& q) {  // initial sensitivities of the wrong size
        q.sensitivityColumns = columns;
        q.initialSensitivities = std::span<const double>(two).first(1);
        q.endSensitivities = std::span<double>(out).first(2);
      },
  };
  for (std::size_t b = 0; b < breakers.size(); ++b) {
    EndpointProblem q = problem;
    breakers[b](q);
    Trace trace(2);
    EXPECT_FALSE(fast->endpoint(q, trace)) << "case " << b;
    EXPECT_EQ(trace.columnCount(), 0u) << "case " << b;
    EXPECT_EQ(out, std::vector<double>(3, 7.0)) << "case " << b;
  }
  // Unlike the mixing step, the endpoint refuses a trace with the wrong number of rows and does
  // not replace it.
  Trace wrongRows(3);
  EXPECT_FALSE(fast->endpoint(problem, wrongRows));
  EXPECT_EQ(wrongRows.columnCount(), 0u);
  // A refused call must not leave a cache entry behind, since entries steer later calls.
  EXPECT_TRUE(fast->cache.entries.empty());
}

// A rate constant that is not a number gives neither a root nor a finished integration.
TEST_F(EquilibriumFixture, NonFiniteRatesAreNoEquilibrium) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const std::vector<double> badRates{bad, 1.0};
    problem.rates = badRates.data();
    Trace trace(2);
    EXPECT_FALSE(fast->endpoint(problem, trace)) << bad;
    EXPECT_EQ(trace.columnCount(), 0u);
  }
  // A failed endpoint counts towards neither route.
  EXPECT_EQ(fast->newtonEndpoints + fast->integratedEndpoints, 0);
}

// Once an endpoint has needed integration, later calls integrate at once and keep the cache as it is.
TEST_F(EquilibriumFixture, IntegratedEndpointsSkipTheSolverLater) {
  problem.endTime = 0.5;
  Trace first(2);
  ASSERT_TRUE(fast->endpoint(problem, first));
  ASSERT_EQ(fast->cache.entries.size(), 1u);
  // This flag is what makes the next call go straight to integration.
  ASSERT_TRUE(fast->cache.entries[0].integrated);
  // A window this long could be solved as an equilibrium, so the second integrated count shows
  // that the cached flag decided and not the window.
  problem.endTime = 100.0;
  Trace second(2);
  ASSERT_TRUE(fast->endpoint(problem, second));
  EXPECT_EQ(fast->integratedEndpoints, 2);
  EXPECT_EQ(fast->newtonEndpoints, 0);
  EXPECT_NEAR(second.getData(1, 0), 1.0 / 3.0, 1e-6);
  EXPECT_EQ(fast->cache.entries.size(), 1u);
}

TEST_F(EquilibriumFixture, FreeStandingEndpointSolver) {
  xcore::fast::EquilibriumCache cache;
  xcore::fast::EndpointStats stats;
  // The hook is given the addresses of cache and stats, so both must outlive it.
  auto hook = xcore::fast::makeEndpointSolver(fast->solver, &cache, &stats, std::nullopt);
  problem.tolerance = 1e-9;
  Trace trace(2);
  ASSERT_TRUE(hook(problem, trace));
  ASSERT_EQ(trace.columnCount(), 2u);
  EXPECT_NEAR(trace.getData(1, 0), 1.0 / 3.0, 1e-9);
  EXPECT_EQ(trace.getDerivative(0, 0), -2.0);
  // The first three counters cover the routes that end without integration, and paths[3], checked
  // further down, counts integrations. Any of the three may have succeeded here.
  EXPECT_EQ(stats.paths[0] + stats.paths[1] + stats.paths[2], 1);
  EXPECT_EQ(cache.entries.size(), 1u);

  // Too short a window for the relaxation check: the integration's first and last columns.
  problem.endTime = 0.5;
  problem.step = 1;
  Trace integrated(2);
  ASSERT_TRUE(hook(problem, integrated));
  ASSERT_EQ(integrated.columnCount(), 2u);
  EXPECT_EQ(integrated.getTime(0), 0.0);
  EXPECT_EQ(integrated.getTime(1), 0.5);
  EXPECT_NEAR(integrated.getData(1, 0), 1.0 / 3.0 + (2.0 / 3.0) * std::exp(-1.5), 1e-6);
  EXPECT_EQ(stats.paths[3], 1);

  problem.pulseChase = true;
  Trace declined(2);
  EXPECT_FALSE(hook(problem, declined));
  // Reset so that the next refusal is caused by the missing rate constant alone. Each of the two
  // refusals must be counted.
  problem.pulseChase = false;
  problem.rateCount = 1;
  EXPECT_FALSE(hook(problem, declined));
  EXPECT_EQ(stats.declined, 2);
  EXPECT_EQ(declined.columnCount(), 0u);
}

}  // namespace

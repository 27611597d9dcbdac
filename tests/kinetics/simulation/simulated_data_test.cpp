/*
 * Checks generateFakeMeasuredData by running it on small hand-built experiments whose simulated
 * traces are straight lines, so the right value at a sampled time follows from a formula.
 * linearTrace and experimentWithSteps build the inputs, the fixture structs pair an Experiment
 * with its ExperimentState, and generate makes the call with a freshly seeded generator. The first
 * tests pin down sample times, which trace is read, the equilibrium axis and empty experiments.
 * The noise tests then use a flat zero simulation and recompute the noise from a known list of
 * seeds, because the seed in use is not reported back.
 */
#include "kinetics/simulation/simulated_data.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/model/experiment_queries.h"

namespace {

using namespace kinetics;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Rows a + b t sampled every dt from 0 to end (inclusive).
Trace linearTrace(double end, double dt, const std::vector<std::pair<double, double>>& rows)
{
    // One row per (a, b) pair, so the order of the pairs is the order of the observables.
    Trace trace(rows.size());
    // Rounding keeps the last column when end / dt lands just under a whole number, where a plain
    // cast would drop it. An end of 10 with dt 0.5 gives n = 20 and so 21 columns.
    const int n = static_cast<int>(std::lround(end / dt));
    for (int c = 0; c <= n; ++c) {
        const double t = c * dt;
        std::vector<double> column;
        for (const auto& [a, b] : rows) column.push_back(a + b * t);
        trace.addColumn(t, column);
    }
    // The fit comes after the loop so that its coefficients cover all the columns.
    trace.polyFit();
    return trace;
}

// Builds an experiment with one mixing step per duration, numbered through the experiment's own
// counter, and with observables named O0, O1 and so on. Gap, domain and metadata keep their
// defaults, so a test sets them itself when it depends on them.
Experiment experimentWithSteps(const std::vector<double>& durations, int observables)
{
    Experiment e;
    for (double d : durations) {
        Mixstep step;
        step.index = e.nextMixstepIndex++;
        step.duration = d;
        e.mixsteps.push_back(step);
    }
    for (int o = 0; o < observables; ++o) e.observables.push_back("O" + std::to_string(o));
    return e;
}

// One step: observable 0 is 2t + 1, observable 1 is 5 - t, sampled every 0.5.
struct OneStep {
    Experiment experiment = experimentWithSteps({10.0}, 2);
    ExperimentState state;
    // The per-step durations and traces stay empty, so the whole trace is the only source of
    // values here.
    OneStep() { state.observables = linearTrace(10.0, 0.5, {{1.0, 2.0}, {5.0, -1.0}}); }
    // Mirrors the coefficients given to linearTrace in the constructor; the two must change
    // together.
    static double value(int row, double t) { return row == 0 ? 1.0 + 2.0 * t : 5.0 - t; }
};

// Steps of 10, 20 and 30 with a gap of 1. The whole trace is 0 throughout; step j's own
// trace is 100 (j + 1) + local time, so each value shows which trace it came from.
struct ThreeSteps {
    Experiment experiment = experimentWithSteps({10.0, 20.0, 30.0}, 1);
    ExperimentState state;
    ThreeSteps()
    {
        experiment.mixstepGap = 1.0;
        // Zero cannot be mistaken for a step's own trace, whose values start at 100, 200 or 300.
        state.observables = linearTrace(60.0, 0.5, {{0.0, 0.0}});
        state.mixstepDurations = {10.0, 20.0, 30.0};
        for (int j = 0; j < 3; ++j)
            state.mixstepObservables.push_back(linearTrace(state.mixstepDurations[j], 0.5, {{100.0 * (j + 1), 1.0}}));
    }
    // Takes time measured from the step's start, not from the experiment's start: step 1 at local
    // time 4.75 gives 204.75.
    static double stepValue(int step, double local) { return 100.0 * (step + 1) + local; }
};

std::vector<Trace> generate(const Experiment& e, const ExperimentState& s, const FakeDataConfig& config,
                            const std::vector<std::string>& species = {})
{
    // A new generator with the same seed on each call, so calls do not depend on the order of the
    // tests or on earlier draws.
    xcore::Rng rng(7);
    return generateFakeMeasuredData(e, s, species, rng, config);
}

// A trace without the property yields a marker text, so the comparison fails with a readable
// message instead of dereferencing the end iterator.
std::string source(const Trace& trace)
{
    const auto& p = trace.properties().stringProperties;
    const auto it = p.find("source");
    return it == p.end() ? "<none>" : it->second;
}

void expectTimes(const Trace& trace, const std::vector<double>& times)
{
    // Generated traces hold one observable each, hence one row. The size check must come before
    // the loop, which indexes the trace by the expected count. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(trace.rowCount(), 1u);
    ASSERT_EQ(trace.columnCount(), times.size());
    for (std::size_t c = 0; c < times.size(); ++c) EXPECT_NEAR(trace.getTime(c), times[c], 1e-12) << c;
}

TEST(SimulatedData, LinearGridOverOneStep)
{
    const OneStep f;
    FakeDataConfig config;
    // Both ends of the window count as points, so 11 points over a length of 10 lie exactly 1
    // apart.
    config.pointCount = 11;
    const std::vector<Trace> traces = generate(f.experiment, f.state, config);
    ASSERT_EQ(traces.size(), 2u);
    for (int row = 0; row < 2; ++row) {
        const Trace& trace = traces[static_cast<std::size_t>(row)];
        expectTimes(trace, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        for (std::size_t c = 0; c < trace.columnCount(); ++c)
            EXPECT_NEAR(trace.getData(c, 0), OneStep::value(row, trace.getTime(c)), 1e-9) << c;
        // Sigma is stored once per column, even when it is zero.
        EXPECT_EQ(trace.sigma(), std::vector<double>(11, 0.0));
        EXPECT_EQ(source(trace), "Generated: (sigma 0.000, N=11)");
    }
}

// A running sum of 0.1 gives 0.7999999999999999 and 0.8999999999999999 at the 9th and
// 10th points; each time must be exactly start + k * step, as exported tables print them.
TEST(SimulatedData, GridTimesAreStartPlusIndexTimesStep)
{
    struct Case {
        std::vector<double> durations;
        int points;
    };
    // The steps between points are 0.1 for the first case, 0.3 and then 0.1 for the second, and
    // 0.05 for the third. The second case also has a window that does not start at zero.
    for (const Case& c : {Case{{1.0}, 11}, Case{{3.0, 1.0}, 11}, Case{{0.75}, 16}}) {
        Experiment experiment = experimentWithSteps(c.durations, 1);
        ExperimentState state;
        double total = 0.0;
        for (double d : c.durations) total += d;
        state.observables = linearTrace(total, 0.25, {{0.0, 1.0}});
        for (double d : c.durations) {
            state.mixstepDurations.push_back(d);
            state.mixstepObservables.push_back(linearTrace(d, 0.25, {{0.0, 1.0}}));
        }
        FakeDataConfig config;
        config.pointCount = c.points;
        const std::vector<Trace> traces = generate(experiment, state, config);
        ASSERT_EQ(traces.size(), 1u);
        std::vector<double> expected;
        double start = 0.0;
        for (double d : c.durations) {
            // The expected times repeat the arithmetic in this exact order because they are
            // compared with EXPECT_EQ; an equivalent formula could differ in the last bit.
            const double step = d / (c.points - 1);
            for (int k = 0; k < c.points; ++k) expected.push_back(start + k * step);
            start += d;
        }
        ASSERT_EQ(traces[0].columnCount(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(traces[0].getTime(k), expected[k]) << c.durations.size() << " steps, point " << k;
    }
}

TEST(SimulatedData, EveryMixingStepIsOneWindow)
{
    const ThreeSteps f;
    FakeDataConfig config;
    // Five points in each of three windows make 15. The windows run from 2 to 9 in steps of 7 / 4
    // = 1.75, from 10 to 29 in steps of 19 / 4 = 4.75, and from 30 to 60 in steps of 7.5.
    config.pointCount = 5;
    config.deadTime = 2.0;
    config.sigma = 0.25;
    config.noiseType = 7;  // no noise
    const std::vector<Trace> traces = generate(f.experiment, f.state, config);
    ASSERT_EQ(traces.size(), 1u);
    // First window starts after the dead time; every window but the last ends a gap early.
    const std::vector<double> times = {2, 3.75, 5.5, 7.25, 9, 10, 14.75, 19.5, 24.25, 29, 30, 37.5, 45, 52.5, 60};
    expectTimes(traces[0], times);
    const double starts[] = {0.0, 10.0, 30.0};
    for (std::size_t c = 0; c < times.size(); ++c) {
        // Integer division maps the point to its window. Point 7 is in step 1 at time 19.5, local
        // time 9.5, so 209.5 is expected.
        const int step = static_cast<int>(c / 5);
        EXPECT_NEAR(traces[0].getData(c, 0), ThreeSteps::stepValue(step, times[c] - starts[step]), 1e-9) << c;
    }
    // The configured sigma is recorded with the data even though this noise type adds nothing to
    // the values.
    EXPECT_EQ(traces[0].sigma(), std::vector<double>(15, 0.25));
    EXPECT_EQ(source(traces[0]), "Generated: (sigma 0.250, N=15)");
}

TEST(SimulatedData, EquilibriumAndPulseChaseReadTheWholeTrace)
{
    // Exactly one of the two flags is set in each pass, so each must be enough by itself to switch
    // away from the per-step traces. A per-step read would give at least 100 instead of 0.
    for (bool equilibrium : {true, false}) {
        ThreeSteps f;
        f.experiment.metadata.isEquilibrium = equilibrium;
        f.experiment.metadata.isPulseChase = !equilibrium;
        f.experiment.mixstepDomain = -1;
        FakeDataConfig config;
        config.pointCount = 3;
        const std::vector<Trace> traces = generate(f.experiment, f.state, config);
        ASSERT_EQ(traces[0].columnCount(), 9u);
        for (std::size_t c = 0; c < 9; ++c) EXPECT_NEAR(traces[0].getData(c, 0), 0.0, 1e-12) << c;
    }
}

TEST(SimulatedData, OneMixingStepIsMeasuredFromItsStart)
{
    ThreeSteps f;
    FakeDataConfig config;
    // Step 1 is 20 long and loses the gap of 1, so its five points are 19 / 4 = 4.75 apart. Step 2
    // has no successor and is sampled over its full 30, 7.5 apart.
    config.pointCount = 5;
    struct Case {
        int domain;
        double start;
        std::vector<double> times;
    };
    const Case cases[] = {
        {1, 10.0, {0, 4.75, 9.5, 14.25, 19}},  // less the gap
        {2, 30.0, {0, 7.5, 15, 22.5, 30}},     // the last step keeps its whole length
    };
    for (const Case& c : cases) {
        f.experiment.mixstepDomain = c.domain;
        const std::vector<Trace> traces = generate(f.experiment, f.state, config);
        // Times restart at zero for the chosen step, so they can be passed to stepValue without
        // subtracting the step's start.
        expectTimes(traces[0], c.times);
        for (std::size_t k = 0; k < c.times.size(); ++k)
            EXPECT_NEAR(traces[0].getData(k, 0), ThreeSteps::stepValue(c.domain, c.times[k]), 1e-9) << k;
    }
}

TEST(SimulatedData, OwnTimePoints)
{
    const OneStep f;
    Experiment experiment = f.experiment;
    ExperimentState state;
    state.observables = linearTrace(10.0, 1.0, {{1.0, 2.0}, {5.0, -1.0}});
    FakeDataConfig config;
    // A count of -1 keeps the simulation's own columns instead of laying a grid. The columns at 0
    // and 1 fall before the dead time of 2, which leaves nine, from 2 to 10.
    config.pointCount = -1;
    config.deadTime = 2.0;
    config.logSpacing = true;  // no effect on own time points
    const std::vector<Trace> traces = generate(experiment, state, config);
    ASSERT_EQ(traces.size(), 2u);
    expectTimes(traces[1], {2, 3, 4, 5, 6, 7, 8, 9, 10});
    for (std::size_t c = 0; c < 9; ++c) EXPECT_NEAR(traces[1].getData(c, 0), 5.0 - (2.0 + c), 1e-9);
    EXPECT_EQ(source(traces[1]), "Generated: (sigma 0.000, N=9)");

    // One mixing step: its own columns, measured from the step's start.
    ThreeSteps g;
    g.experiment.mixstepDomain = 1;
    config.deadTime = 0.5;
    const std::vector<Trace> step = generate(g.experiment, g.state, config);
    // [10.5, 10.5 + 19 - 0.5] sampled every 0.5.
    std::vector<double> times;
    // Sums of 0.5 are exact in binary, so the loop reliably reaches 19.0 and yields 38 times.
    for (double t = 0.5; t <= 19.0; t += 0.5) times.push_back(t);
    expectTimes(step[0], times);
    for (std::size_t c = 0; c < times.size(); ++c)
        EXPECT_NEAR(step[0].getData(c, 0), ThreeSteps::stepValue(1, times[c]), 1e-9) << c;
}

TEST(SimulatedData, LogarithmicSpacingFromZero)
{
    OneStep f;
    // The first non-zero simulated time is 0.01.
    Trace sim(2);
    for (double t : {0.0, 0.01, 0.1, 1.0, 5.0, 10.0}) sim.addColumn(t, {1.0 + 2.0 * t, 5.0 - t});
    f.state.observables = sim;
    FakeDataConfig config;
    config.pointCount = 5;
    config.logSpacing = true;
    struct Case {
        std::optional<double> exponent;
        double first;
    };
    // With no exponent the grid starts at 0.001, a tenth of the first non-zero simulated time. An
    // exponent of -5 gives 1e-5, while -1 gives 0.01, that simulated time, and not 0.1.
    const Case cases[] = {{std::nullopt, 0.001}, {-1.0, 0.01}, {-5.0, 1e-5}};
    for (const Case& c : cases) {
        f.experiment.metadata.minLogscaleExponentX = c.exponent;
        const std::vector<Trace> traces = generate(f.experiment, f.state, config);
        const Trace& trace = traces[0];
        ASSERT_EQ(trace.columnCount(), 5u);
        EXPECT_NEAR(trace.getTime(0), c.first, c.first * 1e-12);
        EXPECT_NEAR(trace.getTime(4), c.first + 10.0, 1e-10);
        // Five points have four equal ratios between them, hence the power 0.25. Starting at 0.001
        // the ratio is the fourth root of 10001, about 10, and the end is the window's length
        // added to the first time.
        const double ratio = std::pow((c.first + 10.0) / c.first, 0.25);
        for (std::size_t k = 1; k < 5; ++k) EXPECT_NEAR(trace.getTime(k) / trace.getTime(k - 1), ratio, 1e-9);
        // The last point lies past the simulation's end.
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(trace.getData(k, 0), 1.0 + 2.0 * trace.getTime(k), 1e-9);
    }
}

TEST(SimulatedData, EquilibriumStepSamplesTheEquilibriumAxis)
{
    Experiment e = experimentWithSteps({10.0, 10.0}, 1);
    e.metadata.isEquilibrium = true;
    e.metadata.eqStart = 1.0;
    e.metadata.eqEnd = 100.0;
    e.seriesMixstep = 0;
    e.seriesReagent = 1;
    e.mixstepDomain = 1;
    ExperimentState state;
    // The trace runs to 300 so that base plus the axis value still falls inside it, and its slope
    // makes a wrong base show up in the values.
    state.observables = linearTrace(300.0, 0.5, {{3.0, 0.5}});
    double base = 0.0;
    double end = 0.0;
    // The base comes from the model's own query, so the expected values follow its layout of the
    // equilibrium steps. Returned times are axis values from 1 to 100, but the simulation is read
    // at base + value.
    eqMixstepInfo(e, 1, base, end);
    FakeDataConfig config;
    config.pointCount = 5;

    const std::vector<Trace> plain = generate(e, state, config, {"A", "B"});
    const std::vector<double> times = {1.0, 25.75, 50.5, 75.25, 100.0};
    expectTimes(plain[0], times);
    for (std::size_t k = 0; k < times.size(); ++k)
        EXPECT_NEAR(plain[0].getData(k, 0), 3.0 + 0.5 * (base + times[k]), 1e-9) << k;

    // A series reagent named pH: the range is taken in pH units (from micromolar).
    const std::vector<Trace> ph = generate(e, state, config, {"A", "pH"});
    // 1 micromolar is 1e-6 molar, pH 6, and 100 micromolar is pH 4. The ends therefore swap, and
    // the five points still rise, 0.5 apart.
    expectTimes(ph[0], {4.0, 4.5, 5.0, 5.5, 6.0});
    EXPECT_NEAR(ph[0].getData(0, 0), 3.0 + 0.5 * (base + 4.0), 1e-9);
}

TEST(SimulatedData, EmptyExperiments)
{
    ExperimentState state;
    state.observables = linearTrace(1.0, 0.5, {{0.0, 1.0}});
    FakeDataConfig config;
    config.pointCount = 10;
    // Without observables there is no trace at all, whereas without mixing steps, below, each
    // observable still gets a trace with one row and no columns.
    EXPECT_TRUE(generate(experimentWithSteps({1.0}, 0), state, config).empty());

    const std::vector<Trace> none = generate(experimentWithSteps({}, 2), state, config);
    ASSERT_EQ(none.size(), 2u);
    for (const Trace& trace : none) {
        EXPECT_EQ(trace.rowCount(), 1u);
        EXPECT_EQ(trace.columnCount(), 0u);
        EXPECT_TRUE(trace.sigma().empty());
        EXPECT_EQ(source(trace), "Generated: (sigma 0.000, N=0)");
    }
}

// ---- Noise ----

// The seeds the noise sequences start from.
std::vector<unsigned> candidateSeeds()
{
    std::vector<unsigned> seeds;
    // 21 seeds, from 1969 to 2229 in steps of 13. Noise started from a seed outside this list is
    // reported as no match.
    for (unsigned k = 0; k <= 20; ++k) seeds.push_back(13 * k + 1969);
    return seeds;
}

// The seed whose reference sequence (computed on a freshly seeded MT19937) equals actual.
std::optional<unsigned> matchingSeed(const std::function<std::vector<double>(std::mt19937&)>& reference,
                                     const std::vector<double>& actual, double tolerance)
{
    for (unsigned seed : candidateSeeds()) {
        // The reference consumes engine words, so each candidate needs its own new engine.
        std::mt19937 engine(seed);
        const std::vector<double> expected = reference(engine);
        // Sequences of unequal length never match, and the flag also stops the loop before it can
        // index past the shorter one. A tolerance of zero demands bit-for-bit equality, and a NaN
        // fails the comparison.
        bool same = expected.size() == actual.size();
        for (std::size_t k = 0; same && k < actual.size(); ++k)
            same = std::fabs(expected[k] - actual[k]) <= tolerance;
        if (same) return seed;
    }
    return std::nullopt;
}

std::vector<double> values(const Trace& trace) { return trace.data(); }

// A flat zero simulation, so that every value is pure noise.
struct Flat {
    Experiment experiment = experimentWithSteps({10.0}, 2);
    ExperimentState state;
    Flat() { state.observables = linearTrace(10.0, 0.5, {{0.0, 0.0}, {0.0, 0.0}}); }
};

TEST(SimulatedData, GaussianNoiseFollowsOneOfTheFixedSequences)
{
    const Flat f;
    FakeDataConfig config;
    config.pointCount = 50;
    config.sigma = 0.5;
    const auto reference = [&](std::mt19937& engine) {
        // The float type, the widening to double before scaling and the single distribution object
        // all matter, since the match is exact. A normal distribution may keep a spare value
        // between draws, so a new object per point could change the sequence.
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::vector<double> out;
        for (int k = 0; k < config.pointCount; ++k) out.push_back(static_cast<double>(normal(engine)) * config.sigma);
        return out;
    };
    // One generator serves all 40 calls, unlike in generate, which would restart it each time. The
    // calls can then pick different seeds, which the final check on the seen set relies on.
    xcore::Rng rng(1);
    std::set<unsigned> seen;
    for (int call = 0; call < 40; ++call) {
        const std::vector<Trace> traces = generateFakeMeasuredData(f.experiment, f.state, {}, rng, config);
        ASSERT_EQ(traces.size(), 2u);
        for (const Trace& trace : traces) {
            const std::optional<unsigned> seed = matchingSeed(reference, values(trace), 0.0);
            ASSERT_TRUE(seed.has_value()) << "call " << call;
            seen.insert(*seed);
            EXPECT_EQ(trace.sigma(), std::vector<double>(50, 0.5));
        }
    }
    // The sequence is picked at random from the clock.
    EXPECT_GT(seen.size(), 1u);
}

TEST(SimulatedData, GaussianNoiseHasTheRequestedSpread)
{
    Flat f;
    FakeDataConfig config;
    config.pointCount = 20000;
    config.sigma = 2.0;
    const std::vector<Trace> traces = generate(f.experiment, f.state, config);
    for (const Trace& trace : traces) {
        double sum = 0.0;
        double squares = 0.0;
        for (double v : trace.data()) {
            sum += v;
            squares += v * v;
        }
        // The spread is the root of the mean square less the squared mean. With n = 20000 the
        // limits below come to about 0.071 for the mean and 0.05 for the standard deviation.
        const double n = static_cast<double>(trace.data().size());
        const double mean = sum / n;
        const double sd = std::sqrt(squares / n - mean * mean);
        // Five standard errors of the mean and of the standard deviation.
        EXPECT_NEAR(mean, 0.0, 5.0 * 2.0 / std::sqrt(n));
        EXPECT_NEAR(sd, 2.0, 5.0 * 2.0 / std::sqrt(2.0 * n));
    }
}

TEST(SimulatedData, PeriodicNoiseRestartsInEveryWindowWithOnePhase)
{
    Experiment experiment = experimentWithSteps({10.0, 10.0}, 1);
    ExperimentState state;
    state.observables = linearTrace(20.0, 0.5, {{0.0, 0.0}});
    state.mixstepDurations = {10.0, 10.0};
    state.mixstepObservables = {linearTrace(10.0, 0.5, {{0.0, 0.0}}), linearTrace(10.0, 0.5, {{0.0, 0.0}})};
    FakeDataConfig config;
    config.pointCount = 8;
    config.sigma = 0.01;
    config.noiseType = 1;
    // One and a half cycles make the restart visible: a wave running on into the second window
    // would begin there with its sign flipped. With a whole number of cycles both readings would
    // give the same values.
    config.periodicCycles = 1.5;
    config.periodicAmplitude = 3.0;
    // The draw order is part of what is checked: the phase comes first and once, then one normal
    // value per point. The point index restarts in the second window, while the normal sequence
    // runs on.
    const auto reference = [&](std::mt19937& engine) {
        // The phase takes two engine words, as the canonical 64-bit draw does.
        const double phase = std::generate_canonical<double, 64>(engine) * kTwoPi;
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::vector<double> out;
        const int n = config.pointCount;
        for (int w = 0; w < 2; ++w)
            for (int k = 0; k < n; ++k)
                out.push_back(std::sin(k * config.periodicCycles * kTwoPi / n + phase) * config.periodicAmplitude +
                              static_cast<double>(normal(engine)) * config.sigma);
        return out;
    };
    for (int call = 0; call < 5; ++call) {
        const std::vector<Trace> traces = generate(experiment, state, config);
        ASSERT_EQ(traces[0].columnCount(), 16u);
        EXPECT_TRUE(matchingSeed(reference, values(traces[0]), 1e-12).has_value()) << call;
    }
}

TEST(SimulatedData, NoNoiseLeavesTheSimulationExact)
{
    const OneStep f;
    FakeDataConfig config;
    config.pointCount = 13;
    const std::vector<Trace> exact = generate(f.experiment, f.state, config);
    struct Case {
        double sigma;
        int noiseType;
    };
    // Zero sigma must silence both the Gaussian and the periodic type, the latter despite an
    // amplitude of 1. Types 5 and -1 must add nothing even with a sigma of 0.3.
    for (const Case c : {Case{0.0, 0}, Case{0.0, 1}, Case{0.3, 5}, Case{0.3, -1}}) {
        config.sigma = c.sigma;
        config.noiseType = c.noiseType;
        config.periodicAmplitude = 1.0;
        config.periodicCycles = 2.0;
        const std::vector<Trace> traces = generate(f.experiment, f.state, config);
        ASSERT_EQ(traces.size(), exact.size());
        for (std::size_t i = 0; i < traces.size(); ++i) {
            EXPECT_EQ(traces[i].time(), exact[i].time());
            // Compared exactly, since even a tiny added term would mean that noise was applied.
            EXPECT_EQ(traces[i].data(), exact[i].data());
            EXPECT_EQ(traces[i].sigma(), std::vector<double>(13, c.sigma));
        }
    }
}

}  // namespace

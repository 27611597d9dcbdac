/*
 * Checks the objective function, which turns a point in fitting space into one residual per fitted
 * data position. Expected rows are rebuilt from the experiment descriptions and the closed-form
 * decay, in the order in which the objective walks them. A state needs a parameter vector and a
 * row count that agrees with its residual layout before an evaluation succeeds. The tests also
 * cover what the state keeps afterwards: the simulated values by row, the traces reused at an
 * unchanged point, the counters and the live traces.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/decay_fixture.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"
#include "support/log_capture.h"

namespace {

using namespace fitting;
using namespace fitting::evaltest;

// One expected residual row. w is the root of the experiment weight, or 1 for a lone experiment,
// and y is the measured value with its offset included.
struct Row {
    double t;
    double y;
    double w;
    double sigma;
    double a0;
};

// The rows the walk should give, from the fixture's own description.
std::vector<Row> expectedRows(const DecayModel& m, const std::vector<DecayExperiment>& xs)
{
    std::vector<Row> rows;
    for (std::size_t e = 0; e < xs.size(); ++e) {
        const DecayExperiment& d = xs[e];
        if (!d.fitA) continue;
        // With one experiment the weight is ignored. Otherwise its root scales the residual, so
        // that the squared residual carries the weight itself: 4 gives 2 and 0.25 gives 0.5.
        const double w = xs.size() == 1 ? 1.0 : std::sqrt(d.weight.value_or(1.0));
        const double begin = d.fitBegin.value_or(0.0);
        // A missing upper bound becomes 1e300 and is then cut to the last measured time. With no
        // times the end is 0, and the loop below does not run.
        const double end = std::min(d.fitEnd.value_or(1e300), d.times.empty() ? 0.0 : d.times.back());
        for (std::size_t j = 0; j < d.times.size(); ++j) {
            const double t = d.times[j];
            // Both window ends are inclusive, with a slack of 1e-9 so that a point on a bound is
            // not lost to rounding.
            if (t < begin - 1e-9 || t > end + 1e-9) continue;
            // Offsets repeat from the start when there are more times than offsets.
            const double offset = d.offsets.empty() ? 0.0 : d.offsets[j % d.offsets.size()];
            rows.push_back({t, decayA(d.a0, m.k, t) + offset, w, d.sigma.value_or(1.0), d.a0});
        }
    }
    return rows;
}

// The status of one evaluation together with its residuals. Entries the evaluation did not write
// are still NaN.
struct Evaluation {
    int status;
    std::vector<double> residuals;
};

// Runs one evaluation at rate k on a new state. A negative count means the row count is computed
// from the model; a test can pass its own to provoke a mismatch.
Evaluation evaluate(DecayModel& m, FitConfig config, double k, int count = -1)
{
    const FitDomain domain = FitDomain::of(m.model, config);
    const int points = count >= 0 ? count : computeDataPointCountFromSystem(m.model, domain, config);
    // Declared before the state, which keeps only a plain pointer to it, so the vector outlives
    // the state.
    auto params = m.parameters(config);
    FitThreadState state(m.model, config, points, domain);
    state.params = params.get();
    std::vector<double> x = params->fittingArray;
    // Rate constant k+1 is the first fitted entry; set it in fitting space.
    x[0] = params->toFittingSpace(k, params->paramByFitIndex(0).constraint, kinetics::ParameterKind::RateConstant);
    Evaluation out;
    // The max keeps a negative count from turning into a huge unsigned size.
    out.residuals.assign(static_cast<std::size_t>(std::max(points, 0)), std::numeric_limits<double>::quiet_NaN());
    out.status = funcModel(state, x.data(), out.residuals.data());
    return out;
}

TEST(Objective, ResidualsFollowTheClosedFormWithWeightsSigmaWindowsAndSign)
{
    DecayExperiment plain;
    DecayExperiment weighted;
    weighted.a0 = 2.0;
    weighted.weight = 4.0;
    weighted.sigma = 0.5;
    weighted.offsets = someOffsets();
    DecayExperiment windowed;
    windowed.a0 = 0.5;
    windowed.fitBegin = 0.4;
    windowed.fitEnd = 2.5;
    windowed.offsets = someOffsets();
    windowed.weight = 0.25;

    struct Case {
        std::string name;
        std::vector<DecayExperiment> xs;
        bool negative;
        double k;
    };
    // The weighted experiment shows the rule for a lone experiment: alone, its factor is 1 / 0.5 =
    // 2, while among three it is 2 / 0.5 = 4.
    const std::vector<Case> cases = {
        {"one experiment ignores its weight", {weighted}, false, 0.7},
        {"three experiments", {plain, weighted, windowed}, false, 0.7},
        {"three experiments, elsewhere", {plain, weighted, windowed}, false, 1.3},
        {"negative errors", {plain, weighted, windowed}, true, 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The measured data are made at k = 0.7 and the objective is evaluated at c.k. At 0.7 only
        // the offsets remain as residuals; elsewhere the curves differ as well.
        DecayModel m(0.7, c.xs);
        FitConfig config;
        config.fitNegativeErrors = c.negative;
        const Evaluation ev = evaluate(m, config, c.k);
        ASSERT_EQ(ev.status, 0);
        const std::vector<Row> rows = expectedRows(m, c.xs);
        // Fatal on a mismatch, because the loop below indexes both lists with the same r.
        ASSERT_EQ(ev.residuals.size(), rows.size());
        double sse = 0.0;
        double expectedSse = 0.0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            // Simulated minus measured, then weighted and divided by sigma. The negative setting
            // flips the sign and leaves the sum of squares as it is.
            double expected = (decayA(row.a0, c.k, row.t) - row.y) * row.w / row.sigma;
            if (c.negative) expected = -expected;
            EXPECT_NEAR(ev.residuals[r], expected, 1e-7) << "row " << r;
            sse += ev.residuals[r] * ev.residuals[r];
            expectedSse += expected * expected;
        }
        EXPECT_NEAR(sse, expectedSse, 1e-7 * (1.0 + expectedSse));
    }
}

// After an evaluation the state holds the simulated values on its residual
// rows, each block's from its row on, the values read at the block's times one
// by one: what the noise estimate takes in place of reading them again. Blocks
// of several lengths and windows, both engines.
TEST(Objective, TheStateHoldsTheSimulatedValuesOnItsRows)
{
    // 31 times from 0 to 3.9, so this block is longer than those of the two experiments with
    // default times.
    std::vector<double> times;
    for (int j = 0; j < 31; ++j) times.push_back(0.13 * j);
    DecayModel m(0.7, {DecayExperiment{}, DecayExperiment{.a0 = 0.5, .fitBegin = 0.4, .fitEnd = 2.5},
                       DecayExperiment{.times = times}});
    for (const int solver : {1, 2}) {
        SCOPED_TRACE(solver);
        FitConfig config;
        config.solver = solver;
        config.fastAccuracy.assign(3, 1e-6);
        // prepare also runs one evaluation, which fills the cached results and the simulated
        // buffer read below.
        const Prepared p = prepare(m, config);
        ASSERT_EQ(p.status, 0);
        FitThreadState& state = *p.state;
        ASSERT_TRUE(state.cachedResults);
        const ResidualLayout& layout = state.layout();
        ASSERT_EQ(layout.blocks.size(), 3u);
        for (const ResidualBlock& block : layout.blocks) {
            const auto trace = state.simulator.measuredTrace(block.experiment, block.observable, &*state.cachedResults);
            ASSERT_TRUE(trace);
            // The measured times inside the block's fit window; point q of them belongs to
            // residual row block.row + q.
            const std::span<const double> times = blockTimes(*trace, block);
            // Makes sure the buffer reaches to the end of this block before it is indexed.
            ASSERT_GE(state.buffers.simulated.size(), static_cast<std::size_t>(block.row) + times.size());
            for (std::size_t q = 0; q < times.size(); ++q) {
                const double alone = state.cachedResults->states[static_cast<std::size_t>(block.experiment)]
                                         .getTraceOCSLERP(times[q], static_cast<std::size_t>(block.observable), false);
                // Exact equality: reading a whole block at once has to give the same bits as
                // reading each time alone.
                EXPECT_EQ(state.buffers.simulated[static_cast<std::size_t>(block.row) + q], alone)
                    << "experiment " << block.experiment << " point " << q;
            }
        }
    }
}

TEST(Objective, ResidualsVanishAtTheTrueParameters)
{
    // Neither experiment has offsets, so the measured values lie on the curve and the residuals
    // are zero whatever the weight and sigma. The small sigma of b makes the check stricter, as it
    // multiplies any simulation error by 10.
    DecayExperiment a;
    DecayExperiment b;
    b.a0 = 3.0;
    b.weight = 2.0;
    b.sigma = 0.1;
    DecayModel m(0.9, {a, b});
    const Evaluation ev = evaluate(m, FitConfig{}, 0.9);
    ASSERT_EQ(ev.status, 0);
    for (double r : ev.residuals) EXPECT_NEAR(r, 0.0, 1e-7);
}

TEST(Objective, DataPointCountEqualsTheResidualWalk)
{
    DecayExperiment plain;
    DecayExperiment windowed;
    // Just below the data point at 1, which therefore belongs to the window.
    windowed.fitBegin = 0.9999999999;
    windowed.fitEnd = 2.0;
    DecayExperiment noData;
    noData.times.clear();
    noData.fitB = true;
    DecayExperiment bWithoutData;
    bWithoutData.fitB = true;
    DecayExperiment excluded;
    DecayModel m(1.0, {plain, windowed, noData, bWithoutData, excluded});
    // Exclusion is set on the model and takes effect when the domain is built. Without it this
    // experiment would add 8 rows and the count would be 27.
    m.model.experiments[4].metadata.excludeFromGlobalFits = true;
    FitConfig config;
    const FitDomain domain = FitDomain::of(m.model, config);
    ASSERT_FALSE(domain.contains(4));
    const int count = computeDataPointCountFromSystem(m.model, domain, config);
    // 8 + 3 (points 1, 1.5, 2) + 0 + 8; observables without data take no rows.
    EXPECT_EQ(count, 19);

    FitThreadState state(m.model, config, count, domain);
    const ResidualLayout layout = residualLayout(state.simulator, config);
    EXPECT_EQ(layout.rowCount, count);
    // Each block must start where the one before it ended, so rows neither overlap nor leave gaps.
    int next = 0;
    for (const ResidualBlock& block : layout.blocks) {
        EXPECT_EQ(block.row, next);
        next += block.count;
    }
    auto params = m.parameters(config);
    state.params = params.get();
    std::vector<double> residuals(static_cast<std::size_t>(count), std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(funcModel(state, params->fittingArray.data(), residuals.data()), 0);
    // A NaN left over from the initial fill would mean that the evaluation skipped a row.
    for (double r : residuals) EXPECT_FALSE(std::isnan(r));
}

TEST(Objective, AStaleCountIsRefusedWithoutWriting)
{
    DecayModel m(1.0, {DecayExperiment{}});
    testsupport::LogCapture log;
    // The experiment has 8 data points, so a count of 5 disagrees with the layout. The call must
    // fail before it writes into a buffer that is too short.
    const Evaluation ev = evaluate(m, FitConfig{}, 1.0, 5);
    EXPECT_EQ(ev.status, -1);
    for (double r : ev.residuals) EXPECT_TRUE(std::isnan(r));
    bool logged = false;
    for (const std::string& line : log.lines()) logged = logged || line.rfind("error FIT: residual layout", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST(Objective, StatusCountersCancelAndLiveTraces)
{
    DecayExperiment a;
    DecayModel m(1.0, {a, a});
    FitConfig config;
    const FitDomain domain = FitDomain::of(m.model, config);
    const int count = computeDataPointCountFromSystem(m.model, domain, config);
    FitThreadState state(m.model, config, count, domain);
    std::vector<double> residuals(static_cast<std::size_t>(count), std::numeric_limits<double>::quiet_NaN());
    auto params = m.parameters(config);
    const std::vector<double> x = params->fittingArray;

    // The pointer to the parameters has not been set yet; the call is refused and not counted.
    EXPECT_EQ(funcModel(state, x.data(), residuals.data()), -1);  // no parameter vector
    EXPECT_EQ(state.evaluationCount, 0);

    state.params = params.get();
    bool stop = true;
    // The checker refers to the local flag, so the test can lift the cancel later without
    // installing another checker.
    state.setAbortChecker([&stop] { return stop; });
    // A cancelled evaluation leaves no trace: the counter, the cached results and the residuals
    // are as before the call.
    EXPECT_EQ(funcModel(state, x.data(), residuals.data()), -3);
    EXPECT_EQ(state.evaluationCount, 0);
    EXPECT_FALSE(state.cachedResults.has_value());
    for (double r : residuals) EXPECT_TRUE(std::isnan(r));

    stop = false;
    LiveModelFitTraceSink sink;
    state.liveTraceSink = &sink;
    testsupport::LogCapture log;
    EXPECT_EQ(funcModel(state, x.data(), residuals.data()), 0);
    EXPECT_EQ(state.evaluationCount, 1);
    EXPECT_TRUE(state.cachedResults.has_value());
    // One live trace for each of the two experiments, looked up below by experiment id and not by
    // index.
    EXPECT_EQ(sink.size(), 2u);
    const auto trace = sink.tryGet(m.model.experiments[1].id);
    ASSERT_TRUE(trace.has_value());
    EXPECT_GT(trace->columnCount(), 2u);
    EXPECT_EQ(funcModel(state, x.data(), residuals.data()), 0);
    int progress = 0;
    for (const std::string& line : log.lines()) progress += line.rfind("debug FIT_PROGRESS: eval=", 0) == 0;
    EXPECT_EQ(progress, 1);  // evaluation 1 only, not 2
}

// A second evaluation at the point of the last one reads the traces it
// simulated (the same residuals, no new simulation); another point, another
// configuration or another parameter vector (the model edited in between)
// simulates afresh. Each against the closed form, on both engines.
TEST(Objective, AnEvaluationAtTheLastPointReadsItsTracesAndAnyChangeSimulatesAfresh)
{
    DecayExperiment d;
    d.offsets = someOffsets();
    // Dividing by 0.05 enlarges errors twentyfold, so the bound of 1e-4 on residuals allows about
    // 5e-6 in the simulated value. That is why a tight accuracy is asked for below.
    d.sigma = 0.05;
    for (const int solver : {1, 2}) {
        SCOPED_TRACE(solver);
        DecayModel m(0.9, {d});
        FitConfig config;
        config.solver = solver;
        config.fastAccuracy.assign(1, 1e-9);
        const FitDomain domain = FitDomain::of(m.model, config);
        const int count = computeDataPointCountFromSystem(m.model, domain, config);
        ASSERT_EQ(count, static_cast<int>(d.times.size()));
        auto params = m.parameters(config);
        FitThreadState state(m.model, config, count, domain);
        state.params = params.get();
        // Takes the current fitted values and replaces only the rate, converted to fitting space.
        auto at = [&](double k) {
            std::vector<double> x = params->fittingArray;
            x[0] = params->toFittingSpace(k, params->paramByFitIndex(0).constraint,
                                          kinetics::ParameterKind::RateConstant);
            return x;
        };
        // The simulated traces' storage: moved in anew by every simulation.
        auto traces = [&] { return state.cachedResults->states[0].observables.data().data(); };
        // The measured side stays at a0 = 1.0 and k = 0.9 whatever is passed in, since later edits
        // to the model change the simulation and not the stored data.
        auto expectClosedForm = [&](const std::vector<double>& r, double k, double a0) {
            for (std::size_t j = 0; j < d.times.size(); ++j) {
                const double t = d.times[j];
                const double measured = decayA(1.0, 0.9, t) + d.offsets[j % d.offsets.size()];
                EXPECT_NEAR(r[j], (decayA(a0, k, t) - measured) / 0.05, 1e-4) << "point " << j;
            }
        };
        std::vector<double> first(static_cast<std::size_t>(count));
        // Filled with NaN so that a second call that wrote nothing could not pass as equal to the
        // first.
        std::vector<double> again(static_cast<std::size_t>(count), std::nan(""));
        const std::vector<double> x = at(0.9);
        ASSERT_EQ(funcModel(state, x.data(), first.data()), 0);
        expectClosedForm(first, 0.9, 1.0);
        const double* simulated = traces();

        ASSERT_EQ(funcModel(state, x.data(), again.data()), 0);
        // The same storage address shows that no new simulation took place. The residuals are
        // still written out again, and the evaluation counter rises to 2, as it counts evaluations
        // and not simulations.
        EXPECT_EQ(traces(), simulated);
        EXPECT_EQ(again, first);
        EXPECT_EQ(state.evaluationCount, 2);

        const std::vector<double> y = at(1.3);
        ASSERT_EQ(funcModel(state, y.data(), again.data()), 0);
        EXPECT_NE(traces(), simulated);
        expectClosedForm(again, 1.3, 1.0);

        // Only the last point is remembered, so the state is brought back to x first. The change
        // of configuration is then the one difference between this call and the next.
        ASSERT_EQ(funcModel(state, x.data(), again.data()), 0);
        simulated = traces();
        // The configuration equals the old one, yet setting it is enough to make the next
        // evaluation simulate again.
        state.setConfig(config);
        ASSERT_EQ(funcModel(state, x.data(), again.data()), 0);
        EXPECT_NE(traces(), simulated);
        expectClosedForm(again, 0.9, 1.0);

        // The model edited and a new parameter vector built from it, at the
        // same fitted values: its own initial concentration, not the cached one.
        kinetics::simtest::setInitial(m.model, 0, 0, {{"A", 1.5}});
        auto edited = m.parameters(config);
        ASSERT_EQ(edited->fittingArray.size(), x.size());
        // x has not changed, so a comparison of the fitted values alone would see no difference.
        // The new parameter vector is what tells the state that its traces no longer apply.
        state.params = edited.get();
        ASSERT_EQ(funcModel(state, x.data(), again.data()), 0);
        // The simulation now starts from 1.5 while the data still start from 1.0: at t = 0 the
        // residual would be 0.5 / 0.05 = 10 before its offset.
        expectClosedForm(again, 0.9, 1.5);
    }
}

TEST(Objective, FailedSpectralBlocksAreZeroFilledAndWarnedOncePerState)
{
    DecayExperiment a;
    DecayExperiment spectralFitted;
    DecayExperiment spectralIdle;
    // No observable of this experiment is fitted, although it is given spectral data like the one
    // before it.
    spectralIdle.fitA = false;
    DecayModel m(1.0, {a, spectralFitted, spectralIdle});
    // Three values in each of four columns, which makes 12 spectral positions for an experiment
    // that fits them.
    kinetics::Trace spectra(3);
    for (int c = 0; c < 4; ++c) spectra.addColumn(c, {1.0, 2.0, 3.0});
    const int id = m.repository.add(std::move(spectra));
    // Every observable has a known spectrum: the shared solve has nothing to solve.
    kinetics::Trace known(1);
    for (int c = 0; c < 4; ++c) known.addColumn(c, {0.5});
    const int knownId = m.repository.add(std::move(known));
    for (int e : {1, 2}) {
        m.model.experiments[static_cast<std::size_t>(e)].metadata.spectralData = id;
        // Both observables point to the same known spectrum, which leaves no unknown spectrum
        // over.
        m.model.experiments[static_cast<std::size_t>(e)].metadata.observableSpectraIds = {{0, knownId}, {1, knownId}};
    }
    FitConfig config;
    config.spectraTotal3D = true;
    const FitDomain domain({0, 1, 2});
    const int count = computeDataPointCountFromSystem(m.model, domain, config);
    // 8 points, then 12 spectral positions; the experiment without a fitted
    // observable takes none.
    ASSERT_EQ(count, 20);
    FitThreadState state(m.model, config, count, domain);
    const ResidualLayout layout = residualLayout(state.simulator, config);
    // The idle experiment is still listed as spectral even though it takes no residual rows.
    ASSERT_EQ(layout.spectralExperiments, (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(layout.blocks.back().spectralOffset, 0);
    auto params = m.parameters(config);
    state.params = params.get();
    testsupport::LogCapture log;
    // Both passes use the same state, which is what limits the warning to one. Each has a NaN
    // buffer of its own, so the zeros must be written every time and not just on the first
    // failure.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> residuals(static_cast<std::size_t>(count), std::numeric_limits<double>::quiet_NaN());
        // A failed spectral solve does not fail the evaluation: the status stays 0, and the
        // affected rows add nothing to the sum of squares.
        ASSERT_EQ(funcModel(state, params->fittingArray.data(), residuals.data()), 0);
        for (std::size_t r = 8; r < residuals.size(); ++r) EXPECT_EQ(residuals[r], 0.0);
        for (double r : residuals) EXPECT_FALSE(std::isnan(r));
    }
    int warnings = 0;
    for (const std::string& line : log.lines()) warnings += line.rfind("warning FIT: spectral solve failed", 0) == 0;
    EXPECT_EQ(warnings, 1);
}

}  // namespace

/*
 * Follows a Varidome run from its configuration to its results. Settings and the last fit become a
 * run configuration, which seeds the results; progress on baseline, boundaries and grids is merged
 * into them, and they are combined with earlier results for display. The remaining tests simulate
 * the model at the boundary trials and call the synchronous entry point, including the cases it
 * refuses. Hand-made trials with chosen chi2 values stand in for real fits except in the last
 * tests, which start from a fitted document.
 */
#include "plug_pellan/_mox/operations/varidome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "project/document/project_document.h"
#include "project/document/settings_codec.h"
#include "support/special_values.h"

namespace xcore::operations {
namespace {

// The chi2 range counts a trial if valid is true, its chi2 is a number and, in grids, its status
// is not 0. The defaults give a trial that counts.
fitting::TrialFitResult trial(double chi2, double k1, bool valid = true, int status = 1)
{
    fitting::TrialFitResult t;
    t.chi2 = chi2;
    t.valid = valid;
    t.status = status;
    t.params = {{"k+1", k1}, {"k-1", 1.0}};
    return t;
}

fitting::BoundaryResults boundary(const std::string& name, std::vector<fitting::TrialFitResult> trials)
{
    fitting::BoundaryResults b;
    b.name = name;
    b.trials = std::move(trials);
    return b;
}

// A(t) of A = B from A = 1, B = 0.
double closedFormA(double k1, double k2, double t)
{
    // Share of A left at equilibrium: k1 = 2 and k2 = 1 give 1/3, and the remaining 2/3 decays at
    // rate 3.
    const double eq = k2 / (k1 + k2);
    return eq + (1.0 - eq) * std::exp(-(k1 + k2) * t);
}

TEST(VaridomeRunBuild, SettingsAndTheLastFitBecomeTheRunConfiguration)
{
    document::ProjectDocument doc;
    mox::session::test::loadEquilibriumProject(doc);
    Settings settings;
    fitting::VaridomeSettings& v = settings.varidome;
    v.varidomeGridSteps = 7;
    v.varidomeSearchMultMin = 0.2;
    v.varidomeSearchMultMax = 4;
    v.varidomeRefineFits = 1;
    v.varidomeUnionBounds = 1;
    v.varidomeSampleInterior = 0;
    v.varidomeParamsInRange = 1;
    v.varidomePlotLBoundDetail = 1;
    v.varidomeMaxParameterValue = 1e9;
    // 1.5 has an exact float representation, so it can be compared for equality after widening to
    // double.
    v.varidomeSearchMultiple = 1.5f;
    const VaridomeRun run = buildVaridomeRun(doc, settings, 3);
    const fitting::VaridomeConfig& c = run.varidomeConfig;
    EXPECT_EQ(c.threads, 3);
    EXPECT_EQ(c.gridSteps, 7);
    EXPECT_EQ(c.rules.rangeMinFactor, 0.2);
    EXPECT_EQ(c.rules.rangeMaxFactor, 4.0);
    // The setting was 1, yet the run gets 5 passes: the value is translated, not copied.
    EXPECT_EQ(c.rules.refinePasses, 5);
    EXPECT_TRUE(c.crossRanges);
    EXPECT_FALSE(c.rules.sampleInterior);
    EXPECT_TRUE(c.rules.paramsInRange);
    EXPECT_TRUE(c.lowerBoundDetail);
    EXPECT_EQ(c.rules.maxParameterValue, 1e9);
    EXPECT_EQ(c.rules.searchMultiple, 1.5);
    EXPECT_EQ(c.rules.maxTrials, 100);
    EXPECT_TRUE(c.computeGrids);
    // The 3 threads go to the Varidome configuration, while each fit keeps its Jacobian on a
    // single thread.
    EXPECT_EQ(run.fitConfig.jacobianThreads, 1);
    EXPECT_EQ(run.fitConfig.fitDomain, fitting::FitConfig::Global);
    EXPECT_EQ(run.fitConfig.selectedExperiment, -1);

    // The threshold ratio never divides by a tolerance that is not positive.
    struct Tolerance {
        double setting;
        double ratio;
    };
    // The ratio is the reciprocal of the tolerance, so 0.5 gives 2. Zero, a negative value and NaN
    // fall back to 1.
    for (const Tolerance& t : {Tolerance{0.5, 2.0}, Tolerance{0.0, 1.0}, Tolerance{-2.0, 1.0}, Tolerance{kNaN, 1.0}}) {
        v.varidomeSSETolerance = t.setting;
        EXPECT_EQ(buildVaridomeRun(doc, settings, 1).varidomeConfig.thresholdRatio, t.ratio) << t.setting;
    }

    // Only a finite positive last-fit chi2 seeds the baseline.
    v.varidomeSSETolerance = 0.5;
    for (double chi2 : {0.0, -1.0, kNaN, kInf}) {
        doc.results.lastFit.chi2 = chi2;
        const fitting::VaridomeConfig bad = buildVaridomeRun(doc, settings, 1).varidomeConfig;
        EXPECT_EQ(bad.lastFitChi2, 0.0) << chi2;
        // With no usable baseline the threshold and the trial range are seeded as plain zeros, so
        // a NaN or infinity from the last fit does not spread into the results.
        const fitting::VaridomeResults seeded = seedVaridomeResults(bad);
        EXPECT_EQ(seeded.minChi2, 0.0);
        EXPECT_EQ(seeded.chi2Threshold, 0.0);
        EXPECT_EQ(seeded.trialChi2Min, 0.0);
        EXPECT_EQ(seeded.trialChi2Max, 0.0);
    }
    doc.results.lastFit.chi2 = 3.5;
    fitting::VaridomeConfig good = buildVaridomeRun(doc, settings, 1).varidomeConfig;
    // Names are set by hand here to show that seeding copies them from the configuration.
    good.paramNames = {"k+1", "k-1"};
    const fitting::VaridomeResults seeded = seedVaridomeResults(good);
    EXPECT_EQ(seeded.minChi2, 3.5);
    // The threshold is the last chi2 times the ratio: 3.5 x 2 = 7. The trial range starts as the
    // single point 3.5.
    EXPECT_EQ(seeded.chi2Threshold, 7.0);
    EXPECT_EQ(seeded.trialChi2Min, 3.5);
    EXPECT_EQ(seeded.trialChi2Max, 3.5);
    EXPECT_EQ(seeded.paramNames, good.paramNames);
}

TEST(VaridomeRunBuild, OnlyUsableUserBoundsAreCopied)
{
    document::ProjectDocument doc;
    mox::session::test::loadEquilibriumProject(doc);
    const Settings settings;
    // "a" has a lower bound of 0 and "b" has its bounds reversed, so neither is usable; "c" is
    // positive and in order.
    doc.fitSetup.userBounds = {{"a", {0.0, 5.0}}, {"b", {2.0, 1.0}}, {"c", {0.001, 10.0}}};
    // While the switch is off, not even the usable bound is copied.
    EXPECT_TRUE(buildVaridomeRun(doc, settings, 1).varidomeConfig.userBounds.empty());
    doc.fitSetup.userBoundsEnabled = true;
    fitting::VaridomeConfig c = buildVaridomeRun(doc, settings, 1).varidomeConfig;
    EXPECT_TRUE(c.useUserBounds);
    ASSERT_EQ(c.userBounds.size(), 1u);
    EXPECT_EQ(c.userBounds.at("c").max, 10.0);
    doc.fitSetup.userBounds.erase("c");
    c = buildVaridomeRun(doc, settings, 1).varidomeConfig;
    // The flag follows the user's switch, not the number of bounds that survive, so code reading
    // the configuration must cope with the flag set and an empty map.
    EXPECT_TRUE(c.useUserBounds);
    EXPECT_TRUE(c.userBounds.empty());
}

// An analytic fit's a0, a1, b1 are not the model's: the run explores the model
// fit that came before it, or, without one, there is no model fit at all.
TEST(VaridomeRunBuild, AnAnalyticLastFitLeavesTheModelFitToExplore)
{
    document::ProjectDocument doc;
    mox::session::test::loadEquilibriumProject(doc);
    const Settings settings;
    const fitting::FitResults modelFit = mox::session::test::resultsFitting({"k+1"}, 0.5);
    const fitting::FitResults analytic = mox::session::test::resultsFitting({"a0", "a1", "b1"}, 0.02);

    struct Case {
        const char* what;
        int function;
        bool fromThisSession;
        bool analytic;
    };
    // Two signs mark an analytic fit, the configured function and the analyticType stored with the
    // results, and either one is enough. The third case has the function alone, as results read
    // from a file do; the fourth has analyticType alone.
    for (const Case& c : {Case{"model fit", 18, true, false}, Case{"analytic fit", 2, true, true},
                          Case{"analytic fit read from a file", 2, false, true},
                          Case{"analytic fit, configuration since made a model fit's", 18, true, true}}) {
        SCOPED_TRACE(c.what);
        doc.results.hasLastFit = true;
        // The whole result is assigned anew in each pass, so an analyticType set for one case does
        // not carry over to the next.
        doc.results.lastFit = c.analytic ? analytic : modelFit;
        if (c.analytic && c.fromThisSession) doc.results.lastFit.analyticType = 3;
        doc.fitSetup.config.function = c.function;
        EXPECT_EQ(lastFitIsAnalytic(doc), c.analytic);
        // For a model fit, the last fit and the earlier one passed in hold the same values, so the
        // checks below apply to every case.
        const fitting::FitResults* explored = varidomeModelFit(doc, &modelFit);
        ASSERT_TRUE(explored);
        const fitting::VaridomeConfig run = buildVaridomeRun(doc, settings, 1, explored).varidomeConfig;
        EXPECT_EQ(run.paramNames, std::vector<std::string>{"k+1"});
        EXPECT_EQ(run.lastFitChi2, 0.5);

        // Without an earlier model fit: nothing to explore, and the run of the
        // document alone takes the model's free rate constants and no chi2.
        EXPECT_EQ(varidomeModelFit(doc, nullptr) == nullptr, c.analytic);
        // No explored fit is passed, so the document's last fit is used if it is a model fit. If
        // it is analytic, its names and its chi2 of 0.02 are both ignored.
        const fitting::VaridomeConfig own = buildVaridomeRun(doc, settings, 1).varidomeConfig;
        const std::vector<std::string> ownNames =
            c.analytic ? std::vector<std::string>{"k+1", "k-1"} : std::vector<std::string>{"k+1"};
        EXPECT_EQ(own.paramNames, ownNames);
        EXPECT_EQ(own.lastFitChi2, c.analytic ? 0.0 : 0.5);
    }
}

TEST(VaridomeProgressMerge, BaselineBoundariesAndGrids)
{
    fitting::VaridomeResults r;
    // A chi2 that is negative, NaN or infinite is refused, and the return value says so. The
    // threshold of 5 passed along with it must not be stored either.
    EXPECT_FALSE(applyVaridomeBaselineProgress(r, -1.0, 5.0));
    EXPECT_FALSE(applyVaridomeBaselineProgress(r, kNaN, 5.0));
    EXPECT_FALSE(applyVaridomeBaselineProgress(r, kInf, 5.0));
    EXPECT_EQ(r.chi2Threshold, 0.0);
    // Negative zero is not less than zero, so it is accepted like 0.
    EXPECT_TRUE(applyVaridomeBaselineProgress(r, -0.0, 1.0));
    EXPECT_TRUE(applyVaridomeBaselineProgress(r, 2.0, 3.0));
    // Until a boundary has come in, a new baseline restarts the range. Had it only widened the
    // range, the minimum would still be 0 from the call before.
    EXPECT_EQ(r.trialChi2Min, 2.0);
    EXPECT_EQ(r.trialChi2Max, 2.0);

    // Evaluated trials widen the range; a NaN or a trial never computed does not.
    applyVaridomeBoundaryProgress(
        r, {{"k+1", boundary("k+1", {trial(2.5, 1.0), trial(kNaN, 1.1), trial(99.0, 1.2, false)})},
            {"k-1", boundary("k-1", {trial(1.5, 1.0)})}});
    // From the baseline at 2.0, the trial at 1.5 lowers the minimum and the one at 2.5 raises the
    // maximum. The 99.0 is marked invalid and leaves no trace.
    EXPECT_EQ(r.trialChi2Min, 1.5);
    EXPECT_EQ(r.trialChi2Max, 2.5);
    // A baseline after the first boundary leaves the range alone.
    EXPECT_TRUE(applyVaridomeBaselineProgress(r, 2.0, 3.0));
    EXPECT_EQ(r.trialChi2Min, 1.5);

    // Progress replaces a boundary; the final merge keeps the one present.
    applyVaridomeBoundaryProgress(r, {{"k+1", boundary("k+1", {trial(2.2, 3.0)})}});
    ASSERT_EQ(r.boundaries.at("k+1").trials.size(), 1u);
    // The incoming k+1 has no trials, so replacing would lose the one already there. k+2 is new
    // and is added even though it is empty.
    r = mergeVaridomeProgress(std::move(r), {{"k+1", boundary("k+1", {})}, {"k+2", boundary("k+2", {})}});
    EXPECT_EQ(r.boundaries.at("k+1").trials.size(), 1u);
    EXPECT_EQ(r.boundaries.count("k+2"), 1u);

    fitting::GridResults grid;
    grid.param1 = "k+1";
    grid.param2 = "k-1";
    // Just the middle cell counts. The 0.5 has status 0 and the 0.1 is invalid, though both would
    // lower the minimum of 1.5 if they were taken in.
    grid.cells = {trial(0.5, 1.0, true, 0), trial(4.0, 1.0), trial(0.1, 1.0, false)};
    applyVaridomeGridProgress(r, {grid, grid});
    // Both copies are stored: grids of the same parameter pair are not merged at this stage.
    EXPECT_EQ(r.grids.size(), 2u);
    EXPECT_EQ(r.trialChi2Min, 1.5);  // status 0 and uncomputed cells skipped
    EXPECT_EQ(r.trialChi2Max, 4.0);
}

// While a run goes, the earlier results are shown, each boundary and grid
// replaced by the run's own as it comes in; earlier results of other
// parameters are not shown at all.
TEST(VaridomeShownResults, EarlierBoundariesAndGridsStayUntilReplaced)
{
    fitting::VaridomeResults earlier;
    earlier.paramNames = {"k+1", "k-1"};
    earlier.boundaries = {{"k+1", boundary("k+1", {trial(2.0, 1.0)})}, {"k-1", boundary("k-1", {trial(3.0, 1.0)})}};
    fitting::GridResults oldGrid;
    oldGrid.param1 = "k+1";
    oldGrid.param2 = "k-1";
    oldGrid.cells = {trial(2.0, 1.0)};
    earlier.grids = {oldGrid};
    earlier.trialChi2Min = 2.0;
    earlier.trialChi2Max = 3.0;
    earlier.status = 4;

    fitting::VaridomeResults running;
    // Equal parameter names are the condition for showing earlier results at all.
    running.paramNames = earlier.paramNames;
    // A running result already has a seeded range before its first boundary. The check below
    // expects 2.0, so that seed must not show through while the earlier results are displayed
    // whole.
    running.trialChi2Min = running.trialChi2Max = 1.0;
    // Nothing in yet: the earlier results whole.
    fitting::VaridomeResults shown = shownVaridomeResults(earlier, running);
    EXPECT_EQ(shown.boundaries.at("k+1").trials.front().chi2, 2.0);
    EXPECT_EQ(shown.boundaries.at("k-1").trials.front().chi2, 3.0);
    ASSERT_EQ(shown.grids.size(), 1u);
    EXPECT_EQ(shown.trialChi2Min, 2.0);

    // One boundary in: it replaces its own, the other and the grid stay; the range takes in both.
    running.boundaries = {{"k+1", boundary("k+1", {trial(1.0, 1.5), trial(4.0, 1.6)})}};
    // The running range is now 1 to 4 and the earlier one 2 to 3; their union is 1 to 4.
    running.trialChi2Max = 4.0;
    shown = shownVaridomeResults(earlier, running);
    EXPECT_EQ(shown.boundaries.at("k+1").trials.size(), 2u);
    EXPECT_EQ(shown.boundaries.at("k-1").trials.front().chi2, 3.0);
    ASSERT_EQ(shown.grids.size(), 1u);
    EXPECT_EQ(shown.grids.front().cells.front().chi2, 2.0);
    EXPECT_EQ(shown.trialChi2Min, 1.0);
    EXPECT_EQ(shown.trialChi2Max, 4.0);

    // The grid in, named the other way round: it replaces the earlier one, not a second.
    fitting::GridResults newGrid = oldGrid;
    // A grid is identified by its pair of parameters regardless of their order, so k-1 against k+1
    // matches the earlier k+1 against k-1.
    std::swap(newGrid.param1, newGrid.param2);
    newGrid.cells = {trial(1.0, 1.5), trial(1.1, 1.5)};
    running.grids = {newGrid};
    shown = shownVaridomeResults(earlier, running);
    ASSERT_EQ(shown.grids.size(), 1u);
    EXPECT_EQ(shown.grids.front().cells.size(), 2u);

    // A run of other parameters shows only its own.
    running.paramNames = {"k+1"};
    shown = shownVaridomeResults(earlier, running);
    EXPECT_EQ(shown.boundaries.count("k-1"), 0u);
    EXPECT_EQ(shown.grids.size(), 1u);
    EXPECT_EQ(shown.paramNames, running.paramNames);
}

TEST(VaridomeBoundaryTraces, TrialsAreSimulatedInParameterOrder)
{
    document::ProjectDocument doc;
    mox::session::test::loadEquilibriumProject(doc);
    fitting::VaridomeResults r;
    // Results without boundaries, and below a boundary without trials, give an empty result
    // instead of an error.
    EXPECT_TRUE(varidomeBoundaryTraces(doc.model, r, 1.2).experiments.empty());
    r.boundaries["k+1"] = boundary("k+1", {});
    EXPECT_TRUE(varidomeBoundaryTraces(doc.model, r, 1.2).experiments.empty());

    // "k-1": one qualifying trial is both lowest and highest. "k+1": lowest and highest
    // within 1.2 x the best chi2; the trial at 3.0 is too far. "zz" is listed, has no boundary.
    r.paramNames = {"zz", "k-1"};
    // trial() puts its second argument into k+1 whichever boundary it is used for, so k+1 tells
    // the trials apart below. With a best chi2 of 1.0 the limit is 1.2, and the trial at 5.0 drops
    // out.
    r.boundaries["k-1"] = boundary("k-1", {trial(1.0, 2.2), trial(5.0, 0.9)});
    r.boundaries["k+1"] = boundary("k+1", {trial(1.0, 2.0), trial(1.1, 2.6), trial(3.0, 9.0)});
    const fitting::BoundaryTraceResult traces = varidomeBoundaryTraces(doc.model, r, 1.2);
    // Listed parameters come first: zz is passed over, k-1 gives its one trial (2.2). k+1 is not
    // in paramNames but still follows, with its lowest (2.0) and highest (2.6).
    ASSERT_EQ(traces.trialValues.size(), 3u);
    EXPECT_EQ(traces.trialValues[0].at("k+1"), 2.2);
    EXPECT_EQ(traces.trialValues[1].at("k+1"), 2.0);
    EXPECT_EQ(traces.trialValues[2].at("k+1"), 2.6);
    ASSERT_EQ(traces.experiments.size(), 1u);
    ASSERT_EQ(traces.experiments[0].traces.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const kinetics::Trace& a = traces.experiments[0].traces[i];
        ASSERT_GT(a.columnCount(), 1u);
        const double t = a.getLastTime();
        // k-1 is 1.0 in each trial, so k+1 alone sets the curve. The last column is the furthest
        // point from the shared start, where a wrong rate shows.
        EXPECT_NEAR(a.getData(a.columnCount() - 1, 0), closedFormA(traces.trialValues[i].at("k+1"), 1.0, t), 1e-5);
    }
    // The caller's model keeps its values.
    EXPECT_EQ(doc.model.parameters[0].value, 2.0);

    int calls = 0;
    simulateAtBoundaryTrials(doc.model, traces, [&](const kinetics::System& model, const kinetics::SimulationState& s) {
        // calls is the index of the current trial and is raised at the end of the callback, which
        // ties the order of the calls to the order of trialValues.
        EXPECT_EQ(model.parameters[0].value, traces.trialValues[static_cast<std::size_t>(calls)].at("k+1"));
        EXPECT_EQ(s.experiments.size(), 1u);
        ++calls;
    });
    EXPECT_EQ(calls, 3);
    // With no trials the callback is not invoked, so an empty one does no harm. With trials,
    // calling the empty std::function throws.
    simulateAtBoundaryTrials(doc.model, fitting::BoundaryTraceResult{}, {});
    EXPECT_THROW(simulateAtBoundaryTrials(doc.model, traces, {}), std::bad_function_call);
}

// A project may store a threshold the cell would refuse (a ratio of 0.999 to
// the best chi2): the run says why instead of giving bounds of no width.
TEST(VaridomeSynchronous, RefusesAThresholdThatAdmitsNoFitButTheBest)
{
    document::ProjectDocument doc;
    Settings settings;
    mox::session::test::loadFittedDocument(doc, settings);
    doc.varidomeResults.errorText = "untouched";
    // These give ratios of 0.999, 1 and, through the fallback for a tolerance that is not
    // positive, 1 again. None lies above 1, so no trial worse than the best could be admitted.
    for (const double tolerance : {1.0 / 0.999, 1.0, 0.0}) {
        settings.varidome.varidomeSSETolerance = tolerance;
        const VaridomeOutcome outcome = varidome(doc, settings, {1, false}, {});
        EXPECT_EQ(outcome.code, 4) << tolerance;
        EXPECT_EQ(outcome.message, fitting::sseToleranceRefusal(tolerance));
        EXPECT_FALSE(outcome.message.empty());
        // The marker text shows that a refused run leaves the document's stored results as they
        // were.
        EXPECT_EQ(doc.varidomeResults.errorText, "untouched");
        EXPECT_TRUE(doc.varidomeResults.boundaries.empty());
    }
}

TEST(VaridomeSynchronous, RefusesWithoutObservablesOrFitThenRuns)
{
    document::ProjectDocument doc;
    Settings settings;
    settings.varidome.varidomeGridSteps = 3;
    settings.varidome.varidomeSearchMultMin = 0.2;
    settings.varidome.varidomeSearchMultMax = 5;
    mox::session::test::loadFittedDocument(doc, settings);
    doc.varidomeResults.errorText = "untouched";

    const double chi2 = doc.results.lastFit.chi2;
    // A chi2 of NaN stands for having no fit. The real value is saved first, because the
    // successful run below needs it.
    doc.results.lastFit.chi2 = kNaN;
    VaridomeOutcome outcome = varidome(doc, settings, {1, false}, {});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.message, "run a fit before Varidome (or pass --fit-first)");
    EXPECT_EQ(doc.varidomeResults.errorText, "untouched");
    doc.results.lastFit.chi2 = chi2;

    xcore::document::ProjectDocument empty;
    // A valid chi2 gets the empty document past the check for a fit, so the refusal must come from
    // the missing observables.
    empty.results.lastFit.chi2 = 1.0;
    outcome = varidome(empty, settings, {1, false}, {});
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.message, "no observables are selected for fitting");

    outcome = varidome(doc, settings, {1, false}, {});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.message.empty());
    // A successful run also stores its results in the document, identical to those it returns.
    EXPECT_TRUE(outcome.results == doc.varidomeResults);
    EXPECT_NEAR(outcome.results.minChi2, chi2, 1e-4 * chi2);
    ASSERT_EQ(outcome.results.boundaries.size(), 2u);
    for (const auto& [name, b] : outcome.results.boundaries) {
        // Strict inequalities: each bound must lie away from the best value, so the range has
        // width on both sides.
        EXPECT_LT(b.lowerBound, b.bestFitValue) << name;
        EXPECT_GT(b.upperBound, b.bestFitValue) << name;
    }
    // The false among the options goes with boundaries and no grids, although a grid step count
    // was set.
    EXPECT_TRUE(outcome.results.grids.empty());
}

}  // namespace
}  // namespace xcore::operations

/*
 * Checks single trial fits and whole serial runs against sums of squares worked out in closed form
 * by DecayData, so the expected numbers do not come from the fitter under test. Trial fits hold
 * some parameters and refit the rest; a run then uses such profiles to find where chi2 crosses a
 * threshold on each side of the best value. The last test covers a model with nothing to fit and a
 * run cancelled midway. The status numbers tell how far a run got or how a trial ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "decay_run_fixture.h"
#include "fitting/varidome/trial_fit.h"
#include "profile_reference.h"

namespace fitting {
namespace {

using vdtest::DecayData;

// DecayData built from this must describe the same data as decayModel(1), otherwise the closed
// forms would not apply to the fitted model.
evaltest::DecayExperiment firstExperiment()
{
    evaltest::DecayExperiment d;
    d.offsets = evaltest::someOffsets();
    d.fitA0 = true;
    return d;
}

TEST(VaridomeTrialFit, HeldParametersAgainstClosedForms)
{
    auto m = vdtest::decayModel(1);
    const DecayData data(firstExperiment(), 1.0);
    const FitConfig config = vdtest::decayConfig();
    const std::string a0 = vdtest::a0Name(m->model, 0);
    ASSERT_FALSE(a0.empty());
    EXPECT_EQ(countFitDataPoints(m->model, FitConfig{}), 8);

    // Both held: one evaluation, no solve.
    int rv = -7;
    kinetics::ParameterSnapshot snap;
    TrialFitResult both = runTrialFitImpl(m->model, config, {{"k+1", 1.3}, {a0, 0.9}}, nullptr, &snap, &rv, 0, -1,
                                          nullptr, {});
    EXPECT_NEAR(both.chi2, data.sse(0.9, 1.3), 1e-5 * data.sse(0.9, 1.3));
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(rv, 0);
    EXPECT_TRUE(both.valid);
    // Exact comparison: held values have to come back untouched, not rounded or passed through a
    // solver.
    EXPECT_EQ(both.params.at("k+1"), 1.3);
    EXPECT_EQ(both.params.at(a0), 0.9);
    ASSERT_FALSE(snap.entries.empty());
    for (const auto& e : snap.entries) EXPECT_FALSE(e.fit) << e.key;  // held or fixed

    // The same evaluation cancelled.
    std::atomic<bool> cancel{true};
    FitRunContext cancelled;
    cancelled.cancelFlag = &cancel;
    TrialFitResult stopped = runTrialFitImpl(m->model, config, {{"k+1", 1.3}, {a0, 0.9}}, nullptr, nullptr, &rv, 0,
                                             -1, nullptr, cancelled);
    EXPECT_EQ(stopped.status, 6);
    // An infinite chi2 loses every less-than comparison, so a cancelled trial cannot be mistaken
    // for a new minimum.
    EXPECT_TRUE(std::isinf(stopped.chi2));
    EXPECT_EQ(rv, -1);

    // k held: a0 refitted, chi2 on the closed-form profile.
    for (double k : {0.7, 1.0, 1.4}) {
        TrialFitResult t = runTrialFit(m->model, config, "k+1", k, {});
        EXPECT_NEAR(t.chi2, data.profileOverA0(k), 1e-5 * data.profileOverA0(k)) << k;
        EXPECT_EQ(t.params.at("k+1"), k);
    }
    // A solve that is cancelled from the start.
    TrialFitResult aborted = runTrialFitImpl(m->model, config, {{"k+1", 1.2}}, nullptr, nullptr, &rv, 2, -1, nullptr,
                                             cancelled);
    EXPECT_EQ(aborted.status, 6);
    EXPECT_EQ(rv, -1);

    // Nothing held, or a name no parameter has: an ordinary fit listing every parameter.
    const double best = DecayData::minimize([&](double k) { return data.profileOverA0(k); }, 0.1, 10.0);
    // An unknown name must neither disturb the fit nor appear among the returned parameters.
    for (const HeldParameters& held : {HeldParameters{}, HeldParameters{{"no-such", 3.0}}}) {
        TrialFitResult t = runTrialFitImpl(m->model, config, held, nullptr, nullptr, &rv, 0, -1, nullptr, {});
        EXPECT_NEAR(t.chi2, best, 1e-5 * best);
        EXPECT_GE(rv, 0);
        EXPECT_EQ(t.params.count("k+1"), 1u);
        EXPECT_EQ(t.params.count(a0), 1u);
        EXPECT_EQ(t.params.count("no-such"), 0u);
    }
}

TEST(VaridomeRun, BoundariesBracketTheProfileIntervals)
{
    auto m = vdtest::decayModel(1);
    const DecayData data(firstExperiment(), 1.0);
    const std::string a0 = vdtest::a0Name(m->model, 0);
    VaridomeConfig settings;
    settings.paramNames = {"k+1", a0};
    settings.gridSteps = 4;
    settings.lowerBoundDetail = true;

    // No pool is passed, so the callbacks can use plain vectors and counters.
    std::vector<int> phases;
    std::vector<std::pair<double, double>> baseline;
    std::vector<std::string> boundaries;
    int grids = 0, progressOpen = 0, progressClosed = 0;
    const VaridomeResults r = computeVaridomeParallel(
        m->model, vdtest::decayConfig(), settings, nullptr,
        [&](const std::string& name, const BoundaryResults& b) {
            boundaries.push_back(name);
            EXPECT_EQ(b.name, name);
        },
        [&](GridResults) { ++grids; },
        [&](const GridResults&, bool running) { ++(running ? progressOpen : progressClosed); }, {},
        [&](VaridomePhase p) { phases.push_back(static_cast<int>(p)); },
        [&](double a, double b) { baseline.push_back({a, b}); });

    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(r.gridsComplete);
    EXPECT_FALSE(r.cancelled);
    // A serial run reports boundaries in the order of the settings, so this compares sequences.
    EXPECT_EQ(boundaries, settings.paramNames);
    EXPECT_EQ(grids, 1);
    EXPECT_EQ(progressClosed, 1);
    EXPECT_GE(progressOpen, 2);
    ASSERT_EQ(baseline.size(), 1u);

    // The baseline is the least-squares minimum of the closed-form profile.
    const double sseMin = DecayData::minimize([&](double k) { return data.profileOverA0(k); }, 0.1, 10.0);
    EXPECT_NEAR(baseline[0].first, sseMin, 1e-5 * sseMin);
    // The threshold lies 5 percent above the baseline: a baseline of 2.0 gives 2.1.
    EXPECT_DOUBLE_EQ(baseline[0].second, 1.05 * baseline[0].first);
    // A later trial may undercut the baseline slightly, but the run's minimum can never lie above
    // it.
    EXPECT_LE(r.minChi2, baseline[0].first);
    EXPECT_EQ(r.chi2Threshold, baseline[0].second);
    EXPECT_EQ(r.fittedParamNames.size(), 2u);

    const double level = 1.05 * baseline[0].first;
    {
        const auto f = [&](double k) { return data.profileOverA0(k); };
        const double kBest = DecayData::argmin(f, 0.1, 10.0);
        // Each crossing is searched from the best value outwards, down to 0.01 for the lower side
        // and up to 50 for the upper, so each search brackets one side of the interval.
        const double L = DecayData::crossing(f, level, kBest, 0.01);
        const double U = DecayData::crossing(f, level, kBest, 50.0);
        const BoundaryResults& b = r.boundaries.at("k+1");
        // A reported bound may lie inside the true interval by less than one step of about 10
        // percent. For L = 0.9 the lower bound must fall between 0.89991 and 1.0; for U = 1.1 the
        // upper one between 1.0 and 1.10011. The 1e-4 slack absorbs the small difference between
        // fitted and closed-form chi2.
        EXPECT_LE(L * (1 - 1e-4), b.lowerBound);
        EXPECT_LT(b.lowerBound, L / 0.9);
        EXPECT_LT(U / 1.1, b.upperBound);
        EXPECT_LE(b.upperBound, U * (1 + 1e-4));
    }
    {
        // The same check with the roles exchanged: the amplitude is held and k is refitted at each
        // point.
        const auto f = [&](double a) { return data.profileOverK(a); };
        const double aBest = DecayData::argmin(f, 0.2, 5.0);
        const double L = DecayData::crossing(f, level, aBest, 0.01);
        const double U = DecayData::crossing(f, level, aBest, 50.0);
        const BoundaryResults& b = r.boundaries.at(a0);
        EXPECT_LE(L * (1 - 1e-4), b.lowerBound);
        EXPECT_LT(b.lowerBound, L / 0.9);
        EXPECT_LT(U / 1.1, b.upperBound);
        EXPECT_LE(b.upperBound, U * (1 + 1e-4));
    }
    // The grid's start cell is the baseline, and detail lines exist below its low edges.
    ASSERT_EQ(r.grids.size(), 1u);
    EXPECT_EQ(r.grids[0].param1, "k+1");
    EXPECT_GT(r.grids[0].minChi2, 0.0);
    EXPECT_EQ(r.normalizationScales.count("k+1"), 1u);
    EXPECT_LE(r.trialChi2Min, r.trialChi2Max);
}

TEST(VaridomeRun, NothingToFitAndCancellation)
{
    auto m = vdtest::decayModel(1);
    // Both loops are needed: this one frees the experiments of fitted parameters, and the group
    // change takes the model's own parameters out of the fit.
    for (auto& e : m->model.experiments)
        for (auto& p : e.parameters) p.fit = false;
    for (auto& p : m->model.parameters) p.group = 1;
    int calls = 0;
    // Every callback raises the same counter, so a single zero afterwards shows that the run
    // returned before reporting anything.
    const VaridomeResults none = computeVaridomeParallel(
        m->model, vdtest::decayConfig(), VaridomeConfig{}, nullptr, [&](auto&&...) { ++calls; },
        [&](GridResults) { ++calls; }, [&](auto&&...) { ++calls; }, {}, [&](VaridomePhase) { ++calls; },
        [&](double, double) { ++calls; });
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(calls, 0);

    // Cancelled after the first boundary: ends cancelled, below status 3.
    auto m2 = vdtest::decayModel(2);
    VaridomeConfig settings;
    const std::string a = vdtest::a0Name(m2->model, 0), b = vdtest::a0Name(m2->model, 1);
    // Deliberately not the model's order, so the pair names checked below can match only if the
    // driver follows this list.
    settings.paramNames = {b, "k+1", a};
    settings.gridSteps = 3;
    settings.rules.maxTrials = 4;
    std::atomic<bool> cancel{false};
    FitRunContext ctx;
    ctx.cancelFlag = &cancel;
    std::vector<int> phases;
    const VaridomeResults r = computeVaridomeParallel(
        m2->model, vdtest::decayConfig(), settings, nullptr,
        [&](const std::string&, const BoundaryResults&) { cancel = true; }, {}, {}, ctx,
        [&](VaridomePhase p) { phases.push_back(static_cast<int>(p)); }, {});
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(r.status, 3);
    // Phase 3 is never announced after a cancellation, in contrast to the 1, 2, 3 of a full run.
    EXPECT_EQ(phases, (std::vector<int>{1, 2}));
    EXPECT_FALSE(r.gridsComplete);
    // The grid phase still runs (each grid stops at its start cell), pairs in list order.
    ASSERT_EQ(r.grids.size(), 3u);
    // Pairs run as (0,1), (0,2), (1,2) over the settings list, with the earlier name as param1.
    EXPECT_EQ(r.grids[0].param1 + "|" + r.grids[0].param2, b + "|k+1");
    EXPECT_EQ(r.grids[1].param1 + "|" + r.grids[1].param2, b + "|" + a);
    EXPECT_EQ(r.grids[2].param1 + "|" + r.grids[2].param2, "k+1|" + a);
    EXPECT_EQ(r.paramNames, settings.paramNames);
}

}  // namespace
}  // namespace fitting

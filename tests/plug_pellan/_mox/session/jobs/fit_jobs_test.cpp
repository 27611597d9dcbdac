// Model fit jobs through the session: start, apply, accept, revert, reset,
// complete, and the fit history.

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace mox::session {
namespace {

using fittest::applyFit;
using fittest::rate;
using fittest::startFit;
using fittest::waitFit;
using Reason = fitting::FitResults::StopReason;

// An unknown name gives NaN, which fails an EXPECT_NEAR with a readable message instead of
// dereferencing a null pointer.
double fitted(const fitting::FitResults& r, const char* name)
{
    const auto* p = r.parameterByName(name);
    return p != nullptr ? p->value : std::nan("");
}

// The test parameter is the solver number handed to setFitSolver; the instantiation below runs 0
// and 1.
class SessionFitRecovers : public ::testing::TestWithParam<int> {};

// Noise-free data from the closed form: the fitted constants are the generating
// ones; they reach the model only through AcceptFit.
TEST_P(SessionFitRecovers, GeneratingConstantsAndTouchesTheModelOnlyOnAccept)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    fittest::CompletionLog log;
    log.install(host);
    s.setFitSolver(GetParam());

    // A plain start, so the refit pass is 0. Job ids count up from 1 in a new session, which is
    // why the id can be compared with a fixed number here and in the wait and apply calls below.
    const StartModelFitResult started = startFit(s);
    EXPECT_EQ(started.status, 0);
    EXPECT_EQ(started.job, 1u);
    EXPECT_EQ(started.fitCount, 1);
    EXPECT_EQ(started.refit, 0);
    EXPECT_EQ(started.config.solver, GetParam());
    EXPECT_TRUE(stateOf(s).fitRun.started);
    // The start itself saves the untouched parameters (1.2 and 0.6) as the first history entry.
    // The revert at the end of this test depends on it.
    EXPECT_EQ(stateOf(s).fitHistory.size(), 1u);
    EXPECT_EQ(s.document().fitSetup.config.function, 18);
    EXPECT_EQ(stateOf(s).settings.simulation.plotBestModelFit, 1);
    EXPECT_TRUE(isModelFitInProgress(s.document().fitSetup.config, true));
    // The fixture leaves this map alone, so the entry for the single observable, index 0, comes
    // from the start.
    EXPECT_EQ(s.model()->experiments[0].metadata.fitObservables, (std::unordered_map<std::int32_t, bool>{{0, true}}));

    // The completion message only says that the worker is done. The results reach the document
    // with ApplyFit, so the wait has to come first.
    ASSERT_EQ(waitFit(host), 1u);
    // A cancel after the worker finished changes nothing.
    s.apply(CancelFit{});
    // The state stays Running until the results are applied, not merely until the worker ends.
    EXPECT_EQ(stateOf(s).fitState, Running);
    // Read after the cancel and just before the apply, so the +1 below belongs to the apply alone.
    const std::uint64_t resultsBefore = stateOf(s).fitResultsRevision;
    EXPECT_EQ(applyFit(s, 1), kApplied);
    EXPECT_EQ(stateOf(s).fitState, Done);
    EXPECT_EQ(stateOf(s).fitResultsRevision, resultsBefore + 1);
    const auto completions = log.all();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].valid);
    EXPECT_FALSE(completions[0].aborted);
    EXPECT_FALSE(completions[0].analytic);
    EXPECT_EQ(completions[0].text, "note");

    const fitting::FitResults& r = *s.lastFitResults();
    SCOPED_TRACE(r.stopReasonDetail);
    // The tolerance is relative: 2e-6 for a constant of 2.0 and 1e-6 for 1.0. The data has no
    // noise and the fixture sets the integrator tolerance to 1e-12, so little other error enters.
    EXPECT_NEAR(fitted(r, "k+1"), fittest::kForward, 1e-6 * fittest::kForward);
    EXPECT_NEAR(fitted(r, "k-1"), fittest::kReverse, 1e-6 * fittest::kReverse);
    EXPECT_TRUE(s.document().results.hasLastFit);
    EXPECT_FALSE(stateOf(s).lastFitOutcome.simulation.states.empty());
    // Compared exactly, because applying a fit must not write to the model at all: these are still
    // the fixture's starting values.
    EXPECT_EQ(rate(*s.model(), 0), 1.2);
    EXPECT_EQ(rate(*s.model(), 1), 0.6);
    // Live traces belong to a running fit; once its results are applied there is none to hand out.
    EXPECT_FALSE(s.liveModelFitTrace(0));

    // The fitted trace of the experiment, by its id, once no model fit runs.
    const int id = s.model()->experiments[0].id;
    // A reference into the session's document, so the checks below see the configuration the start
    // left behind.
    const fitting::FitConfig& config = s.document().fitSetup.config;
    EXPECT_FALSE(isModelFitInProgress(config, false));
    // The second argument says whether a fit is running. While one is, no finished trace is given,
    // even for an experiment that has one; an unknown experiment id gives null as well.
    EXPECT_EQ(getModelFitTrace(config, true, r, id), nullptr);
    EXPECT_EQ(getModelFitTrace(config, false, r, id + 1000), nullptr);
    const kinetics::Trace* curve = getModelFitTrace(config, false, r, id);
    ASSERT_NE(curve, nullptr);
    // B starts at 0, so the comparison is made at the last column, where the curve has risen
    // towards 2/3. The time is read from the trace, so the check does not depend on how many
    // columns the fit produced.
    ASSERT_GT(curve->columnCount(), 2u);
    const std::size_t last = curve->columnCount() - 1;
    EXPECT_NEAR(curve->getData(last, 0), fittest::productB(curve->getTime(last)), 1e-6);

    // Applying left the model alone; accepting writes all fitted values as one change, hence a
    // single step of the revision.
    const std::uint64_t modelBefore = stateOf(s).modelRevision;
    s.apply(AcceptFit{});
    EXPECT_EQ(stateOf(s).modelRevision, modelBefore + 1);
    EXPECT_TRUE(stateOf(s).fitRun.accepted);
    // One entry from the start and one for the accepted state.
    EXPECT_EQ(stateOf(s).fitHistory.size(), 2u);
    EXPECT_NEAR(rate(*s.model(), 0), fittest::kForward, 1e-6 * fittest::kForward);
    EXPECT_NEAR(rate(*s.model(), 1), fittest::kReverse, 1e-6 * fittest::kReverse);

    // Reverting restores the values saved at the start.
    const auto reverted = std::get<RevertParamsResult>(s.apply(RevertParams{}));
    EXPECT_TRUE(reverted.reverted);
    EXPECT_FALSE(reverted.spectraFitStamp);
    EXPECT_EQ(rate(*s.model(), 0), 1.2);
    EXPECT_EQ(rate(*s.model(), 1), 0.6);
    // The revert dropped the accepted entry and restored the one below it, which stays as the new
    // newest entry.
    EXPECT_EQ(stateOf(s).fitHistory.size(), 1u);
}

// The generator replaces the numeric suffixes, so a failure names the solver. The explicit
// std::string gives both branches of the conditional one type.
INSTANTIATE_TEST_SUITE_P(Solvers, SessionFitRecovers, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Classic") : "Bounded"; });

// Runs one fresh fit, two refits and another fresh fit in one session, to show what each kind of
// start does to the pass count, the history and the job ids.
TEST(FitJobs, ContinuedFitsCountPassesAndSaveNoHistory)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    ASSERT_EQ(startFit(s).job, 1u);
    ASSERT_EQ(waitFit(host), 1u);
    ASSERT_EQ(applyFit(s, 1), kApplied);
    // The count is the finest step the last fit ended on; Refine starts one finer.
    EXPECT_EQ(stateOf(s).continuedFitCount, s.document().results.lastFit.refit);

    for (int pass = 1; pass <= 2; ++pass) {
        // Taken before the start, because applying the result can move the count.
        const int next = stateOf(s).continuedFitCount + 1;
        const StartModelFitResult r = startFit(s, true);
        EXPECT_EQ(r.refit, next);
        EXPECT_EQ(r.config.refit, next);
        ASSERT_NE(r.job, 0u);
        // Still the one entry of the first, fresh start: a refit saves nothing, so a revert
        // returns to the state before the whole series.
        EXPECT_EQ(stateOf(s).fitHistory.size(), 1u);
        ASSERT_EQ(waitFit(host), r.job);
        ASSERT_EQ(applyFit(s, r.job), kApplied);
        // A fit may end on a finer step than it was asked to start on. If pass 1 ended on step 3,
        // the count becomes 3 and the next refit asks for 4; if it ended on 1 or lower, the count
        // is 1.
        EXPECT_EQ(stateOf(s).continuedFitCount, std::max(next, s.document().results.lastFit.refit));
        // Older ids are stale, ids never given unknown.
        EXPECT_EQ(applyFit(s, r.job - 1), kStale);
        // The next id has not been given out yet, and 0 is what a refused start returns, so
        // neither can name a job.
        EXPECT_EQ(applyFit(s, r.job + 1), kUnknownJob);
        EXPECT_EQ(applyFit(s, 0), kUnknownJob);
    }
    // A start without refit goes back to pass 0 whatever the count has reached, and saves an entry
    // again, the second one.
    const StartModelFitResult fresh = startFit(s);
    EXPECT_EQ(fresh.refit, 0);
    EXPECT_EQ(stateOf(s).fitHistory.size(), 2u);
    ASSERT_EQ(waitFit(host), fresh.job);
    EXPECT_EQ(applyFit(s, fresh.job), kApplied);
}

// A refusal by the preparation starts nothing and saves no history, but the
// configuration and the revisions have moved; the solver decides the time limit.
TEST(FitJobs, NothingToFitAndTheTimeLimitBySolver)
{
    struct Case {
        int solver;
        double maxFitTime;
    };
    for (const Case c : {Case{0, 0.0}, Case{1, 30.0}, Case{2, 30.0}}) {
        SCOPED_TRACE(c.solver);
        testsupport::SessionHost host;
        // Without measured data the experiment has no trace to fit, which is what makes the start
        // refuse.
        fittest::loadReversibleProject(host.document, false);
        ProjectSession& s = *host.session;
        s.setFitSolver(c.solver);
        // Both revisions are read after setFitSolver, so the steps checked below come from the
        // start alone.
        const std::uint64_t config = stateOf(s).fitConfigRevision;
        const std::uint64_t model = stateOf(s).modelRevision;
        const StartModelFitResult r = startFit(s);
        // Status 3 with job 0 is the refusal; a successful start gives status 0 and a nonzero id.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.job, 0u);
        EXPECT_EQ(r.fitCount, 0);
        EXPECT_EQ(r.config.maxFitTime, c.maxFitTime);
        // The refused start uses up no id, and the state stays Idle, so there is nothing to wait
        // for or apply.
        EXPECT_EQ(stateOf(s).fitJobCounter, 0u);
        EXPECT_TRUE(stateOf(s).fitHistory.empty());
        EXPECT_EQ(stateOf(s).fitState, Idle);
        EXPECT_FALSE(stateOf(s).fitRun.started);
        EXPECT_EQ(stateOf(s).fitConfigRevision, config + 1);
        EXPECT_EQ(stateOf(s).modelRevision, model + 1);
    }
}

// Results that name the model's rate constants, without a run.
fitting::FitResults resultsWithRate(double k, const char* name = "k+1")
{
    fitting::FitResults r;
    r.stopReason = Reason::Converged;
    fitting::FitResults::ParameterResult p;
    p.name = name;
    p.value = k;
    p.wasFit = true;
    r.parameters.push_back(p);
    return r;
}

// No fit is started, so the history begins empty and each entry comes from an accept. Accept i
// writes the rate 10 + i, which gives 11 to 21 over the loop.
TEST(FitHistory, AcceptKeepsTheTenNewestEntries)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    for (int i = 1; i <= 11; ++i) {
        *editLastFit(s) = resultsWithRate(10.0 + i);
        // Tags the results with i, so the entries can be told apart after the oldest one is
        // dropped.
        editLastFit(s)->chi2 = i;
        s.apply(AcceptFit{});
        EXPECT_EQ(stateOf(s).fitHistory.size(), static_cast<std::size_t>(std::min(i, 10)));
    }
    // Entry i holds the results of accept i and the model right after it.
    EXPECT_EQ(stateOf(s).fitHistory.front().chi2, 2.0);
    // Accept 11 pushed out entry 1, leaving 2 to 11. The model holds the newest value, 10 + 11 =
    // 21.
    EXPECT_EQ(stateOf(s).fitHistory.back().chi2, 11.0);
    EXPECT_EQ(rate(*s.model(), 0), 21.0);
    // The snapshot is restored into a clone, so reading the oldest entry does not disturb the
    // session's model. Entry 2 must give 10 + 2 = 12.
    kinetics::System probe = s.model()->clone();
    kinetics::restoreParameters(probe, stateOf(s).fitHistory.front().snapshot);
    EXPECT_EQ(rate(probe, 0), 12.0);
}

// The parameter name in the results matches nothing in the model, so an accept changes no value;
// what remains to be seen is which history entries it adds.
TEST(FitHistory, AcceptWithoutMatchingParametersStillSavesEntries)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    *editLastFit(s) = resultsWithRate(5.0, "nothing");
    const std::uint64_t before = stateOf(s).modelRevision;
    s.apply(AcceptFit{});
    // The revision moves only when a value is written, so an accept without a match leaves it
    // alone.
    EXPECT_EQ(stateOf(s).modelRevision, before);
    EXPECT_EQ(stateOf(s).fitHistory.size(), 1u);
    EXPECT_TRUE(stateOf(s).fitRun.accepted);

    // Edited parameters are saved first, so a revert can come back to them.
    stateOf(s).paramsDirty = 1;
    s.apply(AcceptFit{});
    // One entry from the first accept, then two more: the edited state and the accepted one.
    // Saving also clears the edit mark.
    EXPECT_EQ(stateOf(s).fitHistory.size(), 3u);
    EXPECT_EQ(stateOf(s).paramsDirty, 0);

    // Spectral results also save the state before the accept, with the run's stamp.
    editLastFit(s)->fitSpectra = true;
    editLastFit(s)->spectraFitStamp = 77;
    // The run and the results carry different stamps on purpose, to show where each entry takes
    // its own from.
    stateOf(s).fitRun.spectraFitStamp = 55;
    s.apply(AcceptFit{});
    // Three entries before, five now: index 3 is the state before the accept with the run's 55,
    // index 4 the state after it with the results' 77.
    ASSERT_EQ(stateOf(s).fitHistory.size(), 5u);
    EXPECT_EQ(stateOf(s).fitHistory[3].spectraFitStamp, 55u);
    EXPECT_EQ(stateOf(s).fitHistory[4].spectraFitStamp, 77u);
}

TEST(FitHistory, RevertWalksBackAndStopsAtTheOldest)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    // With an empty history there is nothing to restore, and the command reports that instead of
    // failing.
    EXPECT_FALSE(std::get<RevertParamsResult>(s.apply(RevertParams{})).reverted);

    // States 1.2 (saved at a fresh start), 3 and 4 (accepted).
    s.saveFitHistory(false, 0);
    for (double k : {3.0, 4.0}) {
        *editLastFit(s) = resultsWithRate(k);
        s.apply(AcceptFit{});
    }
    // Marks the middle entry as spectral by hand. The first revert lands on it and must hand its
    // stamp back to the caller.
    stateOf(s).fitHistory[1].fitSpectra = true;
    stateOf(s).fitHistory[1].spectraFitStamp = 42;
    ASSERT_EQ(stateOf(s).fitHistory.size(), 3u);
    const std::uint64_t model = stateOf(s).modelRevision;
    const std::uint64_t results = stateOf(s).fitResultsRevision;

    auto revert = [&] { return std::get<RevertParamsResult>(s.apply(RevertParams{})); };
    // The history holds 1.2, 3 and 4. With no edits pending, the newest entry equals the model, so
    // the revert drops 4 and restores 3, both in the model and in the last results.
    RevertParamsResult r = revert();
    EXPECT_TRUE(r.reverted);
    EXPECT_EQ(r.spectraFitStamp, 42u);
    EXPECT_EQ(rate(*s.model(), 0), 3.0);
    EXPECT_EQ(s.lastFitResults()->parameterByName("k+1")->value, 3.0);
    EXPECT_EQ(stateOf(s).modelRevision, model + 1);
    EXPECT_EQ(stateOf(s).fitResultsRevision, results + 1);
    // A fit cleared by a reset is back as the last fit.
    s.apply(ResetFit{true});
    EXPECT_FALSE(s.document().results.hasLastFit);
    r = revert();
    EXPECT_TRUE(s.document().results.hasLastFit);

    r = revert();
    // The walk has now reached the entry saved first, which is not spectral, so no stamp comes
    // back.
    EXPECT_FALSE(r.spectraFitStamp);
    EXPECT_EQ(rate(*s.model(), 0), 1.2);
    // One entry left: restored again and kept.
    for (int i = 0; i < 2; ++i) {
        // Moves the rate away from 1.2, so the check proves that the revert wrote the value and
        // did not just find it there.
        kinetics::simtest::setRate(*editModel(s), 0, 9.0);
        EXPECT_TRUE(revert().reverted);
        EXPECT_EQ(rate(*s.model(), 0), 1.2);
        EXPECT_EQ(stateOf(s).fitHistory.size(), 1u);
    }
}

// With edits since the last save, the newest entry is what a revert restores.
TEST(FitHistory, RevertAfterEditsRestoresTheNewestEntry)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    s.saveFitHistory(false, 0);
    *editLastFit(s) = resultsWithRate(3.0);
    s.apply(AcceptFit{});
    // Entry 0 holds 1.2 and entry 1 the accepted 3.0.
    ASSERT_EQ(stateOf(s).fitHistory.size(), 2u);
    kinetics::simtest::setRate(*editModel(s), 0, 8.0);
    // The mark decides which entry is used. Unmarked, the revert would drop the 3.0 entry and go
    // back to 1.2; marked, it restores 3.0 over the edited 8.0 and keeps both entries.
    stateOf(s).paramsDirty = 1;
    EXPECT_TRUE(std::get<RevertParamsResult>(s.apply(RevertParams{})).reverted);
    EXPECT_EQ(rate(*s.model(), 0), 3.0);
    EXPECT_EQ(stateOf(s).fitHistory.size(), 2u);
    EXPECT_EQ(stateOf(s).paramsDirty, 0);
}

TEST(FitJobs, ResetFit)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    // The configuration and the results are filled in by hand, so the reset has something to clear
    // without a fit being run.
    documentForCommands(s).fitSetup.config.function = 18;
    *editLastFit(s) = resultsWithRate(3.0);
    documentForCommands(s).results.hasLastFit = true;

    // Both busy states refuse the reset, even when clearing is asked for, and leave the
    // configuration and the results as they were.
    for (int busy : {Running, CancelRequested}) {
        stateOf(s).fitState = busy;
        const auto r = std::get<ResetFitResult>(s.apply(ResetFit{true}));
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(s.document().fitSetup.config.function, 18);
        EXPECT_FALSE(s.lastFitResults()->parameters.empty());
    }

    stateOf(s).fitState = Done;
    stateOf(s).fitRun.started = true;
    // Without the clear flag, the reset ends the fit (function 0, not started) but keeps the
    // results and the last-fit mark.
    auto r = std::get<ResetFitResult>(s.apply(ResetFit{false}));
    EXPECT_FALSE(r.refused);
    EXPECT_FALSE(r.boundaryTracesCleared);
    EXPECT_EQ(s.document().fitSetup.config.function, 0);
    EXPECT_FALSE(stateOf(s).fitRun.started);
    EXPECT_FALSE(s.lastFitResults()->parameters.empty());
    EXPECT_TRUE(s.document().results.hasLastFit);

    // Turns all three overlays on, so the checks at the end can show which one the reset turns
    // off.
    s.setPlotOverlay(1, 1, 1);
    stateOf(s).stdErrBoundaryTraces.experiments.resize(2);
    stateOf(s).stdErrBoundaryTraces.trialValues.resize(2);
    documentForCommands(s).results.lastFitDirty = 1;
    r = std::get<ResetFitResult>(s.apply(ResetFit{true}));
    EXPECT_TRUE(r.boundaryTracesCleared);
    EXPECT_TRUE(s.lastFitResults()->parameters.empty());
    // Later edits must not call a fit that is gone stale.
    EXPECT_FALSE(s.document().results.hasLastFit);
    EXPECT_EQ(s.document().results.lastFitDirty, 0);
    EXPECT_TRUE(stateOf(s).stdErrBoundaryTraces.experiments.empty());
    EXPECT_TRUE(stateOf(s).stdErrBoundaryTraces.trialValues.empty());
    // Only this overlay goes off, since its traces have just been cleared; the other two keep
    // their setting.
    EXPECT_EQ(stateOf(s).settings.simulation.plotStdErrBoundsTraces, 0);
    EXPECT_EQ(stateOf(s).settings.simulation.plotVaridomeBoundsTraces, 1);
    EXPECT_EQ(stateOf(s).settings.simulation.plotBestModelFit, 1);
}

// No project is loaded: discarding touches only the overlay settings and reports the run's stamp,
// so results set by hand are enough.
TEST(FitJobs, DiscardHidesTheFitAndKeepsTheResults)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    s.setPlotOverlay(1, 0, 1);
    *editLastFit(s) = resultsWithRate(3.0);
    stateOf(s).fitRun.spectraFitStamp = 17;
    EXPECT_EQ(std::get<DiscardFitResult>(s.apply(DiscardFit{})).spectraFitStamp, 17);
    EXPECT_EQ(stateOf(s).settings.simulation.plotBestModelFit, 0);
    EXPECT_EQ(stateOf(s).settings.simulation.plotVaridomeBoundsTraces, 1);
    EXPECT_FALSE(s.lastFitResults()->parameters.empty());
}

// Of the three cases, only a valid fit that is not a repository fit completes. The other two must
// leave the results, the dirty mark and the results revision alone.
TEST(FitJobs, CompleteFitOnlyForValidModelFits)
{
    struct Case {
        bool valid, repository, completed;
    };
    for (const Case c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
        SCOPED_TRACE(::testing::Message() << c.valid << c.repository);
        testsupport::SessionHost host;
        fittest::loadReversibleProject(host.document);
        ProjectSession& s = *host.session;
        // Set before each command, because the accepted mark must be gone afterwards even when the
        // command completes nothing.
        stateOf(s).fitRun.accepted = true;
        documentForCommands(s).results.lastFitDirty = 1;
        const std::uint64_t results = stateOf(s).fitResultsRevision;
        const std::uint64_t repository = stateOf(s).repositoryRevision;
        CompleteFit command;
        command.valid = c.valid;
        command.repository = c.repository;
        command.stamp = 1234;
        const auto r = std::get<CompleteFitResult>(s.apply(command));
        EXPECT_EQ(r.completed, c.completed);
        EXPECT_FALSE(stateOf(s).fitRun.accepted);
        EXPECT_TRUE(r.closedIds.empty());
        EXPECT_FALSE(r.spectraStored);
        EXPECT_EQ(stateOf(s).repositoryRevision, repository);
        EXPECT_EQ(s.document().results.lastFitDirty, c.completed ? 0 : 1);
        // The command's stamp reaches the last results only on completion; otherwise the default 0
        // remains.
        EXPECT_EQ(s.lastFitResults()->spectraFitStamp, c.completed ? 1234u : 0u);
        EXPECT_EQ(stateOf(s).fitResultsRevision, results + (c.completed ? 1 : 0));
    }
}

TEST(FitJobs, ShowRepositoryItem)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    kinetics::TraceRepository& repo = documentForCommands(s).repository;
    const int hiddenTrace = repo.add(kinetics::Trace(1));
    // A plot property of 0 hides a trace. The next trace has no such property and counts as shown.
    repo.get(hiddenTrace)->properties().intProperties["plot"] = 0;
    const int shownTrace = repo.add(kinetics::Trace(1));
    const int collection = repo.addCollection(kinetics::TraceCollectionInfo{});

    auto show = [&](int c, int t) {
        return std::get<ShowRepositoryItemResult>(s.apply(ShowRepositoryItem{c, t})).changed;
    };
    const std::uint64_t before = stateOf(s).repositoryRevision;
    EXPECT_FALSE(show(999, 998));
    // The trace is already shown, so the command does nothing at all: the collection does not get
    // a plot entry either.
    EXPECT_FALSE(show(collection, shownTrace));
    EXPECT_EQ(stateOf(s).repositoryRevision, before);
    EXPECT_FALSE(repo.getCollection(collection)->intMetadata.contains("plot"));

    // Showing a hidden trace sets the plot value to 1 on both the trace and its collection, and
    // counts as one change of the repository.
    EXPECT_TRUE(show(collection, hiddenTrace));
    EXPECT_EQ(stateOf(s).repositoryRevision, before + 1);
    EXPECT_EQ(repo.getCollection(collection)->intMetadata.at("plot"), 1);
    EXPECT_EQ(repo.get(hiddenTrace)->properties().intProperties.at("plot"), 1);
    // Both are shown by now, so repeating the command reports no change.
    EXPECT_FALSE(show(collection, hiddenTrace));
}

TEST(FitJobs, ModelFitTraceAccessors)
{
    fitting::FitConfig config;
    fitting::FitResults r;
    r.experimentIds = {4};
    r.fitTraces[4] = kinetics::Trace(1);
    // The elapsed time must be above zero for a trace to be given; the last check of this test
    // sets it back to 0.
    r.elapsedSeconds = 1.0;
    config.function = 18;
    EXPECT_NE(getModelFitTrace(config, false, r, 4), nullptr);
    EXPECT_EQ(getModelFitTrace(config, false, r, 5), nullptr);
    r.experimentIds.push_back(5);
    // Id 5 is now listed but has no entry in fitTraces. The accessor must answer null rather than
    // an empty trace.
    EXPECT_EQ(getModelFitTrace(config, false, r, 5), nullptr);
    config.function = 3;
    EXPECT_EQ(getModelFitTrace(config, false, r, 4), nullptr);
    // Being in progress takes both the running flag and function 18; the flag alone is not enough.
    EXPECT_FALSE(isModelFitInProgress(config, true));
    // Restored to 18, so the zero elapsed time is the only reason left for a null answer.
    config.function = 18;
    r.elapsedSeconds = 0.0;
    EXPECT_EQ(getModelFitTrace(config, false, r, 4), nullptr);
}

}  // namespace
}  // namespace mox::session

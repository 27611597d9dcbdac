/*
 * Checks the life of a Varidome job inside a session: starting, merging progress, ending,
 * cancelling, failing and being refused. Most tests load a fitted project, start a run and pump
 * its messages, using a launcher that holds the worker back where a check must come before the run
 * begins. Others plant a job record without a worker and feed it progress by hand, which makes the
 * drains exact. Revisions, job ids and states are compared around each command, because they show
 * whether it changed the document, was stale or was refused.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "fitting/varidome/varidome_run.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/jobs/varidome_jobs.h"
#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"

namespace mox::session {
namespace {

using test::loadFittedProject;
using test::pumpVaridome;
using test::startCommandFor;

// Comparing the saved form covers whatever saveBinary writes, without listing the fields here.
std::vector<char> recordBytes(const fitting::VaridomeResults& results)
{
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    EXPECT_TRUE(results.saveBinary(sink));
    return bytes;
}

// Flattens the model's parameters and then those of each experiment in a fixed order, so comparing
// two lists exactly reveals any value that moved.
std::vector<double> parameterValues(const kinetics::System& model)
{
    std::vector<double> values;
    for (const auto& p : model.parameters) values.push_back(p.value);
    for (const auto& e : model.experiments)
        for (const auto& p : e.parameters) values.push_back(p.value);
    return values;
}

// Holds the worker at its start until released, so a test can act before the run.
class HeldLauncher {
public:
    // Installs itself as the launcher for worker threads. The worker thread exists and the job
    // counts as running, but its body does not start before the release.
    HeldLauncher()
    {
        setVaridomeThreadLauncher([this](std::function<void()> body) {
            return std::thread([this, body = std::move(body)] {
                std::unique_lock lock(mutex_);
                // The flag is the wait condition, so a release that comes before the worker gets
                // here is not lost, and a spurious wake-up does not start the run.
                wake_.wait(lock, [this] { return released_; });
                // Unlocked before the long body: the destructor calls release again, and would
                // otherwise wait for the mutex until the run had ended.
                lock.unlock();
                body();
            });
        });
    }
    ~HeldLauncher()
    {
        // Released first, so a test that leaves early through a failed assertion does not strand
        // the worker. The empty function then puts the default launcher back for later tests.
        release();
        setVaridomeThreadLauncher({});
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
};

TEST(VaridomeJobs, SessionRunEqualsTheDirectRunAndBracketsTheBestFit)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    const std::vector<double> before = parameterValues(s.document().model);
    const StartVaridome command = startCommandFor(s, true);
    ASSERT_EQ(command.varidomeConfig.paramNames.size(), 2u);

    const auto started = std::get<StartVaridomeResult>(s.apply(command));
    // Ids count up from 1, which leaves 0 free to mean that a start was refused.
    EXPECT_EQ(started.jobId, 1u);
    EXPECT_EQ(stateOf(s).varidomeState, Running);
    const test::PumpCounts counts = pumpVaridome(host, started.jobId);
    ASSERT_EQ(counts.end, kApplied);
    EXPECT_EQ(stateOf(s).varidomeState, Done);
    EXPECT_EQ(stateOf(s).varidomeJob, nullptr);
    // Progress arrived before the end and was merged into the document.
    EXPECT_GT(counts.progressApplied, 0);
    // Both boundaries were already in the document before the end message, so progress alone
    // delivers them and the end is not their only way in.
    EXPECT_EQ(counts.boundariesMergedBeforeEnd, 2u);

    // The same model and settings run outside the session. The session's run used the pool, so
    // equal bytes also mean that task scheduling does not influence the result.
    fitting::VaridomeResults direct = fitting::computeVaridomeParallel(
        s.document().model, command.fitConfig, command.varidomeConfig, nullptr, {}, {}, {}, {}, {}, {});
    // Wall time differs between two runs and would spoil the byte comparison, so it is copied over
    // here and checked separately below.
    direct.elapsedSeconds = s.varidomeResults()->elapsedSeconds;
    EXPECT_GT(s.varidomeResults()->elapsedSeconds, 0.0);
    EXPECT_EQ(recordBytes(*s.varidomeResults()), recordBytes(direct));

    const fitting::VaridomeResults& r = *s.varidomeResults();
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.grids.size(), 1u);
    for (const std::string& name : command.varidomeConfig.paramNames) {
        ASSERT_EQ(r.boundaries.count(name), 1u) << name;
        const fitting::BoundaryResults& b = r.boundaries.at(name);
        const fitting::FitResults::ParameterResult* fitted = s.document().results.lastFit.parameterByName(name);
        ASSERT_NE(fitted, nullptr) << name;
        // The tolerance is relative, one thousandth of the fitted value.
        EXPECT_NEAR(b.bestFitValue, fitted->value, 1e-3 * fitted->value) << name;
        EXPECT_LT(b.lowerBound, b.bestFitValue) << name;
        EXPECT_GT(b.upperBound, b.bestFitValue) << name;
    }
    // The run worked on copies.
    EXPECT_EQ(parameterValues(s.document().model), before);
}

TEST(VaridomeJobs, UnknownAndStaleIdsChangeNothing)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    // No pool, no grids and capped boundary searches: this test looks at ids and not at numbers,
    // so the run is kept short.
    const StartVaridome command = startCommandFor(s, false, false, true);
    // Before any start, both 0 and 3 are unknown. An id that was handed out earlier but is no
    // longer current gets the stale outcome instead, as the first job does below.
    EXPECT_EQ(std::get<ApplyOutcome>(s.apply(ApplyVaridome{0})), kUnknownJob);
    EXPECT_EQ(std::get<ApplyOutcome>(s.apply(ApplyVaridome{3})), kUnknownJob);

    const std::uint64_t first = std::get<StartVaridomeResult>(s.apply(command)).jobId;
    ASSERT_EQ(first, 1u);
    // A second start while the first runs is refused.
    EXPECT_EQ(std::get<StartVaridomeResult>(s.apply(command)).jobId, 0u);
    // Wait for the first end without applying it; a new start then replaces the finished job.
    for (;;) {
        // The end message is read but not applied, so the finished job is still stored when the
        // next start comes.
        auto m = host.next();
        ASSERT_TRUE(m);
        if (m->kind == "varidome") break;
    }
    // Keeps the second run from making progress while the stale messages are checked, so an
    // unchanged revision can be put down to those messages.
    HeldLauncher held;
    const std::uint64_t second = std::get<StartVaridomeResult>(s.apply(command)).jobId;
    // The refused start in between used up no id, so this one is 2 and not 3.
    ASSERT_EQ(second, 2u);
    const std::uint64_t revision = stateOf(s).varidomeRevision;
    EXPECT_EQ(std::get<ApplyOutcome>(s.apply(ApplyVaridome{first})), kStale);
    const auto progress = std::get<VaridomeProgressApplied>(s.apply(ApplyVaridomeProgress{first}));
    EXPECT_FALSE(progress.boundariesApplied || progress.gridsApplied || progress.baselineApplied);
    EXPECT_FALSE(progress.phase.has_value());
    EXPECT_EQ(stateOf(s).varidomeRevision, revision);
    ASSERT_NE(stateOf(s).varidomeJob, nullptr);
    EXPECT_EQ(stateOf(s).varidomeJob->id, second);
    EXPECT_EQ(stateOf(s).varidomeState, Running);
    held.release();
    EXPECT_EQ(pumpVaridome(host, second).end, kApplied);
}

TEST(VaridomeJobs, ARunStartedBeforeADocumentReplacementIsDroppedWhole)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    const StartVaridome command = startCommandFor(s, true, true, true);
    // Declared after the host, so it is destroyed first and a held worker is let go before the
    // session is torn down.
    HeldLauncher held;
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(command)).jobId;
    // From here on the job belongs to a document that is gone. The replacement happens while the
    // worker is held, so everything the run reports comes too late.
    s.documentReplaced();
    *editVaridomeResults(s) = fitting::VaridomeResults{};
    const std::vector<char> replaced = recordBytes(*s.varidomeResults());
    held.release();

    const test::PumpCounts counts = pumpVaridome(host, job);
    // The run still sends progress messages; what matters is that applying them has no effect.
    EXPECT_GT(counts.progressMessages, 0);
    EXPECT_EQ(counts.progressApplied, 0);
    EXPECT_EQ(counts.end, kStale);
    // A stale end still closes the job: the state leaves Running and the record is freed, although
    // none of its results are taken over.
    EXPECT_EQ(stateOf(s).varidomeState, Aborted);
    EXPECT_EQ(stateOf(s).varidomeJob, nullptr);
    EXPECT_EQ(recordBytes(*s.varidomeResults()), replaced);
    EXPECT_EQ(std::get<ApplyOutcome>(s.apply(ApplyVaridome{job})), kStale);
}

TEST(VaridomeJobs, ACancelledRunEndsAbortedAndTouchesOnlyTheVaridomeResults)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    const StartVaridome command = startCommandFor(s, true);
    const std::vector<double> model = parameterValues(s.document().model);
    // Values and revisions are copied before the run, because a cancelled run may touch neither
    // the model nor the last fit.
    const double lastChi2 = s.document().results.lastFit.chi2;
    const std::uint64_t fitRevision = stateOf(s).fitResultsRevision;
    const std::uint64_t modelRevision = stateOf(s).modelRevision;

    HeldLauncher held;
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(command)).jobId;
    // The worker is still held, so the cancel surely precedes the first step of the run and the
    // outcome does not depend on timing.
    s.apply(CancelVaridome{});
    EXPECT_EQ(stateOf(s).varidomeState, CancelRequested);
    held.release();
    EXPECT_EQ(pumpVaridome(host, job).end, kApplied);
    EXPECT_EQ(stateOf(s).varidomeState, Aborted);
    // Nothing complete came before it: no results, not partial ones.
    EXPECT_EQ(*s.varidomeResults(), fitting::VaridomeResults{});
    EXPECT_EQ(parameterValues(s.document().model), model);
    EXPECT_EQ(s.document().results.lastFit.chi2, lastChi2);
    EXPECT_EQ(stateOf(s).fitResultsRevision, fitRevision);
    EXPECT_EQ(stateOf(s).modelRevision, modelRevision);
    // After the worker finished, a cancel changes nothing.
    s.apply(CancelVaridome{});
    EXPECT_EQ(stateOf(s).varidomeState, Aborted);
}

TEST(VaridomeJobs, ARunThatThrowsEndsFailedWithItsText)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    // The exception leaves the progress callback in the middle of the run. It has to be caught
    // there and carried to the end message, since one that escaped a thread would terminate the
    // program.
    s.setVaridomeProgressNotify([](std::uint64_t) { throw std::runtime_error("progress broke"); });
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(startCommandFor(s, false))).jobId;
    // A failed run ends through the same message and outcome as a good one; the failure shows in
    // the state and the error text.
    EXPECT_EQ(pumpVaridome(host, job).end, kApplied);
    EXPECT_EQ(stateOf(s).varidomeState, Failed);
    EXPECT_EQ(s.varidomeResults()->errorText, "progress broke");
}

TEST(VaridomeJobs, AWorkerThatCannotStartRollsTheJobBack)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    const StartVaridome command = startCommandFor(s, false, false, true);
    // A marker in the results, to show that a start which fails does not clear them.
    editVaridomeResults(s)->errorText = "previous";
    // Throws what the std::thread constructor throws when the system cannot provide another
    // thread.
    setVaridomeThreadLauncher([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_EQ(std::get<StartVaridomeResult>(s.apply(command)).jobId, 0u);
    // The default launcher must be back before the real start at the end of this test.
    setVaridomeThreadLauncher({});
    // State and job record are both undone. If either were left behind, the session would look
    // busy and refuse the start below.
    EXPECT_EQ(stateOf(s).varidomeState, Idle);
    EXPECT_EQ(stateOf(s).varidomeJob, nullptr);
    EXPECT_EQ(s.varidomeResults()->errorText, "previous");
    // Nothing is left busy: the pool can be resized and a run started.
    s.resizeFitPool(3);
    EXPECT_EQ(s.fitPoolSize(), 3u);
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(command)).jobId;
    ASSERT_NE(job, 0u);
    EXPECT_EQ(pumpVaridome(host, job).end, kApplied);
}

TEST(VaridomeJobs, RestartClearsResultsAndPlotsEvenWhenTheStartIsRefused)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    StartVaridome command = startCommandFor(s, false, false, true);
    // Keeps the first run busy, so the restart below is certain to be refused.
    HeldLauncher held;
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(command)).jobId;
    // Seeded after the first start, so it is the restart that has to clear it.
    editVaridomeResults(s)->errorText = "seeded";
    documentForCommands(s).scatterPlots.create(*s.varidomeResults(), 0.9, "k+1", "k-1", "k+1", "p");
    const std::uint64_t revision = stateOf(s).varidomeRevision;
    command.restart = true;
    // The clearing belongs to the restart flag and not to a successful start: no job is created,
    // yet results and plots are gone.
    EXPECT_EQ(std::get<StartVaridomeResult>(s.apply(command)).jobId, 0u);
    EXPECT_TRUE(s.varidomeResults()->errorText.empty());
    EXPECT_TRUE(s.document().scatterPlots.plots.empty());
    // Results and plots are cleared together as one change, so the revision moves once.
    EXPECT_EQ(stateOf(s).varidomeRevision, revision + 1);
    held.release();
    EXPECT_EQ(pumpVaridome(host, job).end, kApplied);
}

// A job record without a worker, to drive progress and live state by hand.
struct HandJob {
    // Takes the next id and the current document generation, as a started job would, so the
    // session treats progress for it as current. There is no thread behind it, so nothing arrives
    // that the test did not add.
    explicit HandJob(ProjectSession& session) : s(session)
    {
        stateOf(s).varidomeJob = std::make_unique<ProjectSession::VaridomeJob>();
        stateOf(s).varidomeJob->id = ++stateOf(s).varidomeJobCounter;
        stateOf(s).varidomeJob->documentGeneration = stateOf(s).documentGeneration;
        stateOf(s).varidomeState = Running;
    }
    ~HandJob()
    {
        // Marked done before it is freed, so it goes away as a finished job.
        stateOf(s).varidomeJob->done = true;
        stateOf(s).varidomeJob.reset();
    }
    ProjectSession::VaridomeJob& operator*() { return *stateOf(s).varidomeJob; }
    ProjectSession& s;
};

// Builds a boundary with fixed bounds and one valid trial for each chi2 given. Trial i has k+1 =
// 1.0 + 0.1 * i and k-1 = 2.0 whatever the boundary's name, so the third trial has k+1 = 1.2.
fitting::BoundaryResults boundaryOf(const std::string& name, std::vector<double> chi2)
{
    fitting::BoundaryResults b;
    b.name = name;
    b.bestFitValue = 1.0;
    b.lowerBound = 0.5;
    b.upperBound = 2.0;
    for (std::size_t i = 0; i < chi2.size(); ++i) {
        fitting::TrialFitResult t;
        t.chi2 = chi2[i];
        t.valid = true;
        t.status = 1;
        t.params = {{"k+1", 1.0 + 0.1 * static_cast<double>(i)}, {"k-1", 2.0}};
        b.trials.push_back(t);
    }
    return b;
}

TEST(VaridomeJobs, ProgressDrainsOnceAndCarriesCountersWithPhaseThree)
{
    ProjectSession s({});
    HandJob job(s);
    int notified = 0;
    const auto notify = [&](std::uint64_t id) {
        EXPECT_EQ(id, (*job).id);
        ++notified;
    };
    (*job).addBaselineProgress(2.0, 3.0, notify);
    (*job).addBoundaryProgress("k+1", boundaryOf("k+1", {2.5, 4.0}), notify);
    (*job).setPhase(fitting::VaridomePhase::BoundariesRunning, notify);
    // Each of the three reports notifies once, even though nothing has been drained in between.
    EXPECT_EQ(notified, 3);

    const std::uint64_t revision = stateOf(s).varidomeRevision;
    // One command drains the baseline, the boundary and the phase together, and the revision moves
    // once for the lot.
    auto applied = std::get<VaridomeProgressApplied>(s.apply(ApplyVaridomeProgress{(*job).id}));
    EXPECT_TRUE(applied.baselineApplied);
    EXPECT_TRUE(applied.boundariesApplied);
    EXPECT_FALSE(applied.gridsApplied);
    EXPECT_EQ(applied.phase, 2);
    // One boundary is already queued, yet the counters stay at zero during phase 2. They are
    // handed over with phase 3, where the count reads 1.
    EXPECT_EQ(applied.boundaryCallbacksQueued, 0);
    EXPECT_EQ(applied.boundaryCallbackQueueTime, 0.0);
    EXPECT_EQ(stateOf(s).varidomeRevision, revision + 1);
    EXPECT_EQ(s.varidomeResults()->minChi2, 2.0);
    EXPECT_EQ(s.varidomeResults()->chi2Threshold, 3.0);
    // The larger of the two trial values, 2.5 and 4.0.
    EXPECT_EQ(s.varidomeResults()->trialChi2Max, 4.0);
    EXPECT_EQ(s.varidomeResults()->boundaries.count("k+1"), 1u);

    // Nothing new: nothing applied, no revision.
    applied = std::get<VaridomeProgressApplied>(s.apply(ApplyVaridomeProgress{(*job).id}));
    EXPECT_FALSE(applied.baselineApplied || applied.boundariesApplied || applied.gridsApplied);
    // An unchanged phase is not reported again, so an empty value means no news and not that there
    // is no phase.
    EXPECT_FALSE(applied.phase.has_value());
    EXPECT_EQ(stateOf(s).varidomeRevision, revision + 1);

    (*job).setPhase(fitting::VaridomePhase::BoundariesComplete, {});
    applied = std::get<VaridomeProgressApplied>(s.apply(ApplyVaridomeProgress{(*job).id}));
    EXPECT_EQ(applied.phase, 3);
    EXPECT_EQ(applied.boundaryCallbacksQueued, 1);
    EXPECT_GE(applied.boundaryCallbackQueueTime, 0.0);
    // The live phase outlives the drain.
    EXPECT_EQ(s.varidomeLivePhase(), fitting::VaridomePhase::BoundariesComplete);
}

TEST(VaridomeJobs, LiveGridIsFoundUnderEitherOrderOfItsPair)
{
    ProjectSession s({});
    // Without a job there is neither a live grid nor a live phase, and asking for them is allowed.
    EXPECT_EQ(s.varidomeLiveGrid("A", "B"), nullptr);
    EXPECT_FALSE(s.varidomeLivePhase().has_value());
    HandJob job(s);
    fitting::GridResults grid;
    // Published as the pair B, A and looked up below as A, B.
    grid.param1 = "B";
    grid.param2 = "A";
    grid.gridSteps = 3;
    (*job).publishLiveGrid(grid, true);
    const auto seen = s.varidomeLiveGrid("A", "B");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->gridSteps, 3);
    // Both names have to match; sharing A is not enough.
    EXPECT_EQ(s.varidomeLiveGrid("A", "C"), nullptr);
    (*job).publishLiveGrid(grid, false);
    // Publishing with false withdraws the grid, so a new lookup finds nothing while the reader
    // above keeps what it got.
    EXPECT_EQ(s.varidomeLiveGrid("A", "B"), nullptr);
    // A reader's copy stays valid after the next publication.
    EXPECT_EQ(seen->param1, "B");
}

TEST(VaridomeJobs, ScatterPlotsNeedCompleteBoundaries)
{
    ProjectSession s({});
    // k+2 never gets a boundary in this test, so the plot fails first because the run is not ready
    // and later because a parameter is missing.
    const AddScatterPlot plot{{"k+1", "k-1", "k+2"}, "mine"};
    auto r = std::get<AddScatterPlotResult>(s.apply(plot));
    EXPECT_TRUE(r.notReady);
    EXPECT_EQ(r.plotId, -1);

    HandJob job(s);
    for (const char* name : {"k+1", "k-1"})
        (*job).addBoundaryProgress(name, boundaryOf(name, {1.0, 1.2}), {});
    (*job).setPhase(fitting::VaridomePhase::BoundariesRunning, {});
    s.apply(ApplyVaridomeProgress{(*job).id});
    // Both boundaries are in the document by now, but phase 2 says that the search is still going
    // on, so the plot is refused.
    EXPECT_TRUE(std::get<AddScatterPlotResult>(s.apply(plot)).notReady);

    // Live phase 3 counts although the document's own status is still below it.
    (*job).setPhase(fitting::VaridomePhase::BoundariesComplete, {});
    EXPECT_LT(s.varidomeResults()->status, 3);
    r = std::get<AddScatterPlotResult>(s.apply(plot));
    EXPECT_FALSE(r.notReady);
    // The position counts from 1: k+2 is the third name of the plot.
    EXPECT_EQ(r.missingParameter, 3);
    EXPECT_FALSE(r.created);

    const std::uint64_t revision = stateOf(s).varidomeRevision;
    // The same parameter may serve twice; only a missing boundary prevents the plot.
    r = std::get<AddScatterPlotResult>(s.apply(AddScatterPlot{{"k+1", "k-1", "k+1"}, "mine"}));
    ASSERT_TRUE(r.created);
    EXPECT_EQ(stateOf(s).varidomeRevision, revision + 1);
    const int id = r.plotId;
    ASSERT_NE(s.document().scatterPlots.byId(id), nullptr);

    // Pairs a command with how far it should move the revision, so views are redrawn only for real
    // changes.
    struct Step {
        Command command;
        int revisionMoves;
    };
    // The order matters, because each step acts on the state left by the one before. Only one plot
    // exists, so id + 7 is sure to be unknown.
    const std::vector<Step> steps = {
        {SetScatterPlotVisible{id, 1}, 0},       // already visible
        {SetScatterPlotVisible{id, 0}, 1},
        {SetScatterPlotVisible{id + 7, 0}, 0},   // unknown id
        {SetScatterPlotHighlighted{id + 7}, 1},  // always moves
        {RemoveScatterPlot{id + 7}, 0},
        {RemoveScatterPlot{id}, 1},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::uint64_t before = stateOf(s).varidomeRevision;
        s.apply(steps[i].command);
        // The index is printed on failure, as the loop would otherwise hide which step went wrong.
        EXPECT_EQ(stateOf(s).varidomeRevision, before + static_cast<std::uint64_t>(steps[i].revisionMoves)) << i;
    }
    EXPECT_EQ(s.document().scatterPlots.byId(id), nullptr);
}

TEST(VaridomeJobs, UserBoundsAndGridValuesReachTheDocument)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    test::loadEquilibriumProject(documentForCommands(s));

    std::uint64_t revision = stateOf(s).fitConfigRevision;
    // The last field tells whether the bounds in the command are to be taken. It is false here and
    // the switch is already off, so nothing changes.
    s.apply(SetVaridomeUserBounds{false, {}, false});  // flag unchanged
    EXPECT_EQ(stateOf(s).fitConfigRevision, revision);
    s.apply(SetVaridomeUserBounds{true, {{"k+1", {0.5, 4.0}}}, true});
    EXPECT_TRUE(s.document().fitSetup.userBoundsEnabled);
    EXPECT_EQ(s.document().fitSetup.userBounds.at("k+1").max, 4.0);
    EXPECT_EQ(stateOf(s).fitConfigRevision, revision + 1);
    s.apply(SetVaridomeUserBounds{false, {}, false});
    EXPECT_FALSE(s.document().fitSetup.userBoundsEnabled);
    // Switching the bounds off keeps the stored ones: the empty map was not taken because the last
    // field is false.
    EXPECT_EQ(s.document().fitSetup.userBounds.size(), 1u);
    // Dropped while a run is busy.
    stateOf(s).varidomeState = Running;
    s.apply(SetVaridomeUserBounds{true, {}, true});
    EXPECT_FALSE(s.document().fitSetup.userBoundsEnabled);
    // Reset by hand, since no job exists whose end would do it.
    stateOf(s).varidomeState = Idle;

    revision = stateOf(s).modelRevision;
    // Neither entry has an effect: k+1 is already 2.0, and the other name belongs to no parameter.
    // The revision therefore stays.
    s.apply(CopyGridFitToModel{{{"k+1", 2.0}, {"nothing", 9.0}}});  // the value it already has
    EXPECT_EQ(stateOf(s).modelRevision, revision);
    s.apply(CopyGridFitToModel{{{"k+1", 2.5}, {"k-1", 0.5}}});
    // Two values change in one command, and the revision moves once.
    EXPECT_EQ(stateOf(s).modelRevision, revision + 1);
    EXPECT_EQ(s.document().model.parameters[0].value, 2.5);
    EXPECT_EQ(s.document().model.parameters[1].value, 0.5);

    // Without boundaries the previous boundary traces stay.
    stateOf(s).varidomeBoundaryTraces.trialValues.push_back({{"k+1", 1.0}});
    s.apply(UpdateVaridomeBoundaryTraces{});
    EXPECT_EQ(stateOf(s).varidomeBoundaryTraces.trialValues.size(), 1u);
    editVaridomeResults(s)->boundaries["k+1"] = boundaryOf("k+1", {1.0, 1.1, 5.0});
    s.apply(UpdateVaridomeBoundaryTraces{});
    // Three trials go in and two sets of values come out, with one trace for each in the single
    // experiment. The entry planted above is replaced and not added to.
    EXPECT_EQ(stateOf(s).varidomeBoundaryTraces.trialValues.size(), 2u);
    ASSERT_EQ(stateOf(s).varidomeBoundaryTraces.experiments.size(), 1u);
    EXPECT_EQ(stateOf(s).varidomeBoundaryTraces.experiments[0].traces.size(), 2u);
}

}  // namespace
}  // namespace mox::session

// Fit jobs while their worker runs: cancel, document replacement, the shared
// job slot, live traces read during the run, and destruction mid-fit. The
// fit is held at its first parallel Jacobian by occupying the session's pool,
// so each step happens while the worker is provably still running.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/jobs/analytic_jobs.h"

namespace mox::session {
namespace {

using fittest::applyFit;
using fittest::rate;
using fittest::startFit;
using fittest::waitFit;

TEST(FitJobsConcurrency, CancelLeavesTheParametersAndEndsAborted)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    fittest::CompletionLog log;
    log.install(host);

    fittest::PoolBlocker blocker(s);
    const std::uint64_t job = startFit(s).job;
    ASSERT_EQ(job, 1u);
    EXPECT_EQ(stateOf(s).fitState, Running);
    ASSERT_TRUE(fittest::waitLiveTrace(s, 0));
    const std::optional<kinetics::Trace> live = s.liveModelFitTrace(0);
    ASSERT_TRUE(live);
    EXPECT_GT(live->columnCount(), 0u);
    EXPECT_FALSE(s.liveModelFitTrace(1));

    s.apply(CancelFit{});
    EXPECT_EQ(stateOf(s).fitState, CancelRequested);
    blocker.release();
    ASSERT_EQ(waitFit(host), job);
    const auto completions = log.all();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].aborted);
    EXPECT_FALSE(completions[0].valid);

    EXPECT_EQ(applyFit(s, job), kApplied);
    EXPECT_EQ(stateOf(s).fitState, Aborted);
    EXPECT_EQ(rate(*s.model(), 0), 1.2);
    EXPECT_EQ(rate(*s.model(), 1), 0.6);
    EXPECT_FALSE(s.liveModelFitTrace(0));
}

TEST(FitJobsConcurrency, FitStartedBeforeADocumentReplacementIsStale)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;

    fittest::PoolBlocker blocker(s);
    const std::uint64_t job = startFit(s).job;
    ASSERT_EQ(job, 1u);
    ASSERT_TRUE(fittest::waitLiveTrace(s, 0));
    s.documentReplaced();
    EXPECT_TRUE(stateOf(s).fitHistory.empty());
    // The running fit belongs to the old document: its traces are not shown.
    EXPECT_FALSE(s.liveModelFitTrace(0));
    blocker.release();
    ASSERT_EQ(waitFit(host), job);

    const std::uint64_t results = stateOf(s).fitResultsRevision;
    EXPECT_EQ(applyFit(s, 0), kUnknownJob);
    EXPECT_EQ(applyFit(s, job + 1), kUnknownJob);
    EXPECT_EQ(applyFit(s, job), kStale);
    EXPECT_EQ(stateOf(s).fitState, Aborted);
    EXPECT_FALSE(s.document().results.hasLastFit);
    EXPECT_TRUE(s.lastFitResults()->parameters.empty());
    EXPECT_EQ(stateOf(s).fitResultsRevision, results);
    // Dropped: a second apply finds no job.
    EXPECT_EQ(applyFit(s, job), kStale);
}

// Model and analytic fits share one slot: while one runs the other kind is
// refused, yet both commands do their preparation.
TEST(FitJobsConcurrency, OneFitJobAtATime)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;

    fittest::PoolBlocker blocker(s);
    const std::uint64_t job = startFit(s).job;
    ASSERT_EQ(job, 1u);

    const StartModelFitResult second = startFit(s);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.job, 0u);
    EXPECT_EQ(stateOf(s).fitHistory.size(), 2u);

    const std::uint64_t config = stateOf(s).fitConfigRevision;
    StartAnalyticFit analytic;
    analytic.function = 1;
    analytic.data = 2;
    s.apply(analytic);
    EXPECT_EQ(stateOf(s).fitHistory.size(), 3u);
    EXPECT_EQ(stateOf(s).fitConfigRevision, config + 1);
    EXPECT_EQ(s.document().fitSetup.config.function, 1);
    EXPECT_TRUE(stateOf(s).fitRun.started);
    EXPECT_EQ(stateOf(s).fitJobCounter, 1u);
    EXPECT_EQ(stateOf(s).fitState, Running);
    EXPECT_TRUE(std::get<ResetFitResult>(s.apply(ResetFit{true})).refused);

    blocker.release();
    ASSERT_EQ(waitFit(host), job);
    EXPECT_EQ(applyFit(s, job), kApplied);
    EXPECT_EQ(stateOf(s).fitState, Done);
    EXPECT_EQ(host.pending(), 0u);
}

// The plots read the live traces every frame while the driver replaces them.
TEST(FitJobsConcurrency, LiveTracesReadWhileTheFitRuns)
{
    testsupport::SessionHost host;
    fittest::loadReversibleProject(host.document);
    ProjectSession& s = *host.session;
    const std::uint64_t job = startFit(s).job;
    ASSERT_EQ(job, 1u);
    int seen = 0;
    while (host.pending() == 0) {
        if (const std::optional<kinetics::Trace> t = s.liveModelFitTrace(0)) {
            EXPECT_EQ(t->rowCount(), 1u);
            EXPECT_GT(t->columnCount(), 0u);
            ++seen;
        }
        std::this_thread::yield();
    }
    ASSERT_EQ(waitFit(host), job);
    // Between the end of the run and the apply the last traces stay readable.
    EXPECT_TRUE(s.liveModelFitTrace(0));
    EXPECT_EQ(applyFit(s, job), kApplied);
    EXPECT_EQ(stateOf(s).fitState, Done);
}

TEST(FitJobsConcurrency, DestroyingTheSessionMidFitCancelsAndJoins)
{
    fittest::CompletionLog log;
    std::atomic<bool> destroyed{false};
    std::atomic<int> lateCallbacks{0};
    {
        testsupport::SessionHost host;
        fittest::loadReversibleProject(host.document);
        ProjectSession& s = *host.session;
        log.install(host);
        auto record = stateOf(s).fitCompletion;
        stateOf(s).fitCompletion = [record, &destroyed, &lateCallbacks](const FitCompletion& c) {
            if (destroyed.load()) ++lateCallbacks;
            record(c);
        };

        auto blocker = std::make_unique<fittest::PoolBlocker>(s);
        ASSERT_EQ(startFit(s).job, 1u);
        ASSERT_TRUE(fittest::waitLiveTrace(s, 0));
        // Opens the pool once the destruction has begun: when the cancelled fit has
        // reported, or after a short wait in case it needs the pool to wind down. The
        // job itself is not watched: the destructor frees it before it frees the pool.
        std::atomic<bool> destroying{false};
        std::thread opener([&destroying, &blocker, &log] {
            while (!destroying.load()) std::this_thread::yield();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (log.all().empty() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            blocker->release();
        });
        destroying = true;
        host.session.reset();
        destroyed = true;
        opener.join();
    }
    const auto completions = log.all();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].aborted);
    EXPECT_EQ(lateCallbacks.load(), 0);
}

}  // namespace
}  // namespace mox::session

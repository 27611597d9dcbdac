// A new run replaces the Varidome results at its start; a stopped run gives
// back the complete results (and, for a clear-first start, the scatter plots)
// it replaced, or none when there were none, never its partial ones, while a
// finished run keeps its own.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/jobs/varidome_jobs.h"

namespace mox::session {
namespace {

using test::loadFittedProject;
using test::pumpVaridome;
using test::startCommandFor;

// Workers wait until `open` before they compute.
struct GatedWorkers {
    GatedWorkers()
    {
        setVaridomeThreadLauncher([future = opened](std::function<void()> body) {
            return std::thread([future, body = std::move(body)] {
                future.wait();
                body();
            });
        });
    }
    ~GatedWorkers()
    {
        open();
        setVaridomeThreadLauncher({});
    }
    void open()
    {
        if (released) return;
        released = true;
        gate.set_value();
    }
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    bool released = false;
};

// A finished run of the fitted project with one scatter plot, its elapsed
// time replaced by a marker no new run reaches.
constexpr double kMarker = 1e6;
void finishEarlierRun(testsupport::SessionHost& host)
{
    ProjectSession& s = *host.session;
    const std::uint64_t job =
        std::get<StartVaridomeResult>(s.apply(startCommandFor(s, false, false, true))).jobId;
    ASSERT_EQ(pumpVaridome(host, job).end, kApplied);
    ASSERT_TRUE(fitting::shouldAnnounceVaridomeComplete(*editVaridomeResults(s)));
    editVaridomeResults(s)->elapsedSeconds = kMarker;
    ASSERT_TRUE(documentForCommands(s).scatterPlots.create(*s.varidomeResults(), 0.9, "k+1", "k-1", "k+1", "p"));
}

TEST(VaridomeKeptResults, AStoppedRunGivesBackTheCompleteResultsItReplaced)
{
    for (const bool clearFirst : {true, false}) {
        SCOPED_TRACE(clearFirst ? "clear-first" : "resumed");
        testsupport::SessionHost host;
        ProjectSession& s = *host.session;
        loadFittedProject(s);
        finishEarlierRun(host);
        const std::size_t boundaries = s.varidomeResults()->boundaries.size();

        StartVaridome command = startCommandFor(s, false, false, true);
        command.restart = clearFirst;
        GatedWorkers gated;
        const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(command)).jobId;
        ASSERT_NE(job, 0u);
        // While the run goes on the earlier results are gone from the document.
        EXPECT_NE(s.varidomeResults()->elapsedSeconds, kMarker);
        EXPECT_EQ(s.document().scatterPlots.plots.empty(), clearFirst);
        s.apply(CancelVaridome{});
        gated.open();
        const std::uint64_t revision = stateOf(s).varidomeRevision;
        ASSERT_EQ(pumpVaridome(host, job).end, kApplied);

        EXPECT_EQ(stateOf(s).varidomeState, Aborted);
        EXPECT_GT(stateOf(s).varidomeRevision, revision);
        EXPECT_EQ(s.varidomeResults()->elapsedSeconds, kMarker);
        EXPECT_FALSE(s.varidomeResults()->cancelled);
        EXPECT_EQ(s.varidomeResults()->boundaries.size(), boundaries);
        EXPECT_EQ(s.document().scatterPlots.plots.size(), 1u);
    }
}

TEST(VaridomeKeptResults, ARunStoppedAfterItsFirstBoundaryWithNothingBeforeItLeavesNoResults)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    // The stop comes from the run's own thread once a boundary is queued, so
    // the document holds that boundary before the end arrives.
    std::atomic<ProjectSession::VaridomeJob*> watched{nullptr};
    s.setVaridomeProgressNotify([&host, &watched](std::uint64_t id) {
        if (ProjectSession::VaridomeJob* job = watched.load()) {
            std::lock_guard<std::mutex> lock(job->progressMutex);
            if (job->boundaryCallbacksQueued >= 1) job->cancel.store(true);
        }
        host.post("varidomeProgress", id);
    });
    GatedWorkers gated;
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(startCommandFor(s, false))).jobId;
    ASSERT_NE(job, 0u);
    watched.store(stateOf(s).varidomeJob.get());
    gated.open();
    const test::PumpCounts counts = pumpVaridome(host, job);
    ASSERT_EQ(counts.end, kApplied);
    ASSERT_GE(counts.boundariesMergedBeforeEnd, 1u) << "the run was stopped after a boundary";

    EXPECT_EQ(stateOf(s).varidomeState, Aborted);
    EXPECT_TRUE(s.varidomeResults()->boundaries.empty());
    EXPECT_TRUE(s.varidomeResults()->grids.empty());
    EXPECT_TRUE(s.varidomeResults()->paramNames.empty());
    EXPECT_EQ(s.varidomeResults()->status, 0);
}

TEST(VaridomeKeptResults, AFinishedClearFirstRunKeepsItsOwnResults)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    loadFittedProject(s);
    finishEarlierRun(host);

    StartVaridome command = startCommandFor(s, false, false, true);
    command.restart = true;
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(command)).jobId;
    ASSERT_EQ(pumpVaridome(host, job).end, kApplied);

    EXPECT_EQ(stateOf(s).varidomeState, Done);
    EXPECT_LT(s.varidomeResults()->elapsedSeconds, kMarker);
    EXPECT_TRUE(fitting::shouldAnnounceVaridomeComplete(*s.varidomeResults()));
    EXPECT_TRUE(s.document().scatterPlots.plots.empty());
    // Its successor, stopped, now gives these back.
    const double elapsed = s.varidomeResults()->elapsedSeconds;
    GatedWorkers gated;
    const std::uint64_t next = std::get<StartVaridomeResult>(s.apply(command)).jobId;
    s.apply(CancelVaridome{});
    gated.open();
    ASSERT_EQ(pumpVaridome(host, next).end, kApplied);
    EXPECT_EQ(s.varidomeResults()->elapsedSeconds, elapsed);
}

}  // namespace
}  // namespace mox::session

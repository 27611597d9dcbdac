/*
 * Runs Varidome jobs on worker threads while the test thread keeps using the session. Each test
 * loads a fitted project and starts a run on the pool; three of them then read host messages and
 * apply them on the test thread until the end message has been handled. They cover live reads
 * during the run, cancelling it, sharing the pool with a fit, and destroying the session before
 * the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "fitting/config/fit_run_context.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "fitting/config/solver_settings.h"
#include "fitting/driver/run_fit.h"
#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"

namespace mox::session {
namespace {

using namespace std::chrono_literals;

// The main thread drains progress and reads the live grid and phase while
// the run's pool tasks queue theirs.
TEST(VaridomeJobsConcurrency, ProgressAndLiveStateAreReadWhileTheRunWrites)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    test::loadFittedProject(s);
    s.resizeFitPool(4);
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(test::startCommandFor(s, true))).jobId;
    ASSERT_NE(job, 0u);
    std::optional<ApplyOutcome> end;
    // Counted but not asserted, since catching a grid while it is live depends on timing.
    int liveReads = 0;
    while (!end) {
        // The short wait lets the loop go round without a message, so draining and live reads
        // overlap with the workers' writes.
        std::optional<testsupport::HostMessage> m = host.next(2ms);
        // Drained on every pass, not only when told.
        s.apply(ApplyVaridomeProgress{job});
        if (s.varidomeLiveGrid("k+1", "k-1")) ++liveReads;
        (void)s.varidomeLivePhase();
        if (m && m->kind == "varidome") end = std::get<ApplyOutcome>(s.apply(ApplyVaridome{m->job}));
    }
    EXPECT_EQ(*end, kApplied);
    EXPECT_EQ(stateOf(s).varidomeState, Done);
    // Two free parameters give two boundaries and one pair, hence one grid.
    EXPECT_EQ(s.varidomeResults()->boundaries.size(), 2u);
    EXPECT_EQ(s.varidomeResults()->grids.size(), 1u);
    (void)liveReads;
}

TEST(VaridomeJobsConcurrency, CancelDuringARunEndsAborted)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    test::loadFittedProject(s);
    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(test::startCommandFor(s, true))).jobId;
    // Cancel once the baseline has been reported, while boundaries run.
    for (;;) {
        std::optional<testsupport::HostMessage> m = host.next();
        ASSERT_TRUE(m);
        if (m->kind == "varidomeProgress") break;
    }
    s.apply(CancelVaridome{});
    // The run may already have finished when the cancel arrives. Only a cancel that was accepted
    // must lead to Aborted, so the stricter checks depend on this flag.
    const bool requested = stateOf(s).varidomeState == CancelRequested;
    EXPECT_EQ(test::pumpVaridome(host, job).end, kApplied);
    if (requested) {
        EXPECT_EQ(stateOf(s).varidomeState, Aborted);
        // Nothing complete came before it: its partial results are not kept.
        EXPECT_TRUE(s.varidomeResults()->boundaries.empty());
    }
}

// A model fit's Jacobian blocks and a Varidome run's tasks share one pool.
TEST(VaridomeJobsConcurrency, AFitAndAVaridomeRunShareThePool)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    test::loadFittedProject(s);
    s.resizeFitPool(2);
    fitting::FitConfig config = fitting::withSolverSettings(s.document().fitSetup.config, stateOf(s).settings.solver,
                                                            fitting::FitConfig::Global, -1);
    config.jacobianThreads = 2;
    // The clone gives the fit thread its own model, so it does not read the document while this
    // thread applies messages to it.
    const kinetics::System model = s.document().model.clone();
    const double expected = s.document().results.lastFit.chi2;

    const std::uint64_t job = std::get<StartVaridomeResult>(s.apply(test::startCommandFor(s, true))).jobId;
    ASSERT_NE(job, 0u);
    fitting::FitResults fitted;
    std::thread fit([&] {
        fitting::FitRunContext context;
        context.pool = stateOf(s).fitPool.get();
        fitted = fitting::runFit(config, model, std::nullopt, context);
    });
    const test::PumpCounts counts = test::pumpVaridome(host, job);
    // The fit thread writes fitted through a reference, so it may be read only after the join.
    fit.join();
    EXPECT_EQ(counts.end, kApplied);
    EXPECT_EQ(stateOf(s).varidomeState, Done);
    EXPECT_NEAR(fitted.chi2, expected, 1e-6 * expected);
}

TEST(VaridomeJobsConcurrency, DestroyingTheSessionMidRunCancelsAndJoins)
{
    auto host = std::make_unique<testsupport::SessionHost>();
    test::loadFittedProject(*host->session);
    const auto job =
        std::get<StartVaridomeResult>(host->session->apply(test::startCommandFor(*host->session, true))).jobId;
    ASSERT_NE(job, 0u);
    // No message is pumped first, so the run may still be going here. The test passes if the
    // teardown returns.
    host.reset();
}

}  // namespace
}  // namespace mox::session

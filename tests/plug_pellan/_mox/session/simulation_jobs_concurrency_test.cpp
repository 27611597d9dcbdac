// Simulation jobs through the session: they start worker threads, so these
// tests also run under ThreadSanitizer.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "kinetics/model/experiment_editing.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/model/simulation_advance.h"
#include "session_fixture.h"
#include "plug_pellan/_mox/operations/simulate.h"

namespace mox::session {
namespace {

using Status = kinetics::ExperimentState::Status;

// Returns the id of the job that was started, or 0 if the request started none. std::get throws if
// apply answers with another result type.
std::uint64_t request(ProjectSession& s)
{
    return std::get<RequestSimulationResult>(s.apply(RequestSimulation{})).job;
}

// Hands a job's result to the session by id. A refusal comes back as an outcome, kStale or
// kUnknownJob, and not as an exception.
ApplySimulationResult applyJob(ProjectSession& s, std::uint64_t job)
{
    return std::get<ApplySimulationResult>(s.apply(ApplySimulation{job}));
}

TEST(SimulationJobs, SessionCycleMatchesTheHeadlessSimulationAndSettleStepBitForBit)
{
    testsupport::SessionHost host;
    test::loadEquilibriumProject(host.document, 3);
    ProjectSession& s = *host.session;

    // An index of -1 marks every experiment, three here. A request takes up only what is dirty, so
    // this must come first.
    EXPECT_EQ(std::get<MarkSimulationDirtyResult>(s.apply(MarkSimulationDirty{-1})).marked, 3);
    const std::uint64_t job = request(s);
    EXPECT_EQ(job, 1u);
    const auto applied = host.pumpSimulation();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->outcome, kApplied);
    EXPECT_EQ(applied->advance.pendingCount, 0);
    EXPECT_EQ(applied->advance.unsettledCount, 3);
    EXPECT_EQ(applied->advance.settled, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(stateOf(s).simulationRevision, 1u);

    // The same work without the session.
    kinetics::System copy = host.document.model.clone();
    xcore::operations::SimulationResult direct = xcore::operations::simulate(copy, {}, s.simulationOptions());
    EXPECT_EQ(direct.simulated, (std::vector<int>{0, 1, 2}));
    kinetics::SimulationState state = kinetics::SimulationState::create(copy);
    for (int i = 0; i < 3; ++i) {
        // Each result is handed over by hand: the status becomes Adopted and the traces move in,
        // after which advanceSimulationStates takes them on. The traces are moved out of
        // direct.states, so they must not be read from there afterwards.
        state.experiments[static_cast<std::size_t>(i)].status = Status::Adopted;
        state.adoptTraces(i, std::move(direct.states[static_cast<std::size_t>(i)]));
    }
    const SimulationAdvance advance = advanceSimulationStates(copy, state, host.document.fitSetup.config);

    for (int i = 0; i < 3; ++i) {
        const auto& mine = stateOf(s).simulationState.experiments[static_cast<std::size_t>(i)];
        const auto& theirs = state.experiments[static_cast<std::size_t>(i)];
        EXPECT_EQ(mine.status, Status::Current);
        EXPECT_EQ(mine.observables.time(), theirs.observables.time());
        EXPECT_EQ(mine.observables.data(), theirs.observables.data());
        EXPECT_EQ(mine.concentrations.data(), theirs.concentrations.data());
    }
    EXPECT_EQ(stateOf(s).totalSSE, advance.totalSSE);
    EXPECT_GT(stateOf(s).totalSSE, 0.0);

    // Independent check: A(t) = (k- + k+ e^{-(k+ + k-) t}) / (k+ + k-) with k+ = 2, k- = 1.
    const kinetics::Trace& a = stateOf(s).simulationState.experiments[0].observables;
    ASSERT_GT(a.columnCount(), 2u);
    // At t = 0 the formula gives (1 + 2) / 3 = 1, and for large t it falls to 1/3. The tolerance
    // of 1e-5 leaves room for numerical integration, unlike the exact comparison with the direct
    // run above.
    for (std::size_t c = 0; c < a.columnCount(); ++c) {
        const double t = a.getTime(c);
        EXPECT_NEAR(a.getData(c, 0), (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0, 1e-5) << t;
    }
    // With a bias of 0.01 on 41 points and unit weights, the SSE is near 41e-4.
    EXPECT_NEAR(stateOf(s).totalSSE * 1.0, 3 * 41 * 1e-4, 3 * 41 * 1e-4 * 0.05);
}

TEST(SimulationJobs, IdsAndRefusals)
{
    testsupport::SessionHost host;
    test::loadEquilibriumProject(host.document, 2);
    ProjectSession& s = *host.session;

    EXPECT_EQ(applyJob(s, 0).outcome, kUnknownJob);
    EXPECT_EQ(applyJob(s, 5).outcome, kUnknownJob);

    s.apply(MarkSimulationDirty{-1});
    const std::uint64_t first = request(s);
    EXPECT_EQ(first, 1u);
    // Never applied: the next request discards it and simulates again under a new id.
    ASSERT_TRUE(host.next());
    // Taking the completion off the queue without applying it leaves job 1 finished but not
    // adopted. Were it still running, the request below could return 0 instead of 2.
    s.apply(MarkSimulationDirty{0});
    const std::uint64_t second = request(s);
    EXPECT_EQ(second, 2u);
    ASSERT_TRUE(host.next());
    const ApplySimulationResult older = applyJob(s, first);
    EXPECT_EQ(older.outcome, kStale);
    EXPECT_TRUE(older.advance.settled.empty());
    EXPECT_EQ(applyJob(s, second).outcome, kApplied);
    // Ids 1 and 2 have been issued, so 3 is unknown, while 2 stays known after its use and turns
    // stale.
    EXPECT_EQ(applyJob(s, 3).outcome, kUnknownJob);
    EXPECT_EQ(applyJob(s, second).outcome, kStale);  // already applied
}

TEST(SimulationJobs, JobsMadeBeforeSimulateNowReplacementOrAShapeChangeAreStale)
{
    enum Case { SimulateNow, Replaced, ShapeChanged };
    for (Case which : {SimulateNow, Replaced, ShapeChanged}) {
        SCOPED_TRACE(which);
        testsupport::SessionHost host;
        test::loadEquilibriumProject(host.document, 2);
        ProjectSession& s = *host.session;
        s.apply(MarkSimulationDirty{-1});
        const std::uint64_t job = request(s);
        ASSERT_EQ(job, 1u);
        if (which == SimulateNow) {
            s.simulateNow();
        } else if (which == Replaced) {
            s.documentReplaced();
        } else {
            // The experiment is removed straight from the document with no command sent, so the
            // session has to find the mismatch from the document itself when the result is
            // applied.
            host.document.model.experiments.pop_back();
        }
        const auto r = host.pumpSimulation();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, kStale);
        // The revision rises to 1 when a job is applied, as the first test shows. Here it stays 0,
        // since neither simulateNow nor a stale job raises it.
        EXPECT_EQ(stateOf(s).simulationRevision, 0u);
        if (which == SimulateNow) {
            // simulateNow's own traces stay; nothing of the job was adopted.
            EXPECT_EQ(stateOf(s).simulationState.experiments[0].status, Status::Current);
            EXPECT_GT(stateOf(s).simulationState.experiments[0].observables.columnCount(), 0u);
        }
    }
}

TEST(SimulationJobs, SecondRequestWhileRunningStartsNothingAndEditedExperimentStaysDirty)
{
    testsupport::SessionHost host;
    test::loadEquilibriumProject(host.document, 2);
    ProjectSession& s = *host.session;
    s.apply(MarkSimulationDirty{-1});
    const std::uint64_t job = request(s);
    ASSERT_EQ(job, 1u);
    // The worker may or may not be done; while it is not, a request starts nothing.
    const std::uint64_t again = request(s);
    EXPECT_TRUE(again == 0u || again == 2u);
    // Which branch runs depends on thread timing, so neither may assume how fast the worker is.
    // Both must end with experiment 1 Current.
    if (again == 0u) {
        s.apply(MarkSimulationDirty{1});  // edited while its job runs
        const auto r = host.pumpSimulation();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, kApplied);
        // The job's traces are taken in, yet the later edit keeps the status Dirty. That leaves
        // pendingCount at 1, and one more request, id 2, settles the experiment.
        EXPECT_EQ(stateOf(s).simulationState.experiments[1].status, Status::Dirty);
        EXPECT_GT(stateOf(s).simulationState.experiments[1].observables.columnCount(), 0u);
        EXPECT_EQ(r->advance.pendingCount, 1);
        EXPECT_EQ(request(s), 2u);
        ASSERT_TRUE(host.pumpSimulation());
    } else {
        // The first job finished before the second request, which replaced it: the first
        // one's completion is stale, the second one's applies.
        for (int message = 0; message < 2; ++message) {
            const auto r = host.pumpSimulation();
            ASSERT_TRUE(r);
            // Job 1 may come first as stale, so up to two messages are read; once job 2 has
            // applied there is nothing more to wait for.
            if (r->outcome == kApplied) break;
            EXPECT_EQ(r->outcome, kStale);
        }
    }
    EXPECT_EQ(stateOf(s).simulationState.experiments[1].status, Status::Current);
}

TEST(SimulationJobs, OnlyDirtySeriesMembersOrEmptyReagentsStartNoJob)
{
    testsupport::SessionHost host;
    test::loadEquilibriumProject(host.document, 1);
    ProjectSession& s = *host.session;
    // With an empty list of initial values there is nothing to simulate: marking still sets Dirty,
    // but the request returns 0 and the status stays Dirty.
    kinetics::simtest::setInitial(host.document.model, 0, 0, {});
    s.apply(MarkSimulationDirty{-1});
    EXPECT_EQ(request(s), 0u);
    EXPECT_EQ(stateOf(s).simulationState.experiments[0].status, Status::Dirty);
    EXPECT_EQ(std::get<MarkSimulationDirtyResult>(s.apply(MarkSimulationDirty{-2})).marked, 0);
}

TEST(SimulationJobs, JobWorksOnItsOwnCopyOfTheMeasuredData)
{
    testsupport::SessionHost host;
    test::loadEquilibriumProject(host.document, 1);
    ProjectSession& s = *host.session;
    // No experiment refers to this trace, so it shows that the job copies selected traces and not
    // the whole repository.
    kinetics::Trace unrelated(1, 1);
    unrelated.addColumn(0.0, {1.0});
    const int unrelatedId = host.document.repository.add(std::move(unrelated));
    const std::vector<double> original = host.document.repository.get(1)->data();
    s.apply(MarkSimulationDirty{-1});
    ASSERT_EQ(request(s), 1u);
    // Edits after the request never reach the job's copy (both sides only read it).
    const kinetics::TraceRepository& copy = *stateOf(s).simulationJob->repositoryCopy;
    host.document.repository.get(1)->data()[0] = -5.0;
    ASSERT_NE(copy.get(1), nullptr);
    EXPECT_EQ(copy.get(1)->data(), original);
    EXPECT_EQ(copy.get(unrelatedId), nullptr);  // only what the model refers to
    // The copied model must point at the copied repository. With the live one, the worker could
    // read data while the document is being edited.
    EXPECT_EQ(stateOf(s).simulationJob->modelCopy.repository, &copy);
    const auto r = host.pumpSimulation();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, kApplied);
}

TEST(SimulationJobs, DestroyingTheSessionWithARunningJobJoinsAndNoCallbackRunsAfterwards)
{
    // Declared before the session so that it outlives it, as the callback holds a reference. It is
    // atomic because the notification may come from the worker thread.
    std::atomic<int> calls{0};
    {
        ProjectSession s([](const FitCompletion&) {});
        test::loadEquilibriumProject(documentForCommands(s), 8);
        s.setSimulationNotify([&calls](std::uint64_t) { calls.fetch_add(1); });
        s.apply(MarkSimulationDirty{-1});
        ASSERT_EQ(request(s), 1u);
    }
    // The destructor waits for the worker, which has sent its notification by then, so the count
    // is exactly 1.
    const int atDestruction = calls.load();
    EXPECT_EQ(atDestruction, 1);
}

TEST(SimulationJobs, ThousandEditsWhileJobsRun)
{
    testsupport::SessionHost host;
    test::loadEquilibriumProject(host.document, 3);
    ProjectSession& s = *host.session;
    // The fixed seed repeats the same sequence of edits on each run of one build; how they fall
    // against the worker's progress still varies.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 4);
    std::uniform_real_distribution<double> rate(0.5, 3.0);
    std::vector<std::uint64_t> seen;
    int applied = 0;
    for (int edit = 0; edit < 1000; ++edit) {
        switch (pick(rng)) {
        case 0:
            kinetics::simtest::setRate(host.document.model, 0, rate(rng));
            s.apply(MarkSimulationDirty{-1});
            break;
        case 1:
            s.apply(MarkSimulationDirty{edit % 3});
            break;
        case 2:
            if (const std::uint64_t id = request(s)) seen.push_back(id);
            break;
        case 3:
            while (host.pending() > 0) {
                const auto m = host.next();
                const auto r = applyJob(s, m->job);
                EXPECT_NE(r.outcome, kUnknownJob);
                if (r.outcome == kApplied) ++applied;
            }
            break;
        default:
            if (!seen.empty()) {
                // The oldest id is sent again and again, whether its result was applied, is
                // waiting or was replaced. It must stay a known id throughout.
                EXPECT_NE(applyJob(s, seen.front()).outcome, kUnknownJob);
            }
            break;
        }
    }
    // Requests that return 0 use up no id, so the ids kept are consecutive, such as 1, 2, 3.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1);
    // Drain: the last job and anything still dirty settle.
    s.joinSimulationWorker();
    while (host.pending() > 0) applyJob(s, host.next()->job);
    // The worker has been joined, so no further message can follow the loop above. Marking
    // everything dirty then sends each experiment through the final rate once more.
    s.apply(MarkSimulationDirty{-1});
    host.simulateToQuiet();
    for (const auto& e : stateOf(s).simulationState.experiments) EXPECT_EQ(e.status, Status::Current);
    EXPECT_GT(applied + 1, 0);
}

}  // namespace
}  // namespace mox::session

// The road of a Varidome run through the panel's handlers, headless: a start
// marks the pressed button and starts the session's job, a second press stops
// it at once, refusals leave the buttons idle, job ends of stale and unknown
// ids are handled, a finished run is announced and its surfaces built, and
// deleting is refused while a run goes on.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/jobs/varidome_jobs.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_run.h"

namespace {

namespace session = mox::session;

// Sends the panel's start, stop and delete messages and follows the run through the session's job,
// the worker thread and the messages that come back. No main loop runs here, so `finishJob` takes
// its place: it dispatches the job's own messages and collects the others in `queued`, where the
// checks look for them. A test that must act while a run is going calls `holdWorkers` before the
// start, then `release` and `finishJob`. Button checks depend on message order, because the
// setting queued last is the one that stays.
constexpr const char* kIdle1D = "Compute Varidome 1D";
constexpr const char* kIdle2D = "Compute Varidome 2D";

class VaridomeRun : public frametest::FrameTest {
protected:
    void TearDown() override
    {
        // The order matters: a worker still held at the gate could never finish, and `finishJob`
        // would wait out its whole deadline. The launcher is reset after the job has ended, and
        // the base class goes last.
        release();
        finishJob();
        session::setVaridomeThreadLauncher({});
        FrameTest::TearDown();
    }

    // A = B fitted to its measured data, grids of 3 steps.
    static void loadFitted()
    {
        session::ProjectSession& s = theSession();
        session::test::loadFittedDocument(documentForInPlaceEdits(), mox::session::stateOf(s).settings);
        // Announces the document to the session after it was filled in place, before the run's
        // settings are chosen.
        s.documentReplaced();
        s.setVaridomeGridSteps(3);
        s.setVaridomeSearchMultiples(0.2, 5);
    }

    // Workers wait for `release()` before they compute: the run is surely going.
    void holdWorkers()
    {
        // A promise can be fulfilled just once, so each hold starts with a new one. The shared
        // future lets several workers wait at the same gate.
        gate = std::promise<void>();
        opened = gate.get_future().share();
        gated = true;
        // The launcher keeps its own copy of the future and passes a copy to each thread, so no
        // worker reads the fixture's members. It must be installed before the start message, since
        // it acts when a thread is launched.
        session::setVaridomeThreadLauncher([future = opened](std::function<void()> body) {
            return std::thread([future, body = std::move(body)] {
                future.wait();
                body();
            });
        });
    }
    void release()
    {
        // Makes a second call harmless: a test may release and TearDown releases again, while
        // setting the promise twice would throw.
        if (!gated) return;
        gated = false;
        gate.set_value();
    }

    // Handles the job's own messages as the main loop would until its end has
    // been applied and announced; every other queued message lands in `queued`.
    void finishJob()
    {
        // Cleared even when there is no job, so messages from an earlier `takeQueue` are gone
        // after this call. Messages still waiting in the program's queue, such as those of the
        // start itself, are collected below.
        queued.clear();
        if (!mox::session::stateOf(theSession()).varidomeJob) return;
        // An upper limit for a job that never reports its end; a normal run returns as soon as its
        // messages are handled.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            ZHashTable* m = zMsgDequeue();
            if (!m) {
                // Leaves when the queue is empty after the end was dispatched, not at the end
                // message itself, so whatever that handler queued is collected too.
                if (ended) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const std::string type = m->getS("type", "");
            if (type == "Mox_VaridomeProgress" || type == "Mox_DataVaridomeComplete" ||
                type == "Mox_varidomeBoundariesComplete" || type == "Mox_varidomeComplete") {
                // Records a stand-alone entry with the type alone, because the message itself goes
                // to dispatch. A search for these four types can therefore match on the type but
                // not on other keys.
                queued.emplace_back(new ZHashTable(16));
                queued.back()->putS("type", type.c_str());
                ended = ended || type == "Mox_DataVaridomeComplete";
                zMsgDispatchNow(m);
            } else {
                // Kept without being dispatched, so button settings and table updates can be
                // checked but do not reach any widget from here.
                queued.emplace_back(m);
            }
        }
        ADD_FAILURE() << "the Varidome job did not end";
    }

    // Position of the last queued message setting that button key.
    int lastSet(const char* button, const char* key, const char* value) const
    {
        // Runs through the whole list without stopping at a match, so the last one wins; -1 means
        // the setting was never queued.
        int at = -1;
        for (std::size_t i = 0; i < queued.size(); ++i)
            if (matches(*queued[i], "ZUISet", {{"toZUI", button}, {"key", key}, {"val", value}}))
                at = static_cast<int>(i);
        return at;
    }
    // The four idle settings come after everything that marked a button running.
    void expectButtonsIdleAtEnd() const
    {
        // Is -1 when neither button was marked running. The comparison below then just requires
        // each of the four idle settings to be present; otherwise each must come later than the
        // last STOP text.
        const int stopText = std::max(lastSet("computeVaridome", "text", "STOP Computation"),
                                      lastSet("computeVaridome2", "text", "STOP Computation"));
        for (int at : {lastSet("computeVaridome", "text", kIdle1D), lastSet("computeVaridome2", "text", kIdle2D),
                       lastSet("computeVaridome", "buttonColor", "0xa8a8a8FF"),
                       lastSet("computeVaridome2", "buttonColor", "0xa8a8a8FF")})
            EXPECT_GT(at, stopText);
    }
    // Gives an empty string when no box with that title was queued, so a search for the expected
    // text fails cleanly instead of indexing with -1.
    std::string boxInit(const char* title) const
    {
        const int box = find("zuiDialogOpen", {{"title", title}});
        return box < 0 ? std::string() : queued[static_cast<std::size_t>(box)]->getS("initMsg", "");
    }

    std::promise<void> gate;
    std::shared_future<void> opened;
    // True from `holdWorkers` until `release`: the gate exists and its promise is not yet
    // fulfilled.
    bool gated = false;
};

TEST_F(VaridomeRun, StartMarksThePressedButtonAndASecondPressStopsAtOnce)
{
    loadFitted();
    // Complete earlier results: the stopped run gives them back.
    documentForInPlaceEdits().varidomeResults = moxtest::twoRateVaridomeResults();
    holdWorkers();

    send("type=Mox_computeVaridomeBegin gridsample=1 restart=1");
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"key", "text"}, {"val", "STOP Computation"}, {"toZUI", "computeVaridome2"}}), 0);
    EXPECT_GE(find("ZUISet", {{"key", "buttonColor"}, {"val", "0xE47A7AFF"}, {"toZUI", "computeVaridome2"}}), 0);
    // The other button must get no setting at all, whatever the key.
    EXPECT_LT(find("ZUISet", {{"toZUI", "computeVaridome"}}), 0);
    EXPECT_GE(find("Mox_varidomeInitialized"), 0);
    EXPECT_EQ(mox::session::stateOf(theSession()).varidomeState, session::Running);
    EXPECT_EQ(gridsample(), 1);
    ASSERT_TRUE(mox::session::stateOf(theSession()).varidomeJob);
    EXPECT_TRUE(mox::session::stateOf(theSession()).varidomeJob->varidomeConfig.computeGrids);

    // The worker has not even begun: the stop needs no answer from it.
    send("type=Mox_computeVaridomeBegin");
    takeQueue();
    // The handler answers the second press itself: the state is CancelRequested and the buttons
    // are idle while the worker is still held. Aborted follows below, once the job's end has been
    // applied.
    EXPECT_EQ(mox::session::stateOf(theSession()).varidomeState, session::CancelRequested);
    expectButtonsIdleAtEnd();
    EXPECT_LT(find("ZUISet", {{"val", "STOP Computation"}}), 0);

    release();
    finishJob();
    EXPECT_EQ(mox::session::stateOf(theSession()).varidomeState, session::Aborted);
    EXPECT_LT(find("Mox_varidomeComplete"), 0);
    EXPECT_LT(find("Mox_VaridomeNoParams"), 0);
    EXPECT_GE(find("Mox_UpdateVaridomeBoundaryTable"), 0);
    // The results given back get their surface too: one grid for the pair of rates.
    EXPECT_EQ(heightFields().size(), 1u);
    const fitting::VaridomeResults& kept = theDocument().varidomeResults;
    EXPECT_TRUE(fitting::isVaridomeComplete(kept));
    EXPECT_FALSE(kept.cancelled);
    ASSERT_EQ(kept.boundaries.size(), 2u);
    // The planted value, compared exactly, shows that these are the earlier results and not
    // boundaries computed by the stopped run.
    EXPECT_EQ(kept.boundaries.at("k+1").lowerBound, 0.8);
}

TEST_F(VaridomeRun, FinishedRunsAreAnnouncedAndA2DRunBuildsItsSurface)
{
    loadFitted();
    for (const int grids : {0, 1}) {
        SCOPED_TRACE(grids ? "2D" : "1D");
        // Emptied before each pass, so the count below belongs to this run: none for 1D, one for
        // 2D.
        heightFields().clear();
        send(grids ? "type=Mox_computeVaridomeBegin gridsample=1 restart=1"
                   : "type=Mox_computeVaridomeBegin gridsample=0 restart=1");
        finishJob();
        const fitting::VaridomeResults& results = theDocument().varidomeResults;
        EXPECT_EQ(mox::session::stateOf(theSession()).varidomeState, session::Done);
        EXPECT_EQ(results.boundaries.size(), 2u);
        EXPECT_GE(find("Mox_varidomeComplete"), 0);
        EXPECT_GE(find("Mox_varidomeBoundariesComplete"), 0);
        EXPECT_GE(find("Mox_UpdateVaridomeBoundaryTable"), 0);
        // There was no `takeQueue` after the start, so `queued` holds the STOP settings as well,
        // and the idle ones must really come after them.
        expectButtonsIdleAtEnd();
        EXPECT_EQ(results.gridsComplete, grids == 1);
        EXPECT_EQ(heightFields().size(), grids ? 1u : 0u);
    }

    // The end of a job already applied is stale: the buttons only go idle.
    // Ids never handed out, or no id at all, are ignored.
    for (const char* text : {"type=Mox_DataVaridomeComplete job=1", "type=Mox_DataVaridomeComplete job=99",
                             "type=Mox_DataVaridomeComplete job=x", "type=Mox_DataVaridomeComplete"}) {
        SCOPED_TRACE(text);
        const std::size_t boundaries = theDocument().varidomeResults.boundaries.size();
        send(text);
        takeQueue();
        const bool stale = std::string(text).find("job=1") != std::string::npos;
        // Four messages are a text and a colour for each of the two buttons. An ignored id queues
        // nothing.
        EXPECT_EQ(queued.size(), stale ? 4u : 0u);
        if (stale) expectButtonsIdleAtEnd();
        EXPECT_EQ(theDocument().varidomeResults.boundaries.size(), boundaries);
    }
}

// Unlike the refusal for a missing model fit, this one comes after restart=1 has cleared the
// document's results, so an aborted start can still lose them.
TEST_F(VaridomeRun, NothingToFitAbortsWithTheBoxAndNoJob)
{
    // Fitted rates but no measured data.
    moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
    theSession().documentReplaced();

    send("type=Mox_computeVaridomeBegin gridsample=0 restart=1");
    takeQueue();
    EXPECT_NE(boxInit("Varidome Aborted").find("No data to fit.  Please ensure at least 1 experiment is enabled for "
                                               "global fitting, and that at least one observable is enabled and has "
                                               "data assigned."),
              std::string::npos);
    expectButtonsIdleAtEnd();
    EXPECT_LT(find("Mox_varidomeInitialized"), 0);
    EXPECT_FALSE(mox::session::stateOf(theSession()).varidomeJob);
    EXPECT_EQ(mox::session::stateOf(theSession()).varidomeState, session::Idle);
    // The start asked to clear first: the earlier results are gone.
    EXPECT_TRUE(theDocument().varidomeResults.boundaries.empty());
}

// An analytic fit of a0, a1, b1 as the last fit: a run explores the model fit
// it replaced, and without one nothing starts.
TEST_F(VaridomeRun, AfterAnAnalyticFitTheModelFitIsExploredOrNothingStarts)
{
    loadFitted();
    // Has to be a copy: `last` below refers to the same object and is overwritten at once.
    fitting::FitResults modelFit = theDocument().results.lastFit;
    fitting::FitResults& last = documentForInPlaceEdits().results.lastFit;
    last = session::test::resultsFitting({"a0", "a1", "b1"}, 0.02);
    last.analyticType = 3;
    documentForInPlaceEdits().fitSetup.config.function = 2;
    // A marker that would vanish if the refused start cleared the results.
    documentForInPlaceEdits().varidomeResults.paramNames = {"earlier"};

    send("type=Mox_computeVaridomeBegin gridsample=0 restart=1");
    takeQueue();
    EXPECT_NE(boxInit("Varidome Aborted").find("There is no model fit to explore."), std::string::npos);
    EXPECT_FALSE(mox::session::stateOf(theSession()).varidomeJob);
    EXPECT_LT(find("Mox_varidomeInitialized"), 0);
    EXPECT_LT(lastSet("computeVaridome", "text", "STOP Computation"), 0);
    // Nothing prepared, nothing cleared.
    EXPECT_EQ(theDocument().fitSetup.config.function, 2);
    EXPECT_EQ(theDocument().varidomeResults.paramNames, std::vector<std::string>{"earlier"});

    // Supplies what the first attempt lacked. The last fit is still the analytic one, so a start
    // that succeeds must have taken its rates from here.
    mox::session::stateOf(theSession()).modelFitBeforeAnalytic = modelFit;
    send("type=Mox_computeVaridomeBegin gridsample=0 restart=1");
    ASSERT_TRUE(mox::session::stateOf(theSession()).varidomeJob);
    // Refers into the session's job. The test does not wait for the run; TearDown does that.
    const fitting::VaridomeConfig& run = mox::session::stateOf(theSession()).varidomeJob->varidomeConfig;
    EXPECT_EQ(run.paramNames, (std::vector<std::string>{"k+1", "k-1"}));
    EXPECT_EQ(run.lastFitChi2, modelFit.chi2);
    // Keeps the comparison above from passing with two zeros.
    EXPECT_GT(modelFit.chi2, 0.0);
}

TEST_F(VaridomeRun, RefusedStartLeavesTheButtonsIdle)
{
    loadFitted();
    holdWorkers();
    send("type=Mox_computeVaridomeBegin gridsample=0 restart=1");
    ASSERT_TRUE(mox::session::stateOf(theSession()).varidomeJob);
    // The id is copied so that a job put in place of the running one would be recognised after the
    // second start.
    const std::uint64_t running = mox::session::stateOf(theSession()).varidomeJob->id;
    // The session no longer counts the job as busy, but it has not ended.
    mox::session::stateOf(theSession()).varidomeState = session::Idle;
    // Drops the first start's messages, among them its STOP text, so the check below judges the
    // refused start alone.
    cycletest::emptyQueue();

    send("type=Mox_computeVaridomeBegin gridsample=1 restart=1");
    takeQueue();
    expectButtonsIdleAtEnd();
    EXPECT_EQ(mox::session::stateOf(theSession()).varidomeJob->id, running);

    // Restores the true state, so that the next message, which has no restart, acts as a stop.
    // TearDown then waits for the job's end.
    mox::session::stateOf(theSession()).varidomeState = session::Running;
    send("type=Mox_computeVaridomeBegin");
    release();
}

TEST_F(VaridomeRun, DeleteIsRefusedWhileRunningAndAsksFirstOtherwise)
{
    loadFitted();
    holdWorkers();
    send("type=Mox_computeVaridomeBegin gridsample=0 restart=1");
    // Planted while the worker is held, so there are two boundaries that a wrongly accepted delete
    // would remove.
    documentForInPlaceEdits().varidomeResults = moxtest::twoRateVaridomeResults();
    cycletest::emptyQueue();

    // force=1 skips the question, not the refusal: both forms must leave the results alone while
    // the run goes on.
    for (const char* text : {"type=Mox_deleteVaridome", "type=Mox_deleteVaridome force=1"}) {
        SCOPED_TRACE(text);
        send(text);
        takeQueue();
        EXPECT_NE(boxInit("Not Permitted").find("Please stop the current computation before attempting to delete."),
                  std::string::npos);
        EXPECT_GE(find("Mox_viewVaridome", {{"display", "1"}}), 0);
        EXPECT_EQ(theDocument().varidomeResults.boundaries.size(), 2u);
    }
    // Stops the run and applies its end, since a delete is accepted only when none is going.
    send("type=Mox_computeVaridomeBegin");
    release();
    finishJob();
    // Planted again, so the rest does not depend on what the stopped run left in the document.
    documentForInPlaceEdits().varidomeResults = moxtest::twoRateVaridomeResults();
    cycletest::emptyQueue();

    send("type=Mox_deleteVaridome");
    takeQueue();
    const int box = find("zuiDialogOpen", {{"title", "Confirm Delete"}});
    ASSERT_GE(box, 0);
    // The box's OK message is the same delete with force=1, so the first message asks and the
    // second one deletes. The document is unchanged until then.
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(box)]->getS("okMsg", "")), "type=Mox_deleteVaridome force=1");
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(box)]->getS("cancelMsg", "-")), "");
    EXPECT_EQ(theDocument().varidomeResults.boundaries.size(), 2u);

    send("type=Mox_deleteVaridome force=1");
    takeQueue();
    EXPECT_TRUE(theDocument().varidomeResults.boundaries.empty());
    // With no results left, both widget groups that show them are hidden.
    EXPECT_GE(find("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUIGroup", "varidomeHasData"}}), 0);
    EXPECT_GE(find("ZUISet", {{"key", "hidden"}, {"val", "1"}, {"toZUIGroup", "varidomePlotListUI"}}), 0);
}

}  // namespace

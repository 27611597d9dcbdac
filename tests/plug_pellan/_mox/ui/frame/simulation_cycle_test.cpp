// The simulation cycle in process: "Mox_ModelDirty" marks and requests, the
// worker's "Mox_DataSimComplete" applies and refreshes, the value handlers and
// the pause feed it, and the first-simulation trap parks the last project.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "plug_pellan/_mox/session/program_options.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/simulation_cycle.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"
#include "tovracore/config/support/config_fixtures.h"

namespace {

using cycletest::Message;
using Status = kinetics::ExperimentState::Status;

// Adds two views of the result to the session fixture: the experiments' statuses in memory and the
// options file on disk.
class SimulationCycle : public cycletest::SessionFrameTest {
protected:
    // Gives one status per experiment, in slot order, so comparing with a whole vector also checks
    // how many experiments there are.
    static std::vector<Status> statuses()
    {
        std::vector<Status> out;
        for (const auto& e : theSession().simulation().experiments) out.push_back(e.status);
        return out;
    }
    // Parses the file anew on each call, so a check sees what was really written and not the
    // copies in memory. A missing or malformed file makes the parse throw, which fails the test.
    nlohmann::json optionsFile() const
    {
        return nlohmann::json::parse(configtest::readFile(configFolder() / "moxrecent.json"));
    }
};

TEST_F(SimulationCycle, PausedEditsReplayOnResumeInAscendingOrder)
{
    loadProject(4);
    ZUI* button = widget("moxCalculationToggleButton", "ZUIButton");
    configtest::TraceCapture capture;

    send("type=Mox_suspendCalculationToggle");
    EXPECT_STREQ(button->getS("text"), "Resume");
    EXPECT_STREQ(button->getS("buttonColor"), "buttonGreen");
    // Sent as 3 then 1, so that the ascending replay below cannot come from the order of arrival.
    send("type=Mox_ExpValueEdited exp=3");
    send("type=Mox_ExpValueEdited exp=1");
    // The edits only queue Mox_ModelDirty. Dispatching lets that handler run and hold them back;
    // without this step the statuses would be unchanged for the wrong reason.
    zMsgDispatch(0.0);
    // Held back: nothing was marked and no job runs.
    EXPECT_EQ(statuses(), std::vector<Status>(4, Status::Current));
    EXPECT_FALSE(simulationBusy());

    send("type=Mox_suspendCalculationToggle");
    EXPECT_STREQ(button->getS("text"), "Pause");
    EXPECT_STREQ(button->getS("buttonColor"), "buttonYellow");
    // Resuming turns the held experiments into ordinary queued messages; the trace lines checked
    // next must show the same order.
    EXPECT_EQ(drainTypes(), (std::vector<std::string>{"Mox_ModelDirty exp=1", "Mox_ModelDirty exp=3"}));
    const std::vector<std::string> lines = capture.lines();
    const auto first = std::find(lines.begin(), lines.end(), "Sending Mox_ModelDirty for queued exp 1");
    const auto second = std::find(lines.begin(), lines.end(), "Sending Mox_ModelDirty for queued exp 3");
    ASSERT_NE(first, lines.end());
    ASSERT_NE(second, lines.end());
    EXPECT_LT(first, second);
    EXPECT_TRUE(mox::session::stateOf(theSession()).suspendedExperiments.empty());

    // Everything edited covers experiment 2: one message, no per-experiment lines.
    send("type=Mox_suspendCalculationToggle");
    send("type=Mox_ModelDirty exp=-1");
    send("type=Mox_ModelDirty exp=2");
    send("type=Mox_ModelDirty exp=-1");
    // The capture still holds the two lines of the first resume, so the count is compared with
    // this value and not with zero.
    const int tracedBefore = capture.count("Sending Mox_ModelDirty");
    send("type=Mox_suspendCalculationToggle");
    EXPECT_EQ(drainTypes(), (std::vector<std::string>{"Mox_ModelDirty exp=-1"}));
    EXPECT_EQ(capture.count("Sending Mox_ModelDirty"), tracedBefore);
}

TEST_F(SimulationCycle, ValueEditsAndTwiddlesQueueTheDirtyMessage)
{
    loadProject(3);
    // The message without an exp field falls back on this selection, which gives the exp=1 of the
    // third case.
    documentForInPlaceEdits().project.experimentSelected = 1;
    struct Case {
        const char* message;
        int continuousSim;
        const char* queued;
        bool twiddling;
    };
    // An edit queues its own experiment, or -1 for all of them, and allExperiments=1 wins over
    // exp=2. A twiddle does the same only while continuousSim is 1; otherwise it queues -2, which
    // marks results stale without naming an experiment. So "Mox_ExpValueTwiddled exp=2" gives
    // exp=-2 with continuousSim 0 and exp=2 with 1.
    const std::vector<Case> cases = {
        {"type=Mox_ExpValueEdited exp=2", 0, "Mox_ModelDirty exp=2", false},
        {"type=Mox_ExpValueEdited allExperiments=1 exp=2", 0, "Mox_ModelDirty exp=-1", false},
        {"type=Mox_ExpValueEdited", 0, "Mox_ModelDirty exp=1", false},
        {"type=Mox_ExpValueTwiddled exp=2", 0, "Mox_ModelDirty exp=-2", true},
        {"type=Mox_ExpValueTwiddled exp=2", 1, "Mox_ModelDirty exp=2", true},
        {"type=Mox_ExpValueTwiddled allExperiments=1", 1, "Mox_ModelDirty exp=-1", true},
        {"type=Mox_ModelValueEdited", 1, "Mox_ModelDirty exp=-1", false},
        {"type=Mox_ModelValueTwiddled", 0, "Mox_ModelDirty exp=-2", true},
        {"type=Mox_ModelValueTwiddled", 1, "Mox_ModelDirty exp=-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " continuousSim=" + std::to_string(c.continuousSim));
        mox::session::stateOf(theSession()).viewOptions.putI("continuousSim", c.continuousSim);
        // Starts from the opposite of the expected flag, so a handler that left it alone would
        // fail.
        setTwiddling(!c.twiddling);
        send(c.message);
        EXPECT_EQ(drainTypes(), std::vector<std::string>{c.queued});
        EXPECT_EQ(isTwiddling(), c.twiddling);
    }
}

TEST_F(SimulationCycle, WithoutAnExperimentTheResultsGoStaleButNothingSimulates)
{
    loadProject(2);
    ZUI* fitStatus = widget("fitStatus");
    ZUI* varidomeStatus = widget("varidomeStatus2");

    // No fit and no Varidome yet: nothing to call stale.
    send("type=Mox_ModelDirty");
    EXPECT_STREQ(fitStatus->getS("text", ""), "");
    EXPECT_STREQ(varidomeStatus->getS("text", ""), "");
    EXPECT_FALSE(theDocument().varidomeResults.reservedFlag);

    // A last fit and at least one Varidome boundary are what make the results exist; only then can
    // the message call them stale.
    documentForInPlaceEdits().results.hasLastFit = true;
    documentForInPlaceEdits().varidomeResults.boundaries["k+1"].name = "k+1";
    send("type=Mox_ModelDirty");
    // The experiments stay Current and no job starts, although both results are now flagged and
    // their status texts replaced.
    EXPECT_EQ(statuses(), std::vector<Status>(2, Status::Current));
    EXPECT_FALSE(simulationBusy());
    EXPECT_EQ(theDocument().results.lastFitDirty, 1);
    EXPECT_TRUE(theDocument().varidomeResults.reservedFlag);
    EXPECT_STREQ(fitStatus->getS("text"), "Settings have changed since this fit was computed.");
    EXPECT_STREQ(varidomeStatus->getS("text"), "Settings have changed since Varidome was computed.");

    // A copied fit stays current; Varidome results already stale are left alone.
    documentForInPlaceEdits().results.lastFitDirty = 0;
    // Marker texts: a handler that rewrote either status would replace them. The Varidome flag is
    // still set from the message before, while the fit's flag was just cleared.
    fitStatus->putS("text", "fit");
    varidomeStatus->putS("text", "varidome");
    send("type=Mox_ModelDirty exp=-2 copyFit=1");
    EXPECT_EQ(theDocument().results.lastFitDirty, 0);
    EXPECT_STREQ(fitStatus->getS("text"), "fit");
    EXPECT_STREQ(varidomeStatus->getS("text"), "varidome");
}

TEST_F(SimulationCycle, AModelLoadMarksDirtyAndArmsTheTrapAndNothingElse)
{
    AppConfig::instance().mox.lastMecLoaded = "/p/last.mec";
    loadProject(2);
    send("type=Mox_ModelDirty exp=-1 modelLoad=1");
    // Only "not Current" is required, because a job may already have been started for these
    // experiments.
    for (Status s : statuses()) EXPECT_NE(s, Status::Current);
    EXPECT_EQ(theDocument().results.lastFitDirty, 0);
    EXPECT_FALSE(theDocument().varidomeResults.reservedFlag);
    EXPECT_EQ(mox::session::stateOf(theSession()).firstSimulationArmed, 1);
    // Parked in both copies and in the file.
    EXPECT_EQ(AppConfig::instance().mox.lastMecLoaded, "");
    EXPECT_EQ(mox::session::stateOf(theSession()).programOptions.lastMecLoaded, "");
    // The path is not lost while parked: the file keeps it under the extensions key, from where it
    // can be put back.
    EXPECT_EQ(optionsFile()["mox"]["extensions"]["Mox_lastMecLoadedRemoved"], "/p/last.mec");

    // The first simulation settles everything: the last project is back.
    Message done = awaitSimulationComplete();
    ASSERT_TRUE(done);
    // Nothing is applied until the completion is dispatched. release() gives up the test's
    // ownership of the message, so done must not be used afterwards.
    zMsgDispatchNow(done.release());
    EXPECT_EQ(statuses(), std::vector<Status>(2, Status::Current));
    EXPECT_EQ(mox::session::stateOf(theSession()).firstSimulationArmed, 0);
    EXPECT_EQ(AppConfig::instance().mox.lastMecLoaded, "/p/last.mec");
    EXPECT_EQ(mox::session::stateOf(theSession()).programOptions.lastMecLoaded, "/p/last.mec");
    EXPECT_EQ(optionsFile()["mox"]["lastMecLoaded"], "/p/last.mec");
}

// The open leaves the options file to this step: with nothing to simulate, or
// calculations paused, the opened project is written in place, unparked.
TEST_F(SimulationCycle, AModelLoadWithNothingToSimulateWritesTheProjectInPlace)
{
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "nothing to simulate");
        // Each pass uses its own path, so the second cannot pass on what the first left in the
        // file.
        const std::string project = paused ? "/p/paused.mec" : "/p/empty.mec";
        AppConfig::instance().mox.lastMecLoaded = project;
        loadProject(paused ? 1 : 0);
        mox::session::stateOf(theSession()).calculationSuspended = paused ? 1 : 0;
        send("type=Mox_ModelDirty exp=-1 modelLoad=1");
        EXPECT_EQ(mox::session::stateOf(theSession()).firstSimulationArmed, 0);
        EXPECT_EQ(optionsFile()["mox"]["lastMecLoaded"], project);
        // Unpauses and drops the held edits directly, without the toggle, so that no replay is
        // queued.
        mox::session::stateOf(theSession()).calculationSuspended = 0;
        mox::session::stateOf(theSession()).suspendedExperiments.clear();
    }
}

TEST_F(SimulationCycle, WithoutAutomaticSimulationTheTrapStaysArmed)
{
    loadProject(1);
    // With a thread pool of 0 the experiment is marked Dirty but no job starts, so no completion
    // comes to disarm the trap.
    mox::session::stateOf(theSession()).settings.varidome.threadPool = 0;
    EXPECT_EQ(markModelDirtyInSession(-1, 1), 1);
    EXPECT_FALSE(simulationBusy());
    EXPECT_EQ(statuses(), std::vector<Status>{Status::Dirty});
    EXPECT_EQ(mox::session::stateOf(theSession()).firstSimulationArmed, 1);
    // Marking with -2 returns 0 where -1 returned 1, even though the experiment is still Dirty.
    EXPECT_EQ(markModelDirtyInSession(-2, 1), 0);
}

TEST_F(SimulationCycle, ACompletionAppliesRefreshesAndShowsTheTotal)
{
    loadProject(2);
    ZUI* total = widget("totalSSEValue");
    total->putS("text", "old");
    send("type=Mox_ModelDirty exp=-1");
    drain();
    // This completion is held back undispatched while the unrecognised ones below are sent.
    Message done = awaitSimulationComplete();
    ASSERT_TRUE(done);

    // Completions without a recognised job refresh nothing. Each still asks
    // for the next job, which takes over the experiments of the finished one.
    for (const char* stale : {"type=Mox_DataSimComplete job=0", "type=Mox_DataSimComplete job=abc",
                              "type=Mox_DataSimComplete job=12x", "type=Mox_DataSimComplete"}) {
        SCOPED_TRACE(stale);
        send(stale);
        EXPECT_STREQ(total->getS("text"), "old");
        EXPECT_TRUE(drain().empty());
        // Still busy, because each of these messages leads to a next job even though it applied
        // nothing.
        EXPECT_TRUE(simulationBusy());
    }

    std::vector<Message> refreshes;
    // The held completion may belong to a job that later ones have replaced, so completions are
    // dispatched until no job is left. The limit of 8 keeps a cycle that never settles from
    // hanging the test. Messages met while waiting are gathered in refreshes.
    for (int i = 0; i < 8 && done; ++i) {
        zMsgDispatchNow(done.release());
        if (!simulationBusy()) break;
        done = awaitSimulationComplete(&refreshes);
    }
    // The last dispatch queues its refreshes after the last wait, so they have to be collected
    // here.
    for (Message& m : drain()) refreshes.push_back(std::move(m));
    EXPECT_FALSE(simulationBusy());
    EXPECT_EQ(statuses(), std::vector<Status>(2, Status::Current));
    // Each experiment: 41 points, each 0.01 above the closed form (1 + 2 exp(-3t)) / 3.
    const std::string label = total->getS("text");
    // stod stops at the space after the number; the rest of the label is checked separately.
    const double shown = std::stod(label);
    // Two experiments of 41 points, each off by 0.01, give 82 * 0.0001 = 0.0082.
    EXPECT_NEAR(shown, 2 * 41 * 0.01 * 0.01, 2e-5) << label;
    EXPECT_EQ(label.substr(label.find(' ')), " None");
    // One refresh: the residual plot and endpoints of each experiment.
    std::vector<std::string> refreshed;
    // Mox_UpdateEndpoints carries no expIndex, hence the trailing space in its expected strings.
    // An extra or repeated refresh would make the lists differ.
    for (const Message& m : refreshes)
        refreshed.push_back(std::string(m->getS("type", "")) + " " + m->getS("expIndex", ""));
    EXPECT_EQ(refreshed, (std::vector<std::string>{"Mox_ResidualPlotUpdate 0", "Mox_UpdateEndpoints ",
                                                   "Mox_ResidualPlotUpdate 1", "Mox_UpdateEndpoints "}));

    // A stale completion of an old job changes nothing.
    total->putS("text", "kept");
    // Unlike the malformed numbers above, this one is well formed but belongs to a job long
    // replaced.
    send("type=Mox_DataSimComplete job=1");
    EXPECT_STREQ(total->getS("text"), "kept");
}

// Deleting an experiment renews the slots without their traces and sends the
// model-only message: the remaining experiments are simulated all the same.
TEST_F(SimulationCycle, AfterADeletedExperimentTheRemainingOnesAreSimulated)
{
    // Applies each completion until no job is left.
    const auto settle = [] {
        // If no completion arrives the loop gives up instead of spinning; the status checks after
        // settle() then report the failure.
        while (simulationBusy()) {
            Message done = awaitSimulationComplete();
            if (!done) return;
            zMsgDispatchNow(done.release());
        }
        drain();
    };
    loadProject(3);
    send("type=Mox_ModelDirty exp=-1");
    settle();
    ASSERT_EQ(statuses(), std::vector<Status>(3, Status::Current));

    theSession().apply(mox::session::DeleteExperiment{1});
    // On Current experiments -2 starts no job, as the earlier tests show. Here the renewed slots
    // have no traces, and that alone must be enough to start one.
    send("type=Mox_ModelDirty exp=-2");
    EXPECT_TRUE(simulationBusy());
    settle();
    EXPECT_EQ(statuses(), std::vector<Status>(2, Status::Current));
    for (const kinetics::ExperimentState& e : theSession().simulation().experiments)
        EXPECT_GT(e.observables.columnCount(), 0u);
}

TEST_F(SimulationCycle, SmallHandlersQueueTheirMessages)
{
    send("type=Mox_batchEditRateConstants");
    send("type=Mox_Shutdown");
    // Draining takes QuitApp out of the queue before it can be dispatched, so only the sending is
    // tested. The order follows the two sends.
    const std::vector<Message> queued = drain();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_STREQ(queued[0]->getS("type"), "zuiPredefinedDialogOpen");
    EXPECT_STREQ(queued[0]->getS("dialogName"), "batchEditDialog");
    EXPECT_STREQ(queued[1]->getS("type"), "QuitApp");
}

TEST_F(SimulationCycle, TheProgramOptionsStayEqualInBothCopies)
{
    MoxConfig& config = AppConfig::instance().mox;
    config.lastMecLoaded = "/p/a.mec";
    config.modelPath = "/p/*.mec";
    config.findCyclesInReactions = false;
    // Both copies are held by reference, so each call of equal() compares their present values.
    mox::ProgramOptions& mirror = mox::session::stateOf(theSession()).programOptions;
    const auto equal = [&] {
        EXPECT_EQ(mirror.lastMecLoaded, config.lastMecLoaded);
        EXPECT_EQ(mirror.modelPath, config.modelPath);
        EXPECT_EQ(mirror.findCyclesInReactions, config.findCyclesInReactions);
    };
    equal();

    // Parking empties the path in both copies and moves it to the extensions key; restoring
    // reverses this and removes the key, so the file ends without an extensions object.
    parkLastProject();
    equal();
    EXPECT_EQ(config.lastMecLoaded, "");
    EXPECT_EQ(optionsFile()["mox"]["extensions"]["Mox_lastMecLoadedRemoved"], "/p/a.mec");
    restoreLastProject();
    equal();
    EXPECT_EQ(config.lastMecLoaded, "/p/a.mec");
    EXPECT_FALSE(optionsFile()["mox"].contains("extensions"));

    // A panel's change of the persistent copy reaches the mirror and the file.
    config.findCyclesInReactions = true;
    // The change was made in the persistent copy alone; this call carries it to the mirror and the
    // file.
    EXPECT_TRUE(saveProgramOptions());
    equal();
    EXPECT_EQ(optionsFile()["mox"]["findCyclesInReactions"], true);

    // The session's own save (after opening a project) reaches the persistent copy.
    const std::string project = (home_ / "runs" / "b.mec").string();
    configtest::writeFile(project, "x");
    // The opposite direction: the change starts in the session's mirror.
    mirror.lastMecLoaded = project;
    mox::updateDefaultPaths(mirror, project, "Mox_modelPath", "mec", 1);
    equal();
    EXPECT_EQ(config.modelPath, (home_ / "runs" / "*.mec").string());
    EXPECT_EQ(optionsFile()["mox"]["lastMecLoaded"], project);
}

}  // namespace

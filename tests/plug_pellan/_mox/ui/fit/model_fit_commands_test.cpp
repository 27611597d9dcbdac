// The fit panel's model fit handlers on the frame's session: a real fit of a
// closed-form project through start, completion, accept, revert and discard,
// the start boxes, and the requests that must change nothing.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/ui/fit/model_fit_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"

namespace {

using namespace mox::session;
using fitui::widgetStates;
using mox::session::fittest::rate;

// Drives the fit panel's handlers with message strings and checks three outcomes: the widget
// requests they queue, the session state and the trace. A test loads a project, sends a command,
// then drains the queue with take(), so the next drain holds only what the next command queued. A
// fit runs on a worker whose completion message awaitFitComplete() takes off the queue
// undispatched; the panel adopts the result only once the test passes that message to
// zMsgDispatchNow(). Messages queued before the completion show the panel as it looked while the
// fit ran.
class ModelFitCommands : public fitui::ModelFitTest {};

// Checks visibility and usability together from the last requests a widget got. Both fields are
// optionals, and an empty optional equals neither true nor false, so a widget that was addressed
// but never shown or hidden, or never enabled or disabled, fails here. The ASSERT leaves only this
// helper, before at() could throw on an absent name; the calling test goes on.
void expectShown(const std::map<std::string, fitui::WidgetState>& w, const char* name, bool shown, bool usable)
{
    SCOPED_TRACE(name);
    ASSERT_TRUE(w.count(name));
    EXPECT_EQ(w.at(name).hidden, !shown);
    EXPECT_EQ(w.at(name).disabled, !usable);
}

// Follows one fit through its whole life on the same session: start, completion, accept, a hand
// edit, revert and refine. Each stage relies on the state left by the one before, so the blocks
// cannot be reordered.
TEST_F(ModelFitCommands, FitAcceptAndRevertThroughThePanel)
{
    loadClosedForm();
    ProjectSession& s = theSession();

    projectui::send("type=Mox_PerformModelFit domain=1 msgAppend='batch=0'");
    fitui::Queued running;
    // The start's own requests are collected in `running` while waiting, so they can be checked
    // after the worker has finished: they still describe the panel before the completion is
    // dispatched.
    std::unique_ptr<ZHashTable> done = awaitFitComplete(&running);
    ASSERT_TRUE(done);
    {
        // Running: the stop button replaces the fit buttons and the live fit is drawn.
        const auto w = widgetStates(running);
        EXPECT_EQ(w.at("stopMultiFit").hidden, false);
        EXPECT_EQ(w.at("performModelFit1").hidden, true);
        EXPECT_EQ(w.at("performModelFit2").hidden, true);
        EXPECT_EQ(w.at("acceptFit").disabled, true);
        EXPECT_EQ(w.at("fitResultPanel").hidden, true);
        EXPECT_EQ(w.at("plotBestModelFit").selected, true);
        EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotBestModelFit, 1);
    }
    EXPECT_EQ(done->getI("valid", 0), 1);
    // The note asked for at the start comes back with the completion.
    EXPECT_EQ(done->getI("batch", -1), 0);
    // release() gives up the test's ownership and leaves `done` null, so the checks on the
    // completion's fields have to come before this line.
    zMsgDispatchNow(done.release());
    const fitui::Queued finished = take();
    {
        const auto w = widgetStates(finished);
        EXPECT_EQ(w.at("stopMultiFit").hidden, true);
        expectShown(w, "performModelFit1", true, true);
        expectShown(w, "performModelFit2", true, true);
        for (const char* action : {"acceptFit", "refineFit", "discardFit", "exportFit"})
            expectShown(w, action, true, true);
        EXPECT_EQ(w.at("revertFit").hidden, true);
        EXPECT_EQ(w.at("fitStatus").text, "");
        // The entries are plain pointers to messages owned by `finished`, so the drained queue
        // must stay alive as long as they are read.
        const auto results = projectui::ofType(finished, "Mox_UpdateFitResults");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->getI("repo", -1), 0);
    }
    EXPECT_EQ(s.document().results.lastFitDomain, 1);
    // Nothing reaches the model before the accept.
    EXPECT_EQ(rate(*s.model(), 0), 1.2);

    projectui::send("type=Mox_CopyFitToModel");
    const fitui::Queued accepted = take();
    // The margin is relative: a constant of 2 may be off by 0.0002. The fit starts from 1.2 and
    // 0.6, far outside it, so this passes only if the fitted values were really copied.
    EXPECT_NEAR(rate(*s.model(), 0), mox::session::fittest::kForward, 1e-4 * mox::session::fittest::kForward);
    EXPECT_NEAR(rate(*s.model(), 1), mox::session::fittest::kReverse, 1e-4 * mox::session::fittest::kReverse);
    ASSERT_EQ(projectui::ofType(accepted, "Mox_ModelDirty").size(), 1u);
    EXPECT_EQ(projectui::ofType(accepted, "Mox_ModelDirty")[0]->getI("copyFit", 0), 1);
    EXPECT_EQ(projectui::ofType(accepted, "Mox_ExpViewRebuild").size(), 1u);

    {
        // Accepted: Discard gives way to Revert (the start and the accept are both in the history).
        const auto w = widgetStates(accepted);
        expectShown(w, "revertFit", true, true);
        EXPECT_EQ(w.at("discardFit").hidden, true);
        expectShown(w, "acceptFit", true, false);
    }

    // A hand edit after the accept survives a second, stray accept.
    for (kinetics::ParameterInfo& p : mox::session::editModel(s)->parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 0) p.value = 5.0;
    projectui::send("type=Mox_CopyFitToModel");
    // Had the second accept copied the fit again, the rate would be back near the fitted value
    // instead of the 5.0 typed in by hand.
    EXPECT_EQ(rate(*s.model(), 0), 5.0);
    EXPECT_TRUE(trace_->has("Mox_CopyFitToModel"));
    // Empties the queue of whatever the stray accept left, so that `reverted` below holds the
    // revert's requests alone.
    take();

    projectui::send("type=Mox_RevertParams");
    const fitui::Queued reverted = take();
    // Revert goes back to the value from before the fit, 1.2, and not to the state just before the
    // command, so the hand-made 5.0 is lost as well.
    EXPECT_EQ(rate(*s.model(), 0), 1.2);
    EXPECT_EQ(rate(*s.model(), 1), 0.6);
    EXPECT_EQ(projectui::ofType(reverted, "Mox_ModelDirty").size(), 1u);

    // Refine goes on from the last fit's domain.
    projectui::send("type=Mox_RefineFit");
    // Refine does not fit by itself but queues a start request with refit=1. Draining it here
    // without dispatching it means no second fit is run.
    const fitui::Queued refine = take();
    ASSERT_EQ(projectui::ofType(refine, "Mox_PerformModelFit").size(), 1u);
    EXPECT_EQ(projectui::ofType(refine, "Mox_PerformModelFit")[0]->getI("domain", 0), 1);
    EXPECT_EQ(projectui::ofType(refine, "Mox_PerformModelFit")[0]->getI("refit", 0), 1);
}

// Discard has to undo both the panel and the pending result: a later accept must find nothing to
// copy, and the rates stay at the project's 1.2 and 0.6.
TEST_F(ModelFitCommands, DiscardResetsThePanelAndLeavesNothingToAccept)
{
    loadClosedForm();
    ProjectSession& s = theSession();
    fitToCompletion();

    projectui::send("type=Mox_DiscardFit");
    const fitui::Queued discarded = take();
    EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotBestModelFit, 0);
    EXPECT_EQ(s.document().fitSetup.config.function, 0);
    const auto w = widgetStates(discarded);
    EXPECT_EQ(w.at("g_fitResultPanel").hidden, true);
    EXPECT_TRUE(w.count("fitStatus") && w.at("fitStatus").text == std::string());
    EXPECT_EQ(w.at("discardFit").hidden, true);
    // The result actions are hidden by one request addressed to a group. widgetStates() skips
    // messages without a toZUI key, so the group request has to be looked for by hand.
    bool groupHidden = false;
    for (ZHashTable* m : projectui::ofType(discarded, "ZUIHide"))
        groupHidden = groupHidden || m->isS("toZUIGroup", "fitResultActions");
    EXPECT_TRUE(groupHidden);

    projectui::send("type=Mox_CopyFitToModel");
    EXPECT_EQ(rate(*s.model(), 0), 1.2);
    EXPECT_EQ(rate(*s.model(), 1), 0.6);
    EXPECT_TRUE(trace_->has("Mox_CopyFitToModel"));

    // With the fit gone, a later edit has no fit to call stale.
    ZUI* status = widget("fitStatus");
    projectui::send("type=Mox_ModelDirty exp=-2");
    EXPECT_STREQ(status->getS("text", ""), "");
}

// A completion whose job is not the one awaited must leave the results alone, yet the batch still
// has to get its answer, or it would wait on that trial.
TEST_F(ModelFitCommands, StaleOrUnknownCompletionOnlyRefreshesButtonsAndStillReportsToTheBatch)
{
    loadClosedForm();
    ProjectSession& s = theSession();
    fitToCompletion();
    // Kept for an exact comparison after each message: an unchanged chi2 shows that the stored
    // results were not replaced.
    const double chi2 = s.lastFitResults()->chi2;

    struct Case {
        const char* message;
        int batchValid;
    };
    // The batch is told valid only when the completion is valid and not aborted: the second row
    // carries valid=1 but aborted=1 and so expects 0. Every row has trial=3, which must come back
    // unchanged.
    const Case cases[] = {
        // The job already taken over: stale.
        {"type=Mox_DataFitComplete job=1 valid=1 aborted=0 batchFit=1 trial=3", 1},
        {"type=Mox_DataFitComplete job=1 valid=1 aborted=1 batchFit=1 trial=3", 0},
        // Never started, or not a number at all.
        {"type=Mox_DataFitComplete job=77 valid=1 batchFit=1 trial=3", 1},
        {"type=Mox_DataFitComplete job=x valid=0 batchFit=1 trial=3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        projectui::send(c.message);
        const fitui::Queued queued = take();
        const auto batch = projectui::ofType(queued, "Mox_BatchProcess");
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_STREQ(batch[0]->getS("phase", ""), "fitComplete");
        EXPECT_EQ(batch[0]->getI("valid", -1), c.batchValid);
        // The default of -1 differs from every expected value, so a report that lacks the key
        // fails instead of passing by chance.
        EXPECT_EQ(batch[0]->getI("trial", -1), 3);
        EXPECT_TRUE(projectui::ofType(queued, "Mox_UpdateFitResults").empty());
        const auto w = widgetStates(queued);
        EXPECT_FALSE(w.count("fitResultPanel"));
        expectShown(w, "acceptFit", true, true);
        EXPECT_EQ(s.lastFitResults()->chi2, chi2);
    }
}

// A fit of repository data brings the selected trace's hidden collection back on the plots.
TEST_F(ModelFitCommands, RepositoryFitShowsTheSelectedCollection)
{
    loadClosedForm();
    ProjectSession& s = theSession();
    // The collection below wraps the very trace the experiment is fitted to, so one id serves the
    // model, the repository and the list.
    const int traceId = s.model()->experiments[0].mixsteps[0].dataRefs[0].traceId;
    kinetics::TraceCollectionInfo info;
    info.name = "raw";
    info.traceIds = {traceId};
    info.intMetadata["plot"] = 0;
    const int collectionId = mox::session::editRepository(s)->addCollection(info);
    auto* list = static_cast<ZUIList*>(widget("dataList", "ZUIList"));
    // Entries hold repository ids, not texts, as the repository list's do.
    list->itemZuiCreate = [](ZUIList*, ListItem*, ZUI*) -> ZUI* { return nullptr; };
    // The id itself is stored in the entry's pointer, widened through intptr_t, and is never
    // dereferenced. The collection goes in first because the trace's entry needs its itemId as
    // parent.
    ListItem* collection = list->addItem(reinterpret_cast<void*>(std::intptr_t{collectionId}), 0, -1);
    ListItem* trace = list->addItem(reinterpret_cast<void*>(std::intptr_t{traceId}), 1, collection->itemId);
    list->setSelectedListItem(trace, 0);

    projectui::send("type=Mox_PerformModelFit domain=1");
    std::unique_ptr<ZHashTable> done = awaitFitComplete();
    ASSERT_TRUE(done);
    // An ordinary model fit supplies the completion; setting repo=1 before the dispatch is what
    // makes the panel handle it as a repository fit.
    done->putI("repo", 1);
    zMsgDispatchNow(done.release());
    const fitui::Queued queued = take();
    EXPECT_EQ(s.repository()->getCollection(collectionId)->intMetadata.at("plot"), 1);
    EXPECT_EQ(projectui::ofType(queued, "Mox_UpdateProjectDataList").size(), 1u);
    const auto results = projectui::ofType(queued, "Mox_UpdateFitResults");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getI("repo", 0), 1);
    // The model fit's status line is left alone for a repository fit.
    EXPECT_FALSE(widgetStates(queued).count("fitStatus"));
}

TEST_F(ModelFitCommands, RefusedAndMalformedStartsChangeNothing)
{
    // No data: the session finds nothing to fit and the panel says why, by the global
    // fit and by the fit of the experiment alike; only with every experiment excluded
    // does it ask about the exclusion.
    loadClosedForm(false);
    ProjectSession& s = theSession();
    const std::string noData =
        "No observable of the experiments being fitted has data, so there is nothing to fit.  Drag data from the "
        "Data Repository onto an observable first.";
    const std::string allExcluded =
        "Nothing appears to be selected for fitting.  Have all experiments been 'Excluded from Global Fitting' in "
        "the Experiment Editor?";
    // `text` is a reference, so the two strings above must outlive this table.
    const struct {
        const char* request;
        bool exclude;
        const std::string& text;
    } starts[] = {
        {"type=Mox_PerformModelFit domain=2", false, noData},
        {"type=Mox_PerformModelFit domain=1", false, noData},
        {"type=Mox_PerformModelFit domain=2", true, allExcluded},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(std::string(start.request) + (start.exclude ? " excluded" : ""));
        // The flag is written for every row, false included, so no row depends on what the
        // previous one left.
        for (kinetics::Experiment& e : mox::session::documentForCommands(s).model.experiments)
            e.metadata.excludeFromGlobalFits = start.exclude;
        projectui::send(start.request);
        const fitui::Queued nothing = take();
        const projectui::Box box = projectui::expectOneBox(nothing, "Nothing to Fit", start.text, false);
        EXPECT_FALSE(box.cancelMsg);
        EXPECT_FALSE(widgetStates(nothing).count("stopMultiFit"));
        EXPECT_EQ(mox::session::stateOf(s).fitState, Idle);
    }
    // The last row leaves every experiment excluded; clearing that keeps the exclusion out of the
    // checks on malformed domains.
    for (kinetics::Experiment& e : mox::session::documentForCommands(s).model.experiments)
        e.metadata.excludeFromGlobalFits = false;

    // A domain from a script or key binding outside the two buttons' is ignored.
    mox::session::documentForCommands(s).results.lastFitDomain = 0;
    // In turn: no domain at all, one above the range, one below it, and one that is not a number.
    // The zero stored beforehand would reveal a request that recorded its domain before being
    // refused.
    for (const char* bad : {"type=Mox_PerformModelFit", "type=Mox_PerformModelFit domain=3",
                            "type=Mox_PerformModelFit domain=-1", "type=Mox_PerformModelFit domain=two"}) {
        SCOPED_TRACE(bad);
        projectui::send(bad);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(s.document().results.lastFitDomain, 0);
        EXPECT_EQ(mox::session::stateOf(s).fitState, Idle);
    }
    EXPECT_TRUE(trace_->has("Mox_PerformModelFit: domain"));

    // No model fit in this run: nothing to refine.
    projectui::send("type=Mox_RefineFit");
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(trace_->has("Mox_RefineFit"));
}

TEST_F(ModelFitCommands, MissingSigmaAsksFirstAndFitAnywayStarts)
{
    mox::session::test::loadEquilibriumProject(documentForInPlaceEdits(), 2);
    // The project was loaded into the document in place, so the session is told afterwards. No
    // experiment is selected, unlike in loadClosedForm(), because the fit here is the global one,
    // domain=2.
    theSession().documentReplaced();
    ProjectSession& s = theSession();
    mox::session::documentForCommands(s).fitSetup.config.normalization = kinetics::normalizeType::Sigma;

    projectui::send("type=Mox_PerformModelFit domain=2 msgAppend='batchFit=1 trial=4'");
    const fitui::Queued asked = take();
    const std::vector<projectui::Box> boxes = projectui::boxes(asked);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Sigma Unavailable");
    EXPECT_EQ(boxes[0].okText, "Fit Anyway");
    // The confirmed start keeps the note, so a batch hears of its fit.
    EXPECT_EQ(boxes[0].okMsg,
              "type=Mox_PerformModelFit domain=2 refit=0 warnedAboutNormalization=1 msgAppend='batchFit=1 trial=4'");
    EXPECT_EQ(mox::session::stateOf(s).fitState, Idle);

    // Sends the box's own message, as its button would. Its warnedAboutNormalization=1 keeps the
    // question from being asked again, which the last check confirms by finding no further box.
    projectui::send(boxes[0].okMsg);
    EXPECT_EQ(mox::session::stateOf(s).fitState, Running);
    fitui::Queued started;
    const std::unique_ptr<ZHashTable> done = awaitFitComplete(&started);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->getI("batchFit", 0), 1);
    EXPECT_EQ(done->getI("trial", 0), 4);
    EXPECT_EQ(widgetStates(started).at("stopMultiFit").hidden, false);
    EXPECT_TRUE(projectui::boxes(started).empty());
}

TEST_F(ModelFitCommands, ResetDuringAFitIsRefused)
{
    loadClosedForm();
    ProjectSession& s = theSession();
    fitToCompletion();
    // The state is set by hand, with no worker behind it, to reach the refusal without timing a
    // real fit. It is put back to Done below, since the second reset would otherwise be refused
    // too.
    mox::session::stateOf(s).fitState = Running;
    resetDatafit(1);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(trace_->has("WARNING: request to resetDataFit() during fit ignored."));
    EXPECT_EQ(s.document().fitSetup.config.function, 18);
    // A positive elapsed time serves as the sign that the finished fit's results are still there.
    EXPECT_GT(s.lastFitResults()->elapsedSeconds, 0.0);
    mox::session::stateOf(s).fitState = Done;

    // With 0 the reset hides the panel but keeps the results; compare the refused call above,
    // which asked with 1.
    resetDatafit(0);
    const auto w = widgetStates(take());
    EXPECT_EQ(w.at("fitResultPanel").hidden, true);
    // Without clearing, the shown results stay.
    EXPECT_FALSE(w.count("g_fitResultPanel"));
    EXPECT_GT(s.lastFitResults()->elapsedSeconds, 0.0);
}

TEST_F(ModelFitCommands, StopEndsTheFitAbortedWithTheModelUntouched)
{
    loadClosedForm();
    ProjectSession& s = theSession();
    // The blocker is in place before the start and released only after the stop has been
    // requested, so the fit cannot complete first and turn the expected abort into a valid result.
    mox::session::fittest::PoolBlocker blocker(s);
    projectui::send("type=Mox_PerformModelFit domain=1");
    ASSERT_TRUE(mox::session::fittest::waitLiveTrace(s, 0));
    projectui::send("type=Mox_StopFitting");
    // Stopping is two steps: the request only marks the session, and the state becomes Aborted
    // once the worker's completion has been dispatched.
    EXPECT_EQ(mox::session::stateOf(s).fitState, CancelRequested);
    blocker.release();
    std::unique_ptr<ZHashTable> done = awaitFitComplete();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->getI("aborted", 0), 1);
    // The defaults are the opposite of what is expected, 0 for aborted and 1 for valid, so a
    // missing key fails.
    EXPECT_EQ(done->getI("valid", 1), 0);
    zMsgDispatchNow(done.release());
    const fitui::Queued finished = take();
    EXPECT_EQ(mox::session::stateOf(s).fitState, Aborted);
    EXPECT_TRUE(projectui::ofType(finished, "Mox_UpdateFitResults").empty());
    EXPECT_EQ(widgetStates(finished).at("fitResultPanel").hidden, true);
    EXPECT_EQ(rate(*s.model(), 0), 1.2);
    EXPECT_EQ(rate(*s.model(), 1), 0.6);
}

TEST_F(ModelFitCommands, FitAbortedByProgramRestoresTheButtonsAndExplains)
{
    loadClosedForm();
    ProjectSession& s = theSession();
    struct Case {
        const char* message;
        const char* text;
    };
    // Reason 2 has a text of its own; 9 shows the general text.
    const Case cases[] = {
        {"type=Mox_FitAbortedByProgram reason=2", "There are more parameters to fit than there are data points."},
        {"type=Mox_FitAbortedByProgram reason=9",
         "The fit could not be computed. Please ensure observables + data are "
         "setup correctly."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Set anew for each case, because handling the message ends with plotBestModelFit at 0 and
        // the next case needs something to switch off.
        s.setPlotOverlay(0, 1, 1);
        projectui::send(c.message);
        const fitui::Queued queued = take();
        projectui::expectOneBox(queued, "Fit Aborted", c.text, true);
        const auto w = widgetStates(queued);
        expectShown(w, "performModelFit1", true, true);
        EXPECT_EQ(w.at("plotBestModelFit").selected, false);
        EXPECT_EQ(w.at("rd_stopSingleFit").hidden, true);
        EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotBestModelFit, 0);
        // Only the best-fit overlay is dropped; the setting for the error bounds stays on.
        EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotStdErrBoundsTraces, 1);
        EXPECT_TRUE(trace_->has(std::string("WARNING: Fit Aborted: ") + c.text));
    }
}

}  // namespace

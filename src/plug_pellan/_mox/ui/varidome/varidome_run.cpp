/*
 * Takes a Varidome analysis from the button press to the finished views through a chain of queued
 * messages. The begin handler either stops a running job or checks the preconditions and starts
 * one; progress messages then apply the worker's partial results and refresh plots and table, and
 * the completion message sorts out success, error, abort and stale jobs. The session owns the job
 * and its results, and handlers change them through apply. Messages carry the job id so that those
 * of an earlier job can be told apart. The grid flag set at the start is read again by later
 * handlers.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_run.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "fitting/config/varidome_settings.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/results/fit_results.h"
#include "fitting/varidome/varidome_diagnostics.h"
#include "fitting/varidome/varidome_queries.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/fitting/parity.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_list.h"
#include "plug_pellan/_mox/ui/varidome/varidome_perf.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plots.h"
#include "plug_pellan/_mox/ui/varidome/varidome_table_rules.h"
#include "plug_pellan/_mox/ui/varidome/varidome_views.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"
#include "plug_pellan/_mox/operations/varidome.h"

namespace {

// Kept in the UI state because the choice must last across the messages of a run. Zero computes
// boundaries only, any other value the grids as well.
struct GridSample {
    int on = 0;
};

namespace session = mox::session;

constexpr const char* kNoDataText =
    "No data to fit.  Please ensure at least 1 experiment is enabled for global fitting, and that at least one "
    "observable is enabled and has data assigned.";
constexpr const char* kNoModelFitText =
    "There is no model fit to explore.  The last fit is an analytic fit, and Varidome explores the rate constants "
    "of a model fit.  Please fit the model first.";
constexpr const char* kNoParamsText =
    "There are no parameters setup for varidome.  At least 1 rate must be enabled for fitting, or you must select "
    "'Include Non-Rate Parameters in Varidome' in the Varidome Editor settings.";

void hideViews()
{
    for (const char* name : {"Mox_ZUIVaridome3D", "Mox_ZUIVaridomeChi2", "Mox_ZUIVaridomeSingleParam",
                             "Mox_ZUIVaridomeNorm", "Mox_ZUIVaridome2D"})
        if (ZUI* v = findWidget(name)) v->putI("hidden", 1);
}

// The id travels as decimal text and is parsed as unsigned 64-bit. A missing or non-numeric id
// becomes 0, the value that startRun reads as no job started.
std::uint64_t jobOf(ZHashTable* msg) { return std::strtoull(msg->getS("job", "0"), nullptr, 10); }

// The progress line of a running analysis; hidden when none runs.
std::optional<session::VaridomeRunProgress> showRunProgress()
{
    const std::optional<session::VaridomeRunProgress> p = theSession().varidomeRunProgress();
    ZUI* line = findWidget("varidomeProgress");
    if (!line) return p;
    if (p) {
        line->putS("text", varidomeProgressText(p->boundariesDone, p->boundaries, p->gridsDone, p->grids,
                                                p->elapsedSeconds).c_str());
    }
    // True only when visibility is wrong: hidden while a run is going, or shown while none is. The
    // layout is thus redone on a change, not at each half-second tick.
    if ((line->hidden != 0) == p.has_value()) {
        line->putI("hidden", p ? 0 : 1);
        ZUI::layoutRequest();
    }
    line->dirty();
    return p;
}

// The elapsed time moves on between the worker's messages: the progress
// message repeats itself, marked as a tick, while the run goes.
void queueProgressTick(std::uint64_t job)
{
    zMsgQueue("type=Mox_VaridomeProgress job=%llu tick=1 __timer__=0.5", static_cast<unsigned long long>(job));
}

// A missing, zero or negative option falls back to the default pool size; a setting of 4 gives 4
// threads.
int threadCount()
{
    const int configured = xcore::readable(theDocument().options).getI("varidomeMaxThreads", 0);
    return configured > 0 ? configured : fitting::defaultPoolSize();
}

void emitGridConfig(const fitting::VaridomeConfig& config)
{
    const auto real = fitting::formatParityDouble;
    mox::parity::emit("G0", "GRID_UI_CONFIG",
                      {{"bestFitChi2", real(config.lastFitChi2)},
                       {"sseTolerance", real(config.thresholdRatio)},
                       {"searchMultiple", real(config.rules.searchMultiple)},
                       {"gridResolution", std::to_string(config.gridSteps)},
                       {"computeGrids", config.computeGrids ? "1" : "0"}});
}

// Starts the run; when it does not start the buttons go idle again.
void startRun(bool clearFirst)
{
    session::ProjectSession& s = theSession();
    const int threads = threadCount();
    // Taken before the preparation, which makes the stored configuration a model fit's.
    const fitting::FitResults* modelFit = s.varidomeModelFit();
    xcore::operations::VaridomeRun run;
    {
        // The timer covers this block alone. The preparation has to be applied first, because the
        // run is then built from the document and settings it leaves behind.
        VaridomeScopedPerfTimer timer(kVaridomePerfName, "prepareFitConfigAndObservables");
        s.apply(session::PrepareVaridomeConfig{});
        run = xcore::operations::buildVaridomeRun(theDocument(), s.settings(), threads, modelFit);
    }
    // The begin handler has already turned the button into a stop button and, for a fresh run,
    // removed the plot list. This exit therefore clears the stored results to match and sets the
    // buttons back to idle.
    if (run.observableCount < 1) {
        if (clearFirst) s.apply(session::ClearVaridome{});
        resetVaridomeStartButtons();
        zuiMessageBox("Varidome Aborted", kNoDataText, 1);
        return;
    }
    // The mode comes from the UI state, not from the built configuration, and must be set before
    // the trace below reports it.
    run.varidomeConfig.computeGrids = gridsample() != 0;
    const bool parityTrace = fitting::parity::enabled();
    if (parityTrace) emitGridConfig(run.varidomeConfig);
    // A parity trace keeps the run off the pool even when the setting asks for it.
    const bool usePool = s.settings().varidome.threadPool != 0 && !parityTrace;
    // The pool changes size only here, before the job that uses it exists.
    if (usePool) s.resizeFitPool(threads);
    varidomePerfMetric(kVaridomePerfName, "varidomeUseThreadPool", usePool ? 1.0 : 0.0);
    varidomePerfMetric(kVaridomePerfName, "varidomeThreadCount", usePool ? threads : 0);

    // This is only queued, since its handler looks up the running job to begin the progress ticks,
    // and that job does not exist until StartVaridome is applied below.
    zMsgQueue("type=Mox_varidomeInitialized");
    session::StartVaridome start;
    start.fitConfig = std::move(run.fitConfig);
    start.varidomeConfig = std::move(run.varidomeConfig);
    start.observableCount = run.observableCount;
    start.useThreadPool = usePool;
    start.restart = clearFirst;
    // The result is a variant, and std::get throws if the type named here is not the one that
    // belongs to the command.
    const auto started = std::get<session::StartVaridomeResult>(s.apply(std::move(start)));
    if (started.jobId == 0) {
        // The session still holds an earlier job that has not ended.
        trace("Mox_computeVaridomeBegin: start refused, an earlier Varidome job has not finished\n");
        resetVaridomeStartButtons();
    }
}

}  // namespace

// Returns a reference, so the begin handler assigns the mode through it and the later handlers
// read the same value.
int& gridsample() { return moxUi().state<GridSample>().on; }

// Resets both buttons whichever run was going, so callers need not know the mode.
void resetVaridomeStartButtons()
{
    zMsgQueue("type=ZUISet key=text val='Compute Varidome 1D' toZUI=computeVaridome");
    zMsgQueue("type=ZUISet key=text val='Compute Varidome 2D' toZUI=computeVaridome2");
    zMsgQueue("type=ZUISet key=buttonColor val=0xa8a8a8FF toZUI=computeVaridome");
    zMsgQueue("type=ZUISet key=buttonColor val=0xa8a8a8FF toZUI=computeVaridome2");
}

void handleMox_computeVaridomeBegin(ZHashTable* msg)
{
    VaridomeScopedPerfTimer timer(kVaridomePerfName, "Mox_computeVaridomeBegin");
    session::ProjectSession& s = theSession();
    // The same button starts and stops. The buttons go idle right away here, while the completion
    // message of the cancelled job is dealt with later in handleMox_DataVaridomeComplete.
    if (session::jobBusy(s.varidomeState())) {
        s.apply(session::CancelVaridome{});
        resetVaridomeStartButtons();
        return;
    }
    if (!s.varidomeModelFit()) {
        // After an analytic fit alone there is nothing of the model's to explore.
        zuiMessageBox("Varidome Aborted", kNoModelFitText, 1);
        return;
    }
    // A threshold the cell would refuse can still come from a project file:
    // it is kept as stored, but not run into bounds of no width.
    if (const std::string why = fitting::sseToleranceRefusal(s.settings().varidome.varidomeSSETolerance); !why.empty()) {
        zuiMessageBox("Varidome Aborted", why.c_str(), 1);
        return;
    }
    // The checks that refuse a run come before this point, so a refused press leaves the views and
    // buttons as they were.
    hideViews();
    // A message without the key repeats the mode of the previous run.
    if (msg->has("gridsample")) gridsample() = msg->getI("gridsample", 0);
    const char* button = gridsample() ? "computeVaridome2" : "computeVaridome";
    zMsgQueue("type=ZUISet key=text val='STOP Computation' toZUI=%s", button);
    zMsgQueue("type=ZUISet key=buttonColor val=0xE47A7AFF toZUI=%s", button);

    // A resumed run, or a 2D run over complete grids that was not asked to
    // restart, keeps the earlier results and scatter plots.
    const bool keep = msg->getI("forceResume", 0) != 0 ||
                      (msg->getI("restart", 0) == 0 && theDocument().varidomeResults.gridsComplete && gridsample() != 0);
    // A 2D press over complete grids keeps them, but the same press with restart=1 clears them. A
    // 1D press clears unless forceResume is set, and forceResume wins over restart.
    const bool clearFirst = !keep;
    if (clearFirst) varidomeListRemove();
    startRun(clearFirst);
}

void handleMox_varidomeInitialized(ZHashTable*)
{
    resetVaridome2DRenderState();
    zMsgQueue("type=ZUISet key=hidden val=0 toZUIGroup=varidomeHasData");
    zMsgQueue("type=Mox_viewVaridome display=1");
    // A single parameter forms no pair to plot, so it gets mode -1 where two or more get 0.
    zMsgQueue("type=Mox_varidomeViewMode cmd=DisplayLayout mode=%d", getParamsInVaridome() == 1 ? -1 : 0);
    zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable");
    // Starts the one chain of ticks for this run; the progress handler carries it on.
    if (const auto running = showRunProgress()) queueProgressTick(running->job);
}

// Serves both the worker's messages and the repeating ticks, so new results are applied on either.
void handleMox_VaridomeProgress(ZHashTable* msg)
{
    const auto applied = std::get<session::VaridomeProgressApplied>(
        theSession().apply(session::ApplyVaridomeProgress{jobOf(msg)}));
    const auto running = showRunProgress();
    // Only a tick queues the next tick; if worker messages did so too, the chains would multiply.
    // A tick of job 7 that arrives while job 8 runs fails the id test and its chain ends.
    if (running && msg->getI("tick", 0) != 0 && running->job == jobOf(msg)) queueProgressTick(running->job);
    bool refreshed = false;
    if (applied.boundariesApplied) {
        VaridomeScopedPerfTimer timer(kVaridomePerfName, "Mox_varidomeBoundaryComplete");
        // One parameter has its own 1D view; with more, the chi2 profiles and the pair plots both
        // need new axes.
        if (getParamsInVaridome() == 1) {
            updateVaridome1DPlotBounds("Mox_ZUIVaridomeSingleParam");
        } else {
            updateVaridome1DPlotBounds("Mox_ZUIVaridomeChi2");
            updateVaridome2DPlotBounds();
        }
        ZUI::layoutRequest();
        zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable");
        refreshed = true;
    } else if (applied.phase || applied.baselineApplied) {
        zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable");
        refreshed = true;
    }
    // Queued after the table refresh above, this moves the views on to their normalised and 3D
    // stage.
    if (refreshed && applied.phase == static_cast<int>(fitting::VaridomePhase::BoundariesComplete)) {
        varidomePerfMetric(kVaridomePerfName, "boundaryCallbacksQueued", applied.boundaryCallbacksQueued);
        varidomePerfMetric(kVaridomePerfName, "boundaryCallbackQueueTime", applied.boundaryCallbackQueueTime, "s");
        zMsgQueue("type=Mox_varidomeBoundariesComplete");
    }
    // Only the table needs a message, because the grid plot callbacks read the session each frame.
    if (applied.gridsApplied) zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable");
}

void handleMox_varidomeBoundariesComplete(ZHashTable*)
{
    updateVaridomeNormalizedPlotBounds();
    // The 3D view takes the profiles' place only when grids follow to fill it:
    // after a 1D run it would stay an empty block over the plots.
    if (theDocument().varidomeResults.paramNames.size() >= 2 && gridsample() != 0)
        zMsgQueue("type=Mox_varidomeViewMode cmd=DisplayLayout mode=%d", 1);
}

// Does nothing: new grid results are picked up in handleMox_VaridomeProgress.
void handleMox_varidomeGridSampleComplete(ZHashTable*) {}

void handleMox_DataVaridomeComplete(ZHashTable* msg)
{
    session::ProjectSession& s = theSession();
    // Applied before the progress line is refreshed, so that the line is hidden once the job has
    // ended.
    const auto outcome = std::get<session::ApplyOutcome>(s.apply(session::ApplyVaridome{jobOf(msg)}));
    showRunProgress();
    // With an unknown id, or another job still going, the buttons and views are left alone, as
    // they may belong to that job.
    if (outcome == session::kUnknownJob || session::jobBusy(s.varidomeState())) return;
    // A stale result is not shown; only the buttons return to idle.
    if (outcome == session::kStale) {
        resetVaridomeStartButtons();
        return;
    }
    const fitting::VaridomeResults& results = theDocument().varidomeResults;
    if (!results.errorText.empty()) {
        zuiMessageBox("Fast Solver", fitting::FitResults::unsupportedMessage(results.errorText).c_str(), 1);
        zMsgQueue("type=Mox_viewVaridome display=0");
        resetVaridomeStartButtons();
        return;
    }
    if (s.varidomeState() == session::Aborted) {
        // A stopped run announces nothing (its buttons went idle at the stop);
        // the earlier complete results the session gave back, or none, are
        // shown again.
        if (fitting::isVaridomeComplete(results)) copyVaridomeResultsToHeightFields();
        zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable");
        // The start hid the views, so they are brought back here if the Varidome display is
        // switched on.
        zMsgQueue("type=Mox_viewVaridome display=%d", moxUi().displayVaridome ? 1 : 0);
        return;
    }
    // The buttons are not reset here; handleMox_varidomeComplete does that when the announcement
    // arrives.
    if (!results.boundaries.empty()) {
        if (fitting::shouldAnnounceVaridomeComplete(results)) zMsgQueue("type=Mox_varidomeComplete");
        return;
    }
    // A run that ended without error and without boundaries had no parameter to explore. The first
    // message explains this and resets the buttons, the second closes the view.
    zMsgQueue("type=Mox_VaridomeNoParams; type=Mox_viewVaridome display=0");
}

void handleMox_varidomeComplete(ZHashTable*)
{
    VaridomeScopedPerfTimer timer(kVaridomePerfName, "Mox_varidomeComplete");
    resetVaridomeStartButtons();
    zMsgQueue("type=Mox_UpdateVaridomeBoundaryTable");
    if (fitting::isVaridomeComplete(theDocument().varidomeResults)) copyVaridomeResultsToHeightFields();
    // The remaining steps belong to the automatic test alone.
    if (!moxUi().autotest) return;
    const std::string file = mox::filename(theDocument().model);
    std::error_code error;
    // The error_code overload makes a failed file lookup count as not existing instead of
    // throwing. A model without a file, or whose file is gone, is not saved.
    if (AppConfig::instance().mox.autosave && !file.empty() && std::filesystem::exists(file, error))
        zMsgQueue("type=Mox_Save ignoreVaridomeActive=1 ignoreVaridomeDirty=1");
    zMsgQueue("type=Mox_Autotest __countdown__=1");
}

void handleMox_VaridomeNoParams(ZHashTable*)
{
    zuiMessageBox("Varidome Criteria", kNoParamsText, 1);
    resetVaridomeStartButtons();
}

void handleMox_deleteVaridome(ZHashTable* msg)
{
    session::ProjectSession& s = theSession();
    if (session::jobBusy(s.varidomeState())) {
        zuiMessageBox("Not Permitted", "Please stop the current computation before attempting to delete.", 1);
        zMsgQueue("type=Mox_viewVaridome display=1");
        return;
    }
    // The first request only asks. Pressing OK sends the same message with force=1, which passes
    // the busy check again in case a run was started meanwhile.
    if (!msg->getI("force", 0)) {
        zuiMessageBox("Confirm Delete", "Press OK to delete all Varidome data for this system.", 1,
                      "type=Mox_deleteVaridome force=1", "");
        return;
    }
    s.apply(session::ClearVaridome{});
    zMsgQueue("type=ZUISet key=hidden val=1 toZUIGroup=varidomeHasData");
    zMsgQueue("type=ZUISet key=hidden val=1 toZUIGroup=varidomePlotListUI");
}

// Built during static initialisation. A message queued by name in this file reaches its handler
// through this table, so a renamed message must be changed in both places.
const ZMsgRegister registerVaridomeRun{
    {"Mox_computeVaridomeBegin", handleMox_computeVaridomeBegin},
    {"Mox_varidomeInitialized", handleMox_varidomeInitialized},
    {"Mox_VaridomeProgress", handleMox_VaridomeProgress},
    {"Mox_varidomeBoundariesComplete", handleMox_varidomeBoundariesComplete},
    {"Mox_varidomeGridSampleComplete", handleMox_varidomeGridSampleComplete},
    {"Mox_DataVaridomeComplete", handleMox_DataVaridomeComplete},
    {"Mox_varidomeComplete", handleMox_varidomeComplete},
    {"Mox_VaridomeNoParams", handleMox_VaridomeNoParams},
    {"Mox_deleteVaridome", handleMox_deleteVaridome},
};

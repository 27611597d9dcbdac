/*
 * A worker's completion message carries a job id and flags, and the session decides by that id
 * whether the result is adopted. The start and stop buttons are restored either way; the steps
 * after that run only for an adopted result. The session then completes the fit, using labels and
 * styles read from the current results, and its answer closes plot panels and queues list updates.
 * Last, a valid fit queues its result messages, while an invalid one hides the results panel and
 * may show a box. The order matters, since the later steps read the last fit results held by the
 * session.
 */
#include "plug_pellan/_mox/ui/fit/model_fit_completion.h"

#include <cstdint>
#include <cstdlib>
#include <source_location>
#include <string>

#include "fitting/completion/spectral_completion.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/panels/fit/model_fit_start_boxes.h"
#include "plug_pellan/_mox/ui/fit/fit_options.h"
#include "plug_pellan/_mox/ui/fit/fit_overlays.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/simulation_cycle.h"
#include "plug_pellan/_mox/ui/fit/spectra_fit_results.h"
#include "trace_log/trace_log.h"

using namespace mox::session;

namespace {

// Tags of the "dataList" entries, by which selectedRepositoryItem() tells a collection from a
// trace.
constexpr int kCollectionItem = 0;
constexpr int kTraceItem = 1;
// Spectra-fit results of model fits; self-modelling stores other values.
constexpr int kModelFitResults = 0;

// The id travels as text and is parsed as an unsigned 64-bit number in base 10; a message without
// the key gives 0.
std::uint64_t jobOf(ZHashTable* msg)
{
    const char* text = msg->getS("job", "0");
    return std::strtoull(text, nullptr, 10);
}

// userPtr holds the id itself, not an address, so it is cast through an integer of pointer width
// and not dereferenced.
int repositoryId(const ListItem* item) { return static_cast<int>(reinterpret_cast<std::intptr_t>(item->userPtr)); }

}  // namespace

fitting::SpectralCompletionLabels spectralCompletionLabels()
{
    fitting::SpectralCompletionLabels labels;
    const std::string dotted = zTimeGetLocalTimeStringNumeric(0, '.');
    const std::string compact = zTimeGetLocalTimeStringNumeric(0, 0);
    labels.source = "SpectraFit Results " + dotted;
    labels.op = compact;
    labels.componentsOptime = "Components: " + compact;
    labels.reconstructedOptime = "Reconstructed: " + compact;
    // The new reconstructions show as the current ones do; without any they start with the defaults.
    int displayResidual = 0;
    int viewMode = 0;
    int logZ = 0;
    if (spectraFitResultsDisplayStyles(kModelFitResults, displayResidual, viewMode, logZ)) {
        labels.displayResidual = displayResidual;
        labels.viewmode = viewMode;
        labels.logZ = logZ;
    }
    return labels;
}

namespace {

// Dereferences the last fit results, so the handler calls it only after ApplyFit was applied.
void logFitResults(int valid, int aborted)
{
    const fitting::FitResults& r = *theSession().lastFitResults();
    traceLogLine(spdlog::level::debug, std::source_location::current(),
                 fmt::format("Model fit worker complete: valid={} aborted={} "
                             "stop={} detail='{}' chi2={} iters={} "
                             "feval={} jeval={}",
                             valid, aborted, fitting::FitResults::stopReasonString(r.stopReason), r.stopReasonDetail,
                             r.chi2, r.iterations, r.funcEvals, r.jacEvals));
}

void completeValidFit(int repo)
{
    ProjectSession& session = theSession();
    if (repo) {
        if (session.viewOptions().ExperimentEditorPlotSingle) zMsgQueue("type=Mox_PlotSingle plotSingleExp=0");
        // The session takes the selected item at once, while the messages queued around it wait;
        // the list is updated only if the shown item changed.
        const auto shown = std::get<ShowRepositoryItemResult>(session.apply(selectedRepositoryItem()));
        if (shown.changed) zMsgQueue("type=Mox_UpdateProjectDataList");
    } else {
        zMsgQueue("type=ZUISet key=text val='' toZUI=fitStatus");
    }
    zMsgQueue("type=Mox_UpdateFitResults repo=%d", repo);
    if (moxUi().autotest) zMsgQueue("type=Mox_Autotest __countdown__=1");
}

// An unsupported model gets its box even with toldElsewhere set; other failures stay silent then,
// and an analytic fit shows no box at all. In each case the results panel of the fit's own side is
// hidden, so a layout is requested.
void showInvalidFit(int analytic, int repo, bool toldElsewhere)
{
    const fitting::FitResults& r = *theSession().lastFitResults();
    if (!analytic && r.stopReason == fitting::FitResults::StopReason::Unsupported) {
        const std::string text = fitting::FitResults::unsupportedMessage(r.stopReasonDetail);
        zuiMessageBox("Fast Solver", text.c_str(), 1, nullptr, nullptr);
    } else if (!analytic && !toldElsewhere) {
        const mox::panels::ModelFitStartBox box = mox::panels::failedModelFitBox(r);
        trace("Fit failed: %s\n", box.text.c_str());
        zuiMessageBox(box.title.c_str(), box.text.c_str(), 1, nullptr, nullptr);
    }
    fitWidgetShow(repo ? "rd_fitResultPanel" : "fitResultPanel", false);
    ZUI::layoutRequest();
}

}  // namespace

ShowRepositoryItem selectedRepositoryItem()
{
    ShowRepositoryItem item;
    // The cast of a missing widget gives null as well, so no list and no selection both return the
    // default item.
    auto* list = dynamic_cast<ZUIList*>(ZUI::zuiFindByName("dataList"));
    ListItem* selected = list ? list->getSelectedListItem() : nullptr;
    if (!selected) return item;
    // A trace fills both ids, taking the collection from its parent entry; without a parent the
    // collection id keeps its default.
    if (selected->tag == kTraceItem) {
        if (ListItem* parent = selected->getParent()) item.collectionId = repositoryId(parent);
        item.traceId = repositoryId(selected);
    } else if (selected->tag == kCollectionItem) {
        item.collectionId = repositoryId(selected);
    }
    return item;
}

void handleMox_DataFitComplete(ZHashTable* msg)
{
    const std::uint64_t job = jobOf(msg);
    // Valid and aborted are independent: with valid=1 aborted=1 the batch run is told valid=0, yet
    // the code below still completes the fit as a valid one.
    const int valid = msg->getI("valid", 0) != 0 ? 1 : 0;
    const int aborted = msg->getI("aborted", 0) != 0 ? 1 : 0;
    const int analytic = msg->getI("analytic", 0) != 0 ? 1 : 0;
    const int repo = msg->getI("repo", 0) != 0 ? 1 : 0;

    // The id alone is passed; the outcome tells whether the session took the result. std::get
    // throws if the session answers with another type, so a command and its result type must
    // change together.
    const ApplyOutcome outcome = std::get<ApplyOutcome>(theSession().apply(ApplyFit{job}));
    // The batch run waits for every fit it started, stale or not.
    if (msg->getI("batchFit", 0) != 0)
        zMsgQueue("type=Mox_BatchProcess phase=fitComplete valid=%d trial=%d", valid && !aborted ? 1 : 0,
                  msg->getI("trial", 0));

    // Done before the outcome is checked, so that a completion the session does not adopt still
    // gives the start buttons back.
    for (const char* start : {"performAnalyticFit", "rd_performAnalyticFit"}) {
        fitWidgetDisable(start, false);
        fitWidgetShow(start, true);
    }
    for (const char* stop : {"stopSingleFit", "rd_stopSingleFit", "stopMultiFit"}) fitWidgetShow(stop, false);

    // Nothing was adopted, so the message's flags say nothing about the results the session holds;
    // only the buttons follow the session.
    if (outcome != kApplied) {
        updateFitUIButtons();
        return;
    }
    applyFitCompletionState(valid, repo);
    // Comes after the completion above, because the buttons and parameter tables are set from the
    // session's state.
    updateFitUIButtons();
    // The legends give the chi2 of the fit the plots draw, not of the start.
    if (valid && !analytic && !repo) {
        refreshExperimentChi2(true);
        // The Varidome explored the region of the fit before this one.
        markVaridomeStale();
    }
    if (!analytic) logFitResults(valid, aborted);
    if (valid)
        completeValidFit(repo);
    else
        // The user who stopped the fit knows why; a batch says so itself.
        showInvalidFit(analytic, repo, aborted != 0 || msg->getI("batchFit", 0) != 0);
}

void applyFitCompletionState(int valid, int repo)
{
    ProjectSession& session = theSession();
    CompleteFit command;
    command.valid = valid != 0;
    command.repository = repo != 0;
    command.stamp = static_cast<std::int32_t>(zTimeUTC());
    // Otherwise the command goes out with default labels and no overlays are set; the session
    // still gets it, for an invalid fit too.
    if (fitting::shouldRefreshModelFit(valid != 0, repo != 0)) {
        const fitting::SpectralFitSelection selection =
            fitting::selectSpectralFitExperiments(*session.model(), *session.lastFitResults());
        for (const int experiment : selection.indices) setFittedTransformedPlotOverlays(experiment);
        // Taken before the command is applied, while the reconstruction whose styles are copied is
        // still the current one.
        command.labels = spectralCompletionLabels();
    }
    updateSpectralFitResults(std::get<CompleteFitResult>(session.apply(std::move(command))));
}

void updateSpectralFitResults(const CompleteFitResult& result)
{
    if (!result.completed) return;
    // Panels are found by name, so closed collection 12 destroys "Mox_DataPlotPanel12"; an id
    // without an open panel is skipped.
    for (const int id : result.closedIds) {
        if (ZUI* panel = ZUI::zuiFindByName(("Mox_DataPlotPanel" + std::to_string(id)).c_str())) panel->die();
    }
    if (!result.message.empty()) {
        const std::string text = "Cannot solve for a single set of component spectra:\n\n" + result.message +
                                 "\n\nSolved for components per experiment.";
        zuiMessageBox("Inconsistent Linear System", text.c_str(), 0, nullptr, nullptr);
    }
    if (result.spectraStored) zMsgQueue("type=Mox_RepoAutoscale; type=Mox_UpdateProjectDataList");
}

namespace {
ZMsgRegister registerDataFitComplete("Mox_DataFitComplete", handleMox_DataFitComplete);
}  // namespace

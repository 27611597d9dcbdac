#include "plug_pellan/_mox/ui/frame/simulation_cycle.h"

#include <cstdlib>
#include <set>
#include <string>

#include "fitting/results/result_texts.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/frame/calculation_resume.h"
#include "plug_pellan/_mox/panels/frame/total_sse_label.h"
#include "plug_pellan/_mox/panels/frame/varidome_staleness.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"

namespace session = mox::session;

namespace {

constexpr int kModelOnly = -2;
constexpr int kAllExperiments = -1;
constexpr int kSimulatedData = 1;

bool automaticSimulation() { return theSession().settings().varidome.threadPool != 0; }

bool fitBusy(const session::ProjectSession& s) { return session::jobBusy(s.fitState()); }

void setWidgetText(const char* name, const std::string& text)
{
    if (ZUI* widget = ZUI::zuiFindByName(name)) {
        widget->putS("text", text.c_str());
        widget->dirty();
    }
}

// The experiment a value edit concerns: all, the named one, else the selected one.
int editedExperiment(ZHashTable* msg)
{
    if (msg->getI("allExperiments", 0) != 0) return kAllExperiments;
    if (msg->has("exp")) return msg->getI("exp");
    return theDocument().project.experimentSelected;
}

int seriesMasterIndex(const kinetics::System& model, int masterId)
{
    for (int i = 0; i < static_cast<int>(model.experiments.size()); ++i)
        if (model.experiments[static_cast<std::size_t>(i)].id == masterId) return i;
    return -1;
}

bool flagAt(const std::vector<bool>& flags, int index)
{
    return index < static_cast<int>(flags.size()) && flags[static_cast<std::size_t>(index)];
}

void showTotalSse(double total)
{
    ZUI* widget = ZUI::zuiFindByName("totalSSEValue");
    if (!widget) return;
    const std::string label = mox::panels::totalSseDisplayLabel(total, theDocument().model);
    const char* shown = widget->getS("text", "");
    if (label == (shown ? shown : "")) return;
    widget->putS("text", label.c_str());
    widget->dirty();
}

// The analytic fit of simulated curves follows each new simulation, unless a
// value is being dragged or a model fit runs.
void followWithAnalyticFit()
{
    if (isTwiddling() || fitBusy(theSession())) return;
    ZUI* panel = ZUI::zuiFindByName("fitResultPanel");
    if (!panel || panel->getI("hidden", 0) != 0) return;
    if (theDocument().fitSetup.config.data != kSimulatedData) return;
    zMsgQueue("type=Mox_PerformAnalyticFit");
}

}  // namespace

int markModelDirtyInSession(int experiment, int modelLoad)
{
    if (experiment == kModelOnly) return 0;
    session::ProjectSession& s = theSession();
    const int marked = std::get<session::MarkSimulationDirtyResult>(
                           s.apply(session::MarkSimulationDirty{experiment})).marked;
    if (automaticSimulation()) s.apply(session::RequestSimulation{});
    if (modelLoad != 0) {
        // The open left the options file to this step: one write, naming the
        // opened project or, until its first simulation settles, parking it.
        if (marked != 0) {
            parkLastProject();
            s.apply(session::ArmFirstSimulation{});
        } else {
            saveUserProgramOptions();
        }
    }
    return marked;
}

void showHeldTotalSse() { showTotalSse(mox::panels::modelTotalSse(theDocument().model)); }

void updateSimulationUI(const mox::SimulationAdvance& advance)
{
    showTotalSse(advance.totalSSE);

    const kinetics::System& model = theDocument().model;
    for (int e = 0; e < static_cast<int>(model.experiments.size()); ++e) {
        const kinetics::Experiment& experiment = model.experiments[static_cast<std::size_t>(e)];
        const bool reevaluated = flagAt(advance.sseUpdated, e);
        if (experiment.masterId < 0) {
            if (flagAt(advance.settled, e)) {
                followWithAnalyticFit();
                if (experiment.metadata.autoScalePlot.value_or(true)) panelHooks().updateAutoScaleValues(e, true, true, true);
            }
            if (reevaluated) {
                zMsgQueue("type=Mox_ResidualPlotUpdate expIndex=%d", e);
                panelHooks().updateExperimentLegend(e, 0);
                zMsgQueue("type=Mox_UpdateEndpoints");
            }
        } else if (reevaluated) {
            zMsgQueue("type=Mox_ResidualPlotUpdate expIndex=%d", seriesMasterIndex(model, experiment.masterId));
            panelHooks().updateExperimentLegend(e, 0);
        }
    }

    // The trap holds while anything is still to be simulated: released only
    // once the first simulation has settled everything it started.
    if (theSession().settleFirstSimulation(advance.pendingCount != 0)) restoreLastProject();
}

void markVaridomeStale()
{
    if (!varidomeGoesStale(theDocument().varidomeResults)) return;
    theSession().apply(session::MarkVaridomeDirty{});
    setWidgetText("varidomeStatus2", std::string(kVaridomeStaleText));
}

// ---- Messages

namespace {

void handleMox_ModelDirty(ZHashTable* msg)
{
    const int experiment = msg->getI("exp", kModelOnly);
    const int modelLoad = msg->getI("modelLoad", 0);
    session::ProjectSession& s = theSession();
    if (s.calculationSuspended() != 0) {
        s.apply(session::QueueSuspendedExperiment{experiment});
        // The opened project's path still reaches the options file.
        if (modelLoad != 0) saveUserProgramOptions();
        return;
    }
    if (experiment != kModelOnly) {
        markModelDirtyInSession(experiment, modelLoad);
    } else if (automaticSimulation()) {
        // Nothing to mark, but slots a structural edit renewed (a deleted
        // experiment) still wait for their job.
        s.apply(session::RequestSimulation{});
    }
    // The opened project's panels are built: results saved in step are in step with it.
    if (modelLoad != 0) {
        s.noteInStepResultInputs();
        return;
    }
    // Marked stale only when something the results depend on changed: an edit
    // that left every value as it was, or one of the view, changes nothing.
    if (msg->getI("copyFit", 0) == 0 && (theDocument().results.lastFitDirty != 0 || s.fitInputsChanged())) {
        s.apply(session::MarkLastFitDirty{});
        // Without a fit there is nothing to go stale.
        if (theDocument().results.hasLastFit) setWidgetText("fitStatus", fitting::modelFitStatusText(true, false));
    }
    if (varidomeGoesStale(theDocument().varidomeResults) && s.varidomeInputsChanged()) markVaridomeStale();
}
ZMsgRegister registerMox_ModelDirty("Mox_ModelDirty", handleMox_ModelDirty);

void handleMox_DataSimComplete(ZHashTable* msg)
{
    // A job id that is not a number reads as 0, which no job has.
    const char* text = msg->getS("job", "0");
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text ? text : "0", &end, 10);
    const std::uint64_t job = end && *end == '\0' ? parsed : 0;

    session::ProjectSession& s = theSession();
    const auto result = std::get<session::ApplySimulationResult>(s.apply(session::ApplySimulation{job}));
    if (result.outcome == session::kApplied) updateSimulationUI(result.advance);
    if (automaticSimulation()) s.apply(session::RequestSimulation{});
}
ZMsgRegister registerMox_DataSimComplete("Mox_DataSimComplete", handleMox_DataSimComplete);

void handleMox_ExpValueEdited(ZHashTable* msg)
{
    // A value editor wrote into the project before sending this.
    theSession().markUnsavedChanges();
    setTwiddling(false);
    zMsgQueue("type=Mox_ModelDirty exp=%d", editedExperiment(msg));
}
ZMsgRegister registerMox_ExpValueEdited("Mox_ExpValueEdited", handleMox_ExpValueEdited);

void handleMox_ExpValueTwiddled(ZHashTable* msg)
{
    // A value editor wrote into the project before sending this.
    theSession().markUnsavedChanges();
    setTwiddling(true);
    const int experiment = editedExperiment(msg);
    zMsgQueue("type=Mox_ModelDirty exp=%d", theViewOptions().getI("continuousSim", 0) != 0 ? experiment : kModelOnly);
}
ZMsgRegister registerMox_ExpValueTwiddled("Mox_ExpValueTwiddled", handleMox_ExpValueTwiddled);

void handleMox_ModelValueEdited(ZHashTable*)
{
    // A value editor wrote into the project before sending this.
    theSession().markUnsavedChanges();
    setTwiddling(false);
    zMsgQueue("type=Mox_ModelDirty exp=%d", kAllExperiments);
}
ZMsgRegister registerMox_ModelValueEdited("Mox_ModelValueEdited", handleMox_ModelValueEdited);

void handleMox_ModelValueTwiddled(ZHashTable*)
{
    // A value editor wrote into the project before sending this.
    theSession().markUnsavedChanges();
    setTwiddling(true);
    zMsgQueue("type=Mox_ModelDirty exp=%d",
              theViewOptions().getI("continuousSim", 0) != 0 ? kAllExperiments : kModelOnly);
}
ZMsgRegister registerMox_ModelValueTwiddled("Mox_ModelValueTwiddled", handleMox_ModelValueTwiddled);

void handleMox_suspendCalculationToggle(ZHashTable*)
{
    session::ProjectSession& s = theSession();
    // Resuming empties the queue: what it held is replayed below.
    const std::set<int> queued = s.suspendedExperiments();
    s.apply(session::SetCalculationSuspended{s.calculationSuspended() != 0 ? 0 : 1});
    const mox::panels::CalculationToggleLook look = mox::panels::calculationToggleLook(s.calculationSuspended() != 0);
    if (ZUI* button = ZUI::zuiFindByName("moxCalculationToggleButton")) {
        button->putS("text", std::string(look.text).c_str());
        button->putS("buttonColor", std::string(look.buttonColor).c_str());
        button->dirty();
    }
    if (s.calculationSuspended() != 0) return;

    for (const int experiment : mox::panels::resumeReplayOrder(queued)) {
        if (experiment != kAllExperiments) trace("Sending Mox_ModelDirty for queued exp %d\n", experiment);
        zMsgQueue("type=Mox_ModelDirty exp=%d", experiment);
    }
}
ZMsgRegister registerMox_suspendCalculationToggle("Mox_suspendCalculationToggle",
                                                  handleMox_suspendCalculationToggle);

void handleMox_batchEditRateConstants(ZHashTable*)
{
    zMsgQueue("type=zuiPredefinedDialogOpen dialogName=batchEditDialog");
}
ZMsgRegister registerMox_batchEditRateConstants("Mox_batchEditRateConstants", handleMox_batchEditRateConstants);

void handleMox_Autotest(ZHashTable*) { panelHooks().runAutotest(); }
ZMsgRegister registerMox_Autotest("Mox_Autotest", handleMox_Autotest);

// The plug-in's quit takes the shell's one orderly way out after this frame,
// which shuts the plug-in down; never an exit inside a dispatch.
// The program's own way out (the end of an automatic test run) asks nothing.
void handleMox_Shutdown(ZHashTable*) { zMsgQueue("type=QuitApp confirmed=1"); }
ZMsgRegister registerMox_Shutdown("Mox_Shutdown", handleMox_Shutdown);

}  // namespace

/*
 * Carries a model fit through its life from the user's side: start, stop, abort, accept, refine,
 * revert and discard. The fit state lives in the session; handlers that change it apply a command
 * there, read the result and then bring the widgets into line, mostly through queued messages.
 * Starting a fit locks the result actions by hand, while accept, revert and discard end in
 * updateFitUIButtons, which derives the buttons from the session and rebuilds the parameter
 * tables. It must therefore run after the command has been applied, or it would show the earlier
 * state.
 */
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"

#include <optional>
#include <source_location>
#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/panels/fit/fit_buttons.h"
#include "plug_pellan/_mox/panels/fit/model_fit_start_boxes.h"
#include "plug_pellan/_mox/ui/fit/fit_options.h"
#include "plug_pellan/_mox/ui/fit/fit_overlays.h"
#include "plug_pellan/_mox/ui/fit/fit_parameter_tables.h"
#include "plug_pellan/_mox/ui/fit/spectra_fit_results.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"
#include "plug_pellan/_mox/ui/settings/solver_settings_panel.h"
#include "trace_log/trace_log.h"

using namespace mox::session;
namespace panels = mox::panels;

namespace {

bool fitRunning(const ProjectSession& session) { return jobBusy(session.fitState()); }

// One snapshot of the fit state serves both the look of the buttons and the check before
// accepting, so the two judge by the same facts.
panels::FitButtonInputs buttonInputs(const ProjectSession& session)
{
    panels::FitButtonInputs in;
    in.function = session.document().fitSetup.config.function;
    in.setup = session.fitRun().started;
    in.copied = session.fitRun().accepted;
    in.elapsedSeconds = session.lastFitResults()->elapsedSeconds;
    in.historySize = session.fitHistory().size();
    in.paramsDirty = session.paramsDirty() != 0;
    // A held fit counts only when its analytic type is 0; an analytic fit leaves this false.
    in.holdsModelFit = session.document().results.hasLastFit && session.lastFitResults()->analyticType == 0;
    return in;
}

// Hidden and disabled are sent separately, so a hidden button already has the right enabled state
// when it is shown again.
void applyButton(const char* widget, const panels::ButtonState& state)
{
    fitWidgetShow(widget, !state.hidden);
    fitWidgetDisable(widget, state.disabled);
}

// Accept and revert both change parameter values and share these follow-ups. They are queued in
// this order, the two constraint products ahead of the model change.
void queueConstraintProductsAndModelDirty()
{
    zMsgQueue("type=Mox_UpdateThermodynamicEqProduct");
    zMsgQueue("type=Mox_UpdatePathsEqProduct");
    zMsgQueue("type=Mox_ModelDirty exp=-1 copyFit=1");
}

// The trace names the caller's line.
void logDebug(const std::string& line, std::source_location where = std::source_location::current())
{
    traceLogLine(spdlog::level::debug, where, line);
}

}  // namespace

void fitWidgetShow(const char* widget, bool shown)
{
    zMsgQueue("type=%s toZUI=%s", shown ? "ZUIShow" : "ZUIHide", widget);
}

void fitWidgetDisable(const char* widget, bool disabled)
{
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=%s", disabled ? 1 : 0, widget);
}

// Only the check mark: the callers have already set the overlay switch the check stands for.
void fitWidgetSelect(const char* widget, bool selected)
{
    zMsgQueue("type=ZUISet key=selected val=%d toZUI=%s", selected ? 1 : 0, widget);
}

// Shows both start buttons again, undoing the hiding done when a fit starts. They can be pressed
// only with a valid model that has at least one experiment.
void setModelFitButtons()
{
    const bool usable = theSession().modelValid() && !theDocument().model.experiments.empty();
    for (const char* button : {"performModelFit1", "performModelFit2"}) {
        fitWidgetShow(button, true);
        fitWidgetDisable(button, !usable);
    }
}

// Starts a fit or explains why none starts. The session decides: a refusal ends in a box or a
// completion message with the buttons untouched, and only status 0 goes on to lock the panel for
// the run.
void handleMox_PerformModelFit(ZHashTable* msg)
{
    const int domain = msg->getI("domain", 0);
    // A script or key binding may send anything; only the two fit buttons' domains start a fit.
    if (!panels::validModelFitDomain(domain)) {
        trace("Mox_PerformModelFit: domain '%s' ignored\n", msg->getS("domain", ""));
        return;
    }
    const int refit = msg->getI("refit", 0);
    StartModelFit command;
    command.domain = domain;
    command.refit = refit != 0;
    command.message = msg->getS("msgAppend", "");
    // The command is moved into the session below, so whatever is needed afterwards is copied out
    // first.
    const std::string msgAppendText = command.message;
    // An empty message stays empty instead of becoming a pair of quotes, because the test for a
    // batch below relies on it.
    const std::string quotedMessage = command.message.empty() ? "" : zMsgQuoteValue(command.message);
    // The two flags come in with the message, so a repeated request can tell the session which
    // warnings the user has already seen.
    command.warnedAboutNormalization = msg->getI("warnedAboutNormalization", 0) != 0;
    command.warnedAboutZeroRates = msg->getI("warnedAboutZeroRates", 0) != 0;
    command.startTime = zTimeNow();
    const bool warnedAboutNormalization = command.warnedAboutNormalization;

    const auto result = std::get<StartModelFitResult>(theSession().apply(std::move(command)));
    // These two refusals are handled apart from the others because their boxes need the counts or
    // obstacles from the result, and because a waiting batch must get an answer.
    if (result.status == kCannotStartFit || result.status == kTotal3DSpectraRefused) {
        const panels::ModelFitStartBox box =
            result.status == kCannotStartFit ? panels::modelFitCannotStartBox(result.parameterCount, result.dataPointCount)
                                             : panels::total3DSpectraRefusedBox(result.total3DObstacles);
        trace("WARNING: Fit Aborted: %s\n", box.text.c_str());
        // A batch waits for the completion its message rides on: it gets a failed
        // one of no job, which changes nothing. A user gets the reason.
        if (!quotedMessage.empty())
            zMsgQueue("type=Mox_DataFitComplete job=0 valid=0 aborted=0 analytic=0 %s", msgAppendText.c_str());
        else
            zuiMessageBox(box.title.c_str(), box.text.c_str(), 1, nullptr, nullptr);
        return;
    }
    // The remaining non-zero statuses get their box from a common lookup, which also receives the
    // request's own values.
    if (result.status != 0) {
        std::optional<panels::ModelFitStartBox> box =
            panels::modelFitStartBox(result.status, {domain, refit, warnedAboutNormalization, quotedMessage,
                                                      result.candidateExperiments, result.observablesWithData});
        // Nothing to fit because SVD amplitudes found no observables: say that.
        if (result.status == fitting::ModelFitSetup::NothingToFit)
            if (auto cause = panels::amplitudesWithoutObservablesBox(theDocument().model, domain, selectedExperiment()))
                box = std::move(cause);
        // A status without a box ends the request silently.
        if (!box) return;
        // With two buttons, each answer has its own message, so the user's choice decides what is
        // queued next. The plain box carries none.
        if (box->twoButtons)
            zuiMessageBox(box->title.c_str(), box->text.c_str(), 0, box->okMsg.c_str(), box->cancelMsg.c_str(),
                          box->okText.c_str(), box->cancelText.c_str());
        else
            zuiMessageBox(box->title.c_str(), box->text.c_str(), 0, nullptr, nullptr);
        return;
    }

    logDebug(
        fmt::format("Mox_PerformModelFit start: domain={} refit={} "
                    "fitCount={} scalingFactors={}",
                    domain, result.refit, result.fitCount, result.scalingFactors ? "yes" : "no"));
    // From here the session has taken the request. The start buttons give way to the stop button,
    // and the actions on a result are disabled so that the earlier fit cannot be accepted,
    // refined, discarded or exported from the panel during the run.
    fitWidgetDisable("performAnalyticFit", true);
    fitWidgetShow("stopMultiFit", true);
    fitWidgetShow("performModelFit1", false);
    fitWidgetShow("performModelFit2", false);
    for (const char* action : {"acceptFit", "refineFit", "discardFit", "exportFit"}) fitWidgetDisable(action, true);
    fitWidgetShow("fitResultPanel", false);
    ZUI::layoutRequest();
    // Job 0: the previous worker has not finished; its completion restores the buttons.
    if (result.job == 0) return;
    const fitting::FitConfig& c = result.config;
    logDebug(
        fmt::format("Model fit worker started: refit={} maxIter={} "
                    "tol=[{},{},{}] jacThreads={} "
                    "constraints(th={},path={},box={})",
                    result.refit > 0, c.maxIterations, c.levmarTol1, c.levmarTol2, c.levmarTol3, c.jacobianThreads,
                    c.useThermodynamicConstraints, c.usePathConstraints, c.useBoxConstraints));
    // Reached only with a real job; for job 0 the check mark stays as it was.
    fitWidgetSelect("plotBestModelFit", true);
}

// Both cancels are sent without asking which job is running, so one stop request covers the fit
// and the varidome calculation.
void handleMox_StopFitting(ZHashTable*)
{
    ProjectSession& session = theSession();
    session.apply(CancelFit{});
    session.apply(CancelVaridome{});
}

// Brings back the start buttons, hides the stop button and tells the user the reason.
void handleMox_FitAbortedByProgram(ZHashTable* msg)
{
    fitWidgetDisable("rd_performAnalyticFit", false);
    fitWidgetShow("rd_performAnalyticFit", true);
    setModelFitButtons();
    fitWidgetShow("rd_stopSingleFit", false);
    ProjectSession& session = theSession();
    const kinetics::SimulationSettings& overlays = session.settings().simulation;
    // The first two overlay switches are passed back with their current settings; only the third,
    // the best-fit trace, is turned off, and its check mark follows in the next line.
    session.setPlotOverlay(overlays.plotVaridomeBoundsTraces, overlays.plotStdErrBoundsTraces, 0);
    fitWidgetSelect("plotBestModelFit", false);
    const int reason = msg->getI("reason", 0);
    // Reasons 0 to 2 are known. Another number, such as 3, is traced, and the box is still shown
    // with whatever text fitAbortedText gives for it.
    if (reason < 0 || reason > 2) trace("Mox_FitAbortedByProgram: unknown reason %d\n", reason);
    const std::string text(panels::fitAbortedText(reason));
    zuiMessageBox(std::string(panels::kFitAbortedTitle).c_str(), text.c_str(), 1, nullptr, nullptr);
    trace("WARNING: Fit Aborted: %s\n", text.c_str());
}

// Writes the fitted values into the model, then refreshes the buttons, tables, experiment view and
// constraint products.
void handleMox_CopyFitToModel(ZHashTable*)
{
    ProjectSession& session = theSession();
    // A second queued click, a key binding or a script after a discard or an
    // edit must not write an old fit over the model.
    if (!panels::acceptAllowed(buttonInputs(session), fitRunning(session))) {
        trace("Mox_CopyFitToModel: no finished fit to accept; ignored\n");
        return;
    }
    session.apply(AcceptFit{});
    // Discard gives way to Revert now; the tables show the accepted values.
    updateFitUIButtons();
    zMsgQueue("type=Mox_ExpViewRebuild");
    queueConstraintProductsAndModelDirty();
    // A displayed varidome is switched off after accepting; the flag is cleared here at once,
    // while the message is only queued.
    if (moxUi().displayVaridome == 1) {
        moxUi().displayVaridome = 0;
        zMsgQueue("type=Mox_viewVaridome display=0");
    }
}

// Refining is a normal start with refit=1 in the domain of the last fit. It goes through the
// message queue, so all checks of the start handler apply to it too.
void handleMox_RefineFit(ZHashTable*)
{
    const int domain = theDocument().results.lastFitDomain;
    if (!panels::validModelFitDomain(domain)) {
        trace("Mox_RefineFit: no model fit to refine; ignored\n");
        return;
    }
    zMsgQueue("type=Mox_PerformModelFit domain=%d refit=1", domain);
}

void handleMox_RevertParams(ZHashTable*)
{
    const auto result = std::get<RevertParamsResult>(theSession().apply(RevertParams{}));
    // With nothing reverted the model is unchanged, so neither the tables nor the constraint
    // products need an update.
    if (!result.reverted) return;
    // The stamp is optional here and absent when no spectra results have to go back; in the
    // discard result below, 0 has that meaning.
    if (result.spectraFitStamp) revertSpectraFitResultsToRepo(*result.spectraFitStamp);
    updateFitUIButtons();
    queueConstraintProductsAndModelDirty();
}

// The session drops the fit first, then the spectra results go back, the result display is cleared
// and the buttons are derived from what remains.
void handleMox_DiscardFit(ZHashTable*)
{
    const auto result = std::get<DiscardFitResult>(theSession().apply(DiscardFit{}));
    if (result.spectraFitStamp != 0) revertSpectraFitResultsToRepo(static_cast<std::uint32_t>(result.spectraFitStamp));
    resetDatafit(1);
    updateFitUIButtons();
    // The legends go back to the chi2 of the values the model kept.
    refreshExperimentChi2(false);
}

// Brings the whole fit panel into line with the session: start buttons, option check marks, solver
// settings, result actions and parameter tables. It can be called at any time and often, since it
// reads the current state afresh.
void updateFitUIButtons()
{
    ProjectSession& session = theSession();
    setModelFitButtons();

    const fitting::FitConfig& config = session.document().fitSetup.config;
    // The check box is the inverse of the stored option: forceHomogeneous set means
    // "normalizeData" is unchecked.
    fitWidgetSelect("normalizeData", !config.forceHomogeneous);
    fitWidgetSelect("fitSpectraComponentsPerExperiment", config.spectraComponentsPerExperiment);
    fitWidgetSelect("fitSpectraAllowNegativeAbsorbance", config.spectraAllowNegativeAbsorbance);
    fitWidgetSelect("fitSpectraTotal3D", config.spectraTotal3D);
    updateSolverSettingsUI();

    const panels::FitButtonInputs in = buttonInputs(session);
    const panels::FitButtonStates states = panels::fitButtonStates(in);

    // Logged on change only: the editors call this on every keystroke.
    struct Logged {
        int function = -1;
        bool setup = false, copied = false, canDiscard = false, canRevert = false;
        // The defaulted comparison takes in each field, so a field added to Logged also triggers a
        // log line when it changes. The elapsed time is left out on purpose of this set: it is
        // printed, but a new time alone logs nothing.
        bool operator==(const Logged&) const = default;
    };
    // The wrapper gives the stored value a type of its own in the interface's state, where it
    // lasts between calls. It starts empty, which differs from every Logged value, so the first
    // call is logged.
    struct LastLogged {
        std::optional<Logged> value;
    };
    std::optional<Logged>& lastLogged = moxUi().state<LastLogged>().value;
    const Logged now{in.function, in.setup, in.copied, states.canDiscard, states.canRevert};
    if (lastLogged != now) {
        logDebug(
            fmt::format("updateFitUIButtons: fn={} setup={} elapsed={:.3f} "
                        "copied={} canDiscard={} canRevert={}",
                        in.function, in.setup, in.elapsedSeconds, in.copied, states.canDiscard, states.canRevert));
        lastLogged = now;
    }

    applyButton("acceptFit", states.accept);
    applyButton("refineFit", states.refine);
    applyButton("exportFit", states.exportFit);
    applyButton("discardFit", states.discard);
    applyButton("revertFit", states.revert);

    // Sigma normalisation is chosen per trace in the repository, never here.
    SetFitOption option;
    // Set to 0 on each refresh, so another value left in the fit setup does not survive the next
    // update of the buttons.
    option.normalization = 0;
    session.apply(std::move(option));
    // The parameter tables show fitted values.
    rebuildFitParameterTables();
}

// Hides the result display, and with clearResults also the results' title panel, status text and
// experiment overlays. The session is asked first; if it refuses because a fit is running, no
// widget is touched.
void resetDatafit(int clearResults)
{
    const auto result = std::get<ResetFitResult>(theSession().apply(ResetFit{clearResults != 0}));
    if (result.refused) {
        trace("WARNING: request to resetDataFit() during fit ignored.\n");
        return;
    }
    fitWidgetShow("fitResultPanel", false);
    if (clearResults) {
        fitWidgetShow("g_fitResultPanel", false);
        // The status spoke of the fit just cleared.
        zMsgQueue("type=ZUISet key=text val='' toZUI=fitStatus");
        // The check mark is removed only if the session reports that it cleared the boundary
        // traces, so mark and traces stay in step.
        if (result.boundaryTracesCleared) fitWidgetSelect("plotStdErrBoundTraces", false);
        clearExperimentPlotOverlays();
    }
    fitWidgetShow("observableOptionsPanel", false);
    ZUI::layoutRequest();
    zMsgQueue("type=ZUIHide toZUIGroup=fitResultActions");
}

namespace {
// The names here must match the queued message types exactly: the refine handler, for instance,
// reaches the start handler only through "Mox_PerformModelFit".
const ZMsgRegister registerModelFitCommands{
    {"Mox_PerformModelFit", handleMox_PerformModelFit},
    {"Mox_StopFitting", handleMox_StopFitting},
    {"Mox_FitAbortedByProgram", handleMox_FitAbortedByProgram},
    {"Mox_CopyFitToModel", handleMox_CopyFitToModel},
    {"Mox_RefineFit", handleMox_RefineFit},
    {"Mox_RevertParams", handleMox_RevertParams},
    {"Mox_DiscardFit", handleMox_DiscardFit},
};
}  // namespace

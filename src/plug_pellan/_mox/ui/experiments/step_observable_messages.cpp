/*
 * Turns panel messages into edits of the selected experiment's mixing steps and observables. A
 * handler typically finds the selected experiment, checks the indices the message carries, applies
 * a command to the session and queues a message that has the model looked at again. Where steps or
 * expressions change, the panels are cleared before the command and created after it, so whatever
 * may refuse the edit is asked before the clearing. A command may also move experiments, so an
 * index needed afterwards is found again by id or read again from the document's selection.
 */
#include "plug_pellan/_mox/ui/experiments/step_observable_messages.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "oxulib/image/zrgbhsv.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/experiments/experiment_texts.h"
#include "plug_pellan/_mox/panels/experiments/observable_expression.h"
#include "plug_pellan/_mox/panels/experiments/observable_texts.h"
#include "plug_pellan/_mox/ui/dialogs/color_picker.h"
#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"
#include "plug_pellan/_mox/ui/experiments/observables_section.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/document_editors.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;
using kinetics::ParameterKind;

// Floor for an edited step duration; anything shorter is raised to it.
constexpr double kShortestDuration = 1e-9;

bool fitBusy() { return session::jobBusy(theSession().fitState()); }

const kinetics::System& model() { return theDocument().model; }




// The index must be that of an existing experiment; the handlers check the selection, or the
// message's index, before they come here.
int stepCount(int experiment) { return static_cast<int>(experimentAt(experiment).mixsteps.size()); }

int observableCount(int experiment) { return static_cast<int>(experimentAt(experiment).observables.size()); }

// The step the panel shows; 0 while unset.
int selectedMixstep(int experiment) { return experimentAt(experiment).metadata.mixstepSelected.value_or(0); }

// The step a message's key names, when the experiment has it and it is `first` or later;
// else nothing (with a trace line).
std::optional<int> stepOf(ZHashTable* msg, const char* key, int experiment, int first, const char* what)
{
    // A missing key is refused, and so is a step below `first`: with `first` 1, step 0 is turned
    // away even though it exists. The trace prints the message's own text, so a value that is no
    // number can still be seen.
    const int step = msg->getI(key, -1);
    if (msg->has(key) && step >= first && step < stepCount(experiment)) return step;
    trace("%s: experiment %d has no step %s\n", what, experiment, msg->getS(key, "(none)"));
    return std::nullopt;
}

// "which" naming an existing observable of the experiment, else nothing (with a trace line).
std::optional<int> observableOf(ZHashTable* msg, int experiment, const char* handler)
{
    const int which = msg->getI("which", -1);
    if (msg->has("which") && which >= 0 && which < observableCount(experiment)) return which;
    trace("%s: experiment %d has no observable %s\n", handler, experiment, msg->getS("which", "(none)"));
    return std::nullopt;
}

// The experiment a completed command left at the index; found again by id
// when the command moved the experiments.
int indexOfId(int id, int fallback)
{
    // The fallback is the index from before the command and is used when no experiment has the id
    // any more.
    return kinetics::findExperimentIndex(model(), id).value_or(fallback);
}

void queueModelDirty(int experiment) { zMsgQueue("type=Mox_ModelDirty exp=%d", experiment); }

std::string checkName(int experiment, int observable)
{
    // The colour handlers and updateObservablesUI find the checks by this name, so it must stay
    // the same as the name the checks are created with.
    return fmt::format("Mox_ExperimentObservablesCheck{}{}", experiment, observable);
}

// The palette colour an observable follows while it has no colour of its own.
int defaultColorIndex(int experiment, int observable)
{
    return mox::observablePlotColorIndex(model(), experiment, observable);
}

// ---- deleting a step

struct DeleteFlags {
    // deleteFlags returns at its first match, so at most one of the two is set.
    bool clearEquilibrium = false;
    bool destroySeries = false;
};

// Deleting the step an equilibrium titrates ends the equilibrium; deleting
// the only step whose parameter varies over a series ends the series.
DeleteFlags deleteFlags(int experiment, int step)
{
    // The equilibrium is tested first and returns alone: deleting its titrated step does not also
    // ask for the series to be destroyed.
    const kinetics::Experiment& x = experimentAt(experiment);
    if (x.metadata.isEquilibrium && step == x.seriesMixstep) return {true, false};
    const kinetics::System& m = model();
    const int species = static_cast<int>(m.species.size());
    // Initial concentrations exist per species, so each one is tried; the kinds in the next loop
    // are asked about once, with index 0.
    for (int s = 0; s < species; ++s)
        if (mox::seriesParamVariesExclusively(m, ParameterKind::InitialConcentration, experiment, step, s))
            return {false, true};
    for (ParameterKind kind : {ParameterKind::Voltage, ParameterKind::Temperature, ParameterKind::SolventConcentration})
        if (mox::seriesParamVariesExclusively(m, kind, experiment, step, 0)) return {false, true};
    return {};
}

// ---- observables

bool beginsWithPulseChase(const std::string& text) { return !text.empty() && text.front() == '>'; }

// One marked observable is enough to make the whole experiment count as a chase.
// handleMox_ObservableExpressionChanged compares this with the experiment's isPulseChase flag to
// see whether the flag has to change.
bool anyPulseChaseObservable(const kinetics::Experiment& x)
{
    for (const std::string& o : x.observables)
        if (beginsWithPulseChase(o)) return true;
    return false;
}

// A pulse-chase definition cannot join a series or an equilibrium: the mark is
// dropped with the blanks after it, and the user told.
std::string withoutConflictingPulseChase(std::string text, int experiment)
{
    // Expects text that has been cleaned already, since the mark is recognised only as the very
    // first character.
    if (!beginsWithPulseChase(text)) return text;
    const kinetics::Experiment& x = experimentAt(experiment);
    // A count of up to 1 is taken as no series, so the mark stays unless the experiment is an
    // equilibrium.
    if (kinetics::countSeriesExperiments(model(), experiment, false) <= 1 && !x.metadata.isEquilibrium) return text;
    zuiMessageBox("Conflict",
                  "You cannot define a pulse-chase experiment when a concentration series or equilibrium experiment "
                  "is already defined.  Pulse-Chase definition ignored.");
    return mox::cleanObservableExpression(text.substr(1));
}

// "which" names an existing observable, or the empty row just after them.
std::optional<int> expressionSlot(ZHashTable* msg, int experiment)
{
    // With three observables 0 to 3 are accepted, 3 being the empty row; observableOf would refuse
    // 3. A caller must therefore not index the observables with the result before comparing it
    // with the count.
    const int which = msg->getI("which", -1);
    if (msg->has("which") && which >= 0 && which <= observableCount(experiment)) return which;
    trace("Observable expression: experiment %d has no observable %s\n", experiment, msg->getS("which", "(none)"));
    return std::nullopt;
}

void rebuildPanels()
{
    // Clearing comes first, so that the new widgets are not built beside the old ones.
    clearModelUI();
    createModelUI();
}

void extinctionCoefficients(ZHashTable* msg, bool add)
{
    // The experiment comes from the message here, not from the selection, so it is checked in
    // full. validExperiment has to come before observableCount, which looks the experiment up by
    // this index.
    const int experiment = msg->getI("exp", -1);
    const int observable = msg->getI("obs", -1);
    if (!msg->has("exp") || !validExperiment(experiment) || !msg->has("obs") || observable < 0 ||
        observable >= observableCount(experiment)) {
        trace("Extinction coefficients: no observable %s of experiment %s\n", msg->getS("obs", "(none)"),
              msg->getS("exp", "(none)"));
        return;
    }
    const session::Result result =
        add ? theSession().apply(session::AddExtinctionCoefficients{experiment, observable})
            : theSession().apply(session::RemoveExtinctionCoefficients{experiment, observable});
    // When the command changed nothing, the panels are left as they are and nothing is queued.
    if (!std::get<session::ExtinctionCoefficientsResult>(result).changed) {
        if (add) trace("ERROR: unable to add extinction coefs to observable\n");
        else trace("ERROR: unable to remove extinction coefs to observable\n");
        return;
    }
    // The constants were re-parameterised under the editors.
    rebuildPanels();
    queueModelDirty(theDocument().project.experimentSelected);
}

// Whether any of the experiment's series uses the constant in an observable.
bool seriesUses(int master, const std::string& name)
{
    // One use in one member is enough, because the caller lists whole series by their master and
    // not single members.
    for (const kinetics::Experiment* x : kinetics::getSeriesExperiments(model(), master, true))
        for (const std::string& o : x->observables)
            if (o.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

void handleMox_NewMixingStep(ZHashTable*)
{
    // The busy test needs no more than the experiment, so the command passed to it is a bare one;
    // the full command is built further down.
    const int experiment = selectedExperiment();
    if (experiment < 0 || theSession().refusedWhileJobRuns(session::AddMixingStep{experiment})) return;
    const int steps = stepCount(experiment);
    // A stale selection copies the first step, the one the panel shows.
    int copied = selectedMixstep(experiment);
    if (copied < 0 || copied >= steps) copied = 0;
    double start = 0.0;
    double end = 0.0;
    double dilution = 1.0;
    // Yields the copied step's start and end, not its length: a step from 2 to 5 gives a new step
    // of duration 3, with the same dilution.
    kinetics::mixstepInfo(experimentAt(experiment), copied, start, end, dilution);
    // The new step is appended: it is the one shown next. The first step of an
    // experiment has nothing to copy; a step of no length would fit nothing.
    const double duration = steps == 0 ? mox::kFirstMixstepDuration : end - start;
    // The step count doubles as the index of the new step: with steps 0 and 1 present, the new one
    // is 2.
    const session::AddMixingStep add{experiment, dilution, duration, steps};
    // Asked with the finished command while the panels still stand, so a refusal leaves the screen
    // untouched.
    if (!theSession().refusalAtLimits(add).empty()) return;

    clearModelUI();
    theSession().apply(add);
    createModelUI();
    // The selection is read again, since the command may have moved the experiment away from the
    // index held above.
    queueModelDirty(theDocument().project.experimentSelected);
}

void handleMox_DelMixingStep(ZHashTable*)
{
    const int experiment = selectedExperiment();
    if (experiment < 0 || theSession().refusedWhileJobRuns(session::DeleteMixingStep{experiment})) return;
    const int steps = stepCount(experiment);
    // An experiment keeps at least one step.
    if (steps <= 1) {
        if (steps == 1) trace("Delete mixing step: experiment %d has only one\n", experiment);
        return;
    }
    const int step = selectedMixstep(experiment);
    // A stale selection is refused here, while adding a step falls back to step 0. Falling back
    // would delete a step nobody had selected.
    if (step < 0 || step >= steps) {
        trace("Delete mixing step: experiment %d has no step %d\n", experiment, step);
        return;
    }
    // Both the flags and the id are taken before the deletion: the flags ask the model about the
    // step that is about to go, and the id is what finds the experiment afterwards.
    const DeleteFlags flags = deleteFlags(experiment, step);
    const int id = experimentAt(experiment).id;

    clearModelUI();
    theSession().apply(session::DeleteMixingStep{experiment, step, flags.clearEquilibrium, flags.destroySeries});
    createModelUI();
    const int after = indexOfId(id, experiment);
    // The show-all check becomes usable again once the equilibrium is gone. Its name carries the
    // experiment's index, so the message needs the index after the command and is queued after the
    // widgets are created.
    if (flags.clearEquilibrium) zMsgQueue("type=ZUISet key=disabled val=0 toZUI=Mox_MixstepShowAll%d", after);
    queueModelDirty(theDocument().project.experimentSelected);
}

void handleMox_MixingStepSelect(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    const std::optional<int> step = stepOf(msg, "which", experiment, 0, "Mixing step select");
    if (!step) return;
    const int which = *step;
    // An unset selection reads as -1 here, not as 0 as in selectedMixstep, so a first click on
    // step 0 is still stored.
    if (which == experimentAt(experiment).metadata.mixstepSelected.value_or(-1)) return;

    // With one step simulated, selecting another simulates that one.
    std::optional<int> domain;
    ZUI* all = findWidget(fmt::format("Mox_MixstepShowAll{}", experiment));
    // The domain stays empty when the check is ticked or not found, or when this step is the
    // simulated one already. The click then changes only what the panel shows and no model update
    // is queued.
    if (all && all->getI("selected", 0) == 0 && which != mox::mixstepDomain(model(), experiment))
        domain = which;
    theSession().apply(session::SelectMixingStep{experiment, which, domain});
    if (domain) queueModelDirty(experiment);
}

void handleMox_MixstepDomain(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    // A nonzero val limits the simulation to the step the panel shows; -1 stands for no single
    // step.
    const int domain = msg->getI("val", 0) != 0 ? selectedMixstep(experiment) : -1;
    const int before = mox::mixstepDomain(model(), experiment);
    theSession().apply(session::SetMixstepDomain{experiment, domain});
    // Compares the domain before and after the command, not the one asked for, so a request
    // without effect causes no new simulation.
    if (mox::mixstepDomain(model(), experiment) != before) queueModelDirty(experiment);
}

void handleMox_SimulationDurationEdited(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    const std::optional<int> edited = stepOf(msg, "mixstep", experiment, 0, "Duration edit");
    if (!edited) return;
    const int step = *edited;
    const int steps = stepCount(experiment);
    // The editor has written the value already; a step needs some length
    // (and a NaN none at all).
    const double duration = mox::mixstepDuration(model(), experiment, step);
    // Every comparison with NaN is false, so NaN takes the floor just as 0 does, while 2.5 passes
    // unchanged. Turned round to test for "shorter than", the condition would let NaN through.
    theSession().apply(
        session::SetMixstepDuration{experiment, step, duration >= kShortestDuration ? duration : kShortestDuration});
    // A twiddle queues this message in addition to the Mox_ExpValueEdited at the end, not in place
    // of it.
    if (msg->getI("twiddle", 0) != 0) zMsgQueue("type=Mox_ExpValueTwiddled");
    // The later steps start elsewhere now.
    for (int i = 1; i < steps; ++i) {
        // The first step is left out because its start does not depend on any duration. The label
        // is quoted so that its text stays one value within the message.
        zMsgQueue("type=ZUISet key=text val=%s toZUI=Mox_MixstepLabel%d%d",
                  zMsgQuoteValue(mox::mixstepLabelText(model(), experiment, i)).c_str(), experiment, i);
    }
    zMsgQueue("type=Mox_ExpValueEdited");
}

// The dilution editor has written the master's factor; the members of its series
// (titration and chase members among them) take the same.
void handleMox_MixstepDilutionEdited(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    // The first step has no dilution of its own.
    const std::optional<int> step = stepOf(msg, "mixstep", experiment, 1, "Dilution edit");
    if (!step) return;
    const double dilution = experimentAt(experiment).mixsteps[static_cast<std::size_t>(*step)].dilution;
    theSession().apply(session::SetMixstepDilution{experiment, *step, dilution});
}

void handleMox_ObservableExpressionChanged(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    const std::optional<int> which = expressionSlot(msg, experiment);
    if (!which) return;
    // A message without text counts as an empty expression. The length limit below applies to the
    // cleaned text, not to what was typed.
    std::string text = mox::cleanObservableExpression(msg->getS("text", ""));
    if (text.size() > mox::kMaxObservableExpressionLength) {
        zuiMessageBox("Expression Too Long",
                      fmt::format("An observable expression may hold at most {} characters; this one holds {}. The "
                                  "previous expression is kept.",
                                  mox::kMaxObservableExpressionLength, text.size())
                          .c_str());
        // The editor still shows the refused text.
        zMsgQueue("type=Mox_ExpViewRebuild");
        return;
    }
    // Comes before the limit check for a new chase, so that check is made only for a mark that is
    // really going to be kept.
    text = withoutConflictingPulseChase(std::move(text), experiment);
    // A chase becomes a member of its own: refused, the editor shows the expression kept.
    if (beginsWithPulseChase(text) && !experimentAt(experiment).metadata.isPulseChase &&
        !theSession().refusalAtLimits(session::SetExperimentPulseChase{experiment, true}).empty()) {
        zMsgQueue("type=Mox_ExpViewRebuild");
        return;
    }

    // With two observables, an empty text for row 1 is an edit of an existing observable, but an
    // empty text for row 2 is just the unused row and asks for nothing.
    const bool edit = !text.empty() || *which < observableCount(experiment);
    const int id = experimentAt(experiment).id;
    // Evaluated once before the edit and once after it, so it finds the experiment by id each time
    // instead of holding an index or a reference that the first command could make stale.
    const auto pulseChaseDiffers = [&] {
        const kinetics::Experiment& x = experimentAt(indexOfId(id, experiment));
        return anyPulseChaseObservable(x) != x.metadata.isPulseChase;
    };
    if (!edit && !pulseChaseDiffers()) return;

    clearModelUI();
    if (edit) theSession().apply(session::SetObservableExpression{experiment, *which, text, text.empty()});
    // Has to follow the expression command, because that edit decides the answer: a first ">"
    // expression turns the flag on, and emptying the last marked one turns it off.
    if (pulseChaseDiffers()) {
        const int at = indexOfId(id, experiment);
        theSession().apply(session::SetExperimentPulseChase{at, anyPulseChaseObservable(experimentAt(at))});
    }
    createModelUI();
    queueModelDirty(theDocument().project.experimentSelected);
}

void handleMox_ObservablePlotCheckChanged(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0 || !experimentAt(experiment).metadata.expPlot) return;
    const std::optional<int> which = observableOf(msg, experiment, "Observable plot check");
    if (!which) return;
    const bool shown = msg->getI("selected", 0) != 0;
    const auto& plotted = experimentAt(experiment).metadata.plottedObservables;
    const auto flag = plotted.find(*which);
    // An observable without an entry counts as shown. With no entry, selected=1 changes nothing
    // and returns, while selected=0 goes on and is stored.
    if ((flag == plotted.end() || flag->second) == shown) return;

    theSession().apply(session::SetExperimentObservablePlot{experiment, *which, shown});
    queueModelDirty(experiment);
    // Hiding an observable also closes the options panel, but only if it is visible and belongs to
    // this observable; options open for another one stay.
    if (!shown) {
        ZUI* options = findWidget("observableOptionsPanel");
        if (options && options->getI("hidden", 0) == 0 && options->getI("whichObservable", -1) == *which)
            zMsgQueue("type=Mox_HideObservableOptions which=%d", *which);
    }
    if (!experimentAt(experiment).metadata.displayObservableSSE.value_or(true)) return;
    // Each member of the series has its own SSE widget. For experiment 0, observable 2 and three
    // members the names end in 020, 021 and 022.
    const int members = kinetics::countSeriesExperiments(model(), experiment, true);
    for (int i = 0; i < members; ++i) {
        zMsgQueue("type=ZUISet key=hidden val=%d toZUI=%s", shown ? 0 : 1,
                  fmt::format("Mox_ObsSSE{}{}{}", experiment, *which, i).c_str());
    }
    ZUI::layoutRequest();
}

void handleMox_ObservableEditColor(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    const std::optional<int> which = observableOf(msg, experiment, "Observable colour");
    if (!which) return;
    ZUI* check = findWidget(checkName(experiment, *which));
    if (!check) {
        trace("Observable colour: no check for observable %d of experiment %d\n", *which, experiment);
        return;
    }
    // The picker is handed the start of a message; handleMox_ObservableSetColor reads the choice
    // from it as r, g, b and a. The check supplies the title and the current colour, which is why
    // a missing check ends the handler above.
    pickColor(fmt::format("Choose Observable Color: {}", check->getS("text", "")),
              fmt::format("type=Mox_ObservableSetColor which={}", *which), check->getU("checkTextColor", 0),
              getPlotColorI(defaultColorIndex(experiment, *which), 255, 0));
}

void handleMox_ObservableSetColor(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    const std::optional<int> which = observableOf(msg, experiment, "Observable colour");
    if (!which) return;
    const FVec4 chosen{msg->getF("r", 0.f), msg->getF("g", 0.f), msg->getF("b", 0.f), msg->getF("a", 0.f)};
    const int packed = zRGBAF_to_RGBAI(chosen.x, chosen.y, chosen.z, chosen.w);
    FVec4 palette;
    getPlotColorFVec4(defaultColorIndex(experiment, *which), palette, 1.0f, 0);
    // One channel off by 0.005 gives a length of 0.005, below 0.01, and 0 is stored, meaning no
    // colour of its own. One channel off by 0.1 stores the packed colour.
    const FVec4 difference{chosen.x - palette.x, chosen.y - palette.y, chosen.z - palette.z, chosen.w - palette.w};
    // Near the palette colour the observable keeps following the palette.
    const int stored = difference.mag() > 0.01f ? packed : 0;
    theSession().apply(session::SetExperimentObservableColor{experiment, *which, stored});
    // The check gets the packed colour even when 0 was stored, because it needs a real colour to
    // draw with.
    if (ZUI* check = findWidget(checkName(experiment, *which)))
        check->putU("checkTextColor", static_cast<unsigned int>(packed));
}

void handleMox_ShowObservableOptions(ZHashTable* msg)
{
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    const std::optional<int> which = observableOf(msg, experiment, "Observable options");
    if (!which) return;
    // handleMox_ObservablePlotCheckChanged reads this value to tell whether the open options
    // belong to the observable being hidden.
    if (ZUI* options = findWidget("observableOptionsPanel")) options->putI("whichObservable", *which);
    // Both groups are unselected before one button of each is selected; in the opposite order
    // these messages would wipe out the choice again.
    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=fitRadioButtons");
    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=dataRadioButtons");
    zMsgQueue("type=ZUISet key=selected val=1 toZUI=ft1");
    zMsgQueue("type=ZUISet key=selected val=0 toZUI=showAnalyticFitStatus");
    // The dt2 choice is offered, and preselected, only when the observable has measured data;
    // otherwise dt1 is selected and dt2 hidden.
    if (mox::measuredCount(model(), experiment, *which) > 0) {
        zMsgQueue("type=ZUISet key=hidden val=0 toZUI=dt2");
        zMsgQueue("type=ZUISet key=selected val=1 toZUI=dt2");
    } else {
        zMsgQueue("type=ZUISet key=selected val=1 toZUI=dt1");
        zMsgQueue("type=ZUISet key=hidden val=1 toZUI=dt2");
    }
    // This call also hides the options panel, so the message that shows the panel has to be queued
    // after it.
    resetDatafit(1);
    // Observables are numbered from 1 on screen: index 0 appears as S1.
    zMsgQueue("type=ZUISet key=text val=S%d toZUI=plotOptionsObsName", *which + 1);
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=observableOptionsPanel");
    // Under its observable once the panel is rebuilt and laid out.
    zMsgQueue("type=Mox_ZuiBringIntoView zui=observableOptionsPanel __countdown__=2");
    zMsgQueue("type=Mox_ExpViewRebuild");
}

void handleMox_HideObservableOptions(ZHashTable* msg)
{
    // Tested before anything else, since the reset below must not run in the middle of a fit.
    if (fitBusy()) return;
    const int experiment = selectedExperiment();
    if (experiment < 0) return;
    const std::optional<int> which = observableOf(msg, experiment, "Observable options");
    if (!which) return;
    // Also hides the options panel.
    resetDatafit(1);
    ZUI* button = findWidget(fmt::format("Exp{}Obs{}aFit", experiment, *which));
    if (!button) {
        trace("Observable options: no options button for observable %d of experiment %d\n", *which, experiment);
        return;
    }
    setObservableOptionsButton(button, *which, false);
}

void handleMox_CreateExtCoefsForObs(ZHashTable* msg) { extinctionCoefficients(msg, true); }

void handleMox_RemoveExtCoefsFromObs(ZHashTable* msg) { extinctionCoefficients(msg, false); }

void handleMox_ObsConstValueEdit(ZHashTable* msg)
{
    if (valueOnlyLookedAt(msg)) return;
    // This read-only list serves for the checks and the name. The editable document is asked for
    // only once the index is known to be good, and the same index is then used in both lists, so
    // their order must agree.
    const std::vector<const kinetics::ParameterInfo*> constants =
        mox::getObservableConstants(static_cast<const kinetics::System&>(model()));
    const int index = msg->getI("index", -1);
    if (!msg->has("index") || index < 0 || index >= static_cast<int>(constants.size())) {
        trace("Observable constant edit: no constant %s\n", msg->getS("index", "(none)"));
        return;
    }
    const std::string name = constants[static_cast<std::size_t>(index)]->name;
    // The editor is bound to the constant, a parameter of the model.
    kinetics::ParameterInfo& bound =
        *mox::getObservableConstants(documentForInPlaceEdits().model)[static_cast<std::size_t>(index)];
    // Built from the value in the message and used only to ask whether the edit is refused; it is
    // not applied here, as the editor works directly on the bound parameter.
    const session::SetParameterValues edit{{session::NamedValue{name, msg->getD("val", 0.0)}}};
    if (inPlaceEditRefused(msg, bound.value, edit)) return;
    // Works on masters, one per series, so a series gets a single message however many of its
    // members use the constant.
    const std::vector<int> masters = kinetics::getMasterExperimentIndices(model(), false);
    std::vector<int> users;
    for (int master : masters)
        if (seriesUses(master, name)) users.push_back(master);

    const char* type = msg->getI("twiddle", 0) != 0 ? "Mox_ExpValueTwiddled" : "Mox_ExpValueEdited";
    // With three masters all using the constant, one message covers everything; with two of three,
    // each gets its own. The empty test matters when there are no masters, where 0 == 0 would
    // otherwise send the message for all.
    if (!users.empty() && users.size() == masters.size()) {
        zMsgQueue("type=%s allExperiments=1", type);
    } else {
        for (int master : users) zMsgQueue("type=%s exp=%d", type, master);
    }
    const auto dirty = std::get<session::MarkParamsDirtyResult>(theSession().apply(session::MarkParamsDirty{}));
    // The fit buttons are refreshed only when the mark was newly set, not on each further edit,
    // and only while the fit history holds exactly one entry.
    if (dirty.changed && theSession().fitHistory().size() == 1) updateFitUIButtons();
}

void handleMox_ObsConstantEdited(ZHashTable*)
{
    const int experiment = selectedExperiment();
    if (experiment >= 0) queueModelDirty(experiment);
}

void handleMox_ExpViewRebuild(ZHashTable*)
{
    // Other handlers ask for this through the queue, so the widgets are replaced after those
    // handlers have finished and not underneath them. The layout comes last because it needs the
    // new widgets.
    viewExperimentsRemove();
    viewExperimentsCreate();
    plotsLayout();
}

int updateObservablesUI()
{
    const xcore::document::ProjectDocument& document = theDocument();
    const int experiments = static_cast<int>(document.model.experiments.size());
    for (int e = 0; e < experiments; ++e) {
        const int observables = static_cast<int>(document.model.experiments[static_cast<std::size_t>(e)].observables.size());
        for (int j = 0; j < observables; ++j) {
            // Checks that do not exist at the moment are skipped, so this may be called whichever
            // panels are built.
            if (ZUI* check = findWidget(checkName(e, j)))
                check->putS("text", mox::observableCheckText(document.model, document.repository, e, j).c_str());
        }
        ZUI::layoutRequest();
    }
    return experiments;
}

// Its construction ties each message name to its handler. The names must match the text after
// "type=" in the messages, some of which are queued in the functions above, such as
// Mox_ExpViewRebuild, so a rename has to be made in both places.
const ZMsgRegister registerStepObservableMessages{
    {"Mox_NewMixingStep", handleMox_NewMixingStep},
    {"Mox_DelMixingStep", handleMox_DelMixingStep},
    {"Mox_MixingStepSelect", handleMox_MixingStepSelect},
    {"Mox_MixstepDomain", handleMox_MixstepDomain},
    {"Mox_SimulationDurationEdited", handleMox_SimulationDurationEdited},
    {"Mox_MixstepDilutionEdited", handleMox_MixstepDilutionEdited},
    {"Mox_ObservableExpressionChanged", handleMox_ObservableExpressionChanged},
    {"Mox_ObservablePlotCheckChanged", handleMox_ObservablePlotCheckChanged},
    {"Mox_ObservableEditColor", handleMox_ObservableEditColor},
    {"Mox_ObservableSetColor", handleMox_ObservableSetColor},
    {"Mox_ShowObservableOptions", handleMox_ShowObservableOptions},
    {"Mox_HideObservableOptions", handleMox_HideObservableOptions},
    {"Mox_CreateExtCoefsForObs", handleMox_CreateExtCoefsForObs},
    {"Mox_RemoveExtCoefsFromObs", handleMox_RemoveExtCoefsFromObs},
    {"Mox_ObsConstValueEdit", handleMox_ObsConstValueEdit},
    {"Mox_ObsConstantEdited", handleMox_ObsConstantEdited},
    {"Mox_ExpViewRebuild", handleMox_ExpViewRebuild},
};

/*
 * Handles the queued messages of the plot switches by turning each into a session command and then
 * updating what depends on the new value. Most handlers take the selected experiment, compare the
 * requested value with the one shown, and stop when the two agree. Those on which follow-up work
 * depends rescale axes, build residual plots or set widget properties only after the command has
 * been applied. The plot check and the transformed-observables button name their experiment in the
 * message instead. A static table at the end ties message names to handlers.
 */
#include "plug_pellan/_mox/ui/experiments/plot_flag_messages.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/experiments/plot_label_texts.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;




// The experiment a message names under `key`; nothing (with a trace line) when
// the key is missing or names no experiment.
std::optional<int> namedExperiment(ZHashTable* msg, const char* key, const char* handler)
{
    // The presence of the key is tested as well as the index, so the -1 default never stands in
    // for a real value.
    const int e = msg->getI(key, -1);
    if (msg->has(key) && validExperiment(e)) return e;
    trace("%s: no experiment %s\n", handler, msg->getS(key, "(none)"));
    return std::nullopt;
}

// A message without "val" counts as switching off.
bool flagValue(ZHashTable* msg) { return msg->getI("val", 0) != 0; }

// Callers must test the result, since an experiment need not have a plot widget.
ZUI* experimentPlot(int e) { return findWidget(fmt::format("Mox_ExperimentPlot{}", e)); }

void apply(session::SetExperimentDisplay command) { theSession().apply(std::move(command)); }

// A switch of the selected experiment: the command with the new value when it
// differs from the shown one (unset flags read as the panel's checks show them).
using Member = std::optional<bool> session::SetExperimentDisplay::*;
// The member pointer selects the one flag this command sets. The result tells the caller whether
// follow-up work is due: with an unset flag shown as false, val=1 stores true and returns true,
// while val=0 stores nothing and returns false.
bool applyFlag(ZHashTable* msg, int e, bool shown, Member member)
{
    const bool value = flagValue(msg);
    if (value == shown) return false;
    session::SetExperimentDisplay command;
    command.experiment = e;
    command.*member = value;
    apply(std::move(command));
    return true;
}

}  // namespace

void handleMox_ExperimentPlotCheck(ZHashTable* msg)
{
    const std::optional<int> e = namedExperiment(msg, "expNum", "Mox_ExperimentPlotCheck");
    if (!e) return;
    const bool show = msg->getI("selected", 0) != 0;
    // Compared with the stored flag, not the panel: the grid also hides panels
    // of plotted experiments (plot single, a maximised plot, a closed editor).
    if (experimentAt(*e).metadata.expPlot == show) return;
    session::SetExperimentDisplay command;
    command.experiment = *e;
    command.expPlot = show;
    apply(std::move(command));
    // This message identifies the experiment by its id, while "expNum" and "fromExp" carry its
    // index; the two must not be swapped.
    if (ZUI* single = findWidget("plotSingleExp"); single && single->getI("selected", 0))
        zMsgQueue("type=Mox_MaximizePlot plotType=0 id=%d", experimentAt(*e).id);
    // The grid shows and hides the panels from the stored flags.
    plotsLayout();
    zMsgQueue("type=Mox_ModelDirty exp=-2");
    zMsgQueue("type=Mox_CombinedPlotsRefresh fromExp=%d", *e);
}

// Rescales after switching in either direction, but not when the message repeats the shown value.
void handleMox_PlotCombined(ZHashTable* msg)
{
    const int e = selectedExperiment();
    if (e < 0) return;
    if (!applyFlag(msg, e, experimentAt(e).metadata.plotCombined.value_or(false),
                   &session::SetExperimentDisplay::plotCombined))
        return;
    updateAutoScaleValues(e, true, true, true);
}

// An unset flag reads as on here, unlike the other switches, so val=1 on an experiment without a
// stored choice changes nothing and does not rescale.
void handleMox_AutoScale(ZHashTable* msg)
{
    const int e = selectedExperiment();
    if (e < 0) return;
    if (!applyFlag(msg, e, experimentAt(e).metadata.autoScalePlot.value_or(true),
                   &session::SetExperimentDisplay::autoScalePlot))
        return;
    // Switching off asks for no rescale.
    if (flagValue(msg)) updateAutoScaleValues(e, true, true, true);
}

// The result of applyFlag is ignored because nothing here depends on the change.
void handleMox_PlotSimSteps(ZHashTable* msg)
{
    const int e = selectedExperiment();
    if (e < 0) return;
    applyFlag(msg, e, experimentAt(e).metadata.plotSimSteps.value_or(false),
              &session::SetExperimentDisplay::plotSimSteps);
}

// Does its own comparison instead of calling applyFlag, because on an equilibrium experiment the
// axis and the step spacing have to travel in one command.
void handleMox_PlotLogX(ZHashTable* msg)
{
    const int e = selectedExperiment();
    if (e < 0) return;
    const bool value = flagValue(msg);
    const kinetics::ExperimentMetadata& md = experimentAt(e).metadata;
    if (value == md.plotLogX.value_or(false)) return;
    session::SetExperimentDisplay command;
    command.experiment = e;
    command.plotLogX = value;
    // Equilibrium steps follow the axis: spaced logarithmically on a log axis.
    if (md.isEquilibrium) {
        zMsgQueue("type=Mox_ModelDirty exp=%d", e);
        command.eqStepsExp = value;
    }
    // From here the metadata is fetched again instead of read through md, which was taken before
    // the command.
    apply(std::move(command));
    if (ZUI* plot = experimentPlot(e)) {
        // An existing plot is updated in place. Without a stored exponent it gets -3, so the axis
        // starts at 10^-3 = 0.001.
        plot->putI("plotLogX", value ? 1 : 0);
        plot->putD("minLogscaleExponentX", experimentAt(e).metadata.minLogscaleExponentX.value_or(-3.0));
        plot->dirty();
    }
}

// Applies the value without comparing it with the stored one. A message without "val" sets
// exponent 0, which is 10^0 = 1.
void handleMox_MinExpLogX(ZHashTable* msg)
{
    const int e = selectedExperiment();
    if (e < 0) return;
    const double value = msg->getD("val", 0.0);
    session::SetExperimentDisplay command;
    command.experiment = e;
    command.minLogscaleExponentX = value;
    apply(std::move(command));
    if (ZUI* plot = experimentPlot(e)) {
        plot->putD("minLogscaleExponentX", value);
        plot->dirty();
    }
    // Logarithmic equilibrium steps starting at 0 begin at the lowest decade.
    const kinetics::ExperimentMetadata& md = experimentAt(e).metadata;
    // An unset start counts as 0. With a start of 0.5 the steps do not depend on the exponent, so
    // the model is not marked dirty.
    if (md.isEquilibrium && md.eqStepsExp.value_or(false) && md.eqStart.value_or(0.0) == 0.0)
        zMsgQueue("type=Mox_ModelDirty exp=%d", e);
}

// Without measured data the message is dropped whichever way it switches, so neither the flag nor
// the residual plot changes.
void handleMox_PlotResiduals(ZHashTable* msg)
{
    const int e = selectedExperiment();
    if (e < 0 || !mox::measuredHasAnyData(theDocument().model, e)) return;
    if (!applyFlag(msg, e, experimentAt(e).metadata.plotResiduals.value_or(false),
                   &session::SetExperimentDisplay::plotResiduals))
        return;
    createExperimentResidualPlot(e, flagValue(msg));
}

// An unset flag shows the remembered default. With that default true and nothing stored, val=0
// stores false for the experiment and then turns the default to false too; val=1 leaves both
// alone.
void handleMox_ThickLines(ZHashTable* msg)
{
    const int e = selectedExperiment();
    if (e < 0) return;
    bool& remembered = AppConfig::instance().mox.userDefault_thickLines;
    if (!applyFlag(msg, e, experimentAt(e).metadata.thickLines.value_or(remembered),
                   &session::SetExperimentDisplay::thickLines))
        return;
    // New experiments start with the last choice.
    if (remembered != flagValue(msg)) {
        // The default changes in memory before saving, so a failed save still leaves it in force
        // for this session.
        remembered = flagValue(msg);
        if (!saveProgramOptions()) trace("Mox_ThickLines: the program options could not be saved\n");
    }
}

// Here "val" is a number rather than a flag, so it is passed on as it is, with 0 when missing and
// no comparison with the stored value.
void handleMox_PlotSmoothing(ZHashTable* msg)
{
    const int e = selectedExperiment();
    if (e < 0) return;
    session::SetExperimentDisplay command;
    command.experiment = e;
    command.plotSmoothing = msg->getI("val", 0);
    apply(std::move(command));
}

// The message carries no target state: the next one follows from the stored state and from whether
// the experiment has transformed observables or spectra. Each message therefore advances the cycle
// once.
void handleMox_PlotTransformedObservables(ZHashTable* msg)
{
    const std::optional<int> e = namedExperiment(msg, "eIndex", "Mox_PlotTransformedObservables");
    if (!e) return;
    const kinetics::ExperimentMetadata& md = experimentAt(*e).metadata;
    const int state = mox::nextTransformedPlotState(md.plotTransformedObservablesState.value_or(0),
                                                    md.hasTransformedObservables.value_or(false),
                                                    md.hasObservableSpectra.value_or(false));
    theSession().apply(session::SetExperimentTransformedPlotState{*e, state});
    // Only a button on this experiment's plot takes the state's name.
    ZUI* button = findWidget(msg->getS("buttonName", ""));
    // The parent is tested for null on its own, because a button without a parent would otherwise
    // match an experiment without a plot.
    if (button && button->parent && button->parent == experimentPlot(*e)) {
        button->putS("text", mox::transformedPlotStateName(state).c_str());
        button->dirty();
        ZUI::layoutRequest();
    } else {
        trace("Mox_PlotTransformedObservables: no button %s on the plot of experiment %d\n",
              msg->getS("buttonName", "(none)"), *e);
    }
    // Runs even when no button was renamed, since the state has changed either way.
    updateAutoScaleValues(*e, true, true, true);
}

namespace {
// Filled during static initialization. The strings must match the message types that widgets send,
// and a new switch needs a row here to be reached.
const ZMsgRegister registerPlotFlagMessages{
    {"Mox_ExperimentPlotCheck", handleMox_ExperimentPlotCheck},
    {"Mox_PlotCombined", handleMox_PlotCombined},
    {"Mox_AutoScale", handleMox_AutoScale},
    {"Mox_PlotSimSteps", handleMox_PlotSimSteps},
    {"Mox_PlotLogX", handleMox_PlotLogX},
    {"Mox_MinExpLogX", handleMox_MinExpLogX},
    {"Mox_PlotResiduals", handleMox_PlotResiduals},
    {"Mox_ThickLines", handleMox_ThickLines},
    {"Mox_PlotSmoothing", handleMox_PlotSmoothing},
    {"Mox_PlotTransformedObservables", handleMox_PlotTransformedObservables},
};
}  // namespace

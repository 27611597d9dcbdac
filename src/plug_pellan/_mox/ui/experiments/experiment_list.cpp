/*
 * Turns the messages of the experiment list and its option editors into session commands. A
 * handler takes the selected experiment, or one the message names, drops input that names nothing,
 * applies its command, and queues Mox_ModelDirty where a new simulation is needed. Adding, copying
 * and deleting keep one order: ask whether the session refuses, take the model UI down, apply,
 * select, build the UI again. The fit-weighting handlers share one path that picks a coefficient
 * and the time span to send along.
 */
#include "plug_pellan/_mox/ui/experiments/experiment_list.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/panels/experiments/experiment_selection.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "trace_log/trace_log.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"

namespace {

namespace session = mox::session;

// Signed, so that an index such as -1 compares as a negative number and not as a huge unsigned
// one.
int experimentCount() { return static_cast<int>(theDocument().model.experiments.size()); }




// The message finds the tab by its index in the name, so it is queued after createModelUI has
// built the tabs again.
void queueTabSelected(int experiment)
{
    zMsgQueue("type=ZUISet key=selected val=1 toZUI=Mox_ExperimentTabButton%d", experiment);
}

// The fit-weighting coefficients a message may name, with the value each reads
// as while unset.
struct ProfileCoefficient {
    const char* which;
    double unset;
};
// The order counts: profileEdit takes the first stored coefficient in this order, and falls back
// on the first entry when none is stored.
constexpr std::array<ProfileCoefficient, 3> kProfileCoefficients{{{"b", 0.0}, {"minWeight", 0.0}, {"decay", 1.0}}};

std::string profileKey(std::string_view which) { return "customWeightingProfile_" + std::string(which); }

// A trace that exists but has no columns counts as no profile.
bool hasWeightingProfile(const kinetics::Experiment& e)
{
    return e.fitWeightingTrace && e.fitWeightingTrace->columnCount() > 0;
}

// The key and value to store. A message without "which" asks for the profile
// to be rebuilt from the stored coefficients: the session's command always
// stores its key, so one coefficient is written back with the value it
// already reads as. A "which" naming no coefficient gives nothing.
std::optional<std::pair<std::string, double>> profileEdit(ZHashTable* msg, const kinetics::ExperimentMetadata& md)
{
    if (!msg->has("which")) {
        // With only decay stored, as 0.5, the loop passes b and minWeight and returns
        // customWeightingProfile_decay with 0.5, so the write leaves every coefficient as it was.
        for (const ProfileCoefficient& c : kProfileCoefficients) {
            const std::string key = profileKey(c.which);
            if (md.doubleValues.contains(key)) return std::pair{key, kinetics::getD(md, key, c.unset)};
        }
        // Nothing is stored yet, so b is written as 0, which is what a missing b reads as.
        return std::pair{profileKey(kProfileCoefficients[0].which), kProfileCoefficients[0].unset};
    }
    const std::string which = msg->getS("which", "");
    for (const ProfileCoefficient& c : kProfileCoefficients)
        if (which == c.which) return std::pair{profileKey(which), msg->getD("val", 0.0)};
    trace("Fit weighting: no coefficient '%s'\n", which.c_str());
    return std::nullopt;
}

// Serves both the running edit and its completion; the two differ only in the flag handed to the
// session.
void editFitWeightProfile(ZHashTable* msg, bool complete)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    const std::optional<std::pair<std::string, double>> edit = profileEdit(msg, experimentAt(selected).metadata);
    if (!edit) return;

    // The profile spans the simulated time of the experiment.
    double first = 0.0;
    double last = 0.0;
    const kinetics::SimulationState& simulation = theSession().simulation();
    // The selected index is valid for the model, not necessarily for the simulation's own list.
    // Outside that list the span stays 0 to 0.
    if (static_cast<std::size_t>(selected) < simulation.experiments.size()) {
        const kinetics::Trace& observables = simulation.experiments[static_cast<std::size_t>(selected)].observables;
        // The column check guards front(), which must not be called on an empty sequence.
        if (observables.columnCount() > 0) first = observables.time().front();
        last = observables.getLastTime();
    }
    theSession().apply(session::EditExperimentFitWeightProfile{selected, edit->first, edit->second, first, last,
                                                               complete});
}

}  // namespace

void handleMox_NewExperiment(ZHashTable*)
{
    // Both refusals are asked before clearModelUI, so a refused command leaves the panels
    // standing.
    if (theSession().refusedWhileJobRuns(session::AddExperiment{})) return;
    if (!theSession().refusalAtLimits(session::AddExperiment{}).empty()) return;
    clearModelUI();
    // std::get throws if the result holds another alternative than the added experiment.
    const int added = std::get<session::AddedExperimentResult>(theSession().apply(session::AddExperiment{})).experiment;
    theSession().apply(session::SelectExperiment{added});
    createModelUI();
    queueTabSelected(added);
    zMsgQueue("type=Mox_ModelDirty exp=%d", added);
}

void handleMox_CopyExperiment(ZHashTable*)
{
    const int selected = selectedExperiment();
    if (selected < 0 || theSession().refusedWhileJobRuns(session::CopyExperiment{selected})) return;
    // The copy takes the whole series along.
    if (!theSession().refusalAtLimits(session::CopyExperiment{selected}).empty()) return;
    resetDatafit(1);
    clearModelUI();
    const int master =
        std::get<session::AddedExperimentResult>(theSession().apply(session::CopyExperiment{selected})).experiment;
    // A negative master means there is no copy to select. The selection then stays, but the UI is
    // still rebuilt below because it has already been cleared.
    if (master >= 0) theSession().apply(session::SelectExperiment{master});
    createModelUI();
    // Tabs are named by master index: the copy's tab is its master's.
    if (master >= 0) queueTabSelected(master);
    zMsgQueue("type=Mox_ModelDirty exp=-1");
}

void handleMox_DeleteExperiment(ZHashTable*)
{
    const int selected = selectedExperiment();
    if (selected < 0 || theSession().refusedWhileJobRuns(session::DeleteExperiment{selected})) return;
    // Widget names carry experiment indices, which a deletion can shift, so the widgets go before
    // the command and are named afresh after it.
    clearModelUI();
    theSession().apply(session::DeleteExperiment{selected});
    // The helper is called after the delete: it sees the model as the command left it, together
    // with the index the experiment had before.
    theSession().apply(session::SelectExperiment{mox::experimentToSelectAfterDelete(theDocument().model, selected)});
    createModelUI();
    zMsgQueue("type=Mox_ModelDirty exp=-2");
}

void handleMox_ExperimentSelect(ZHashTable* msg)
{
    mox::session::ProjectSession& s = theSession();
    // While either job is busy the selection stays as it is, and the message is marked before
    // returning.
    if (session::jobBusy(s.fitState()) || session::jobBusy(s.varidomeState())) {
        msg->putS("__used__", "1");
        return;
    }
    // -1 clears the selection; anything else must name an experiment, since
    // the session stores any index and later readers index with it.
    const int expNum = msg->getI("expNum", -2);
    if (expNum < -1 || expNum >= experimentCount()) {
        trace("Experiment select: no experiment %s\n", msg->getS("expNum", "(none)"));
        return;
    }
    zMsgQueue("type=ZUISet key=experiment val=%d toZUI=flowView", expNum);
    // Compared before the command, which overwrites experimentSelected; afterwards the two would
    // be equal and the reset would be skipped. Selecting the same experiment again does not reset
    // the fit.
    if (expNum != theDocument().project.experimentSelected) resetDatafit(0);
    s.apply(session::SelectExperiment{expNum});
    experimentPlotsUpdateFrameColor();

    ZUI* single = findWidget("plotSingleExp");
    // Plots are addressed by the experiment's id, not by its index. A cleared selection of -1
    // fails validExperiment, so no id is looked up for it.
    if (single && single->getI("selected", 0) && validExperiment(expNum))
        zMsgQueue("type=Mox_MaximizePlot plotType=0 id=%d", experimentAt(expNum).id);
}

void handleMox_IntegratorErrorTolerance(ZHashTable* msg)
{
    const int selected = selectedExperiment();
    if (selected < 0 || !msg->has("val")) return;
    const double value = msg->getD("val", 0.0);
    // An unset tolerance reads as 0, so a message with 0 is then dropped and the field stays
    // unset.
    const double current = experimentAt(selected).metadata.integratorErrorTolerance.value_or(0.0);
    // A NaN on either side compares unequal and is applied.
    if (value == current) return;
    theSession().apply(session::SetExperimentIntegratorTolerance{selected, value});
    zMsgQueue("type=Mox_ModelDirty exp=%d", selected);
}

void handleMox_ExperimentDescEdit(ZHashTable* msg)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    theSession().apply(session::SetExperimentDescription{selected, msg->getS("text", "")});
    // The legend and the data list name the experiment by its description;
    // the simulation does not depend on it.
    updateExperimentLegend(selected, 0);
    panelHooks().updateDataRepositoryItemText();
}

void handleMox_ExcludeFromGlobalFits(ZHashTable* msg)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    const bool excluded = msg->getI("val", 0) != 0;
    theSession().apply(session::SetSeriesExcludedFromGlobalFits{selected, excluded});
    // The exclusion is stored whether or not the plot widget exists; only its background depends
    // on the widget.
    if (ZUI* plot = findWidget("Mox_ExperimentPlot" + std::to_string(selected)))
        plot->putS("panelColor", excluded ? "expGraphBackgroundExcluded" : "plotBackground");
}

void handleMox_FitWeight(ZHashTable* msg)
{
    const int selected = selectedExperiment();
    if (selected < 0 || !msg->has("val")) return;
    // Unlike a change of tolerance, a change of weight queues no Mox_ModelDirty.
    theSession().apply(session::SetExperimentFitWeight{selected, msg->getD("val", 1.0)});
}

void handleMox_FitWeightProfile(ZHashTable* msg)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    const int on = msg->getI("val", 0);
    const kinetics::Experiment& e = experimentAt(selected);
    // Taken before the command, because the end of the handler needs to know whether a profile
    // existed beforehand. The reference e is not used after apply; the metadata is fetched anew
    // there.
    const bool hasProfile = hasWeightingProfile(e);
    // Both conditions are needed. With the flag already 1 but no profile built, a repeated val=1
    // must go on so that the profile gets built; with a profile present it changes nothing and is
    // dropped.
    if (on == e.metadata.customWeightingProfile.value_or(0) && hasProfile) return;

    theSession().apply(session::SetExperimentFitWeightProfileEnabled{selected, on});
    const std::string panelName = msg->getS("panel", "");
    if (ZUI* panel = findWidget(panelName)) {
        // The property is set directly on the widget, so a layout has to be requested for the
        // panel to take up or give back its space.
        panel->putI("hidden", on == 0 ? 1 : 0);
        ZUI::layoutRequest();
    } else {
        trace("Fit weighting: no panel '%s'\n", panelName.c_str());
    }
    // Without a profile yet, one is built at once from the stored coefficients.
    if (!hasProfile) {
        const double b = kinetics::getD(experimentAt(selected).metadata, profileKey("b"), 0.0);
        // Neither message has a "which", so profileEdit takes its rebuild branch and reads the
        // coefficients from the metadata. The second message ends the edit that the first one
        // starts.
        zMsgQueue("type=Mox_FitWeightProfileEdit val=%g; type=Mox_FitWeightProfileEditComplete", b);
    }
}

void handleMox_FitWeightProfileEdit(ZHashTable* msg) { editFitWeightProfile(msg, false); }

void handleMox_FitWeightProfileEditComplete(ZHashTable* msg) { editFitWeightProfile(msg, true); }

void handleMox_SingleMolecule(ZHashTable* msg)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    const bool on = msg->getI("val", 0) != 0;
    // Without a change nothing is queued, which spares a needless new simulation.
    if (experimentAt(selected).metadata.singleMolecule == on) return;
    zMsgQueue("type=%s toZUIGroup=singleMolecule", on ? "ZUIShow" : "ZUIHide");
    theSession().apply(session::SetExperimentSingleMolecule{selected, on});
    zMsgQueue("type=Mox_ModelDirty exp=%d", selected);
}

// Works on the experiment the message names, not on the selected one, so that index needs its own
// check.
void handleMox_SingleMoleculeRate(ZHashTable* msg)
{
    const int experiment = msg->getI("exp", -1);
    if (!validExperiment(experiment)) return;
    // The session would store a flag under any reaction number.
    const int which = msg->getI("which", -1);
    if (!msg->has("which") || which < 0 || which >= static_cast<int>(theDocument().model.reactions.size())) {
        trace("Single-molecule rate: no reaction %s\n", msg->getS("which", "(none)"));
        return;
    }
    const bool on = msg->getI("val", 0) != 0;
    const std::string key = "singleMoleculeRate" + std::to_string(which);
    // The flag of reaction 2 is kept under singleMoleculeRate2. A missing key reads as off, so
    // switching it off then stores nothing and queues no refresh; any nonzero value counts as on.
    if ((kinetics::getI(experimentAt(experiment).metadata, key, 0) != 0) == on) return;
    theSession().apply(session::SetExperimentSingleMoleculeRate{experiment, which, on});
    zMsgQueue("type=Mox_ModelDirty exp=%d", experiment);
}

// The constructor binds the names during static initialisation. A new handler needs its entry here
// to be reached by its message name.
const ZMsgRegister registerExperimentList{
    {"Mox_NewExperiment", handleMox_NewExperiment},
    {"Mox_CopyExperiment", handleMox_CopyExperiment},
    {"Mox_DeleteExperiment", handleMox_DeleteExperiment},
    {"Mox_ExperimentSelect", handleMox_ExperimentSelect},
    {"Mox_IntegratorErrorTolerance", handleMox_IntegratorErrorTolerance},
    {"Mox_ExperimentDescEdit", handleMox_ExperimentDescEdit},
    {"Mox_ExcludeFromGlobalFits", handleMox_ExcludeFromGlobalFits},
    {"Mox_FitWeight", handleMox_FitWeight},
    {"Mox_FitWeightProfile", handleMox_FitWeightProfile},
    {"Mox_FitWeightProfileEdit", handleMox_FitWeightProfileEdit},
    {"Mox_FitWeightProfileEditComplete", handleMox_FitWeightProfileEditComplete},
    {"Mox_SingleMolecule", handleMox_SingleMolecule},
    {"Mox_SingleMoleculeRate", handleMox_SingleMoleculeRate},
};

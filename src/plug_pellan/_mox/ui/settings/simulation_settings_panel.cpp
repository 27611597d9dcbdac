/*
 * Keeps what the simulation export editors work on in plug-in state: a mirror of the session's
 * simulation settings beside a plain step count. The accessors reach both through one function
 * that first makes the mirror follow the current session. Editors write the copy by address, and a
 * message then hands the named field to the session.
 */
#include "plug_pellan/_mox/ui/settings/simulation_settings_panel.h"

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/panels/settings/settings_bindings.h"
#include "plug_pellan/_mox/panels/settings/settings_mirror.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "trace_log/trace_log.h"

namespace {

constexpr int kInitialExportSteps = 200;

struct SimulationPanel {
    // No refresh callback is given: the editors read the copy through its address, so there are no
    // widget bindings to put on again.
    mox::panels::SettingsMirror<kinetics::SimulationSettings> mirror{&xcore::Settings::simulation};
    int exportSteps = kInitialExportSteps;
};

SimulationPanel& simulationPanel()
{
    SimulationPanel& panel = moxUi().state<SimulationPanel>();
    panel.mirror.follow(theSession());
    return panel;
}

}  // namespace

kinetics::SimulationSettings& simulationSettingsCopy() { return simulationPanel().mirror.copy; }

void updateSimulationSettingsUI() { simulationPanel().mirror.copy = theSession().settings().simulation; }

int* simulationExportDataSigmaPtr() { return &simulationPanel().mirror.copy.simExportDataSigma; }

int* simulationExportStepsPtr() { return &simulationPanel().exportSteps; }

int* simulationExportOptions() { return simulationExportStepsPtr(); }

void handleMox_SimulationSettingsEdited(ZHashTable* msg)
{
    const char* field = msg->getS("field", "");
    mox::session::ProjectSession& session = theSession();
    // A full copy, not a reference, because the edit below changes the session's settings and the
    // last call compares them with this earlier state.
    const xcore::Settings before = session.settings();
    if (!mox::panels::applySimulationFieldEdit(session, simulationPanel().mirror.copy, field))
        trace("Mox_SimulationSettingsEdited: no field '%s'\n", field);
    session.markUnsavedIfSettingsChanged(before);
}

namespace {
ZMsgRegister registerMox_SimulationSettingsEdited("Mox_SimulationSettingsEdited",
                                                  handleMox_SimulationSettingsEdited);
}  // namespace

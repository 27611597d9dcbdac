/*
 * Connects the solver widgets to the session through a mirrored copy. Tolerances are edited in the
 * copy and passed on together by one message, while the solver choice arrives in its own message
 * and goes straight to the session. Both handlers snapshot the settings first, so that an
 * unchanged value does not mark the project unsaved.
 */
#include "plug_pellan/_mox/ui/settings/solver_settings_panel.h"

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/settings/settings_widgets.h"

namespace {

mox::panels::SettingsMirror<fitting::SolverSettings>& solverPanel()
{
    return boundSettingsMirror<fitting::SolverSettings, &xcore::Settings::solver, mox::panels::solverWidgetBindings>();
}

}  // namespace

fitting::SolverSettings& solverSettingsCopy() { return solverPanel().copy; }

void updateSolverSettingsUI() { applySettingsBindings(mox::panels::solverWidgetBindings(solverPanel().copy)); }

void handleMox_SolverSettingsEdited(ZHashTable*)
{
    const fitting::SolverSettings& copy = solverPanel().copy;
    mox::session::ProjectSession& session = theSession();
    const xcore::Settings before = session.settings();
    session.setLevmarTolerances(copy.fitLevmarInitialMu, copy.fitLevmarTol1, copy.fitLevmarTol2, copy.fitLevmarTol3);
    session.markUnsavedIfSettingsChanged(before);
}

void handleMox_FitSolver(ZHashTable* msg)
{
    // Called for its effect alone: the mirror must exist and follow this session before the choice
    // changes, so that the change reaches the widgets.
    solverPanel();
    mox::session::ProjectSession& session = theSession();
    const xcore::Settings before = session.settings();
    session.setFitSolver(msg->getI("val", 0));
    session.markUnsavedIfSettingsChanged(before);
}

namespace {
const ZMsgRegister registerSolverSettingsPanel{
    {"Mox_SolverSettingsEdited", handleMox_SolverSettingsEdited},
    {"Mox_FitSolver", handleMox_FitSolver},
};
}  // namespace

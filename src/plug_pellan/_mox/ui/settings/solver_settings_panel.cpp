#include "plug_pellan/_mox/ui/settings/solver_settings_panel.h"

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/panels/settings/settings_mirror.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/settings/settings_widgets.h"

namespace {

using SolverMirror = mox::panels::SettingsMirror<fitting::SolverSettings>;

void applySolverWidgets(fitting::SolverSettings& copy) { applySettingsBindings(mox::panels::solverWidgetBindings(copy)); }

SolverMirror& solverMirror()
{
    static SolverMirror mirror(&xcore::Settings::solver, [] { applySolverWidgets(solverMirror().copy); });
    return mirror;
}

SolverMirror& solverPanel()
{
    SolverMirror& mirror = solverMirror();
    mirror.follow(theSession());
    return mirror;
}

}  // namespace

fitting::SolverSettings& solverSettingsCopy() { return solverPanel().copy; }

void updateSolverSettingsUI() { applySolverWidgets(solverPanel().copy); }

void handleMox_SolverSettingsEdited(ZHashTable*)
{
    const fitting::SolverSettings& copy = solverPanel().copy;
    mox::session::ProjectSession& session = theSession();
    const xcore::Settings before = session.settings;
    session.setLevmarTolerances(copy.fitLevmarInitialMu, copy.fitLevmarTol1, copy.fitLevmarTol2, copy.fitLevmarTol3);
    session.markUnsavedIfSettingsChanged(before);
}

void handleMox_FitSolver(ZHashTable* msg)
{
    solverPanel();
    mox::session::ProjectSession& session = theSession();
    const xcore::Settings before = session.settings;
    session.setFitSolver(msg->getI("val", 0));
    session.markUnsavedIfSettingsChanged(before);
}

namespace {
ZMsgRegister registerMox_SolverSettingsEdited("Mox_SolverSettingsEdited", handleMox_SolverSettingsEdited);
ZMsgRegister registerMox_FitSolver("Mox_FitSolver", handleMox_FitSolver);
}  // namespace

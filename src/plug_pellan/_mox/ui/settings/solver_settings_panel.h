#pragma once
// The fit solver's settings panel: the fitter and solver choice, the
// Levenberg-Marquardt switches and its four tolerances, mirrored from the
// session.

#include "fitting/config/solver_settings.h"

class ZHashTable;

// The panel's copy, made and connected to the session on first use.
fitting::SolverSettings& solverSettingsCopy();
// Puts the copy on the check widgets and value editors again.
void updateSolverSettingsUI();

// "Mox_SolverSettingsEdited": the copy's initial mu and tolerances to the session.
void handleMox_SolverSettingsEdited(ZHashTable* msg);
// "Mox_FitSolver": "val" (0 when absent) to the session, which clamps it.
void handleMox_FitSolver(ZHashTable* msg);

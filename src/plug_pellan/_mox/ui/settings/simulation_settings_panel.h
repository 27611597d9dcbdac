#pragma once
// The simulation settings the experiment panels' export editors show: a copy
// of the session's simulation settings, and the number of export steps, which
// belongs to the panel and not to the project.

#include "kinetics/settings/simulation_settings.h"

class ZHashTable;

// The panel's copy, made and connected to the session on first use.
kinetics::SimulationSettings& simulationSettingsCopy();
// Copies the session's simulation settings; bound editors show them when next drawn.
void updateSimulationSettingsUI();

// Addresses for the export editors: the copy's "Mox_simExportDataSigma" and
// the export steps (200 at first use, kept across projects).
int* simulationExportDataSigmaPtr();
int* simulationExportStepsPtr();
// The export steps again, as the simulation export reads them.
int* simulationExportOptions();

// "Mox_SimulationSettingsEdited": "field" "exportDataSigma" hands the copy's
// value to the session; any other field does nothing.
void handleMox_SimulationSettingsEdited(ZHashTable* msg);

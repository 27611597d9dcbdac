#pragma once
// The experiment list and the options of the selected experiment: adding,
// copying, deleting and selecting experiments, and the option editors of the
// experiments panel. Each handler changes the project through session
// commands only and queues the refresh its change needs.

class ZHashTable;

void handleMox_NewExperiment(ZHashTable* msg);
void handleMox_CopyExperiment(ZHashTable* msg);
void handleMox_DeleteExperiment(ZHashTable* msg);
void handleMox_ExperimentSelect(ZHashTable* msg);
void handleMox_IntegratorErrorTolerance(ZHashTable* msg);
void handleMox_ExperimentDescEdit(ZHashTable* msg);
void handleMox_ExcludeFromGlobalFits(ZHashTable* msg);
void handleMox_FitWeight(ZHashTable* msg);
void handleMox_FitWeightProfile(ZHashTable* msg);
void handleMox_FitWeightProfileEdit(ZHashTable* msg);
void handleMox_FitWeightProfileEditComplete(ZHashTable* msg);
void handleMox_SingleMolecule(ZHashTable* msg);
void handleMox_SingleMoleculeRate(ZHashTable* msg);

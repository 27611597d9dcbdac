#pragma once
// Measured data made from the current simulation of the selected experiment:
// noisy traces of its observables for every member of its series, or
// composite spectra; clearing an experiment's data and spectra; the spectra
// folder; the start of a simulation export. Main thread only.

class ZHashTable;

// The generator's values, edited by the data-generation panel, are the
// plug-in context's `generatedData` (ui/frame/mox_ui.h).

// Traces of every experiment of the selected experiment's series, assigned to
// their observables and gathered in a new collection; its id (-1 without a
// selected experiment).
int generateConcentrationData();
// Composite spectra of the selected experiment from the spectra folder.
void generateSpectralData();
// Forgets the experiment's measured data.
void clearDataForExperiment(int experiment);

void handleMox_GenerateDataPanel(ZHashTable* msg);
void handleMox_genDataFixedStepsize(ZHashTable* msg);
void handleMox_GenerateData(ZHashTable* msg);
void handleMox_AddSimulationDataForExperiment(ZHashTable* msg);
void handleMox_ClearData(ZHashTable* msg);
void handleMox_SpectraFolder(ZHashTable* msg);
void handleMox_SetSpectraFolder(ZHashTable* msg);
void handleMox_ClearSpectra(ZHashTable* msg);
void handleMox_ExportSimulation(ZHashTable* msg);

#pragma once
// Mixing steps and observables of the selected experiment: adding, deleting
// and selecting steps, the simulated step, step durations, and editing,
// showing, hiding and colouring observables. Handlers that change the step
// list, the observables or the parameters rebuild the panels before they
// return, so no editor is left bound to storage the change freed.

class ZHashTable;

void handleMox_NewMixingStep(ZHashTable* msg);
void handleMox_DelMixingStep(ZHashTable* msg);
void handleMox_MixingStepSelect(ZHashTable* msg);
void handleMox_MixstepDomain(ZHashTable* msg);
void handleMox_SimulationDurationEdited(ZHashTable* msg);
void handleMox_MixstepDilutionEdited(ZHashTable* msg);
void handleMox_ObservableExpressionChanged(ZHashTable* msg);
void handleMox_ObservablePlotCheckChanged(ZHashTable* msg);
void handleMox_ObservableEditColor(ZHashTable* msg);
void handleMox_ObservableSetColor(ZHashTable* msg);
void handleMox_ShowObservableOptions(ZHashTable* msg);
void handleMox_HideObservableOptions(ZHashTable* msg);
void handleMox_CreateExtCoefsForObs(ZHashTable* msg);
void handleMox_RemoveExtCoefsFromObs(ZHashTable* msg);
void handleMox_ObsConstValueEdit(ZHashTable* msg);
void handleMox_ObsConstantEdited(ZHashTable* msg);
void handleMox_ExpViewRebuild(ZHashTable* msg);

// Relabels every observable's plot check from what is assigned to it; the
// number of experiments.
int updateObservablesUI();

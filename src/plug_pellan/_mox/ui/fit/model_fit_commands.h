#pragma once
// The fit panel's model fit: start, stop, accept, refine, revert and discard,
// the result buttons set from the session, and the reset after an edit.

class ZHashTable;

void handleMox_PerformModelFit(ZHashTable* msg);
void handleMox_StopFitting(ZHashTable* msg);
void handleMox_FitAbortedByProgram(ZHashTable* msg);
void handleMox_CopyFitToModel(ZHashTable* msg);
void handleMox_RefineFit(ZHashTable* msg);
void handleMox_RevertParams(ZHashTable* msg);
void handleMox_DiscardFit(ZHashTable* msg);

// Sets the fit buttons and fit-option checks from the session and rebuilds
// the parameter tables of the fit panel.
void updateFitUIButtons();
// Back to no fit after an edit that invalidates it (1 also clears the shown
// results); refused while a fit runs.
void resetDatafit(int clearResults);

// Widget requests of the fit panel, queued so they apply in order with the
// messages around them; a widget the layout lacks ignores them.
void fitWidgetShow(const char* widget, bool shown);
void fitWidgetDisable(const char* widget, bool disabled);
void fitWidgetSelect(const char* widget, bool selected);
// The two fit buttons: shown, usable with a valid model that has experiments.
void setModelFitButtons();

#pragma once
// The two analytic fit panels, the observable panel (repo 0, no prefix) and
// the raw-data panel (repo 1, widgets prefixed "rd_"): the function buttons
// and picture, the parameter table with start values and hold-fixed boxes,
// the guess curve, remembered start values and the fit start.

namespace fitting {
struct AnalyticFitParams;
}
class ZHashTable;

// The widget prefix of a copy: "" or "rd_".
const char* analyticPrefix(int repo);

// The code 1..17 of the copy's first selected function button; 0 for none.
int getFitFunctionOrdinal(int repo);
// The copy's function picture shows "afit<code>.png" of the plug-in folder.
void updateAnalyticFitImage(int repo);
// Whether the fit starts from the copy's table: its panels are shown and the
// table has a function with parameters.
bool userDirectedAFitIsActive(int repo);

// Stores the named parameter's value in the project options; nothing for a
// name the table lacks.
void saveAnalyticParamValue(const fitting::AnalyticFitParams& table, int repo, const char* name);
// Every parameter with a stored value takes it.

// "observableOptionsPanel" outlives the experiment panels it is moved into
// (it is "immortal" from the plug-in's start-up on); at the plug-in's
// shutdown it goes with the rest, or alone when orphaned.
void holdObservableOptionsPanel();
void releaseObservableOptionsPanel();

void handleMox_UpdateAnalyticFit(ZHashTable* msg);
void handleMox_UpdateAnalyticFitUIAndEvaluate(ZHashTable* msg);
void handleMox_ResetAnalyticFitParams(ZHashTable* msg);
void handleMox_HoldAnalyticParamFixedChanged(ZHashTable* msg);
void handleMox_EvaluateAnalyticGuesses(ZHashTable* msg);
void handleMox_PolynomialDegree(ZHashTable* msg);
void handleMox_PerformAnalyticFit(ZHashTable* msg);

#pragma once
// The per-experiment plot switches of the experiments panel: which plots are
// shown, combined plotting, autoscale, simulation steps, the logarithmic time
// axis and its lowest decade, residual plots, thick lines, smoothing, and the
// button that cycles what an experiment with transformed observables or
// observable spectra plots. The switches act on the selected experiment and
// only on a change; each stores its value with the session's
// SetExperimentDisplay.

class ZHashTable;

void handleMox_ExperimentPlotCheck(ZHashTable* msg);
void handleMox_PlotCombined(ZHashTable* msg);
void handleMox_AutoScale(ZHashTable* msg);
void handleMox_PlotSimSteps(ZHashTable* msg);
void handleMox_PlotLogX(ZHashTable* msg);
void handleMox_MinExpLogX(ZHashTable* msg);
void handleMox_PlotResiduals(ZHashTable* msg);
void handleMox_ThickLines(ZHashTable* msg);
void handleMox_PlotSmoothing(ZHashTable* msg);
void handleMox_PlotTransformedObservables(ZHashTable* msg);

#pragma once
// The fit panel's plot overlays: best fit, standard-error boundaries and the
// transformed-observable traces of an experiment.

class ZHashTable;

void handleMox_UpdateStdErrBoundaries(ZHashTable* msg);
void handleMox_PlotStdErrBoundsFits(ZHashTable* msg);
void handleMox_PlotBestModelFit(ZHashTable* msg);

// The two overlay traces of an experiment with transformed observables; also after a project is opened.
void setTransformedPlotOverlays(int experiment);
// The same after a fit: from the fit's simulation and its fitted values, which the model takes
// only when the fit is accepted.
void setFittedTransformedPlotOverlays(int experiment);

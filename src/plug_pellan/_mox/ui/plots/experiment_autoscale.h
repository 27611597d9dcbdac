#pragma once
// Automatic ranges of the experiment plots: x from the plotted experiments'
// durations or titration ranges, y from their observables, written into the
// plot widget and into the experiment (saved with the project); combined plots
// kept consistent, each residual plot aligned with its plot. Main thread only.

class ZHashTable;

// Recomputes the range of "Mox_ExperimentPlot{experiment}"; nothing happens
// for an index outside the list or without the widget. refreshCombined queues
// a refresh of the other combined plots.
void updateAutoScaleValues(int experiment, bool rescaleX, bool rescaleY, bool refreshCombined);

void handleMox_CombinedPlotsRefresh(ZHashTable* msg);
void handleMox_ResidualPlotUpdate(ZHashTable* msg);

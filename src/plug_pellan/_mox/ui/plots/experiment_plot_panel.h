#pragma once
// The plot panel of one master experiment in the plot grid: its label, the
// chi-square lines, the plot, an optional residual plot, the maximise button
// and the button that cycles the plotted observables. Main thread only.

class ZUI;

// Builds "Mox_ExperimentPlotPanel{experiment}" in the plug-in view and returns
// it; the second argument is not used. Null for an index outside the list.
ZUI* createExperimentPlotUI(int experiment, int unused, int maximizeButton);
// Creates (show) or removes the residual plot under the experiment plot.
void createExperimentResidualPlot(int experiment, bool show);
// Texts and colours of the information block; allMembers refreshes every
// series member's entries, not only the experiment's own. An index outside
// the list is ignored (with a trace line).
void updateExperimentLegend(int experiment, int allMembers);
// The line under the plot that tells its fit-time window and the clicks that set it.
void updateExperimentFitWindowLine(int experiment);

#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"

ZUI* createExperimentPlotUI(int, int, int) { return nullptr; }
void createExperimentResidualPlot(int, bool) {}
void updateExperimentLegend(int, int) {}

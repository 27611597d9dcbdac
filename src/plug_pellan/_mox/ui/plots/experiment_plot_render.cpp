#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"

void viewExperimentPlotCallback(int) {}
void viewExperimentPlotResidualCallback(int) {}
void plotObservableSpectra(int, const kinetics::ExperimentMetadata&) {}
void drawPlotHilight(double*, double*, double, int, int) {}
void plotOverlay(PlotOverlay*, int, int, int) {}
void setExperimentPlotOverlay(int, int, kinetics::Trace) {}
void clearExperimentPlotOverlays() {}
void resetExperimentPlotState() {}

#pragma once
// Drawing of the experiment plots and their residual plots, every frame, in
// data units inside the plot's transform: measured points, the simulation,
// envelopes, fits, overlays and the fitted time window. Also keeps the overlay
// traces other panels attach to experiment plots (keyed by experiment id, so
// they survive a reordering). Main thread only.

#include "kinetics/data/trace.h"
#include "kinetics/model/metadata.h"

// Two optional overlay traces of one experiment: slot 0 drawn as a stippled
// line, slot 1 as points.
struct PlotOverlay {
    bool has[2] = {false, false};
    kinetics::Trace trace[2];
};

// Render callbacks of "Mox_ExperimentPlot{i}" and "Mox_ExperimentResidualPlot{i}"
// (userid = experiment index); an index outside the list draws nothing.
void viewExperimentPlotCallback(int experiment);
void viewExperimentPlotResidualCallback(int experiment);
// The observable spectra of an experiment (plotted-observables mode 3).
void plotObservableSpectra(int experiment, const kinetics::ExperimentMetadata& metadata);
// Shades the fitted time window; either end may be null. The last argument is unused.
void drawPlotHilight(double* begin, double* end, double height, int logX, int unused);
void plotOverlay(PlotOverlay* overlay, int slot, int maxRows, int logX);
// Moves the trace into slot 0 or 1 of the experiment's overlay; other slots are ignored.
void setExperimentPlotOverlay(int experimentId, int slot, kinetics::Trace trace);
// The overlay of an experiment id; null when none was set.
const PlotOverlay* findExperimentPlotOverlay(int experimentId);
void clearExperimentPlotOverlays();
// Forgets the overlays and the candidate-data preview blink (tests start clean).
void resetExperimentPlotState();

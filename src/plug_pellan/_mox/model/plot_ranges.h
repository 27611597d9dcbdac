#pragma once
// Axis ranges of the plots and the place of each panel in the plot grid, without
// any widget: the plot code writes these numbers into its widgets and the project.
// Every extent returned is finite and no range is empty, because the plot's
// transform divides by its width and a saved non-finite range spoils the project.

#include <optional>
#include <string>
#include <vector>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox {

// ---- Plot grid ----

// A near-square grid for count panels: cols * rows >= count, at least one of each.
struct PlotGridShape {
    int cols = 1;
    int rows = 1;
};
PlotGridShape plotGridShape(int count);

// The four manual-layout texts (postfix over the parent's W and H, y upwards from the
// bottom) of slot k; slots fill row by row from the top-left cell.
struct PlotGridSlot {
    std::string x, y, w, h;
};
PlotGridSlot plotGridSlot(int count, int slot);

// ---- Repository plots ----

struct PlotDims {
    float x0 = 0, x1 = 1, y0 = 0, y1 = 1, z0 = 0, z1 = 1, yBorder = 0;
    int numFrames = 0;
    double minLogscaleExponent = -3;
    bool valid = false;
};

// Ranges of an explicit list of traces; dims 3 adds the row-coordinate (z) range and the
// frame count. Invalid when no listed trace can be drawn. A trace with a non-finite
// time or value is left out.
PlotDims computePlotDimsFromTraces(const kinetics::TraceRepository& repo, const std::vector<int>& traceIds, int dims);

// Ranges of a trace or spectral collection. boundsSourceId, when it names a collection of
// the same kind, supplies the data the ranges come from (a reconstruction shown in the
// ranges of its observed data); -1 means the collection itself. Invalid for an id that
// names neither kind or when nothing can be drawn. `singularValueScale` scales the values of
// traces by their singular values, as the collection's "plotSingularValueScale" does: the
// ranges of a plot the user switched to that scale.
// `residualValues`: the plot shows a reconstruction less its observed spectra, so its value
// range is that of the residuals (x and z still come from the bounds source); without any
// residual to show it is the data's.
PlotDims computePlotDimsFromData(const kinetics::TraceRepository& repo, int collectionId, int boundsSourceId,
                                 bool singularValueScale = false, bool residualValues = false);

// The smallest and largest residual of a reconstruction collection: each drawable member less
// the observed spectra named by its "observedSpectraId" (of the member's shape, as the plot
// draws them). Nothing when there is no such pair or no finite residual.
struct ValueRange {
    double lo = 0, hi = 0;
};
std::optional<ValueRange> residualValueRange(const kinetics::TraceRepository& repo, int collectionId);

// ---- Experiment plots ----

// The visible x interval is x0 * scaleX .. x1 * scaleX; y0, y1 are data values and
// yBorder the margin added on both sides.
struct ExperimentPlotRange {
    double scaleX = 1, x0 = 0, x1 = 1, y0 = 0, y1 = 1, yBorder = 0;
};

// Autoscaled range of one experiment plot: over the experiment, and when it is combined,
// over every other plotted experiment that is not a series member. x covers the longest
// duration or the titration axis (pH when the series reagent is "pH"); y the plotted
// simulated and measured observables, with derivatives on request. The default range for
// an experiment index out of range.
ExperimentPlotRange computeExperimentPlotRange(const kinetics::System& model, const kinetics::SimulationState& state,
                                               int experiment, bool plotDerivatives);

}  // namespace mox

#pragma once
// The plot overlays of a model fit: the switch of the standard-error
// boundaries, which never shows together with the Varidome boundaries, and
// the overlay traces of an experiment with transformed observables.

#include <optional>

#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox::panels {

// In the order the session takes them.
struct PlotOverlaySwitches {
    int varidomeBounds = 0;
    int stdErrBounds = 0;
    int bestModelFit = 0;
    bool operator==(const PlotOverlaySwitches&) const = default;
};

struct StdErrOverlayChange {
    // False: the request matches the current switch, nothing to do.
    bool changed = false;
    PlotOverlaySwitches next;
    // The Varidome boundaries were on and give way: uncheck their box.
    bool uncheckVaridome = false;
    // Switched on: the boundary traces are computed again.
    bool recompute = false;
};

StdErrOverlayChange switchStdErrOverlay(const PlotOverlaySwitches& current, int requested);

struct TransformedPlotOverlays {
    // Slot 0: the simulated observables.
    kinetics::Trace simulated;
    // Slot 1: the SVD amplitudes, when there are any.
    std::optional<kinetics::Trace> svdAmplitudes;
};

// None for an index out of range, a series member or an experiment without transformed observables.
std::optional<TransformedPlotOverlays> transformedPlotOverlays(const kinetics::System& model,
                                                               const kinetics::TraceRepository& repository,
                                                               const kinetics::SimulationState& simulation,
                                                               int experiment);

}  // namespace mox::panels

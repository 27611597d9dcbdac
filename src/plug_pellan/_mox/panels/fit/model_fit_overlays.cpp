/*
 * Decides how the plot overlays of a model fit change and which overlay traces an experiment gets.
 * Both functions only return a result; the caller applies the switches and does any recomputing.
 */
#include "plug_pellan/_mox/panels/fit/model_fit_overlays.h"

#include "kinetics/model/experiment_queries.h"
#include "plug_pellan/_mox/spectra/svd_helpers.h"

namespace mox::panels {

StdErrOverlayChange switchStdErrOverlay(const PlotOverlaySwitches& current, int requested)
{
    StdErrOverlayChange change;
    // Any non-zero request counts as 1, and the current switch is read the same way below, so a
    // request of 2 while the switch is 1 changes nothing.
    const int on = requested != 0 ? 1 : 0;
    change.next = current;
    if (on == (current.stdErrBounds != 0 ? 1 : 0)) return change;
    change.changed = true;
    change.next.stdErrBounds = on;
    // Only switching on touches the Varidome switch; switching off leaves it alone and asks for no
    // recomputation.
    if (on) {
        change.uncheckVaridome = current.varidomeBounds != 0;
        change.recompute = true;
        change.next.varidomeBounds = 0;
    }
    return change;
}

std::optional<TransformedPlotOverlays> transformedPlotOverlays(const kinetics::System& model,
                                                               const kinetics::TraceRepository& repository,
                                                               const kinetics::SimulationState& simulation,
                                                               int experiment)
{
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return std::nullopt;
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    if (e.masterId >= 0 || kinetics::observablesTransformedCount(e, nullptr, nullptr) == 0) return std::nullopt;

    TransformedPlotOverlays overlays;
    // A simulation not yet shaped for this model has no trace for the experiment.
    if (experiment < static_cast<int>(simulation.experiments.size()))
        overlays.simulated = simulation.experiments[static_cast<std::size_t>(experiment)].observables;
    kinetics::Trace amplitudes = mox::computeSVDAmplitudeOverlay(model, repository, experiment);
    // A result without columns means there are no amplitudes, so the optional stays empty.
    if (amplitudes.columnCount() > 0) overlays.svdAmplitudes = std::move(amplitudes);
    return overlays;
}

}  // namespace mox::panels

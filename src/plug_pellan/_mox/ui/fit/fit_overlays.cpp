/*
 * Switches the fit panel's plot overlays and passes the transformed-observable traces on to the
 * plots. The switch handlers read the three overlay settings as one value, change it and store all
 * three together. The traces come from one shared function, fed either with the open model and its
 * current simulation or, after a fit, with a copy of the model that holds the fitted values and
 * with the fit's own simulation.
 */
#include "plug_pellan/_mox/ui/fit/fit_overlays.h"

#include <optional>
#include <utility>
#include <vector>

#include "fitting/results/boundary_traces.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/panels/fit/model_fit_overlays.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"
#include "trace_log/trace_log.h"

using namespace mox::session;
namespace panels = mox::panels;

namespace {

panels::PlotOverlaySwitches currentOverlays(const ProjectSession& session)
{
    const kinetics::SimulationSettings& s = session.settings().simulation;
    // The fields are filled by position, so this order must match the declaration of
    // PlotOverlaySwitches; two swapped values could still compile.
    return {s.plotVaridomeBoundsTraces, s.plotStdErrBoundsTraces, s.plotBestModelFit};
}

void setOverlays(ProjectSession& session, const panels::PlotOverlaySwitches& next)
{
    session.setPlotOverlay(next.varidomeBounds, next.stdErrBounds, next.bestModelFit);
}

}  // namespace

void handleMox_UpdateStdErrBoundaries(ZHashTable*)
{
    ProjectSession& session = theSession();
    session.apply(mox::session::UpdateStdErrBoundaryTraces{});
}

void handleMox_PlotStdErrBoundsFits(ZHashTable* msg)
{
    ProjectSession& session = theSession();
    const panels::StdErrOverlayChange change =
        panels::switchStdErrOverlay(currentOverlays(session), msg->getI("val", 0));
    if (!change.changed) return;
    // Brings the varidome check box in line with the switches stored at the end of this handler.
    if (change.uncheckVaridome) fitWidgetSelect("plotVaridomeBoundTraces", false);
    // The traces are recomputed by a queued message and not here, so the new switches are already
    // stored when that work starts.
    if (change.recompute) zMsgQueue("type=Mox_UpdateStdErrBoundaries __countdown__=1");
    setOverlays(session, change.next);
}

void handleMox_PlotBestModelFit(ZHashTable* msg)
{
    ProjectSession& session = theSession();
    panels::PlotOverlaySwitches next = currentOverlays(session);
    next.bestModelFit = msg->getI("val", 0) != 0 ? 1 : 0;
    setOverlays(session, next);
}

namespace {

void showTransformedPlotOverlays(const kinetics::System& model, const kinetics::SimulationState& simulation,
                                 int experiment)
{
    ProjectSession& session = theSession();
    std::optional<panels::TransformedPlotOverlays> overlays =
        panels::transformedPlotOverlays(model, *session.repository(), simulation, experiment);
    if (!overlays) return;
    // The parameter is an index into the model's experiments, while the plots are addressed by
    // experiment id, so it is translated here.
    const int id = model.experiments[static_cast<std::size_t>(experiment)].id;
    // The column counts are logged before the traces are moved into the plots, since a moved-from
    // trace need not keep its columns.
    trace("plot overlays of experiment %d: simulated %zu columns, amplitudes %zu columns\n", id,
          overlays->simulated.columnCount(), overlays->svdAmplitudes ? overlays->svdAmplitudes->columnCount() : 0);
    setExperimentPlotOverlay(id, 0, std::move(overlays->simulated));
    if (overlays->svdAmplitudes) setExperimentPlotOverlay(id, 1, std::move(*overlays->svdAmplitudes));
}

}  // namespace

void setTransformedPlotOverlays(int experiment)
{
    ProjectSession& session = theSession();
    showTransformedPlotOverlays(*session.model(), session.simulation(), experiment);
}

void setFittedTransformedPlotOverlays(int experiment)
{
    ProjectSession& session = theSession();
    const std::vector<kinetics::ExperimentState>& fitted = session.lastFitOutcome().simulation.states;
    // The fit's states are matched to the model's experiments by index, which works only if there
    // are equally many. With no states and three experiments, for example, the current simulation
    // is shown instead.
    if (fitted.size() != session.model()->experiments.size()) {
        setTransformedPlotOverlays(experiment);
        return;
    }
    // The fitted values on a copy: the amplitude coefficients carry the measured
    // amplitudes back, while the model keeps its own until the fit is accepted.
    kinetics::System model = session.model()->clone();
    session.lastFitResults()->applyAcceptedToSystem(model);
    kinetics::SimulationState simulation;
    // Copies the states, so the session's record of the fit stays intact for accepting or
    // discarding it.
    simulation.experiments = fitted;
    showTransformedPlotOverlays(model, simulation, experiment);
}

namespace {
const ZMsgRegister registerFitOverlays{
    {"Mox_UpdateStdErrBoundaries", handleMox_UpdateStdErrBoundaries},
    {"Mox_PlotStdErrBoundsFits", handleMox_PlotStdErrBoundsFits},
    {"Mox_PlotBestModelFit", handleMox_PlotBestModelFit},
};
}  // namespace

#include "plug_pellan/_mox/ui/fit/fit_overlays.h"

#include "fitting/results/boundary_traces.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/panels/fit/model_fit_overlays.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

using namespace mox::session;
namespace panels = mox::panels;

namespace {

panels::PlotOverlaySwitches currentOverlays(const ProjectSession& session)
{
    const kinetics::SimulationSettings& s = session.settings.simulation;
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
    session.stdErrBoundaryTraces = fitting::computeBoundaryTraces(*session.model, *session.lastFitResults);
}

void handleMox_PlotStdErrBoundsFits(ZHashTable* msg)
{
    ProjectSession& session = theSession();
    const panels::StdErrOverlayChange change =
        panels::switchStdErrOverlay(currentOverlays(session), msg->getI("val", 0));
    if (!change.changed) return;
    if (change.uncheckVaridome) fitWidgetSelect("plotVaridomeBoundTraces", false);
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

void setTransformedPlotOverlays(int experiment)
{
    ProjectSession& session = theSession();
    // The plots do not keep overlay traces yet; computing them checks the
    // experiment and its amplitudes all the same.
    (void)panels::transformedPlotOverlays(*session.model, *session.repository, session.simulation(), experiment);
}

namespace {
ZMsgRegister registerUpdateStdErrBoundaries("Mox_UpdateStdErrBoundaries", handleMox_UpdateStdErrBoundaries);
ZMsgRegister registerPlotStdErrBoundsFits("Mox_PlotStdErrBoundsFits", handleMox_PlotStdErrBoundsFits);
ZMsgRegister registerPlotBestModelFit("Mox_PlotBestModelFit", handleMox_PlotBestModelFit);
}  // namespace

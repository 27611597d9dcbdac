// The fit panel's overlay switches on the session's settings, the
// standard-error boundaries of a finished fit, and the overlay traces an
// experiment with transformed observables hands to its plot.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/spectra/fixtures/svd_project.h"
#include "plug_pellan/_mox/ui/fit/fit_overlays.h"
#include "plug_pellan/_mox/ui/fit/model_fit_fixture.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"

namespace {

using namespace mox::session;
using fitui::widgetStates;

class ModelFitOverlays : public fitui::ModelFitTest {};

TEST_F(ModelFitOverlays, StdErrBoundsTurnVaridomeBoundsOffAndAreComputed)
{
    loadClosedForm();
    ProjectSession& s = theSession();
    fitToCompletion();
    s.setPlotOverlay(1, 0, 1);

    projectui::send("type=Mox_PlotStdErrBoundsFits val=1");
    fitui::Queued queued = take();
    EXPECT_EQ(s.settings.simulation.plotVaridomeBoundsTraces, 0);
    EXPECT_EQ(s.settings.simulation.plotStdErrBoundsTraces, 1);
    EXPECT_EQ(s.settings.simulation.plotBestModelFit, 1);
    EXPECT_EQ(widgetStates(queued).at("plotVaridomeBoundTraces").selected, false);
    const auto update = projectui::ofType(queued, "Mox_UpdateStdErrBoundaries");
    ASSERT_EQ(update.size(), 1u);

    zMsgDispatchNow(projectui::parsed("type=Mox_UpdateStdErrBoundaries").release());
    // One set of boundaries per experiment of the model.
    EXPECT_EQ(s.stdErrBoundaryTraces.experiments.size(), s.model->experiments.size());

    // The same value again: nothing queued, nothing changed.
    projectui::send("type=Mox_PlotStdErrBoundsFits val=1");
    EXPECT_TRUE(take().empty());

    projectui::send("type=Mox_PlotBestModelFit val=0");
    EXPECT_EQ(s.settings.simulation.plotBestModelFit, 0);
    EXPECT_EQ(s.settings.simulation.plotStdErrBoundsTraces, 1);

    // Clearing the fit drops the overlay and unchecks its box.
    resetDatafit(1);
    queued = take();
    EXPECT_EQ(s.settings.simulation.plotStdErrBoundsTraces, 0);
    EXPECT_EQ(widgetStates(queued).at("plotStdErrBoundTraces").selected, false);
}

TEST_F(ModelFitOverlays, TransformedObservablesGiveTheirPlotTheAmplitudeOverlay)
{
    svdtest::makeSvdProject(theDocument().model, theDocument().repository);
    theSession().documentReplaced();
    const int id = theDocument().model.experiments[0].id;
    setTransformedPlotOverlays(0);
    const PlotOverlay* overlay = findExperimentPlotOverlay(id);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->has[0]);
    ASSERT_TRUE(overlay->has[1]);
    svdtest::expectAmplitudeOverlay(overlay->trace[1]);

    // Out of range: nothing; clearing the fit drops the overlays.
    setTransformedPlotOverlays(1);
    setTransformedPlotOverlays(-1);
    resetDatafit(1);
    take();
    EXPECT_EQ(findExperimentPlotOverlay(id), nullptr);

    // Without transformed observables an experiment's plot gets none.
    loadClosedForm();
    setTransformedPlotOverlays(0);
    EXPECT_EQ(findExperimentPlotOverlay(theDocument().model.experiments[0].id), nullptr);
}

}  // namespace

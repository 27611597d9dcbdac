// The fit panel's overlay switches on the session's settings, and the
// standard-error boundaries of a finished fit.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/ui/fit/model_fit_fixture.h"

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

}  // namespace

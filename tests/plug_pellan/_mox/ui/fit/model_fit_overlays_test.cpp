// The fit panel's overlay switches on the session's settings, the
// standard-error boundaries of a finished fit, and the overlay traces an
// experiment with transformed observables hands to its plot.

#include <gtest/gtest.h>

#include <cmath>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/jobs/fit_jobs_fixture.h"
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
    EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotVaridomeBoundsTraces, 0);
    EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotStdErrBoundsTraces, 1);
    EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotBestModelFit, 1);
    EXPECT_EQ(widgetStates(queued).at("plotVaridomeBoundTraces").selected, false);
    const auto update = projectui::ofType(queued, "Mox_UpdateStdErrBoundaries");
    ASSERT_EQ(update.size(), 1u);

    zMsgDispatchNow(projectui::parsed("type=Mox_UpdateStdErrBoundaries").release());
    // One set of boundaries per experiment of the model.
    EXPECT_EQ(mox::session::stateOf(s).stdErrBoundaryTraces.experiments.size(), s.model()->experiments.size());

    // The same value again: nothing queued, nothing changed.
    projectui::send("type=Mox_PlotStdErrBoundsFits val=1");
    EXPECT_TRUE(take().empty());

    projectui::send("type=Mox_PlotBestModelFit val=0");
    EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotBestModelFit, 0);
    EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotStdErrBoundsTraces, 1);

    // Clearing the fit drops the overlay and unchecks its box.
    resetDatafit(1);
    queued = take();
    EXPECT_EQ(mox::session::stateOf(s).settings.simulation.plotStdErrBoundsTraces, 0);
    EXPECT_EQ(widgetStates(queued).at("plotStdErrBoundTraces").selected, false);
}

TEST_F(ModelFitOverlays, TransformedObservablesGiveTheirPlotTheAmplitudeOverlay)
{
    svdtest::makeSvdProject(documentForInPlaceEdits().model, documentForInPlaceEdits().repository);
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

// After a fit the overlays come from the fit's simulation, as an opened project of the
// accepted fit gives them, not from the simulation of the start values.
TEST_F(ModelFitOverlays, AFitHandsThePlotTheOverlaysOfItsFittedValues)
{
    kinetics::System& model = documentForInPlaceEdits().model;
    svdtest::makeSvdProject(model, documentForInPlaceEdits().repository, 2.0);
    kinetics::simtest::setInitial(model, 0, 0, {{"A", 1.0}});
    kinetics::simtest::setRate(model, 0, 1.2);
    kinetics::simtest::setRate(model, 1, 0.6);
    kinetics::Experiment& e = model.experiments[0];
    for (kinetics::ParameterInfo& p : e.parameters) p.fit = false;
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.name.rfind("svd_", 0) == 0) p.fit = false;
    // The amplitudes of A = B with k+1 = 2, k-1 = 1 through the coefficients [[2, 1], [1, 3]].
    const auto closedA = [](double kf, double kr, double t) { return (kr + kf * std::exp(-(kf + kr) * t)) / (kf + kr); };
    e.mixsteps[0].dataRefs.resize(4);
    for (int row = 0; row < 2; ++row) {
        kinetics::Trace amplitude(1);
        for (int j = 0; j <= 20; ++j) {
            const double t = 0.1 * j, a = closedA(2.0, 1.0, t);
            amplitude.addColumn(t, {row == 0 ? 2 * a + (1 - a) : a + 3 * (1 - a)});
        }
        e.mixsteps[0].dataRefs[static_cast<std::size_t>(2 + row)].traceId = documentForInPlaceEdits().repository.add(std::move(amplitude));
    }
    theSession().documentReplaced();
    theSession().apply(SelectExperiment{0});
    fitToCompletion();
    theSession().apply(AcceptFit{});
    const double kf = fittest::rate(model, 0), kr = fittest::rate(model, 1);
    EXPECT_NEAR(kf, 2.0, 1e-3);
    EXPECT_NEAR(kr, 1.0, 1e-3);

    const PlotOverlay* overlay = findExperimentPlotOverlay(model.experiments[0].id);
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->has[0]);
    const kinetics::Trace& simulated = overlay->trace[0];
    ASSERT_GE(simulated.rowCount(), 2u);
    ASSERT_GT(simulated.columnCount(), 10u);
    for (std::size_t c = 0; c < simulated.columnCount(); ++c) {
        const double t = simulated.getTime(c), a = closedA(kf, kr, t);
        EXPECT_NEAR(simulated.getData(c, 0), a, 1e-4) << t;
        EXPECT_NEAR(simulated.getData(c, 1), 1 - a, 1e-4) << t;
    }
}

}  // namespace

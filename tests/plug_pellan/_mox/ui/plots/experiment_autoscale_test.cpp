// Automatic ranges of the experiment plots written into their widgets and the
// project: combined plots sharing the longest duration, titration axes, flat
// and failed simulations, observable-spectra mode falling back when its traces
// are gone, and residual plots following their plot.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"
#include "support/special_values.h"

namespace {

// The closed form of the projects' measured data: A of A = B, k+1 = 2, k-1 = 1, A0 = 1.
double closedFormA(double t) { return (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0; }

class ExperimentAutoscaleTest : public cycletest::SessionFrameTest {
protected:
    kinetics::System& model() { return documentForInPlaceEdits().model; }
    kinetics::ExperimentMetadata& md(int e) { return model().experiments[static_cast<std::size_t>(e)].metadata; }

    // `durations` one-step experiments of the A = B project, observable A plotted.
    void load(const std::vector<double>& durations)
    {
        loadProject(static_cast<int>(durations.size()));
        for (std::size_t e = 0; e < durations.size(); ++e) {
            model().experiments[e].mixsteps[0].duration = durations[e];
            model().experiments[e].metadata.plottedObservables = {{0, true}};
        }
        theSession().ensureSimulationShape();
    }

    ZUI* plot(int e, const char* family = "Mox_ExperimentPlot")
    {
        ZUI* p = widget(fmt::format("{}{}", family, e).c_str(), "ZUIPlot");
        // Values no autoscale gives, so an untouched plot shows.
        p->putF("scaleX", 123.f);
        p->putF("x0", -7.f);
        p->putF("y0", -7.f);
        p->putF("y1", 7.f);
        p->putI("boxZoomCachedExtents", 1);
        return p;
    }

    // One row of simulated A over the experiment's time points.
    void setSimulated(int e, const std::vector<double>& times, const std::vector<double>& values)
    {
        kinetics::Trace& obs = mox::session::editSimulation(theSession()).experiments[static_cast<std::size_t>(e)].observables;
        obs = kinetics::Trace(1, times.size());
        for (std::size_t i = 0; i < times.size(); ++i) obs.addColumn(times[i], {values[i]}, {0.0});
    }

    void dropMeasured(int e)
    {
        for (kinetics::Mixstep& step : model().experiments[static_cast<std::size_t>(e)].mixsteps)
            step.dataRefs.assign(1, kinetics::MixstepDataRef{});
        model().compositeTraceCache.clear();
    }

    static std::vector<std::string> queuedTypes()
    {
        std::vector<std::string> out;
        for (const cycletest::Message& m : drain()) out.emplace_back(m->getS("type", ""));
        return out;
    }

    void expectFiniteExtents(int e, ZUI* p)
    {
        const kinetics::ExperimentMetadata& m = md(e);
        for (const auto* v : {&m.plotScaleX, &m.plotX0, &m.plotScaleY, &m.plotY0, &m.plotY1}) {
            ASSERT_TRUE(v->has_value());
            EXPECT_TRUE(std::isfinite(**v));
        }
        for (const char* key : {"scaleX", "x0", "x1", "scaleY", "y0", "y1", "y_border"})
            EXPECT_TRUE(std::isfinite(p->getF(key))) << key;
        EXPECT_LT(p->getF("y0"), p->getF("y1"));
        EXPECT_LT(p->getF("x0"), p->getF("x1"));
    }
};

TEST_F(ExperimentAutoscaleTest, CombinedPlotsShareTheLongestDurationAndRefreshOnce)
{
    load({2.0, 5.0, 3.0, 4.0});
    for (int e : {0, 1, 2}) md(e).plotCombined = true;
    md(3).plotCombined = false;
    theSession().simulateNow();
    ZUI* p[4] = {plot(0), plot(1), plot(2), plot(3)};

    updateAutoScaleValues(0, true, true, true);
    // Over 0..5 s A runs from A0 = 1 down to the closed form at 5 s; the measured
    // points (0..2 s, 0.01 above the closed form) reach 1.01.
    const double lo = closedFormA(5.0), hi = closedFormA(0.0) + 0.01;
    const double margin = (hi - lo) * 0.04999995;
    EXPECT_FLOAT_EQ(p[0]->getF("scaleX"), 5.f);
    EXPECT_FLOAT_EQ(p[0]->getF("x0"), 0.f);
    EXPECT_FLOAT_EQ(p[0]->getF("x1"), 1.f);
    EXPECT_NEAR(p[0]->getF("y0"), lo - margin, 1e-4);
    EXPECT_NEAR(p[0]->getF("y1"), hi + margin, 1e-4);
    EXPECT_NEAR(p[0]->getF("y_border"), margin, 1e-4);
    EXPECT_FALSE(p[0]->has("boxZoomCachedExtents"));
    // Saved with the project.
    EXPECT_DOUBLE_EQ(md(0).plotScaleX.value_or(0), 5.0);
    EXPECT_DOUBLE_EQ(md(0).plotX0.value_or(-1), 0.0);
    EXPECT_DOUBLE_EQ(md(0).plotScaleY.value_or(0), 1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(md(0).plotY1.value_or(0)), p[0]->getF("y1"));

    std::vector<cycletest::Message> queued = drain();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type", ""), "Mox_CombinedPlotsRefresh");
    EXPECT_EQ(queued[0]->getI("fromExp", -1), 0);

    // The refresh from experiment 2 rescales the other combined plots, once, and spreads no further.
    send("type=Mox_CombinedPlotsRefresh fromExp=2");
    for (int e : {0, 1}) {
        EXPECT_FLOAT_EQ(p[e]->getF("scaleX"), 5.f) << e;
        EXPECT_FLOAT_EQ(p[e]->getF("x0"), 0.f) << e;
        EXPECT_FLOAT_EQ(p[e]->getF("x1"), 1.f) << e;
    }
    EXPECT_FLOAT_EQ(p[2]->getF("scaleX"), 123.f);  // the sender itself
    EXPECT_FLOAT_EQ(p[3]->getF("scaleX"), 123.f);  // not combined
    EXPECT_TRUE(queuedTypes().empty());

    // Keys naming no experiment are ignored.
    for (const char* text : {"type=Mox_CombinedPlotsRefresh", "type=Mox_CombinedPlotsRefresh fromExp=9",
                             "type=Mox_CombinedPlotsRefresh fromExp=-1"}) {
        p[1]->putF("scaleX", 123.f);
        send(text);
        EXPECT_FLOAT_EQ(p[1]->getF("scaleX"), 123.f) << text;
    }
    // Not combined: its own duration.
    updateAutoScaleValues(3, true, false, false);
    EXPECT_FLOAT_EQ(p[3]->getF("scaleX"), 4.f);
    EXPECT_FLOAT_EQ(p[3]->getF("y0"), -7.f);  // y not asked for
    EXPECT_TRUE(queuedTypes().empty());
}

TEST_F(ExperimentAutoscaleTest, MissingPlotsOrExperimentsChangeNothing)
{
    load({2.0});
    theSession().simulateNow();
    for (int e : {-1, 1, 5}) updateAutoScaleValues(e, true, true, true);
    updateAutoScaleValues(0, true, true, true);  // no widget
    EXPECT_FALSE(md(0).plotScaleX.has_value());
    EXPECT_TRUE(queuedTypes().empty());
}

TEST_F(ExperimentAutoscaleTest, TitrationAxesAreInPhOrConcentration)
{
    struct Case {
        const char* what;
        double start, end;
        float scaleX, x0;  // visible x: x0 * scaleX .. scaleX
    };
    // pH of 100 uM is 4, of 0.1 uM 7; a titration from 0 has no pH: plain concentrations.
    const std::vector<Case> cases = {
        {"pH 0.1 to 100 uM", 0.1, 100.0, 7.f, 4.f / 7.f},
        {"pH from 0", 0.0, 100.0, 100.f, 0.f},
    };
    ZUI* p = plot(0);
    for (const Case& c : cases) {
        documentForInPlaceEdits().model = kinetics::simtest::makeModel("E + pH = EpH", {{1.0}}, {"EpH"});
        theSession().documentReplaced();
        theSession().ensureSimulationShape();
        kinetics::Experiment& e = model().experiments[0];
        e.metadata.plottedObservables = {{0, true}};
        e.metadata.isEquilibrium = true;
        e.metadata.eqStart = c.start;
        e.metadata.eqEnd = c.end;
        e.seriesMixstep = 0;
        e.mixstepDomain = 0;
        e.seriesReagent = kinetics::simtest::speciesIndex(model(), "pH");
        setSimulated(0, {0.0, 0.5, 1.0}, {0.0, 0.4, 0.8});
        updateAutoScaleValues(0, true, true, false);
        EXPECT_FLOAT_EQ(p->getF("scaleX"), c.scaleX) << c.what;
        EXPECT_NEAR(p->getF("x0"), c.x0, 1e-6) << c.what;
        expectFiniteExtents(0, p);
    }
}

TEST_F(ExperimentAutoscaleTest, FlatOrFailedSimulationsGiveFiniteNonEmptyRanges)
{
    load({2.0});
    dropMeasured(0);
    ZUI* p = plot(0);

    // All zero: 0 .. 0.1.
    setSimulated(0, {0.0, 1.0, 2.0}, {0.0, 0.0, 0.0});
    updateAutoScaleValues(0, true, true, false);
    EXPECT_FLOAT_EQ(p->getF("y0"), 0.f);
    EXPECT_FLOAT_EQ(p->getF("y1"), 0.1f);
    expectFiniteExtents(0, p);

    // A failed integration: NaN everywhere, or partly.
    setSimulated(0, {0.0, 1.0, 2.0}, {kNaN, kNaN, kNaN});
    updateAutoScaleValues(0, true, true, false);
    expectFiniteExtents(0, p);
    setSimulated(0, {0.0, 0.5, 1.0}, {0.5, kNaN, 0.25});
    updateAutoScaleValues(0, true, true, false);
    expectFiniteExtents(0, p);
    EXPECT_NEAR(p->getF("y0"), 0.25 - 0.25 * 0.04999995, 1e-6);
    EXPECT_NEAR(p->getF("y1"), 0.5 + 0.25 * 0.04999995, 1e-6);
}

TEST_F(ExperimentAutoscaleTest, SpectraModeWithDeletedSpectraFallsBackToObservables)
{
    load({2.0});
    kinetics::Trace spectrum(1, 3);
    for (double x : {400.0, 500.0, 600.0}) spectrum.addColumn(x, {x / 100.0});
    const int kept = documentForInPlaceEdits().repository.add(std::move(spectrum));
    md(0).plotTransformedObservablesState = 3;
    model().experiments[0].observables = {"A", "B"};
    theSession().ensureSimulationShape();
    md(0).observableSpectraIds = {{0, kept}, {1, 9999}};
    ZUI* p = plot(0);

    // One spectrum left: the plot takes its ranges, the stale id goes, the mode stays.
    updateAutoScaleValues(0, true, true, true);
    EXPECT_EQ(md(0).observableSpectraIds.count(1), 0u);
    EXPECT_EQ(md(0).observableSpectraIds.at(0), kept);
    EXPECT_EQ(md(0).plotTransformedObservablesState.value_or(-1), 3);
    // 400 .. 600 nm with half a spacing of room; values 4 .. 6 with a 5 % border.
    EXPECT_FLOAT_EQ(p->getF("x0"), 400.f);
    EXPECT_FLOAT_EQ(p->getF("x1"), 600.f + 200.f / 6.f);
    EXPECT_NEAR(p->getF("y0"), 3.9, 1e-5);
    EXPECT_NEAR(p->getF("y1"), 6.1, 1e-5);
    EXPECT_FALSE(md(0).plotScaleX.has_value());  // spectra ranges are not stored
    // Neither a refresh nor a rebuild: the mode's own steps end the call.
    EXPECT_TRUE(queuedTypes().empty());

    // All deleted: plain observables, and the experiments panel rebuilds.
    documentForInPlaceEdits().repository.remove(kept);
    updateAutoScaleValues(0, true, true, true);
    EXPECT_TRUE(md(0).observableSpectraIds.empty() || md(0).observableSpectraIds.count(0) == 0);
    EXPECT_EQ(md(0).plotTransformedObservablesState.value_or(-1), 0);
    EXPECT_EQ(queuedTypes(), std::vector<std::string>{"Mox_ExpViewRebuild"});
}

TEST_F(ExperimentAutoscaleTest, ResidualPlotFollowsItsPlotAndKeepsItsRangeWithoutResiduals)
{
    load({2.0});
    // A constant simulation of 0.5: the residuals are the measured points less 0.5.
    setSimulated(0, {0.0, 1.0, 2.0}, {0.5, 0.5, 0.5});
    ZUI* p = plot(0);
    ZUI* r = plot(0, "Mox_ExperimentResidualPlot");
    p->putF("scaleX", 2.f);
    p->putF("x0", 0.25f);
    p->putF("x1", 0.75f);
    r->putF("transX", 30.f);

    send("type=Mox_ResidualPlotUpdate expIndex=0");
    for (const char* key : {"scaleX", "x0", "x1"}) EXPECT_FLOAT_EQ(r->getF(key), p->getF(key)) << key;
    EXPECT_FLOAT_EQ(r->getF("transX"), 0.f);
    // Measured: the closed form + 0.01 at t = 0, 0.05, ... 2, highest at 0, lowest at 2.
    const double hi = closedFormA(0.0) + 0.01 - 0.5, lo = closedFormA(2.0) + 0.01 - 0.5;
    EXPECT_NEAR(r->getF("y0"), lo - 0.1 * (hi - lo), 1e-6);
    EXPECT_NEAR(r->getF("y1"), hi + 0.1 * (hi - lo), 1e-6);
    EXPECT_FLOAT_EQ(r->getF("scaleY"), 1.f);

    // Failed simulation or no data: no residual values, the y range stays.
    const float y0 = r->getF("y0"), y1 = r->getF("y1");
    setSimulated(0, {0.0, 1.0, 2.0}, {kNaN, kNaN, kNaN});
    send("type=Mox_ResidualPlotUpdate expIndex=0");
    EXPECT_FLOAT_EQ(r->getF("y0"), y0);
    EXPECT_FLOAT_EQ(r->getF("y1"), y1);
    dropMeasured(0);
    setSimulated(0, {0.0, 1.0, 2.0}, {0.5, 0.5, 0.5});
    p->putF("x0", 0.5f);
    send("type=Mox_ResidualPlotUpdate expIndex=0");
    EXPECT_FLOAT_EQ(r->getF("x0"), 0.5f);
    EXPECT_FLOAT_EQ(r->getF("y0"), y0);
    EXPECT_FLOAT_EQ(r->getF("y1"), y1);

    // Keys naming nothing are ignored.
    p->putF("x0", 0.125f);
    for (const char* text : {"type=Mox_ResidualPlotUpdate", "type=Mox_ResidualPlotUpdate expIndex=3",
                             "type=Mox_ResidualPlotUpdate expIndex=-2"})
        send(text);
    EXPECT_FLOAT_EQ(r->getF("x0"), 0.5f);
}

}  // namespace

// The axes and legends the bounds updates give the 2D, 1D and normalised
// Varidome plots of the two-rate fixture, on frames made by the factory.
// Expected ranges come from the fixture's valleys: each boundary runs
// s = -0.6 ... 0.6 with chi2 = 0.5 (1 + 3.75 s²).

#include "plug_pellan/_mox/ui/varidome/varidome_plots.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <string>

#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"

namespace {

void noPlot(int) {}

class VaridomePlotBounds : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        varidomeWidgetsRegister();
        zuiWidgetsRegister();
        resetVaridomeViewState();
        resetVaridome2DRenderState();
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        theSession().documentReplaced();
    }
    void TearDown() override
    {
        resetVaridomeViewState();
        FrameTest::TearDown();
    }

    ZUIMultiPlots* multiPlot(const char* name, int frames)
    {
        auto* m = static_cast<ZUIMultiPlots*>(widget(name, "ZUIMultiPlots"));
        for (int i = 0; i < frames; ++i) m->addPlot(reinterpret_cast<void*>(&noPlot), "", "", true, 20, 40);
        return m;
    }

    static void setRange(ZUI* plot, float x0, float x1, float y0, float y1)
    {
        plot->putF("x0", x0);
        plot->putF("x1", x1);
        plot->putF("y0", y0);
        plot->putF("y1", y1);
    }
    static void expectRange(ZUI* plot, double x0, double x1, double y0, double y1)
    {
        EXPECT_NEAR(plot->getF("x0"), x0, 1e-5);
        EXPECT_NEAR(plot->getF("x1"), x1, 1e-5);
        EXPECT_NEAR(plot->getF("y0"), y0, 1e-5);
        EXPECT_NEAR(plot->getF("y1"), y1, 1e-5);
    }
};

TEST_F(VaridomePlotBounds, TwoDimensionalFramesGetThePairsNamesAndRange)
{
    ZUIMultiPlots* view = multiPlot("Mox_ZUIVaridome2D", 2);
    varidomePairCount = 1;
    varidomeViewIndex = 0;
    updateVaridome2DPlotBounds();
    for (int i = 0; i < 2; ++i) {
        ZUIPlotFrame* frame = view->getPlotFrame(i);
        EXPECT_STREQ(frame->getS("xlegend"), "k+1");
        EXPECT_STREQ(frame->getS("ylegend"), "k-1");
        // The legend sizes the frame had are kept.
        EXPECT_EQ(frame->getI("xLegendHeight"), 20);
        EXPECT_EQ(frame->getI("yLegendWidth"), 40);
        // k+1 over both boundaries: 0.8 ... 3.2; k-1: 0.4 ... 1.6 (its own valley).
        expectRange(frame->plot(), 0.96 * 0.8, 1.02 * 3.2, 0.96 * 0.4, 1.02 * 1.6);
    }

    // The user's bounds when switched on.
    documentForInPlaceEdits().fitSetup.userBounds = {{"k+1", {1.5, 2.5}}, {"k-1", {0.7, 1.3}}};
    documentForInPlaceEdits().fitSetup.userBoundsEnabled = true;
    updateVaridome2DPlotBounds();
    expectRange(view->getPlotFrame(1)->plot(), 1.5, 2.5, 0.7, 1.3);

    // A pair index the panel has not confirmed changes nothing.
    setRange(view->getPlotFrame(0)->plot(), 9.f, 10.f, 9.f, 10.f);
    varidomePairCount = 0;
    updateVaridome2DPlotBounds();
    expectRange(view->getPlotFrame(0)->plot(), 9.0, 10.0, 9.0, 10.0);
}

TEST_F(VaridomePlotBounds, ProfileFramesFollowTheirParameter)
{
    ZUIMultiPlots* view = multiPlot("Mox_ZUIVaridomeChi2", 3);
    // The views number 1D plots by parameter index; the third names no parameter.
    for (int i = 0; i < 3; ++i) {
        ZUI* plot = view->getPlotFrame(i)->plot();
        plot->putI("userid", i == 2 ? 5 : i);
        setRange(plot, -1.f, 1.f, -1.f, 1.f);
    }
    updateVaridome1DPlotBounds("Mox_ZUIVaridomeChi2");
    // minChi2 / Chi2 reaches 1 / (1 + 3.75 * 0.36) = 1 / 2.35 at the ends.
    const double y0 = 0.9 / 2.35;
    expectRange(view->getPlotFrame(0)->plot(), 0.95 * 0.8, 1.05 * 3.2, y0, 1.05);
    expectRange(view->getPlotFrame(1)->plot(), 0.95 * 0.4, 1.05 * 1.6, y0, 1.05);
    expectRange(view->getPlotFrame(2)->plot(), -1.0, 1.0, -1.0, 1.0);

    // A flat profile keeps its y range; a single value leaves the plot alone.
    auto& trials = documentForInPlaceEdits().varidomeResults.boundaries["k-1"].trials;
    for (auto& t : trials) t.chi2 = 0.5;
    setRange(view->getPlotFrame(1)->plot(), -1.f, 1.f, -1.f, 1.f);
    updateVaridome1DPlotBounds("Mox_ZUIVaridomeChi2");
    expectRange(view->getPlotFrame(1)->plot(), 0.95 * 0.4, 1.05 * 1.6, -1.0, 1.0);
    for (auto& t : trials) t.params["k-1"] = 1.0;
    setRange(view->getPlotFrame(1)->plot(), -1.f, 1.f, -1.f, 1.f);
    updateVaridome1DPlotBounds("Mox_ZUIVaridomeChi2");
    expectRange(view->getPlotFrame(1)->plot(), -1.0, 1.0, -1.0, 1.0);

    // An unknown view name is ignored.
    updateVaridome1DPlotBounds("Mox_NoSuchView");
}

TEST_F(VaridomePlotBounds, NormalisedFramesSpanTheTrialsNearTheThreshold)
{
    ZUIMultiPlots* view = multiPlot("Mox_ZUIVaridomeNorm", 2);
    view->getPlotFrame(0)->putS("forwardRate", "k+1");
    for (int i = 0; i < 2; ++i) setRange(view->getPlotFrame(i)->plot(), 9.f, 10.f, 9.f, 10.f);
    documentForInPlaceEdits().varidomeResults.chi2Threshold = moxtest::kVdBestChi2;
    // Trials below 1.1 x the threshold 0.5: |s| < 0.16, so s = -0.1, 0, 0.1, where
    // k+1 = 2 + 2 s on its own valley and 2 - s / 2 on the other.
    mox::session::stateOf(theSession()).settings.varidome.varidomeSSETolerance = 1.0;
    updateVaridomeNormalizedPlotBounds();
    expectRange(view->getPlotFrame(0)->plot(), 0.98 * 1.8, 1.02 * 2.2, -0.1, 1.1);
    // No rate: skipped.
    expectRange(view->getPlotFrame(1)->plot(), 9.0, 10.0, 9.0, 10.0);

    // No trial near the threshold: y is set, x stays.
    mox::session::stateOf(theSession()).settings.varidome.varidomeSSETolerance = 0.5;
    setRange(view->getPlotFrame(0)->plot(), 9.f, 10.f, 9.f, 10.f);
    updateVaridomeNormalizedPlotBounds();
    expectRange(view->getPlotFrame(0)->plot(), 9.0, 10.0, -0.1, 1.1);

    // Expand-x off: the normalised axis.
    mox::session::stateOf(theSession()).settings.varidome.varidomeNormPlotExpandX = 0;
    updateVaridomeNormalizedPlotBounds();
    expectRange(view->getPlotFrame(0)->plot(), -0.1, 1.1, -0.1, 1.1);
}

}  // namespace

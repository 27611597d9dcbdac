// The experiment plots drawn in process under a display, each scene compared
// with a reviewed golden image: a grid of five experiments, the fitted window
// shaded and inverted, a log time axis, a combined plot of two series, a
// stippled overlay, and a residual plot under its plot.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fitting/results/boundary_traces.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfont.h"
#include "plug_pellan/_mox/model/plot_ranges.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/support/plot_scene.h"
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"
#include "plug_pellan/_mox/ui/plots/plot_drawing.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

// A of A = B (k+1 = 2, k-1 = 1) from A0 = 1, with a small deterministic ripple as noise.
double measuredA(double t) { return (1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0 + 0.02 * std::sin(9.0 * t); }

class ExperimentPlotScene : public moxtest::PlotSceneTest {
protected:
    void SetUp() override
    {
        PlotSceneTest::SetUp();
        if (IsSkipped()) return;
        resetExperimentPlotState();
    }
    void TearDown() override
    {
        resetExperimentPlotState();
        PlotSceneTest::TearDown();
    }

    kinetics::System& model() { return documentForInPlaceEdits().model; }
    kinetics::Experiment& experiment(int e) { return model().experiments[static_cast<std::size_t>(e)]; }

    // Experiments of A = B observing the given species, each with one 2-second step,
    // A0 from `initial`, 41 measured points of A on the first observable of those asked.
    void load(int count, const std::vector<std::string>& observables, const std::vector<double>& initial,
              const std::vector<int>& withData)
    {
        std::vector<std::vector<double>> durations(static_cast<std::size_t>(count), std::vector<double>{2.0});
        documentForInPlaceEdits().model = kinetics::simtest::makeModel("A = B", durations, observables);
        model().repository = &theDocument().repository;
        kinetics::simtest::setRate(model(), 0, 2.0);
        kinetics::simtest::setRate(model(), 1, 1.0);
        for (int e = 0; e < count; ++e) {
            kinetics::simtest::setInitial(model(), e, 0, {{"A", initial[static_cast<std::size_t>(e)]}});
            for (int k = 0; k < static_cast<int>(observables.size()); ++k)
                experiment(e).metadata.plottedObservables[k] = true;
        }
        for (int e : withData) {
            kinetics::Trace measured(1, 41);
            for (int i = 0; i <= 40; ++i) measured.addColumn(0.05 * i, {measuredA(0.05 * i)});
            const int id = documentForInPlaceEdits().repository.add(std::move(measured));
            experiment(e).mixsteps[0].dataRefs.resize(observables.size());
            experiment(e).mixsteps[0].dataRefs[0].traceId = id;
        }
        theSession().documentReplaced();
        theSession().simulateNow();
    }

    // A plot widget of the program's look, placed by postfix texts over the root.
    ZUI* plot(const std::string& name, int userid, const std::string& x, const std::string& y, const std::string& w,
              const std::string& h, void (*callback)(int) = &viewExperimentPlotCallback, ZUI* parent = nullptr)
    {
        ZUI* p = widget(name.c_str(), "ZUIPlot");
        p->attachTo(parent ? parent : root);
        p->layoutManual = 1;
        p->putS("layoutManual_x", x.c_str());
        p->putS("layoutManual_y", y.c_str());
        p->putS("layoutManual_w", w.c_str());
        p->putS("layoutManual_h", h.c_str());
        p->putS("panelColor", "0xffffffff");
        p->putS("gridLegendColor", "0x000000ff");
        p->putS("gridAxisColor", "0x000000ff");
        p->putS("gridMajorColor", "0xc8c8c8ff");
        p->putS("gridMinorColor", "0xe6e6e6ff");
        p->putI("userid", userid);
        p->putP("unrangedCallback", reinterpret_cast<void*>(callback));
        return p;
    }
    ZUI* experimentPlot(int e, int px, int py, int pw, int ph)
    {
        return plot(fmt::format("Mox_ExperimentPlot{}", e), e, std::to_string(px), std::to_string(py),
                    std::to_string(pw), std::to_string(ph));
    }

    // The bottom-left kW x kH of the window after two frames (queued messages run first).
    static gltest::Image draw()
    {
        ZUI::layoutRequest();
        while (glGetError() != GL_NO_ERROR) {
        }
        for (int i = 0; i < 2; ++i) zuiRunFrame(20.0 + i);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return gltest::readBottomLeft(kW, kH);
    }

    // Pixels of the crop close to a colour.
    static int count(const gltest::Image& image, int r, int g, int b, int tolerance = 40)
    {
        int n = 0;
        for (std::size_t i = 0; i < image.rgb.size(); i += 3)
            n += std::abs(image.rgb[i] - r) <= tolerance && std::abs(image.rgb[i + 1] - g) <= tolerance &&
                 std::abs(image.rgb[i + 2] - b) <= tolerance;
        return n;
    }
};

TEST_F(ExperimentPlotScene, FiveExperimentsInTheGrid)
{
    load(5, {"A"}, {1.0, 0.8, 0.6, 0.4, 0.2}, {0, 1, 2, 3, 4});
    // An area of the golden's size holding the program's grid for five panels:
    // 2 x 3, the fifth bottom-left.
    ZUI* area = widget("plotArea", "ZUIPanel");
    area->attachTo(root);
    area->layoutManual = 1;
    area->putS("layoutManual_x", "0");
    area->putS("layoutManual_y", "0");
    area->putS("layoutManual_w", std::to_string(kW).c_str());
    area->putS("layoutManual_h", std::to_string(kH).c_str());
    for (int e = 0; e < 5; ++e) {
        const mox::PlotGridSlot s = mox::plotGridSlot(5, e);
        plot(fmt::format("Mox_ExperimentPlot{}", e), e, s.x, s.y, s.w, s.h, &viewExperimentPlotCallback, area);
        updateAutoScaleValues(e, true, true, false);
    }
    const gltest::Image image = draw();
    // Measured points in palette colour 0 (red) and the simulation in its dark variant.
    EXPECT_GT(count(image, 255, 0, 0, 60), 100);
    EXPECT_TRUE(gltest::matchesGolden("mox/experiment_grid5", image, 2, 40));
}

TEST_F(ExperimentPlotScene, FittedWindowShadedAndInverted)
{
    load(1, {"A"}, {1.0}, {0});
    experiment(0).metadata.fitTimeBegin = 0.5;
    experiment(0).metadata.fitTimeEnd = 1.5;
    experimentPlot(0, 0, 0, kW, kH);
    updateAutoScaleValues(0, true, true, false);

    mox::session::stateOf(theSession()).settings.plotStyle.fitInvertSelection = 0;
    const gltest::Image shaded = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/experiment_window_shaded", shaded, 2, 40));
    mox::session::stateOf(theSession()).settings.plotStyle.fitInvertSelection = 1;
    const gltest::Image inverted = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/experiment_window_inverted", inverted, 2, 40));
    // Green tints the window on white in one, grey the outside in the other.
    EXPECT_GT(count(shaded, 223, 255, 223, 6), 3000);
    EXPECT_EQ(count(inverted, 223, 255, 223, 6), 0);
    EXPECT_GT(count(inverted, 223, 223, 223, 4), 3000);
}

TEST_F(ExperimentPlotScene, LogTimeAxis)
{
    load(1, {"A"}, {1.0}, {0});
    experiment(0).metadata.plotLogX = true;
    // Few simulated points per decade early on: the interpolated points smooth the curve.
    experiment(0).metadata.plotSmoothing = 4;
    ZUI* p = experimentPlot(0, 0, 0, kW, kH);
    updateAutoScaleValues(0, true, true, false);
    p->putI("plotLogX", 1);
    p->putD("minLogscaleExponentX", -2.0);
    const gltest::Image image = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/experiment_logx", image, 2, 40));
}

TEST_F(ExperimentPlotScene, CombinedPlotOfTwoSeries)
{
    // Series one: experiments 0..2, A alone, so each member takes the next palette
    // colour. Series two: experiments 3..5, A and B, so the members share the
    // observables' colours and fade.
    load(6, {"A", "B"}, {1.0, 0.8, 0.6, 0.5, 0.35, 0.2}, {0});
    for (int e : {1, 2}) experiment(e).masterId = experiment(0).id;
    for (int e : {4, 5}) experiment(e).masterId = experiment(3).id;
    for (int e : {0, 1, 2}) experiment(e).metadata.plottedObservables = {{0, true}};
    experiment(0).metadata.plotCombined = true;
    theSession().simulateNow();
    experimentPlot(0, 0, 0, kW, kH);
    updateAutoScaleValues(0, true, true, false);
    const gltest::Image image = draw();
    // The second and third members of series one in green and blue, at full alpha.
    EXPECT_GT(count(image, 0, 255, 0, 30), 50);
    EXPECT_GT(count(image, 0, 0, 255, 30), 50);
    EXPECT_TRUE(gltest::matchesGolden("mox/experiment_combined_series", image, 2, 40));
}

TEST_F(ExperimentPlotScene, StippledOverlay)
{
    // A running fit's curve is drawn in the style of overlay slot 0 (the same
    // stipple and colour); here the overlay shows a trial with k+1 = 1.
    load(1, {"A"}, {1.0}, {0});
    kinetics::Trace trial(1, 81);
    kinetics::Trace points(1, 9);
    for (int i = 0; i <= 80; ++i) {
        const double t = 0.025 * i;
        trial.addColumn(t, {(1.0 + std::exp(-2.0 * t)) / 2.0});
        if (i % 10 == 0) points.addColumn(t, {(1.0 + std::exp(-2.0 * t)) / 2.0});
    }
    setExperimentPlotOverlay(experiment(0).id, 0, std::move(trial));
    setExperimentPlotOverlay(experiment(0).id, 1, std::move(points));
    setExperimentPlotOverlay(experiment(0).id, 2, kinetics::Trace(1, 0));  // no such slot: ignored
    experimentPlot(0, 0, 0, kW, kH);
    updateAutoScaleValues(0, true, true, false);
    const gltest::Image image = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/experiment_overlay_stipple", image, 2, 40));

    // Cleared overlays leave the plain plot.
    clearExperimentPlotOverlays();
    const gltest::Image plain = draw();
    // (32, 32, 32) at alpha 192 on white.
    EXPECT_LT(count(plain, 87, 87, 87, 20) + 100, count(image, 87, 87, 87, 20));
    // Slot 1's points show on the white plot: (32, 32, 32) at alpha 128.
    EXPECT_LT(count(plain, 143, 143, 143, 12) + 100, count(image, 143, 143, 143, 12));
}

// The standard-error envelope of a fit shows on the white plot: a broad pale
// blue band along the boundary curve, under the simulation.
TEST_F(ExperimentPlotScene, BoundEnvelopeShowsOnTheWhitePlot)
{
    load(1, {"A"}, {1.0}, {});
    kinetics::Trace lower(1, 41);
    for (int i = 0; i <= 40; ++i) lower.addColumn(0.05 * i, {0.8 * measuredA(0.05 * i)});
    fitting::ExperimentBoundaries bounds;
    bounds.traces.push_back(std::move(lower));
    mox::session::stateOf(theSession()).stdErrBoundaryTraces.experiments = {bounds};
    mox::session::stateOf(theSession()).settings.simulation.plotStdErrBoundsTraces = 1;
    experimentPlot(0, 0, 0, kW, kH);
    updateAutoScaleValues(0, true, true, false);
    const gltest::Image image = draw();
    mox::session::stateOf(theSession()).stdErrBoundaryTraces.experiments.clear();
    mox::session::stateOf(theSession()).settings.simulation.plotStdErrBoundsTraces = 0;
    const gltest::Image plain = draw();
    EXPECT_GT(count(image, 150, 175, 215, 20), count(plain, 150, 175, 215, 20) + 300);
    if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOTS"))
        gltest::writePng(std::string(keep) + "/bound_envelope.png", image);
}

TEST_F(ExperimentPlotScene, ResidualPlotAlignedUnderItsPlot)
{
    load(1, {"A"}, {1.0}, {0});
    ZUI* p = experimentPlot(0, 0, 80, kW, 160);
    ZUI* r = plot("Mox_ExperimentResidualPlot0", 0, "0", "0", std::to_string(kW), "80",
                  &viewExperimentPlotResidualCallback);
    updateAutoScaleValues(0, true, true, false);
    // Zoomed into the plot's middle: the residual plot follows.
    p->putF("x0", 0.2f);
    p->putF("x1", 0.8f);
    cycletest::SessionFrameTest::send("type=Mox_ResidualPlotUpdate expIndex=0");
    EXPECT_FLOAT_EQ(r->getF("x0"), 0.2f);
    const gltest::Image image = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/experiment_residuals", image, 2, 40));
}

}  // namespace

namespace {

// Drawing in window pixels, read back as the primitives GL would rasterise.
class PlotDrawingRules : public moxtest::WindowPixelScene<ExperimentPlotScene> {
protected:
    static float minX(const gltest::FeedbackPrim& p)
    {
        float m = p.xy[0];
        for (std::size_t i = 0; i < p.xy.size(); i += 2) m = std::min(m, p.xy[i]);
        return m;
    }
    static float maxX(const gltest::FeedbackPrim& p)
    {
        float m = p.xy[0];
        for (std::size_t i = 0; i < p.xy.size(); i += 2) m = std::max(m, p.xy[i]);
        return m;
    }
};

TEST_F(PlotDrawingRules, FittedWindowShadesInsideOrOutside)
{
    using Kind = gltest::FeedbackPrim::Kind;
    // y from 150 to 550: the quads are clipped only left and right (clipped
    // polygons come back as several pieces, so their x extents are compared).
    glTranslatef(0.f, 350.f, 0.f);
    const auto extent = [](const std::vector<gltest::FeedbackPrim>& quads, float& lo, float& hi) {
        lo = 1e9f;
        hi = -1e9f;
        for (const auto& q : quads) {
            lo = std::min(lo, minX(q));
            hi = std::max(hi, maxX(q));
        }
    };
    float lo = 0.f, hi = 0.f;
    double begin = 100.0, end = 300.0;
    mox::session::stateOf(theSession()).settings.plotStyle.fitInvertSelection = 0;
    auto prims = gltest::feedback([&] { drawPlotHilight(&begin, &end, 200.0, 0, 0); });
    ASSERT_EQ(gltest::primitivesOf(prims, Kind::Line).size(), 2u);
    extent(gltest::primitivesOf(prims, Kind::Polygon), lo, hi);
    EXPECT_FLOAT_EQ(lo, 100.f);
    EXPECT_FLOAT_EQ(hi, 300.f);

    // Inverted: everything left of the start and right of the end, nothing between.
    mox::session::stateOf(theSession()).settings.plotStyle.fitInvertSelection = 1;
    prims = gltest::feedback([&] { drawPlotHilight(&begin, &end, 200.0, 0, 0); });
    std::vector<gltest::FeedbackPrim> left, right;
    for (const auto& q : gltest::primitivesOf(prims, Kind::Polygon)) {
        EXPECT_TRUE(maxX(q) <= 100.f || minX(q) >= 300.f);
        (maxX(q) <= 100.f ? left : right).push_back(q);
    }
    extent(left, lo, hi);
    EXPECT_FLOAT_EQ(lo, 0.f);
    EXPECT_FLOAT_EQ(hi, 100.f);
    extent(right, lo, hi);
    EXPECT_FLOAT_EQ(lo, 300.f);
    EXPECT_FLOAT_EQ(hi, 1024.f);

    // Log axis: lines at log10; a window from 0 starts beyond the left edge.
    mox::session::stateOf(theSession()).settings.plotStyle.fitInvertSelection = 0;
    double zero = 0.0, thousand = 1000.0;
    prims = gltest::feedback([&] { drawPlotHilight(&zero, &thousand, 200.0, 1, 0); });
    ASSERT_EQ(gltest::primitivesOf(prims, Kind::Line).size(), 1u);  // none at 0
    EXPECT_FLOAT_EQ(gltest::primitivesOf(prims, Kind::Line)[0].xy[0], 3.f);
    extent(gltest::primitivesOf(prims, Kind::Polygon), lo, hi);
    EXPECT_FLOAT_EQ(lo, 0.f);
    EXPECT_FLOAT_EQ(hi, 3.f);
    // No start: the line at the end only.
    prims = gltest::feedback([&] { drawPlotHilight(nullptr, &end, 200.0, 0, 0); });
    EXPECT_EQ(gltest::primitivesOf(prims, Kind::Line).size(), 1u);
    EXPECT_TRUE(gltest::primitivesOf(prims, Kind::Polygon).empty());
}

TEST_F(PlotDrawingRules, PulseChaseLineEndsWhereTheChaseBegins)
{
    using Kind = gltest::FeedbackPrim::Kind;
    // A pulse of 300 s, then a chase of 100 s: one data unit a pixel.
    documentForInPlaceEdits().model = kinetics::simtest::makeModel("A = B", {{300.0, 100.0}}, {">B", "B"});
    model().repository = &theDocument().repository;
    kinetics::simtest::setRate(model(), 0, 0.01);
    kinetics::simtest::setRate(model(), 1, 0.001);
    kinetics::simtest::setInitial(model(), 0, 0, {{"A", 1.0}});
    theSession().documentReplaced();
    theSession().apply(mox::session::SetExperimentPulseChase{0, true});
    ASSERT_EQ(model().experiments.size(), 2u);
    theSession().simulateNow();
    const auto lineExtent = [&](int observable, float& lo, float& hi) {
        experiment(0).metadata.plottedObservables = {{0, observable == 0}, {1, observable == 1}};
        const auto lines =
            gltest::primitivesOf(gltest::feedback([&] { viewExperimentPlotCallback(0); }), Kind::Line);
        lo = 1e9f;
        hi = -1e9f;
        for (const auto& l : lines) {
            lo = std::min(lo, minX(l));
            hi = std::max(hi, maxX(l));
        }
        return lines.size();
    };
    float lo = 0.f, hi = 0.f;
    // The chase results stand at pulse times before the chase only: no flat line
    // of the last result across the chase step.
    ASSERT_GT(lineExtent(0, lo, hi), 0u);
    EXPECT_LE(lo, 1.f);
    EXPECT_LT(hi, 300.f);
    EXPECT_GT(hi, 200.f);
    // The master's own course runs through the chase.
    ASSERT_GT(lineExtent(1, lo, hi), 0u);
    EXPECT_GT(hi, 399.f);
}

TEST_F(PlotDrawingRules, OverlayRowsAndLogAxis)
{
    using Kind = gltest::FeedbackPrim::Kind;
    PlotOverlay overlay;
    kinetics::Trace t(3, 4);
    for (double time : {-1.0, 0.0, 1.0, 10.0}) t.addColumn(time, {100.0, 200.0, 300.0});
    overlay.trace[1] = t;
    overlay.trace[0] = t;
    overlay.has[0] = overlay.has[1] = true;
    // Points of the first two rows only, at log10(t) for t > 0 (x moved 100 right).
    glTranslatef(100.f, 0.f, 0.f);
    auto points = gltest::primitivesOf(gltest::feedback([&] { plotOverlay(&overlay, 1, 2, 1); }), Kind::Point);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_FLOAT_EQ(points[0].xy[0], 100.f);
    EXPECT_FLOAT_EQ(points[1].xy[0], 101.f);
    EXPECT_FLOAT_EQ(points[2].xy[1], 200.f);
    // The line, unshifted, three segments per row.
    EXPECT_EQ(gltest::primitivesOf(gltest::feedback([&] { plotOverlay(&overlay, 0, 5, 0); }), Kind::Line).size(), 9u);
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    EXPECT_TRUE(gltest::feedback([&] { plotOverlay(&overlay, 2, 5, 0); }).empty());
}

TEST_F(PlotDrawingRules, WindowedStripsStopAtAClosedEnd)
{
    using Kind = gltest::FeedbackPrim::Kind;
    kinetics::Trace t(1, 4);
    for (double time : {0.0, 100.0, 200.0, 300.0}) t.addColumn(time, {time}, {1.0});
    plotdraw::TimeWindow closed{0.0, 200.0, false};
    // Columns at or after the end are left out: 0 and 100 only.
    EXPECT_EQ(gltest::primitivesOf(gltest::feedback([&] { plotdraw::windowedLineStrip(t, 0, closed, false, 0); }), Kind::Line).size(),
              1u);
    plotdraw::TimeWindow open{0.0, 200.0, true};
    EXPECT_EQ(gltest::primitivesOf(gltest::feedback([&] { plotdraw::windowedLineStrip(t, 0, open, false, 0); }), Kind::Line).size(), 3u);
    // Three points between columns, none beyond the end: 0, 25, 50, 75, 100, 125, 150, 175.
    const auto lines =
        gltest::primitivesOf(gltest::feedback([&] { plotdraw::windowedLineStrip(t, 0, closed, false, 3); }), Kind::Line);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_FLOAT_EQ(lines[0].xy[2], 25.f);
    EXPECT_FLOAT_EQ(lines.back().xy[2], 175.f);
    // Columns a pixel apart get no points between them: they would change no pixel.
    glPushMatrix();
    glScalef(0.01f, 1.f, 1.f);
    EXPECT_EQ(gltest::primitivesOf(gltest::feedback([&] { plotdraw::windowedLineStrip(t, 0, closed, false, 3); }), Kind::Line).size(),
              1u);
    glPopMatrix();
    // A shifted window starts at its own start; on a log axis the start itself has no place.
    plotdraw::TimeWindow late{100.0, 0.0, true};
    const auto logLines =
        gltest::primitivesOf(gltest::feedback([&] { plotdraw::windowedLineStrip(t, 0, late, true, 0); }), Kind::Line);
    ASSERT_EQ(logLines.size(), 1u);  // 200 and 300 at log10(100) = 2 and log10(200)
    EXPECT_FLOAT_EQ(logLines[0].xy[0], 2.f);
}

}  // namespace

// The 2D and 1D Varidome views of the two-rate fixture drawn in process, each
// compared with a reviewed golden image, with the colours at known points
// checked against the spectral ramp: red (255, 0, 0) at the smallest chi2,
// yellow at the boundary chi2 (export multiple x best), then green, cyan and
// blue. Under the nonlinear map t = 1 - 0.5 / chi2 and the boundary sits at
// t = 1 - 1 / 1.2 = 1/6; beyond it the ramp index is 56 + 151 (t - 1/6) / (5/6).
// Then the vertices GL receives: normalised points against a frame's rate,
// the one-shot 2D range resets, the profile points and reference line, and
// the ramp legend's bar.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "oxulib/gfx/support/gl_window.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "oxulib/gfx/zglfont.h"
#include "plug_pellan/_mox/ui/support/plot_scene.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plot_rules.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plots.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"

namespace {

constexpr int kW = 480;
constexpr int kH = 240;

struct Pixel {
    int r, g, b;
};

class VaridomePlotScene : public moxtest::PlotSceneTest {
protected:
    void SetUp() override
    {
        PlotSceneTest::SetUp();
        if (IsSkipped()) return;
        // The program's plot palette (main.zui).
        ZUI::colorPaletteHash.putU("plotBackground", 0xffffffffu);
        ZUI::colorPaletteHash.putU("plotLegendColor", 0x000000ffu);
        ZUI::colorPaletteHash.putU("plotAxisColor", 0x000000ffu);
        ZUI::colorPaletteHash.putU("plotMajorColor", 0xc8c8c8ffu);
        ZUI::colorPaletteHash.putU("plotMinorColor", 0xe6e6e6ffu);
        resetVaridomeViewState();
        resetVaridome2DRenderState();
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        theSession().documentReplaced();
        varidomePairCount = 1;
        varidomeViewIndex = 0;
    }
    void TearDown() override
    {
        resetVaridomeViewState();
        PlotSceneTest::TearDown();
    }

    ZUIMultiPlots* view(const char* name)
    {
        auto* v = static_cast<ZUIMultiPlots*>(widget(name, "ZUIMultiPlots"));
        v->attachTo(root);
        // The views' translucent black at the default opacity, under white legends.
        v->putI("panelColor", mox::session::stateOf(theSession()).settings.varidome.varidomeOpacity);
        v->layoutManual = 1;
        v->putS("layoutManual_x", "0");
        v->putS("layoutManual_y", "0");
        v->putS("layoutManual_w", std::to_string(kW).c_str());
        v->putS("layoutManual_h", std::to_string(kH).c_str());
        // The strip layout writes pixel counts from the view's size.
        v->resize(static_cast<float>(kW), static_cast<float>(kH), 0);
        return v;
    }

    // The bottom-left kW x kH of the window after two frames. The views' own
    // layout request (sent on "ZUIReshape") is dropped: the test places them.
    static gltest::Image draw()
    {
        ZUI::layoutRequest();
        while (glGetError() != GL_NO_ERROR) {
        }
        for (int i = 0; i < 2; ++i) {
            zuiRunFrame(20.0 + i);
            cycletest::emptyQueue();
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return gltest::readBottomLeft(kW, kH);
    }

    // Column and row (top first) of the crop where a plot draws data (x, y),
    // inside the margins its numbers stand in.
    static void pixelOf(ZUI* plot, double x, double y, int& column, int& row)
    {
        float wx = 0.f, wy = 0.f;
        plot->getWindowXY(wx, wy);
        const ZUIPlot::Margins m = dynamic_cast<ZUIPlot&>(*plot).labelMargins();
        const double x0 = plot->getF("x0"), x1 = plot->getF("x1");
        const double y0 = plot->getF("y0"), y1 = plot->getF("y1");
        column = static_cast<int>(std::floor(wx + m.left + (x - x0) / (x1 - x0) * (plot->w - m.left)));
        row = kH - 1 -
              static_cast<int>(std::floor(wy + m.bottom + (y - y0) / (y1 - y0) * (plot->h - m.bottom - m.top)));
    }
    static Pixel at(const gltest::Image& image, int column, int row)
    {
        const unsigned char* p = image.at(column, row);
        return {p[0], p[1], p[2]};
    }
    static bool near(Pixel p, int r, int g, int b, int tolerance)
    {
        return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
    }
    // Pixels close to a colour in the square of half side `radius` around a point.
    static int countAround(const gltest::Image& image, int column, int row, int radius, int r, int g, int b,
                           int tolerance)
    {
        int n = 0;
        for (int y = row - radius; y <= row + radius; ++y)
            for (int x = column - radius; x <= column + radius; ++x)
                if (x >= 0 && y >= 0 && x < image.w && y < image.h) n += near(at(image, x, y), r, g, b, tolerance);
        return n;
    }
};

TEST_F(VaridomePlotScene, TrialsAndGridOfThePair)
{
    ZUIMultiPlots* v = view("Mox_ZUIVaridome2D");
    v->addPlot(reinterpret_cast<void*>(&varidomeCallback), "param1", "param2", true, 30, 30);
    v->addPlot(reinterpret_cast<void*>(&varidomeGridCallback), "param1", "param2", true, 30, 30);
    v->layoutPlots();
    updateVaridome2DPlotBounds();
    const gltest::Image image = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/varidome_2d", image, 2, 40));

    ZUI* trials = v->getPlotFrame(0)->plot();
    ZUI* grid = v->getPlotFrame(1)->plot();
    int c = 0, r = 0;
    // The best fit: a black point of 5 pixels over the red 8-pixel point of the
    // trial at the minimum, whose rim stays visible.
    pixelOf(trials, 2.0, 1.0, c, r);
    EXPECT_TRUE(near(at(image, c, r), 0, 0, 0, 30));
    EXPECT_GE(countAround(image, c, r, 5, 255, 0, 0, 40), 15);
    // k+1's last trial (3.2, 0.85), chi2 0.5 (1 + 3.75 x 0.36) = 1.175: t = 0.574,
    // ramp index 129, in the green-to-cyan segment (0, 255, 125).
    pixelOf(trials, 3.2, 0.85, c, r);
    EXPECT_TRUE(near(at(image, c, r), 0, 255, 125, 40));
    // The grid's corner cell (3, 1.6), chi2 2.02: t = 0.752, index 162 in the
    // cyan-to-blue segment (0, 225, 255).
    pixelOf(grid, 3.0, 1.6, c, r);
    EXPECT_TRUE(near(at(image, c, r), 0, 225, 255, 40));
    // The cell nearest the minimum, (1.889, 1.067), chi2 0.511: t = 0.022, index
    // 46 t / (1/6) = 6 of the red-to-yellow segment (255, 30, 0).
    pixelOf(grid, 1.0 + 2.0 * 4 / 9, 0.4 + 1.2 * 5 / 9, c, r);
    EXPECT_TRUE(near(at(image, c, r), 255, 30, 0, 40));
    pixelOf(grid, 2.0, 1.0, c, r);
    EXPECT_TRUE(near(at(image, c, r), 0, 0, 0, 30));
}

TEST_F(VaridomePlotScene, ProfilesWithTheBoundaryLine)
{
    ZUIMultiPlots* v = view("Mox_ZUIVaridomeChi2");
    v->putI("squareLayout", 1);
    const char* names[] = {"k+1", "k-1"};
    for (int i = 0; i < 2; ++i)
        v->addPlot(reinterpret_cast<void*>(&varidome1DCallback), names[i], "", false, 15, 5)
            ->plot()
            ->putI("userid", i);
    v->setLegend("", "minChi2/Chi2", true, 30);
    v->layoutPlots();
    updateVaridome1DPlotBounds("Mox_ZUIVaridomeChi2");
    const gltest::Image image = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/varidome_1d", image, 2, 40));

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        ZUI* plot = v->getPlotFrame(i)->plot();
        const double best = i == 0 ? 2.0 : 1.0;
        const double end = i == 0 ? 3.2 : 1.6;
        int c = 0, r = 0;
        // At the minimum minChi2/Chi2 = 1 in red (alpha 216 over white).
        pixelOf(plot, best, 1.0, c, r);
        EXPECT_TRUE(near(at(image, c, r), 255, 39, 39, 40));
        // The last trial at 1 / 2.35, in the green-to-cyan segment.
        pixelOf(plot, end, 1.0 / 2.35, c, r);
        EXPECT_TRUE(near(at(image, c, r), 39, 255, 145, 40));
        // The dashed grey line at 1 / 1.2 across the plot: mostly grey, with gaps.
        pixelOf(plot, best, 1.0 / 1.2, c, r);
        float wx = 0.f, wy = 0.f;
        plot->getWindowXY(wx, wy);
        int grey = 0, gaps = 0;
        for (int x = static_cast<int>(wx) + 2; x < static_cast<int>(wx + plot->w) - 2; ++x) {
            bool hit = false;
            for (int dy = -1; dy <= 1; ++dy) hit = hit || near(at(image, x, r + dy), 96, 96, 96, 12);
            grey += hit;
            gaps += !hit;
        }
        EXPECT_GT(grey, static_cast<int>(0.7f * plot->w));
        EXPECT_GT(gaps, 5);
    }
}

}  // namespace

namespace {

// Vertices in window pixels through an identity-sized projection, as GL
// feedback returns them.
class VaridomePlotPrimitives : public moxtest::WindowPixelScene<VaridomePlotScene> {};

TEST_F(VaridomePlotPrimitives, NormalisedPointsAgainstTheFramesRate)
{
    using Kind = gltest::FeedbackPrim::Kind;
    // Near the threshold (below 1.1 x 0.5): s = -0.1, 0, 0.1 on both valleys, so
    // k+1 = 1.8, 2, 2.2 | 2.05, 2, 1.95 and k-1 = 1.025, 1, 0.975 | 0.9, 1, 1.1.
    documentForInPlaceEdits().varidomeResults.chi2Threshold = moxtest::kVdBestChi2;
    mox::session::stateOf(theSession()).settings.varidome.varidomeSSETolerance = 1.0;
    const std::vector<double> k1 = {1.8, 2.0, 2.2, 2.05, 2.0, 1.95};
    const std::vector<double> k2 = {1.025, 1.0, 0.975, 0.9, 1.0, 1.1};
    const auto sortedPoints = [](const std::vector<gltest::FeedbackPrim>& points) {
        std::vector<std::pair<float, float>> xy;
        for (const auto& p : points) xy.emplace_back(p.xy[0], p.xy[1]);
        std::sort(xy.begin(), xy.end());
        return xy;
    };
    const auto expected = [](const std::vector<double>& x, const std::vector<double>& y, double xScale,
                             double yScale) {
        std::vector<std::pair<float, float>> xy;
        for (std::size_t i = 0; i < x.size(); ++i)
            xy.emplace_back(static_cast<float>(x[i] * xScale), static_cast<float>(y[i] / yScale));
        std::sort(xy.begin(), xy.end());
        return xy;
    };
    const auto expectPoints = [&](const std::vector<std::pair<float, float>>& got,
                                  const std::vector<std::pair<float, float>>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, want[i].first, 1e-4);
            EXPECT_NEAR(got[i].second, want[i].second, 1e-4);
        }
    };

    // No view: userid 0 names the first Varidome parameter, k+1. Expand-x shows
    // k+1 in its own units; k-1 over its largest value near the threshold, 1.1.
    expectPoints(sortedPoints(gltest::primitivesOf(gltest::feedback([] { normalizedPlotCallback(0); }), Kind::Point)),
                 expected(k1, k2, 1.0, 1.1));
    // Expand-x off: k+1 over its largest value, 2.2.
    mox::session::stateOf(theSession()).settings.varidome.varidomeNormPlotExpandX = 0;
    expectPoints(sortedPoints(gltest::primitivesOf(gltest::feedback([] { normalizedPlotCallback(0); }), Kind::Point)),
                 expected(k1, k2, 1.0 / 2.2, 1.1));

    // The frame's "forwardRate" wins over the userid: k+1 against k-1.
    ZUIMultiPlots* v = view("Mox_ZUIVaridomeNorm");
    ZUIPlotFrame* frame = v->addPlot(reinterpret_cast<void*>(&normalizedPlotCallback), "", "", false, 15, 15);
    frame->plot()->putI("userid", 1001);
    frame->putS("forwardRate", "k-1");
    expectPoints(sortedPoints(gltest::primitivesOf(gltest::feedback([] { normalizedPlotCallback(1001); }), Kind::Point)),
                 expected(k2, k1, 1.0 / 1.1, 2.2));
    // A rate no trial holds draws nothing.
    frame->putS("forwardRate", "");
    frame->plot()->putS("paramName", "k+7");
    EXPECT_TRUE(gltest::feedback([] { normalizedPlotCallback(1001); }).empty());
}

TEST_F(VaridomePlotPrimitives, ExtraFitsSwitchResetsThe2DRangeOnce)
{
    using Kind = gltest::FeedbackPrim::Kind;
    ZUIMultiPlots* v = view("Mox_ZUIVaridome2D");
    v->addPlot(reinterpret_cast<void*>(&varidomeCallback), "param1", "param2", true, 30, 30);
    ZUI* plot = v->getPlotFrame(0)->plot();
    const auto draw2D = [] { return gltest::primitivesOf(gltest::feedback([] { varidomeCallback(1); }), Kind::Point).size(); };
    const auto zoomed = [plot] {
        plot->putF("x0", 9.f);
        plot->putF("x1", 10.f);
    };
    auto& s = mox::session::stateOf(theSession()).settings.varidome;

    // Each frame starts zoomed; the range is reset only when the display switches.
    struct Step {
        float extraFits;
        bool runStarts;  // a Varidome run starts before the frame
        bool reset;
    };
    const Step steps[] = {
        {1.0f, false, true},   // extra fits on: the first frame sets the range
        {1.0f, false, false},  // later ones keep the user's zoom
        {0.1f, false, true},   // switched off (0.1 is below 0.11): once more
        {0.1f, false, false},
        {1.0f, false, true},
        {0.1f, true, false},  // a starting run forgets the pending reset
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        s.varidomePlotExtraFits = steps[i].extraFits;
        if (steps[i].runStarts) resetVaridome2DRenderState();
        zoomed();
        // Both boundaries and the best fit.
        EXPECT_EQ(draw2D(), 13u + 13u + 1u);
        EXPECT_NEAR(plot->getF("x0"), steps[i].reset ? 0.96 * 0.8 : 9.0, 1e-5);
    }

    // Without the first parameter's trials: the second's and the best fit.
    s.varidomePlotP1Fits = 0;
    EXPECT_EQ(draw2D(), 13u + 1u);
    // No pair: nothing.
    varidomeViewIndex = 3;
    EXPECT_EQ(draw2D(), 0u);
}

TEST_F(VaridomePlotPrimitives, ProfilePointsAndReferenceLine)
{
    using Kind = gltest::FeedbackPrim::Kind;
    mox::session::stateOf(theSession()).settings.varidome.exportMultiple = 1.25;
    const auto prims = gltest::feedback([] { varidome1DCallback(0); });
    // k+1's 13 trials at minChi2 / Chi2 = 1 / (1 + 3.75 s²).
    const auto points = gltest::primitivesOf(prims, Kind::Point);
    ASSERT_EQ(points.size(), 13u);
    for (const auto& p : points) {
        const double s = (p.xy[0] - 2.0) / 2.0;
        EXPECT_NEAR(p.xy[1], 1.0 / (1.0 + 3.75 * s * s), 1e-4);
    }
    // The line at 1 / 1.25 from half the smallest to twice the largest value.
    const auto lines = gltest::primitivesOf(prims, Kind::Line);
    ASSERT_FALSE(lines.empty());
    // (Feedback returns window coordinates in steps of about 1e-5.)
    EXPECT_NEAR(lines.front().xy[0], 0.4, 1e-4);
    EXPECT_NEAR(lines.back().xy[2], 6.4, 1e-4);
    for (const auto& l : lines) EXPECT_NEAR(l.xy[1], 0.8, 1e-4);
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));

    // A boundary whose smallest chi2 is 0, and an index past the names: nothing.
    documentForInPlaceEdits().varidomeResults.boundaries["k-1"].trials[3].chi2 = 0.0;
    EXPECT_TRUE(gltest::feedback([] { varidome1DCallback(1); }).empty());
    EXPECT_TRUE(gltest::feedback([] { varidome1DCallback(2); }).empty());
}

TEST_F(VaridomePlotPrimitives, RampBarBesideTheLastArea)
{
    using Kind = gltest::FeedbackPrim::Kind;
    ZUIMultiPlots* v = view("Mox_ZUIVaridome3D");
    for (int i = 0; i < 2; ++i) {
        ZUI* area = v->add3dPlot(nullptr, nullptr, 0);
        area->x = 100.f + 200.f * i;
        area->y = 50.f - vdplot::kRampClearAbove;
        area->w = 150.f;
        area->h = 120.f;
    }
    // Two areas: a bar of the area's height from just above its top-left
    // corner, 10 % in, clear of the area's frame.
    float lo = 1e9f, hi = -1e9f, left = 1e9f, right = -1e9f;
    int labels = 0;
    for (const auto& p : gltest::primitivesOf(gltest::feedback([v] { spectralLegendMox(v); }), Kind::Polygon)) {
        bool bar = true;
        for (std::size_t i = 0; i < p.xy.size(); i += 2) bar = bar && p.xy[i] <= 315.5f + vdplot::kRampBarWidth;
        if (!bar) {
            ++labels;
            continue;
        }
        for (std::size_t i = 0; i < p.xy.size(); i += 2) {
            left = std::min(left, p.xy[i]);
            right = std::max(right, p.xy[i]);
            lo = std::min(lo, p.xy[i + 1]);
            hi = std::max(hi, p.xy[i + 1]);
        }
    }
    EXPECT_FLOAT_EQ(left, 315.f);
    EXPECT_FLOAT_EQ(right, 315.f + vdplot::kRampBarWidth);
    EXPECT_FLOAT_EQ(lo, 170.f);
    // The area's height (up to 290) would pass the view's top: the bar stops
    // 20 pixels below it, room for the top label, which rises above the bar.
    EXPECT_FLOAT_EQ(hi, v->h - 20.f);
    EXPECT_LT(hi, 290.f);
    // Glyphs of "0.5 (min)", "0.65 (0.77)", "0.75 (0.67)", "1 (0.50)" and "2.02 (0.248)".
    EXPECT_GT(labels, 20);

    // No children: nothing at all.
    ZUIMultiPlots* empty = view("Mox_ZUIVaridomeEmpty");
    EXPECT_TRUE(gltest::feedback([empty] { spectralLegendMox(empty); }).empty());
}

}  // namespace

// The 3D Varidome view drawn in process: the chi2 surfaces of the two-rate
// fixture (with a third rate added for a triangle of three pairs), one area
// per pair and all pairs in one area, and the grid progress picture while a
// run computes (its axes with their values), each compared with a reviewed
// golden image. Pixel checks
// from a straight top view: the surface is red (v = 1) at the best fit and
// blue toward the grid's far corner.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "oxulib/gfx/support/gl_window.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zviewpoint.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/ui/support/plot_scene.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_3d_views.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/support/config_fixtures.h"

namespace {

constexpr int kW = 480;
constexpr int kH = 400;

// k+2 = 0.5 at the best fit; chi2 rises by 2 (k+2 - 0.5)^2 with the others at their best.
double withThirdRate(double base, double k3) { return base + 2.0 * (k3 - 0.5) * (k3 - 0.5); }

fitting::GridResults gridOf(const char* a, const char* b, double a0, double a1, double b0, double b1, int n,
                            double (*chi2)(double, double))
{
    fitting::GridResults g;
    g.param1 = a;
    g.param2 = b;
    g.gridSteps = n;
    g.param1Min = a0;
    g.param1Max = a1;
    g.param2Min = b0;
    g.param2Max = b1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = a0 + (a1 - a0) * i / (n - 1);
            const double y = b0 + (b1 - b0) * j / (n - 1);
            fitting::TrialFitResult t;
            t.chi2 = chi2(x, y);
            t.params = {{a, x}, {b, y}};
            t.valid = true;
            g.cells.push_back(t);
        }
    return g;
}

// The fixture's results with a third rate k+2 in [0.1, 0.9] and its two grids.
void addThirdRate(fitting::VaridomeResults& r, int n)
{
    r.paramNames.push_back("k+2");
    r.fittedParamNames.push_back("k+2");
    fitting::BoundaryResults b;
    b.name = "k+2";
    b.bestFitValue = 0.5;
    b.unboundedLower = true;  // the lower end of k+2 shows in orange
    for (int i = -4; i <= 4; ++i) {
        fitting::TrialFitResult t = moxtest::varidomeTrial(2.0, 1.0);
        t.params["k+2"] = 0.5 + 0.1 * i;
        t.chi2 = withThirdRate(t.chi2, 0.5 + 0.1 * i);
        b.trials.push_back(t);
    }
    r.boundaries["k+2"] = b;
    r.grids.push_back(gridOf("k+1", "k+2", 1.0, 3.0, 0.1, 0.9, n,
                             [](double x, double y) { return withThirdRate(moxtest::varidomeBowlChi2(x, 1.0), y); }));
    r.grids.push_back(gridOf("k-1", "k+2", 0.4, 1.6, 0.1, 0.9, n,
                             [](double x, double y) { return withThirdRate(moxtest::varidomeBowlChi2(2.0, x), y); }));
    for (const auto& g : r.grids)
        for (const auto& c : g.cells) r.trialChi2Max = std::max(r.trialChi2Max, c.chi2);
}

struct Pixel {
    int r, g, b;
};

class Varidome3DScene : public moxtest::PlotSceneTest {
protected:
    void SetUp() override
    {
        PlotSceneTest::SetUp();
        if (IsSkipped()) return;
        zglFontLoad("verdana60r", "verdana.ttf", 60.f, 0, 127);
        resetVaridomeViewState();
        zviewpointReset();
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        theSession().documentReplaced();
    }
    void TearDown() override
    {
        mox::session::stateOf(theSession()).varidomeState = mox::session::Idle;
        resetVaridomeViewState();
        zviewpointReset();
        PlotSceneTest::TearDown();
    }

    // The 3D view over the crop, its areas made as the Varidome panel makes
    // them. Not under the program's name: the view-mode handler, which the
    // first reshape reaches, would hide and move it.
    ZUIMultiPlots* view(bool compact, int pairs)
    {
        auto* v = static_cast<ZUIMultiPlots*>(widget("varidome3dScene", "ZUIMultiPlots"));
        v->attachTo(root);
        v->layoutManual = 1;
        v->putS("layoutManual_x", "0");
        v->putS("layoutManual_y", "0");
        v->putS("layoutManual_w", std::to_string(kW).c_str());
        v->putS("layoutManual_h", std::to_string(kH).c_str());
        v->putS("panelColor", "0x000000ff");
        v->putI("useViewpoint", 1);
        if (compact) {
            v->putP("userLayout", reinterpret_cast<void*>(&varidome3DPlotsLayoutCompact));
            v->add3dPlot(reinterpret_cast<void*>(&varidome3dRenderCompact), nullptr, 20);
        } else {
            v->putP("userLayout", reinterpret_cast<void*>(&varidome3DPlotsLayout));
            for (int i = 0; i < pairs; ++i) v->add3dPlot(reinterpret_cast<void*>(&varidome3dRender), nullptr, 20);
        }
        // The triangle needs the view's size: lay out once, then place the areas.
        frames(1);
        v->layoutPlots();
        return v;
    }

    static void frames(int n)
    {
        ZUI::layoutRequest();
        for (int i = 0; i < n; ++i) zuiRunFrame(20.0 + i);
    }

    // The bottom-left kW x kH of the window after two frames.
    static gltest::Image draw()
    {
        while (glGetError() != GL_NO_ERROR) {
        }
        frames(2);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return gltest::readBottomLeft(kW, kH);
    }

    // A tilted camera, so that the heights show.
    static void tilt()
    {
        zviewpointRotQuat.fromAxisAngle(FVec3(1.f, 0.f, 0.f), 0.9f);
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
    static int count(const gltest::Image& image, int r, int g, int b, int tolerance)
    {
        int n = 0;
        for (int y = 0; y < image.h; ++y)
            for (int x = 0; x < image.w; ++x) n += near(at(image, x, y), r, g, b, tolerance);
        return n;
    }
    // Pixels that are neither the view's black nor the root's grey.
    static int painted(const gltest::Image& image)
    {
        return image.w * image.h - count(image, 0, 0, 0, 8) - count(image, 32, 32, 32, 4);
    }
    // Crop column and row (top first) of a point of an area's unit square seen
    // from straight above: x, y in [0, 1] lie at -0.8 + 1.6 x of the area's -1 ... 1.
    static void topViewPixel(ZUI* area, double x, double y, int& column, int& row)
    {
        float wx = 0.f, wy = 0.f;
        area->getWindowXY(wx, wy);
        column = static_cast<int>(wx + (1.0 + (-0.8 + 1.6 * x)) / 2.0 * area->w);
        row = kH - 1 - static_cast<int>(wy + (1.0 + (-0.8 + 1.6 * y)) / 2.0 * area->h);
    }
};

// First in this file: the skip line is traced once per program run.
TEST_F(Varidome3DScene, WithoutBoundariesNothingIsDrawnAndTheSkipIsTracedOnce)
{
    documentForInPlaceEdits().varidomeResults.boundaries.clear();
    ASSERT_EQ(copyVaridomeResultsToHeightFields(), 1);
    EXPECT_FALSE(heightFields()[0].valid);
    configtest::TraceCapture capture;
    view(false, 1);
    const gltest::Image image = draw();
    EXPECT_EQ(capture.count("Varidome[render3D]: skip computing=0"), 1);
    EXPECT_EQ(painted(image), 0);
}

TEST_F(Varidome3DScene, OneAreaPerPair)
{
    addThirdRate(documentForInPlaceEdits().varidomeResults, 10);
    theSession().documentReplaced();
    ASSERT_EQ(copyVaridomeResultsToHeightFields(), 3);
    varidomePairCount = 3;
    varidomeViewIndex = 0;
    view(false, 3);
    tilt();
    const gltest::Image image = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/varidome_3d_pairs", image, 2, 60));
    // Orange range labels: k+2's lower end hit its limit.
    EXPECT_GT(count(image, 255, 128, 0, 40), 20);
}

TEST_F(Varidome3DScene, AllPairsInOneArea)
{
    addThirdRate(documentForInPlaceEdits().varidomeResults, 10);
    theSession().documentReplaced();
    ASSERT_EQ(copyVaridomeResultsToHeightFields(), 3);
    AppConfig::instance().mox.varidomeCompact = true;
    view(true, 3);
    tilt();
    const gltest::Image image = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/varidome_3d_compact", image, 2, 60));
}

TEST_F(Varidome3DScene, TopViewColoursAndDrawModes)
{
    mox::session::stateOf(theSession()).settings.varidome.varidome3dSmoothing = 3;
    ASSERT_EQ(copyVaridomeResultsToHeightFields(), 1);
    ZUIMultiPlots* v = view(false, 1);
    ZUI* area = v->getZUI3d(0);
    varidomeView().drawMode = 1;
    const gltest::Image filled = draw();
    int c = 0, r = 0;
    // The best fit (2, 1) is the middle of the grid ([1, 3] x [0.4, 1.6]): v near 1, red.
    topViewPixel(area, 0.5, 0.5, c, r);
    EXPECT_TRUE(near(at(filled, c, r), 255, 20, 0, 50)) << at(filled, c, r).r << "," << at(filled, c, r).g;
    // Corner (3, 1.6): chi2 2.02, t = 1 - 0.5 / 2.02 = 0.75, cyan to blue.
    topViewPixel(area, 0.97, 0.97, c, r);
    EXPECT_TRUE(near(at(filled, c, r), 0, 225, 255, 60)) << at(filled, c, r).g << "," << at(filled, c, r).b;

    // Mode 0: the faces turned to the camera are wire frame, so far less is painted.
    varidomeView().drawMode = 0;
    const gltest::Image wire = draw();
    EXPECT_LT(painted(wire), painted(filled) / 2);
    EXPECT_GT(painted(wire), 1000);
}

TEST_F(Varidome3DScene, ProgressPictureWhileRunning)
{
    fitting::GridResults& g = documentForInPlaceEdits().varidomeResults.grids[0];
    // Two cells still open and three lower-bound detail trials.
    g.cells[11].params.clear();
    g.cells[57].params.clear();
    for (double k2 : {0.4, 0.6, 0.8}) g.param1Detail.push_back(moxtest::varidomeTrial(1.0, k2));
    ASSERT_EQ(copyVaridomeResultsToHeightFields(), 1);
    ZUIMultiPlots* v = view(false, 1);
    mox::session::stateOf(theSession()).varidomeState = mox::session::Running;
    const gltest::Image image = draw();
    EXPECT_TRUE(gltest::matchesGolden("mox/varidome_3d_progress", image, 2, 40));
    // No surface: the picture is blue lines, white, green and red points.
    EXPECT_GT(count(image, 0, 0, 255, 40), 500);
    EXPECT_GE(count(image, 255, 255, 255, 40), 90);
    EXPECT_GT(count(image, 255, 0, 0, 40), 0);
    // The green best fit (2, 1) at x -0.5 + 0.9 / 2, y 0.1 + 0.9 / 2 of the area.
    ZUI* area = v->getZUI3d(0);
    float wx = 0.f, wy = 0.f;
    area->getWindowXY(wx, wy);
    const int c = static_cast<int>(wx + (1.0 - 0.05) / 2 * area->w);
    const int r = kH - 1 - static_cast<int>(wy + (1.0 + 0.55) / 2 * area->h);
    EXPECT_TRUE(near(at(image, c, r), 0, 255, 0, 40));
    // Its axes carry their values: light text under the grid (area y below
    // 0.1) and to its left (area x below -0.5), where the picture itself draws nothing.
    const auto lightIn = [&](double x0, double x1, double y0, double y1) {
        int n = 0;
        for (int x = static_cast<int>(wx + (1.0 + x0) / 2 * area->w); x < static_cast<int>(wx + (1.0 + x1) / 2 * area->w); ++x)
            for (int y = static_cast<int>(wy + (1.0 + y0) / 2 * area->h); y < static_cast<int>(wy + (1.0 + y1) / 2 * area->h); ++y) {
                const Pixel p = at(image, x, kH - 1 - y);
                n += std::min({p.r, p.g, p.b}) > 120;
            }
        return n;
    };
    EXPECT_GT(lightIn(-0.5, 0.4, -0.2, 0.08), 40) << "values along the x axis";
    EXPECT_GT(lightIn(-0.8, -0.52, 0.1, 1.0), 40) << "values along the y axis";

    // Also while a cancel is pending.
    mox::session::stateOf(theSession()).varidomeState = mox::session::CancelRequested;
    EXPECT_GT(count(draw(), 0, 0, 255, 40), 500);
}

}  // namespace

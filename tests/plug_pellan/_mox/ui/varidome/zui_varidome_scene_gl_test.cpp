// The plot-frame widgets' drawing seen through GL feedback: a 3D area hands
// its callback a square -1..1 that covers exactly its window rectangle (and
// calls nothing without height), and a frame draws its x legend centred
// under the plot and its y legend upright in the strip left of it.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"

namespace {

struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool empty() const { return x1 < x0; }
    void add(float x, float y)
    {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

// Bounding box of the drawn polygons whose vertices all pass `keep`.
template <class Keep>
Box polygonBox(const std::vector<gltest::FeedbackPrim>& prims, Keep keep)
{
    Box b;
    for (const auto& p : prims) {
        if (p.kind != gltest::FeedbackPrim::Polygon) continue;
        bool all = true;
        for (std::size_t i = 0; i < p.xy.size(); i += 2) all = all && keep(p.xy[i], p.xy[i + 1]);
        if (!all) continue;
        for (std::size_t i = 0; i < p.xy.size(); i += 2) b.add(p.xy[i], p.xy[i + 1]);
    }
    return b;
}

struct Calls {
    int count = 0;
    int userid = -1;
    void* data = nullptr;
};
Calls areaCalls;

void drawUnitSquare(ZUI3d*, int userid, void* data)
{
    ++areaCalls.count;
    areaCalls.userid = userid;
    areaCalls.data = data;
    glBegin(GL_QUADS);
    glVertex2f(-1.f, -1.f);
    glVertex2f(1.f, -1.f);
    glVertex2f(1.f, 1.f);
    glVertex2f(-1.f, 1.f);
    glEnd();
}

int widgetRenders = 0;
void countRender(ZUI*) { ++widgetRenders; }

class PlotFrameScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        PELLAN_REQUIRE_GL_WINDOW();
        zuiWidgetsRegister();
        varidomeWidgetsRegister();
        zuiWidgetsInstallGraphicsHooks();
        gltest::resetState();
        zglFontLoad("controls", "verdana.ttf", 10.f, 32, 126);
        ZUI_SCALING = 1.f;
        areaCalls = {};
        widgetRenders = 0;
        root = make("ZUIPanel", nullptr, 0.f, 0.f, 1024.f, 700.f);
    }
    void TearDown() override
    {
        if (root) root->die();
        ZUI::zuiGarbageCollect();
    }

    ZUI* make(const char* cls, ZUI* parent, float x, float y, float w, float h)
    {
        ZUI* z = ZUI::factory(nullptr, cls);
        if (parent) z->attachTo(parent);
        z->x = x;
        z->y = y;
        z->w = w;
        z->h = h;
        return z;
    }

    // Window pixels as drawing units, as the widget walk sets them up.
    static void pixelProjection(float wx, float wy)
    {
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, vp[2], 0.0, vp[3], -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(wx, wy, 0.f);
    }

    ZUI* root = nullptr;
};

TEST_F(PlotFrameScene, AreaMapsTheUnitSquareOntoItsWindowRectangle)
{
    ZUI* panel = make("ZUIPanel", root, 30.f, 40.f, 600.f, 500.f);
    auto* area = static_cast<ZUI3d*>(make("ZUI3d", panel, 100.f, 50.f, 200.f, 120.f));
    int tag = 0;
    area->putP("userRender", reinterpret_cast<void*>(&drawUnitSquare));
    area->putI("userid", 5);
    area->putP("userData", &tag);
    pixelProjection(130.f, 90.f);  // whatever the walk had set, the area draws in window terms

    const auto prims = gltest::feedback([&] { area->render(); });
    ASSERT_EQ(areaCalls.count, 1);
    EXPECT_EQ(areaCalls.userid, 5);
    EXPECT_EQ(areaCalls.data, &tag);
    const Box b = polygonBox(prims, [](float, float) { return true; });
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.x0, 130.f, 0.5f);
    EXPECT_NEAR(b.y0, 90.f, 0.5f);
    EXPECT_NEAR(b.x1, 330.f, 0.5f);
    EXPECT_NEAR(b.y1, 210.f, 0.5f);

    // The caller's matrices come back untouched.
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 130.f);
    EXPECT_FLOAT_EQ(m[13], 90.f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PlotFrameScene, AreaWithoutHeightCallsNothing)
{
    auto* area = static_cast<ZUI3d*>(make("ZUI3d", root, 10.f, 10.f, 200.f, 0.f));
    area->putP("userRender", reinterpret_cast<void*>(&drawUnitSquare));
    const auto prims = gltest::feedback([&] { area->render(); });
    EXPECT_EQ(areaCalls.count, 0);
    EXPECT_TRUE(prims.empty());
}

TEST_F(PlotFrameScene, FrameDrawsItsLegendsBesideThePlot)
{
    constexpr float lw = 30.f, lh = 15.f, w = 300.f, h = 200.f;
    auto* frame = static_cast<ZUIPlotFrame*>(make("ZUIPlotFrame", root, 0.f, 0.f, w, h));
    frame->putI("standardLegend", 1);
    frame->setLegend("Time (s)", "chi2", true, static_cast<int>(lh), static_cast<int>(lw));
    frame->putP("userRender", reinterpret_cast<void*>(&countRender));
    pixelProjection(0.f, 0.f);

    const auto prims = gltest::feedback([&] { frame->render(); });
    EXPECT_EQ(widgetRenders, 1);

    // The x legend: right of the legend strip, centred under the plot's width.
    // Glyph cells reach a descender beyond their baseline: split the legends a little right of the strip.
    const float split = lw + 8.f;
    const Box x = polygonBox(prims, [&](float px, float) { return px > split; });
    ASSERT_FALSE(x.empty());
    EXPECT_NEAR((x.x0 + x.x1) / 2.f, lw + (w - 1.2f * lw) / 2.f, 3.f);
    EXPECT_LT(x.y1, 2.f * lh);
    float tx = 0.f, th = 0.f, td = 0.f;
    zglFontGetDim("Time (s)", tx, th, td, "controls");
    EXPECT_FLOAT_EQ(frame->getF("xtext_w", 0.f), tx);

    // The y legend: upright inside the strip left of the plot.
    const Box y = polygonBox(prims, [&](float px, float) { return px <= split; });
    ASSERT_FALSE(y.empty());
    EXPECT_GE(y.x0, 0.f);
    EXPECT_GT(y.y1 - y.y0, y.x1 - y.x0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PlotFrameScene, GroupLegendStandsUprightLeftOfThePlots)
{
    auto* multi = static_cast<ZUIMultiPlots*>(make("ZUIMultiPlots", root, 0.f, 0.f, 400.f, 300.f));
    multi->putI("panelColor", 0);
    multi->setLegend(nullptr, "normalised rate", true, 20);
    multi->putP("userRender", reinterpret_cast<void*>(&countRender));
    pixelProjection(0.f, 0.f);

    const auto prims = gltest::feedback([&] { multi->render(); });
    EXPECT_EQ(widgetRenders, 1);
    // Glyphs only: the background quad spans the whole widget.
    const Box legend = polygonBox(prims, [](float px, float) { return px < 25.f; });
    ASSERT_FALSE(legend.empty());
    EXPECT_GT(legend.y1 - legend.y0, legend.x1 - legend.x0);
    EXPECT_GT(multi->getF("ytext_w", 0.f), 0.f);
}

}  // namespace

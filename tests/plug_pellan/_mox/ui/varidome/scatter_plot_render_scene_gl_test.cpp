// The scatter plots' drawing seen through GL feedback: one point per scatter
// point where the plot widget's coordinates put it, for the grid panel and for
// the list icon alike; repository data under collection 0 is never drawn, and
// the point size shrinks with the number of points.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fitting/varidome/scatter_plots.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "oxulib/gfx/support/gl_window.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"
#include "plug_pellan/_mox/ui/varidome/varidome_list.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

class ScatterPlotRender : public cycletest::SessionFrameTest {
protected:
    void SetUp() override
    {
        SessionFrameTest::SetUp();
        PELLAN_REQUIRE_GL_WINDOW();
        gltest::resetState();
        ZUI_SCALING = 1.f;
        // Window pixels as plot coordinates, so a point's window position is its (x, y).
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1024.0, 0.0, 700.0, -10.0, 10.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        ZUI_SCALING = 1.f;
        gltest::resetState();
        SessionFrameTest::TearDown();
    }

    // A plot with id 0 and `n` points along a line inside the window.
    static void addPlot(int n)
    {
        fitting::ScatterPlot plot;
        plot.id = 0;
        for (int i = 0; i < n; ++i) {
            const double x = 100.0 + 8.0 * i;
            plot.points.push_back({x, 50.0 + 5.0 * i, 0.5, 1.0});
        }
        documentForInPlaceEdits().scatterPlots.append(std::move(plot));
    }

    static Points expected(int n)
    {
        Points out;
        for (int i = 0; i < n; ++i) out.emplace_back(100.f + 8.f * i, 50.f + 5.f * i);
        return out;
    }

    static Points drawn(void (*callback)(int), int id)
    {
        Points out;
        for (const gltest::FeedbackPrim& p : gltest::feedback([&] { callback(id); })) {
            EXPECT_EQ(p.kind, gltest::FeedbackPrim::Point);
            out.emplace_back(p.xy[0], p.xy[1]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static float pointSize()
    {
        float size = 0.f;
        glGetFloatv(GL_POINT_SIZE, &size);
        return size;
    }
};

TEST_F(ScatterPlotRender, TheIconDrawsThePlotsOwnPointsAndNoRepositoryData)
{
    addPlot(3);
    // A collection 0 whose trace carries the plot's id, as the icon once drew.
    kinetics::Trace t(1, 2);
    t.addColumn(900.0, {600.0});
    t.addColumn(950.0, {650.0});
    t.properties().intProperties["id"] = 0;
    const int traceId = documentForInPlaceEdits().repository.add(std::move(t));
    kinetics::TraceCollectionInfo collection;
    collection.traceIds = {traceId};
    documentForInPlaceEdits().repository.addCollectionWithId(0, collection);

    EXPECT_EQ(drawn(varidomePlotTinyCallback, 0), expected(3));
    EXPECT_FLOAT_EQ(pointSize(), 1.f);
    EXPECT_TRUE(drawn(varidomePlotTinyCallback, 1).empty());
}

TEST_F(ScatterPlotRender, ThePanelPlotDrawsOnlyWhileItsWidgetExistsAndSizesByCount)
{
    addPlot(19);
    EXPECT_TRUE(drawn(varidomeScatterPlotCallback, 0).empty());
    widget("Mox_VaridomePlot_0", "ZUIPlot3d");
    ZUI_SCALING = 2.f;
    EXPECT_EQ(drawn(varidomeScatterPlotCallback, 0), expected(19));
    EXPECT_FLOAT_EQ(pointSize(), 20.f);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    documentForInPlaceEdits().scatterPlots.clear();
    addPlot(20);
    EXPECT_EQ(drawn(varidomeScatterPlotCallback, 0).size(), 20u);
    EXPECT_FLOAT_EQ(pointSize(), 16.f);
    EXPECT_TRUE(drawn(varidomeScatterPlotCallback, 7).empty());
}

}  // namespace

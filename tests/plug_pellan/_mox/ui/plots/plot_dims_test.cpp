// Ranges written into a plot widget: a collection keeps its ranges in the
// project, a list of traces only sets the plot, and an id naming nothing
// leaves the plot as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"
#include "plug_pellan/_mox/ui/plots/plot_dims.h"

namespace {

class PlotDimsTest : public cycletest::SessionFrameTest {
protected:
    // Two traces of 11 points at t = 10, 20, ... 110 with values 1 .. 3.
    int addCollection(bool threeD)
    {
        kinetics::TraceRepository& repo = documentForInPlaceEdits().repository;
        kinetics::TraceCollectionInfo collection;
        collection.name = "data";
        for (int k = 0; k < 2; ++k) {
            kinetics::Trace trace(2, 11);
            for (int i = 0; i <= 10; ++i) trace.addColumn(10.0 + 10.0 * i, {1.0 + 0.1 * i + k, 1.0 + 0.2 * i});
            collection.traceIds.push_back(repo.add(std::move(trace)));
        }
        if (threeD) collection.intMetadata["dimensions"] = 3;
        return repo.addCollection(std::move(collection));
    }

    ZUI* plot()
    {
        ZUI* p = widget(nullptr, "ZUIPlot");
        p->putF("x0", -7.f);
        p->putI("boxZoomCachedExtents", 1);
        return p;
    }
};

TEST_F(PlotDimsTest, ACollectionSetsThePlotAndKeepsItsExponent)
{
    const int id = addCollection(false);
    ZUI* p = plot();
    const mox::PlotDims d = setPlotDimsFromData(p, id, -1);
    ASSERT_TRUE(d.valid);
    // 10 / 100 < 0.15: the axis starts at 0; half a point spacing (100 / 22) pads the right.
    EXPECT_FLOAT_EQ(p->getF("x0"), 0.f);
    EXPECT_NEAR(p->getF("x1"), 110.0 + 100.0 / 22.0, 1e-4);
    // Values 1 .. 3 with a 5 % border.
    EXPECT_NEAR(p->getF("y0"), 0.9, 1e-6);
    EXPECT_NEAR(p->getF("y1"), 3.1, 1e-6);
    EXPECT_NEAR(p->getF("y_border"), 0.1, 1e-6);
    EXPECT_FALSE(p->has("boxZoomCachedExtents"));
    // floor(10 log10(10)) / 10
    EXPECT_DOUBLE_EQ(p->getD("minLogscaleExponentX"), 1.0);
    const kinetics::TraceCollectionInfo* c = theDocument().repository.getCollection(id);
    EXPECT_DOUBLE_EQ(c->doubleMetadata.at("minLogscaleExponentX"), 1.0);
    EXPECT_EQ(c->doubleMetadata.count("x0"), 0u);
}

TEST_F(PlotDimsTest, AThreeDimensionalCollectionKeepsItsExtents)
{
    const int id = addCollection(true);
    ZUI* p = plot();
    const mox::PlotDims d = setPlotDimsFromData(p, id, -1);
    ASSERT_TRUE(d.valid);
    const kinetics::TraceCollectionInfo* c = theDocument().repository.getCollection(id);
    for (const char* key : {"x0", "x1", "y0", "y1", "z0", "z1", "minLogscaleExponentZ"})
        EXPECT_EQ(c->doubleMetadata.count(key), 1u) << key;
    EXPECT_DOUBLE_EQ(c->doubleMetadata.at("x1"), d.x1);
    EXPECT_FLOAT_EQ(p->getF("z0"), d.z0);
    EXPECT_EQ(p->getI("numFrames"), d.numFrames);
    EXPECT_DOUBLE_EQ(p->getD("minLogscaleExponentZ"), d.minLogscaleExponent);
}

TEST_F(PlotDimsTest, NothingToDrawLeavesThePlotAlone)
{
    const int id = addCollection(false);
    ZUI* p = plot();
    for (const int unknown : {id + 100, -1}) {
        EXPECT_FALSE(setPlotDimsFromData(p, unknown, -1).valid) << unknown;
        EXPECT_FALSE(setPlotDimsFromTraces(p, {unknown}, 2).valid) << unknown;
    }
    EXPECT_FLOAT_EQ(p->getF("x0"), -7.f);
    EXPECT_TRUE(p->has("boxZoomCachedExtents"));
    // Without a widget the ranges are still computed, and nothing is stored.
    EXPECT_TRUE(setPlotDimsFromData(nullptr, id, -1).valid);
    EXPECT_TRUE(theDocument().repository.getCollection(id)->doubleMetadata.empty());
}

TEST_F(PlotDimsTest, TracesSetThePlotOnlyAndNotTheProject)
{
    const int id = addCollection(false);
    const std::vector<int> traces = theDocument().repository.getCollection(id)->traceIds;
    ZUI* p = plot();
    const mox::PlotDims d = setPlotDimsFromTraces(p, traces, 2);
    ASSERT_TRUE(d.valid);
    EXPECT_FLOAT_EQ(p->getF("x0"), 0.f);
    EXPECT_FLOAT_EQ(p->getF("x1"), d.x1);
    EXPECT_TRUE(theDocument().repository.getCollection(id)->doubleMetadata.empty());
}

}  // namespace

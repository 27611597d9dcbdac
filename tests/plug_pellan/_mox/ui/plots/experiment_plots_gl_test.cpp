// The experiment plots' ranges through the program: the first simulation of a
// project stores every plot's range in the project, combined plots share the
// longest duration, and a reopened project keeps them. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;

class ExperimentPlotsProgram : public moxtest::ExperimentsProgramTest {};

struct Extents {
    std::optional<double> scaleX, x0, scaleY, y0, y1;
};

Extents extentsOf(const Document& d, int e)
{
    const kinetics::ExperimentMetadata& md = d.model.experiments[static_cast<std::size_t>(e)].metadata;
    return {md.plotScaleX, md.plotX0, md.plotScaleY, md.plotY0, md.plotY1};
}

TEST_F(ExperimentPlotsProgram, FirstSimulationStoresThePlotRangesAndReopeningKeepsThem)
{
    // Experiments of 2, 5 and 3 s observing B of A = B from A = 1; the first two combined.
    const fs::path project = save("three.mec", {2.0}, [](Document& d) {
        d.model = kinetics::simtest::makeModel("A = B", {{2.0}, {5.0}, {3.0}}, {"B"});
        d.model.repository = &d.repository;
        for (int e = 0; e < 3; ++e) kinetics::simtest::setInitial(d.model, e, 0, {{"A", 1.0}});
        d.model.experiments[0].metadata.plotCombined = true;
        d.model.experiments[1].metadata.plotCombined = true;
    });
    Dump dump;
    const Document first = runDumpAndSave(project, "@idle\n", dump);
    ASSERT_EQ(first.model.experiments.size(), 3u);
    for (int e = 0; e < 3; ++e) {
        EXPECT_TRUE(moxtest::has(dump, "Mox_ExperimentPlot" + std::to_string(e))) << e;
        const Extents x = extentsOf(first, e);
        ASSERT_TRUE(x.scaleX && x.x0 && x.scaleY && x.y0 && x.y1) << e;
        for (double v : {*x.scaleX, *x.x0, *x.scaleY, *x.y0, *x.y1}) EXPECT_TRUE(std::isfinite(v)) << e;
        EXPECT_DOUBLE_EQ(*x.x0, 0.0) << e;
        EXPECT_DOUBLE_EQ(*x.scaleY, 1.0) << e;
        // B rises from 0: the range starts just below 0 and has a height.
        EXPECT_LT(*x.y0, 0.0) << e;
        EXPECT_GT(*x.y1, 0.1) << e;
    }
    // The combined plots share the longest of their durations; the other keeps its own.
    EXPECT_DOUBLE_EQ(*extentsOf(first, 0).scaleX, 5.0);
    EXPECT_DOUBLE_EQ(*extentsOf(first, 1).scaleX, 5.0);
    EXPECT_DOUBLE_EQ(*extentsOf(first, 2).scaleX, 3.0);
    EXPECT_DOUBLE_EQ(*extentsOf(first, 0).y1, *extentsOf(first, 1).y1);

    // Reopened and simulated again: the autoscaled plots come back to the same ranges,
    // and a plot whose autoscale is off keeps the range stored for it.
    auto read = mox::readProject((dir_ / "saved.mec").string());
    ASSERT_TRUE(read.document.has_value());
    kinetics::ExperimentMetadata& kept = read.document->model.experiments[2].metadata;
    kept.autoScalePlot = false;
    kept.plotScaleX = 9.0;
    kept.plotY1 = 0.5;
    const fs::path reopened = dir_ / "first.mec";
    ASSERT_TRUE(moxtest::writeProjectFile(reopened, *read.document));
    const Document second = runDumpAndSave(reopened, "@idle\n", dump);
    ASSERT_EQ(second.model.experiments.size(), 3u);
    for (int e = 0; e < 2; ++e) {
        const Extents a = extentsOf(first, e), b = extentsOf(second, e);
        EXPECT_EQ(a.scaleX, b.scaleX) << e;
        EXPECT_EQ(a.x0, b.x0) << e;
        EXPECT_EQ(a.y0, b.y0) << e;
        EXPECT_EQ(a.y1, b.y1) << e;
    }
    EXPECT_EQ(extentsOf(second, 2).scaleX, 9.0);
    EXPECT_EQ(extentsOf(second, 2).y1, 0.5);
}

}  // namespace

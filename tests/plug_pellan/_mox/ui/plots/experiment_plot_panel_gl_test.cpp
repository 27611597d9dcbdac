// Experiment plot panels through the program: the labels a project shows, a
// description with quotes and message syntax arriving whole, the legends redone
// a frame after a resize, a plot switch stored only on a change, and forged
// indices changing nothing. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/data/trace.h"
#include "kinetics/model/metadata.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;
using moxtest::text;

class ExperimentPlotPanelProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(ExperimentPlotPanelProgram, LabelsLegendsSwitchesAndForgedIndices)
{
    // Masters 0 and 1, experiment 2 a member of 1's series; 1 measured from /data/run7.csv.
    const fs::path project = save("plots.mec", {4.0}, [](Document& d) {
        ASSERT_EQ(mox::copySeriesExperiments(d.model, 0), 1);
        mox::createSeries(d.model, 1, 2, 0, 0, 0);
        ASSERT_EQ(d.model.experiments.size(), 3u);
        kinetics::Trace measured(1);
        for (int i = 0; i <= 4; ++i) measured.addColumn(i, {0.2 * i});
        measured.properties().stringProperties["source"] = "/data/run7.csv";
        const int id = d.repository.add(std::move(measured));
        d.model.experiments[1].mixsteps[0].dataRefs.resize(1);
        d.model.experiments[1].mixsteps[0].dataRefs[0].traceId = id;
    });
    const std::string description = R"(it's a "test" ';type=Mox_NewExperiment;' \)";
    auto dumpAt = [this](const char* name) { return (dir_ / name).string(); };
    const std::string script =
        "@idle\ntype=ZUIShow toZUI=moxExperimentSection\n"
        "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\ntype=Mox_PlotsLayout\n@idle\n@dump " +
        dumpAt("opened.txt") +
        "\n"
        // Stale labels come back only through a legend refresh.
        "type=ZUISet key=text val=stale toZUI=Mox_ExperimentPlotLabel0\n"
        "type=ZUISet key=text val=stale toZUI=Mox_ExperimentPlotLabel1\n"
        "@idle\ntype=ZUIReshape\n@dump " +
        dumpAt("reshaped.txt") + "\n@idle\n@dump " + dumpAt("refreshed.txt") +
        "\n"
        "type=Mox_ExperimentDescEdit text=" +
        zMsgQuoteValue(description) +
        "\n@idle\n"
        "type=Mox_PlotLogX val=1\ntype=Mox_PlotLogX val=1\ntype=Mox_PlotSimSteps val=0\n@idle\n"
        "type=Mox_ExperimentPlotCheck selected=0 expNum=7\n"
        "type=Mox_ExperimentPlotCheck selected=0 expNum=-1\n"
        "type=Mox_PlotTransformedObservables eIndex=9 buttonName=Mox_ExperimentPlotLabel1\n"
        "type=Mox_PlotTransformedObservables eIndex=-2\n@idle\n";
    Dump dump;
    testsupport::Result result;
    const Document saved = runDumpAndSave(project, script, dump, &result);

    const Dump opened = moxtest::readDump(dir_ / "opened.txt");
    EXPECT_EQ(text(opened, "Mox_ExperimentPlotLabel0"), "Exp 1. (TIME) (no description)");
    EXPECT_EQ(text(opened, "Mox_ExperimentPlotLabel1"), "Exp 2. (TIME) (no description) / run7.csv");
    EXPECT_FALSE(moxtest::has(opened, "Mox_ExperimentPlotLabel2")) << "series members have no panel";
    // With the experiments editor open the grid shows both panels in the plug-in view.
    for (const char* shown : {"Mox_ExperimentPlotPanel0", "Mox_ExperimentPlotPanel1", "Mox_ExperimentPlotLabel1"})
        EXPECT_TRUE(moxtest::visible(opened, shown)) << shown;
    const std::vector<moxtest::DumpRow> view =
        moxtest::dumpSubtree(moxtest::readDumpRows(dir_ / "opened.txt"), "pluginPanel");
    EXPECT_TRUE(std::any_of(view.begin(), view.end(),
                            [](const moxtest::DumpRow& row) { return row.name == "Mox_ExperimentPlotPanel1"; }));

    // The resize refreshes every master's legend, one frame later.
    const Dump reshaped = moxtest::readDump(dir_ / "reshaped.txt");
    EXPECT_EQ(text(reshaped, "Mox_ExperimentPlotLabel0"), "stale");
    EXPECT_EQ(text(reshaped, "Mox_ExperimentPlotLabel1"), "stale");
    const Dump refreshed = moxtest::readDump(dir_ / "refreshed.txt");
    EXPECT_EQ(text(refreshed, "Mox_ExperimentPlotLabel0"), "Exp 1. (TIME) (no description)");
    EXPECT_EQ(text(refreshed, "Mox_ExperimentPlotLabel1"), "Exp 2. (TIME) (no description) / run7.csv");

    // The description arrives whole and queues nothing of its own.
    EXPECT_EQ(text(dump, "Mox_ExperimentPlotLabel0"), "Exp 1. (TIME) " + description);
    ASSERT_EQ(saved.model.experiments.size(), 3u);
    EXPECT_EQ(saved.model.experiments[0].metadata.description.value_or(""), description);

    // Switched on once, the second message finds nothing to change; an unchanged one stores nothing.
    EXPECT_EQ(saved.model.experiments[0].metadata.plotLogX, true);
    EXPECT_FALSE(saved.model.experiments[0].metadata.plotSimSteps.has_value());

    // Forged indices: every plot still shown, no state stored, no script error.
    for (const kinetics::Experiment& e : saved.model.experiments) {
        EXPECT_TRUE(e.metadata.expPlot);
        EXPECT_FALSE(e.metadata.plotTransformedObservablesState.has_value());
    }
    EXPECT_EQ(result.err.find("PELLAN_SCRIPT"), std::string::npos) << result.err;
    EXPECT_EQ(text(dump, "Mox_ExperimentPlotLabel1"), "Exp 2. (TIME) (no description) / run7.csv");
}

}  // namespace

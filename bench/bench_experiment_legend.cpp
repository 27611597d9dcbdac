// The legends of the experiment plots, as every finished simulation refreshes
// them (also while a value is dragged): 20 master experiments, each a series
// of 10 with 4 observables, every master's legend updated once, with its own
// entries and with every member's (goal under 5 ms). In process, without a
// window; the font the width test measures with has fixed metrics.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/series.h"
#include "kinetics/parameters/parameter_building.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"

#include "bench_plugin_layout.h"
#include "support/bench_table.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMasters = 20;
constexpr int kSeries = 10;
constexpr int kObservables = 4;

void dropQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

// A chain of five species observed four ways; every experiment carries
// chi-square values, so each entry has a text to format.
void buildProject(xcore::document::ProjectDocument& document)
{
    document = xcore::document::ProjectDocument();
    kinetics::System& model = document.model;
    const std::string text = "S0 = S1\nS1 = S2\nS2 = S3\nS3 = S4\n";
    if (!kinetics::parseReactionsInto(text, model).empty()) std::abort();
    model.metadata.reactionText = text;
    for (int m = 0; m < kMasters; ++m) {
        kinetics::Experiment experiment;
        experiment.id = model.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = experiment.nextMixstepIndex++;
        step.duration = 1.0;
        step.dataRefs.resize(kObservables);
        experiment.mixsteps.push_back(step);
        experiment.observables = {"S1", "S2", "S3 + S4", "2*S4"};
        model.experiments.push_back(std::move(experiment));
    }
    kinetics::distributeParameters(model, kinetics::buildParameters(model));
    model.repository = &document.repository;
    for (int m = 0; m < kMasters; ++m) mox::createSeries(model, m, kSeries, 0, 0, 0);
    for (kinetics::Experiment& e : model.experiments) e.observableSSE = {0.0123, 4.56e-5, 7.0, 0.5};
    theSession().documentReplaced();
}

void registerFixedFont()
{
    static ZGLFont font;
    for (int& a : font.advance) a = 7;
    font.lineH = 12;
    zglFontHash.putP("verdana8", &font, 0, 1);
}

void BM_UpdateEveryMastersLegend(benchmark::State& state)
{
    const int allMembers = static_cast<int>(state.range(0));
    const std::vector<int> masters = kinetics::getMasterExperimentIndices(theDocument().model, false);
    for (auto _ : state) {
        for (int e : masters) updateExperimentLegend(e, allMembers);
        state.PauseTiming();
        dropQueued();
        state.ResumeTiming();
    }
    state.counters["masters"] = static_cast<double>(masters.size());
}
BENCHMARK(BM_UpdateEveryMastersLegend)->Arg(0)->Arg(1)->ArgNames({"allMembers"})->Unit(benchmark::kMillisecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The frame may write the per-user options file: keep it out of the real one.
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_legend_");
    if (folder.empty()) return 1;
    zuiWidgetsRegister();
    registerFixedFont();
    buildProject(documentForInPlaceEdits());
    for (int e : kinetics::getMasterExperimentIndices(theDocument().model, false)) {
        createExperimentPlotUI(e, 0, 1);
        // Wide enough for the expressions.
        if (ZUI* info = ZUI::zuiFindByName(fmt::format("Mox_ExperimentPlotInfo{}", e).c_str())) info->w = 2000.f;
    }
    dropQueued();

    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();

    const double own = reporter.micros("BM_UpdateEveryMastersLegend/allMembers:0") / 1000.0;
    const double all = reporter.micros("BM_UpdateEveryMastersLegend/allMembers:1") / 1000.0;
    std::printf("\n");
    const benchtable::Table table({-50, 9, -1});
    table.row({"Legends of 20 masters x 10 members x 4 observables", "time (ms)", "goal"});
    table.row({"each master's own entries (after a resize)", {own, "%.3f"},
               benchtable::format("< 5 (%s)", own < 5.0 ? "met" : "missed")});
    table.row({"every member's entries (800 entries)", {all, "%.3f"},
               benchtable::format("< 5 (%s)", all < 5.0 ? "met" : "missed")});

    for (int e : kinetics::getMasterExperimentIndices(theDocument().model, false))
        if (ZUI* panel = ZUI::zuiFindByName(fmt::format("Mox_ExperimentPlotPanel{}", e).c_str())) panel->die();
    ZUI::zuiGarbageCollect();
    dropQueued();
    zglFontHash.putP("verdana8", nullptr);
    shutdownSession();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

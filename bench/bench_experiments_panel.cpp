// The experiments panel rebuilt whole, as every structural edit rebuilds it,
// in process on the plug-in's layout script without a window: 20 master
// experiments of 4 mixing steps on 10 species (goal under 30 ms), and the
// largest project the program makes, 256 experiments as 64 series of 4.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/parameters/parameter_building.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/experiments/experiments_panel.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

#include "bench_plugin_layout.h"
#include "support/bench_table.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;

// The chain has kSpecies - 1 = 9 reactions. The observable "S9" in buildProject names the last
// species by hand, so a change here needs a change there too.
constexpr int kSpecies = 10;
constexpr int kMixsteps = 4;

// A chain S0 = S1 = ... = S9 with `masters` experiments of four mixing steps,
// each the master of a series of `seriesSize`.
void buildProject(xcore::document::ProjectDocument& document, int masters, int seriesSize)
{
    // Google Benchmark may call the benchmark function several times while it settles the
    // iteration count, so each build starts from an empty document instead of adding to the last
    // one.
    document = xcore::document::ProjectDocument();
    kinetics::System& model = document.model;
    std::string text;
    // Stops one short of kSpecies because each line names species i and i + 1: the last pass has i
    // = 8 and writes "S8 = S9".
    for (int i = 0; i + 1 < kSpecies; ++i) text += fmt::format("S{} = S{}\n", i, i + 1);
    if (!kinetics::parseReactionsInto(text, model).empty()) std::abort();
    model.metadata.reactionText = text;
    for (int m = 0; m < masters; ++m) {
        kinetics::Experiment experiment;
        experiment.id = model.nextExperimentId++;
        for (int s = 0; s < kMixsteps; ++s) {
            kinetics::Mixstep step;
            step.index = experiment.nextMixstepIndex++;
            step.duration = 1.0;
            experiment.mixsteps.push_back(step);
        }
        experiment.observables = {"S9"};
        model.experiments.push_back(std::move(experiment));
    }
    // Comes after the loop that adds the experiments, so that the parameters cover them, and
    // before the series are made from those experiments.
    kinetics::distributeParameters(model, kinetics::buildParameters(model));
    // The pointer leads into the same document object, so it has to be set again after the reset
    // above and holds only while that document stays in place.
    model.repository = &document.repository;
    // The series size counts the master itself: 64 masters with size 4 give 256 experiments.
    // Masters are addressed by index m, which relies on them keeping indices 0 to masters - 1
    // while members are added.
    for (int m = 0; m < masters; ++m) mox::createSeries(model, m, seriesSize, 0, 0, 0);
    document.project.experimentSelected = 0;
    theSession().documentReplaced();
}

// A dequeued message belongs to the caller, so each one is deleted here without being handled.
void dropQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

void BM_RebuildExperimentsPanel(benchmark::State& state)
{
    const int masters = static_cast<int>(state.range(0));
    const int seriesSize = static_cast<int>(state.range(1));
    buildProject(documentForInPlaceEdits(), masters, seriesSize);
    viewExperimentsCreate();
    // The panel is created once before the loop, so that the first timed removal has a full panel
    // to take down like all later ones.
    dropQueued();
    for (auto _ : state) {
        viewExperimentsRemove();
        viewExperimentsCreate();
        // Requests queued by the rebuild are thrown away with the clock stopped. Their handling is
        // therefore not part of the figure, and the queue does not grow from one iteration to the
        // next.
        state.PauseTiming();
        dropQueued();
        state.ResumeTiming();
    }
    state.counters["experiments"] = static_cast<double>(theDocument().model.experiments.size());
    viewExperimentsRemove();
    dropQueued();
}
// The argument names and values become part of the benchmark's name, such as
// "masters:20/series:1". benchProgram looks the results up by that text, so both places must
// change together.
BENCHMARK(BM_RebuildExperimentsPanel)
    ->Args({20, 1})
    ->Args({64, 4})
    ->ArgNames({"masters", "series"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The frame may write the per-user options file: keep it out of the real one.
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_experiments_");
    if (folder.empty()) return 1;
    // The script has to be loaded before the run, since it supplies the parent element that the
    // panels are created under.
    if (!benchlayout::loadPluginLayout(PELLAN_SOURCE_DIR, "experimentControls")) {
        std::printf("bench_experiments_panel: the layout script lacks the experiment panels' parent\n");
        return 1;
    }
    mox::session::stateOf(theSession()).modelValid = (1) != 0;
    dropQueued();

    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();

    // The reporter gives microseconds; dividing by 1000 gives the milliseconds that the goal is
    // stated in.
    const double small = reporter.micros("BM_RebuildExperimentsPanel/masters:20/series:1") / 1000.0;
    const double large = reporter.micros("BM_RebuildExperimentsPanel/masters:64/series:4") / 1000.0;
    std::printf("\n");
    const benchtable::Table table({-39, 9, -1});
    table.row({"Experiments panel, remove + create", "time (ms)", "goal"});
    table.row({"20 masters x 4 mixing steps, 10 species", {small, "%.2f"},
               benchtable::format("< 30 (%s)", small < 30.0 ? "met" : "missed")});
    table.row({"256 experiments (64 series of 4)", {large, "%.2f"}, "reported"});

    shutdownSession();
    // With an error code, remove_all reports a failed clean-up through ec instead of throwing, so
    // it cannot spoil a finished run.
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

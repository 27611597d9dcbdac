// The data repository list rebuilt, as every change of the repository rebuilds it, in
// process on the plug-in's layout script without a window: 200 collections of 10 traces
// (2200 rows, goal under 150 ms per build with the rows in view laid out), and ten
// rebuilds in a row, whose cost per build must not grow with the builds before it.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"

#include "bench_plugin_layout.h"
#include "support/bench_table.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;

// Times how long the data list takes to be removed, created again and laid out, once per iteration
// and ten times in a row. Both benchmarks refill the same session repository and look up the same
// "dataList" widget, so benchProgram has to load the layout script before it runs them. Queued
// messages and discarded widgets are cleared with the timer paused. The summary then reads both
// times from the reporter by benchmark name.
constexpr int kCollections = 200;
constexpr int kTracesPerCollection = 10;
constexpr int kRebuildsInARow = 10;

// Clearing first gives the same content on each call, which matters because the benchmark library
// may enter a benchmark function several times while it settles the iteration count. Traces go in
// before their collection, since the collection holds their ids.
void fillRepository(kinetics::TraceRepository& repository)
{
    repository.clear();
    for (int c = 0; c < kCollections; ++c) {
        kinetics::TraceCollectionInfo collection;
        for (int t = 0; t < kTracesPerCollection; ++t) {
            kinetics::Trace trace(1, 20);
            for (int i = 0; i < 20; ++i) trace.addColumn(0.1 * i, {std::exp(-0.1 * i)});
            trace.properties().stringProperties["name"] = fmt::format("trace {}", t);
            collection.traceIds.push_back(repository.add(std::move(trace)));
        }
        collection.stringMetadata["source"] = fmt::format("/data/run{:03}.txt", c);
        const int id = repository.addCollection(std::move(collection));
        repository.rememberCollectionCreation(id);
    }
}

// Nothing dispatches messages here, so they are deleted unread; otherwise each rebuild could leave
// more of them behind.
void dropQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

// One rebuild as the repository's change asks for it, then the layout that shows it.
void rebuild(ZUI* list)
{
    viewDataRemove();
    viewDataCreate(0);
    // No window supplies a size, so a fixed one is given. The layout is part of the timed work.
    list->layout(420.f, 400.f);
}

void BM_BuildRepositoryList(benchmark::State& state)
{
    fillRepository(documentForInPlaceEdits().repository);
    ZUI* list = ZUI::zuiFindByName("dataList");
    // One rebuild outside the loop keeps first-use costs out of the measured iterations.
    rebuild(list);
    dropQueued();
    for (auto _ : state) {
        rebuild(list);
        state.PauseTiming();
        dropQueued();
        ZUI::zuiGarbageCollect();
        state.ResumeTiming();
    }
    // The cast is unchecked and relies on "dataList" being a ZUIList. One row per collection and
    // one per trace make 200 + 200 * 10 = 2200.
    state.counters["rows"] = static_cast<double>(static_cast<ZUIList*>(list)->items.size());
}
BENCHMARK(BM_BuildRepositoryList)->Unit(benchmark::kMillisecond);

void BM_RebuildRepositoryListTenTimes(benchmark::State& state)
{
    fillRepository(documentForInPlaceEdits().repository);
    ZUI* list = ZUI::zuiFindByName("dataList");
    for (auto _ : state) {
        // Nothing is drained or collected between the ten rebuilds, so a cost that grows with
        // leftovers of earlier builds raises the average above the single rebuild's time.
        for (int i = 0; i < kRebuildsInARow; ++i) rebuild(list);
        state.PauseTiming();
        dropQueued();
        ZUI::zuiGarbageCollect();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildRepositoryListTenTimes)->Unit(benchmark::kMillisecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_repository_list_");
    if (folder.empty()) return 1;
    // The benchmarks use the widget they find by name without checking it, so a script that lacks
    // it must stop the program here.
    if (!benchlayout::loadPluginLayout(PELLAN_SOURCE_DIR, "dataList")) {
        std::printf("bench_repository_list: the layout script lacks the data list\n");
        return 1;
    }
    dropQueued();

    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();

    const double one = reporter.micros("BM_BuildRepositoryList") / 1000.0;
    // The reporter gives microseconds for all ten rebuilds: 900000 would become 900 ms and then 90
    // ms per build.
    const double perBuild = reporter.micros("BM_RebuildRepositoryListTenTimes") / 1000.0 / kRebuildsInARow;
    std::printf("\n");
    const benchtable::Table table({-47, 9, -1});
    table.row({"Data repository list, remove + create + layout", "time (ms)", "goal"});
    table.row({"200 collections x 10 traces (2200 rows)", {one, "%.2f"},
               benchtable::format("< 150 (%s)", one < 150.0 ? "met" : "missed")});
    table.row({"the same, per build of ten in a row", {perBuild, "%.2f"}, "reported"});

    // The list's rows and pending messages go before the session that they were built from is shut
    // down.
    viewDataRemove();
    dropQueued();
    shutdownSession();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

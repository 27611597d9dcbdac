// One import of a small measured-data file (a time column and two data columns of 60 rows)
// through the plug-in's messages, as batch fits send them without the dialog, in process on
// the plug-in's layout script without a window: the begin, the finish, and the frames that
// follow each (queued messages, widget updates, layout). Measured on an empty project and on
// one already holding 150 such imports; goal: the 150th import costs what the first does
// (within 20 %).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/app/plugin_entry.h"
#include "plug_pellan/_mox/ui/frame/plugin_globals.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"

#include "bench_plugin_layout.h"
#include "support/bench_table.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;
namespace session = mox::session;

constexpr int kRows = 60;
constexpr int kHeldImports = 150;
constexpr float kRootW = 1280.f;
constexpr float kRootH = 1024.f;

std::string& dataFile()
{
    static std::string path;
    return path;
}

void writeDataFile(const fs::path& path)
{
    std::ofstream out(path);
    out << "Stopped-flow run 3\ntime\tA\tB\n";
    for (int i = 0; i < kRows; ++i) {
        const double t = 0.01 * i;
        out << fmt::format("{:.4f}\t{:.6f}\t{:.6f}\n", t, std::exp(-2.0 * t), 1.0 - std::exp(-0.5 * t));
    }
}

// One frame of the program without drawing: the revision check of the plug-in's frame
// update, the queued messages, then the widgets' updates and the layout they asked for.
double frameClock = 1.0;

void frame()
{
    mox::queueMovedRevisions();
    frameClock += 0.02;
    zMsgDispatch(frameClock);
    ZUI::zuiUpdate(frameClock);
    ZUI::zuiGarbageCollect();
}

// The import as a batch fit asks for it: begin without the dialog, then finish; each
// message is followed by the frames that carry out what it queued.
void importOnce()
{
    zMsgQueue("type=Mox_BeginImportData2 filespec=%s noImportUI=1 importDataType=0",
              zMsgQuoteValue(dataFile()).c_str());
    frame();
    frame();
    zMsgQueue("type=Mox_FinishImportData2");
    frame();
    frame();
}

std::size_t collectionCount() { return theDocument().repository.collectionIdsInOrder(true).size(); }

// The heap as the import finds it after a quiet moment. The removal frees a whole list and
// its plot panels; the allocator sorts those chunks back into its bins only at the next
// large request, and without this that is the import's first file buffer: the timed part
// would pay for the untimed teardown, the more the more the project held.
void settleHeap()
{
    void* large = std::malloc(std::size_t{1} << 16);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

// Takes the newest collection and its traces out again, so that every iteration imports
// into a project of the same size.
void removeNewest()
{
    const std::vector<int> ids = theDocument().repository.collectionIdsInCreationOrder(true);
    if (ids.empty()) return;
    const kinetics::TraceCollectionInfo* newest = theDocument().repository.getCollection(ids.back());
    if (!newest) return;
    std::vector<std::int32_t> traces(newest->traceIds.begin(), newest->traceIds.end());
    theSession().apply(session::RemoveTraces{std::move(traces), true});
    frame();
    frame();
}

void holdImports(std::size_t wanted)
{
    while (collectionCount() > wanted) removeNewest();
    while (collectionCount() < wanted) importOnce();
}

void BM_ImportSmallFile(benchmark::State& state)
{
    const auto held = static_cast<std::size_t>(state.range(0));
    holdImports(held);
    for (auto _ : state) {
        importOnce();
        state.PauseTiming();
        if (collectionCount() != held + 1) {
            state.SkipWithError("the import did not add one collection");
            break;
        }
        removeNewest();
        settleHeap();
        state.ResumeTiming();
    }
    state.counters["held"] = static_cast<double>(held);
}
BENCHMARK(BM_ImportSmallFile)->Arg(0)->Arg(kHeldImports - 1)->Unit(benchmark::kMillisecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_import_cost_");
    if (folder.empty()) return 1;
    if (!benchlayout::loadPluginLayout(PELLAN_SOURCE_DIR, "dataList")) {
        std::printf("bench_import_cost: the layout script lacks the data list\n");
        return 1;
    }
    gPluginPanel = ZUI::zuiFindByName("pluginPanel");
    ZUI::rootW = kRootW;
    ZUI::rootH = kRootH;
    dataFile() = (folder / "run3.txt").string();
    writeDataFile(dataFile());
    frame();

    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();

    const double first = reporter.micros("BM_ImportSmallFile/0") / 1000.0;
    const double later = reporter.micros(fmt::format("BM_ImportSmallFile/{}", kHeldImports - 1)) / 1000.0;
    const double ratio = later / first;  // NaN when either did not run
    std::printf("\n");
    const benchtable::Table table({-52, 9, -1});
    table.row({"Import of a small file, begin + finish + frames", "time (ms)", "goal"});
    table.row({"the first (empty project)", {first, "%.2f"}});
    table.row({fmt::format("the {}th ({} collections held)", kHeldImports, kHeldImports - 1), {later, "%.2f"},
               fmt::format("within 20 % of the first ({})", ratio <= 1.2 ? "met" : "missed")});
    table.row({"ratio", {ratio, "%.2f"}});

    viewDataRemove();
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
    shutdownSession();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

// Imports of a small measured-data file (a time column and two data columns of 60 rows)
// through the plug-in's messages, as batch fits send them without the dialog, in process on
// the plug-in's layout script without a window: the begin, the finish, and the frames that
// follow each (queued messages, widget updates, layout). A round is what a user does who
// imports a set of files into a new project: the imports 1-20 timed one after another, the
// imports up to the 149th untimed, the imports 150-169 timed. Each round runs in a fresh
// process, so that every round starts on the heap and caches a program starts with; the
// table gives the median of seven rounds. Goal: the 150th import costs what the first does
// (within 20 %).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/app/plugin_entry.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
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

// The timed import under a name of its own, so that a profiler can take it apart from the
// untimed set-up imports (valgrind --toggle-collect='*timedImport*').
[[gnu::noinline]] void timedImport() { importOnce(); }

std::size_t collectionCount() { return theDocument().repository.collectionIdsInOrder(true).size(); }

void importUpTo(std::size_t wanted)
{
    while (collectionCount() < wanted) importOnce();
}

// A series of imports one after another, into a project that holds `held` collections when
// the series starts, its last action the import that made it so (untimed).
constexpr int kSeries = 20;
constexpr int kRounds = 7;
constexpr const char* kRoundResultVariable = "PELLAN_BENCH_IMPORT_ROUND_RESULT";

void BM_ImportSmallFile(benchmark::State& state)
{
    const auto held = static_cast<std::size_t>(state.range(0));
    importUpTo(held);
    if (collectionCount() != held) {
        state.SkipWithError("the project holds more than the series starts from");
        return;
    }
    for (auto _ : state) timedImport();
    // Counted after the series: the count walks every collection.
    if (collectionCount() != held + static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("an import did not add one collection");
    state.counters["held"] = static_cast<double>(held);
}
BENCHMARK(BM_ImportSmallFile)->Arg(0)->Arg(kHeldImports - 1)->Iterations(kSeries)->Unit(benchmark::kMillisecond);

std::string runName(int held) { return fmt::format("BM_ImportSmallFile/{}/iterations:{}", held, kSeries); }

// One round in this process: the two series, their times per import written to `resultPath`.
int runRound(benchrun::Runner& runner, const char* resultPath)
{
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_import_cost_");
    if (folder.empty()) return 1;
    if (!benchlayout::loadPluginLayout(PELLAN_SOURCE_DIR, "dataList")) {
        std::printf("bench_import_cost: the layout script lacks the data list\n");
        return 1;
    }
    moxUi().pluginPanel = ZUI::zuiFindByName("pluginPanel");
    ZUI::rootW = kRootW;
    ZUI::rootH = kRootH;
    dataFile() = (folder / "run3.txt").string();
    writeDataFile(dataFile());
    frame();

    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();
    {
        std::ofstream out(resultPath);
        out << fmt::format("{:.6f} {:.6f}\n", reporter.micros(runName(0)) / 1000.0,
                           reporter.micros(runName(kHeldImports - 1)) / 1000.0);
    }

    viewDataRemove();
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
    shutdownSession();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

struct RoundTimes {
    double first = NAN;
    double later = NAN;
};

// Runs one round in a fresh copy of this program (the same benchmark flags), its console
// output kept in `log` and shown only when the round fails.
std::optional<RoundTimes> spawnRound(benchrun::Runner& runner, const fs::path& result, const fs::path& log)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind(kRoundResultVariable, 0) != 0) environment.emplace_back(*e);
    environment.push_back(fmt::format("{}={}", kRoundResultVariable, result.string()));
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, runner.argv(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    RoundTimes times;
    std::ifstream in(result);
    if (!(in >> times.first >> times.later)) return std::nullopt;
    return times;
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    if (const char* resultPath = std::getenv(kRoundResultVariable)) return runRound(runner, resultPath);

    const fs::path folder = fs::temp_directory_path() / fmt::format("pellan_bench_import_rounds_{}", getpid());
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::vector<double> firsts, laters, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path log = folder / "round.log";
        const std::optional<RoundTimes> times = spawnRound(runner, folder / "round.txt", log);
        if (!times) {
            std::printf("bench_import_cost: round %d failed; its output:\n", round + 1);
            std::ifstream in(log);
            std::printf("%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            fs::remove_all(folder, ec);
            return 1;
        }
        std::printf("round %d: imports 1-%d %.2f ms, imports %d-%d %.2f ms\n", round + 1, kSeries, times->first,
                    kHeldImports, kHeldImports + kSeries - 1, times->later);
        firsts.push_back(times->first);
        laters.push_back(times->later);
        ratios.push_back(times->later / times->first);
    }
    fs::remove_all(folder, ec);

    const double ratio = benchtable::median(ratios);  // each round's two series ran a second apart
    std::printf("\n");
    const benchtable::Table table({-52, 9, -1});
    table.row({fmt::format("Import of a small file (median of {} rounds)", kRounds), "time (ms)", "goal"});
    table.row({fmt::format("imports 1-{} (new project)", kSeries), {benchtable::median(firsts), "%.2f"}});
    table.row({fmt::format("imports {}-{} ({} collections held)", kHeldImports, kHeldImports + kSeries - 1,
                           kHeldImports - 1),
               {benchtable::median(laters), "%.2f"},
               fmt::format("within 20 % of the first ({})", ratio <= 1.2 ? "met" : "missed")});
    table.row({"ratio (median of the rounds' ratios)", {ratio, "%.2f"}});
    return 0;
}

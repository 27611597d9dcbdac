// The costliest projects the readers accept: as many initial concentrations
// (species times mixing steps, summed over the experiments) and experiments
// as the project limits let a file hold, in each format the program reads
// (older binary, text, current), opened and saved through the plug-in's frame
// (openReadProjectFile, modelSave) without a window. Each file is opened and saved
// in a child process of its own, whose peak resident size (ru_maxrss) is the
// cost of holding it. Then the program itself (`pellan` of this tree, virtual
// display, Mesa's software renderer) opens each file given on its command
// line and quits once idle ("@idle", "@quit": the simulation it starts is
// waited for, so a mechanism of many species shows its simulation's cost;
// ended after 60 s): its time to exit, its longest frame (PELLAN_FRAME_TIMES)
// and its peak. A file of the size that once took 15.6 GB is refused with a box.
// Goal: open and save under 10 s together, peak under 2 GB.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_display.h"
#include "bench_program.h"

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/project/project_files.h"
#include "project/document/legacy/legacy_fixtures.h"
#include "project/document/mec_codec.h"
#include "project/document/project_limits.h"
#include "project/document/text_format/text_fixtures.h"
#include "support/bench_runner.h"
#include "support/bench_table.h"

namespace {

namespace fs = std::filesystem;
using namespace xcore::document;

fs::path gFolder;

struct Cost {
    bool opened = false;
    bool saved = false;
    double openMs = 0;
    double saveMs = 0;
    double peakMb = 0;
};

// As the frame's Open: the file read first, then opened through the session.
bool openThroughFrame(const std::string& path)
{
    MecReadResult read = mox::readProject(path);
    return read.document && openReadProjectFile(path, std::move(*read.document));
}

// Opened and saved in a child, so that its peak is this file's alone.
Cost openAndSave(const std::vector<char>& file, const std::string& name) {
    const std::string in = (gFolder / (name + ".mec")).string();
    const std::string out = (gFolder / ("saved_" + name + ".mec")).string();
    std::ofstream(in, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Cost c;
        const auto t0 = std::chrono::steady_clock::now();
        c.opened = openThroughFrame(in);
        while (ZHashTable* msg = zMsgDequeue()) delete msg;  // refreshes no window takes
        const auto t1 = std::chrono::steady_clock::now();
        if (c.opened) c.saved = modelSave(out);
        const auto t2 = std::chrono::steady_clock::now();
        c.openMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
        c.saveMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
        _exit(write(fds[1], &c, sizeof c) == sizeof c ? 0 : 2);
    }
    close(fds[1]);
    Cost c;
    if (read(fds[0], &c, sizeof c) != sizeof c) c = {};
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    c.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return c;
}

std::vector<char> currentFile(const std::vector<char>& older) {
    const MecReadResult read = MecCodec::readBytes(older);
    std::vector<char> bytes;
    if (read.document) MecCodec::writeBytes(*read.document, {}, bytes);
    return bytes;
}

std::vector<char> textFile(const std::string& text) { return {text.begin(), text.end()}; }

struct Shape {
    const char* label;
    const char* format;
    int species, steps, experiments;
    bool accepted;
    std::vector<char> (*make)(int species, int steps, int experiments);
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> list = {
        {"older/8x16x256", "older binary", 8, 16, 256, true, testing::wideOlderFile},
        {"older/128x16x16", "older binary", 128, 16, 16, true, testing::wideOlderFile},
        {"older/2048x16x1", "older binary", 2048, 16, 1, true, testing::wideOlderFile},
        {"current/8x16x256", "current", 8, 16, 256, true,
         [](int s, int t, int e) { return currentFile(testing::wideOlderFile(s, t, e)); }},
        {"text/8x16x256", "text", 8, 16, 256, true,
         [](int s, int t, int e) { return textFile(testing::wideTextProject(s, t, 0, e, false)); }},
        {"older/256x16x256", "older binary", 256, 16, 256, false, testing::wideOlderFile},
    };
    return list;
}

struct ProgramCost {
    bool ran = false;
    bool refusedWithBox = false;
    double exitMs = 0;
    double longestFrameMs = 0;
    double peakMb = 0;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProgramCost runProgram(const std::string& file, const std::string& name) {
    const fs::path home = gFolder / ("home_" + name);
    fs::create_directories(home);
    const fs::path script = gFolder / "idle_quit.txt";
    std::ofstream(script) << "@idle\n@quit\n";
    const fs::path frames = gFolder / ("frames_" + name + ".txt");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = benchprogram::start(
        home, script, {"LIBGL_ALWAYS_SOFTWARE=1", "PELLAN_FRAME_TIMES=" + frames.string()}, {file});
    ProgramCost c;
    int raw = 0;
    rusage usage{};
    for (;;) {
        if (wait4(pid, &raw, WNOHANG, &usage) == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            kill(pid, SIGKILL);
            wait4(pid, &raw, 0, &usage);
            break;
        }
        usleep(2000);
    }
    c.exitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    c.ran = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    c.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::ifstream in(frames);
    for (std::string line; std::getline(in, line);) c.longestFrameMs = std::max(c.longestFrameMs, std::atof(line.c_str()));
    c.refusedWithBox = readAll(home / ".local/state/pellan/trace.log").find("holds more than a project may") !=
                       std::string::npos;
    return c;
}

struct Row {
    std::size_t fileBytes = 0;
    Cost cost;
    ProgramCost program;
};
std::vector<Row> gRows;

void BM_OpenAndSave(benchmark::State& state) {
    const std::size_t i = static_cast<std::size_t>(state.range(0));
    const Shape& s = shapes()[i];
    const std::vector<char> file = s.make(s.species, s.steps, s.experiments);
    Row row{file.size(), {}, {}};
    for (auto _ : state) {
        row.cost = openAndSave(file, std::to_string(i));
        state.SetIterationTime((row.cost.openMs + row.cost.saveMs) / 1e3);
        row.program = runProgram((gFolder / (std::to_string(i) + ".mec")).string(), std::to_string(i));
    }
    state.counters["open_ms"] = row.cost.openMs;
    state.counters["save_ms"] = row.cost.saveMs;
    state.counters["peak_MB"] = row.cost.peakMb;
    state.counters["program_peak_MB"] = row.program.peakMb;
    gRows[i] = row;
}

}  // namespace

int benchProgram(benchrun::Runner& runner) {
    if (!benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_HOSTILE_XVFB", "bench_hostile_project"))
        return 0;
    const char* tmp = std::getenv("TMPDIR");
    gFolder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("pellan_bench_hostile_" + std::to_string(::getpid()));
    fs::create_directories(gFolder);
    // The frame may write the per-user options file: keep it out of the real one.
    setenv("HOME", gFolder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");

    gRows.assign(shapes().size(), {});
    for (std::size_t i = 0; i < shapes().size(); ++i)
        benchmark::RegisterBenchmark((std::string("hostile/") + shapes()[i].label).c_str(), BM_OpenAndSave)
            ->Arg(static_cast<std::int64_t>(i))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    runner.reporter().setCountersInColumns(true);
    runner.run();

    std::printf("\nThe costliest projects each reader accepts, opened and saved through the frame (limits: %zu "
                "initial concentrations, %zu experiments, %zu mixing steps)\n",
                kMaxInitialConcentrations, kMaxExperiments, kMaxMixsteps);
    const benchtable::Table table({-13, -30, 8, 8, 8, 8, -8, -13, -4});
    table.row({"format", "species x steps x experiments", "file KB", "open ms", "save ms", "peak MB", "result", "goal", "met"});
    for (std::size_t i = 0; i < shapes().size(); ++i) {
        const Shape& s = shapes()[i];
        const Row& r = gRows[i];
        const std::string size = std::to_string(s.species) + " x " + std::to_string(s.steps) + " x " +
                                 std::to_string(s.experiments);
        const bool asWanted = r.cost.opened == s.accepted && (!s.accepted || r.cost.saved);
        const bool met = asWanted && r.cost.openMs + r.cost.saveMs < 10000 && r.cost.peakMb < 2048;
        table.row({s.format, size, {r.fileBytes / 1024.0, "%.0f"}, {r.cost.openMs, "%.0f"}, {r.cost.saveMs, "%.0f"},
                   {r.cost.peakMb, "%.0f"}, r.cost.opened ? "opened" : "refused",
                   s.accepted ? "< 10 s, 2 GB" : "refused", met ? "yes" : "no"});
    }

    std::printf("\nThe same files opened by the program, which quits once idle, its simulation done (Release, "
                "virtual display, Mesa software renderer)\n");
    const benchtable::Table program({-13, -30, 8, 13, 8, -8, -13, -4});
    program.row({"format", "species x steps x experiments", "exit ms", "longest frame", "peak MB", "result", "goal",
                 "met"});
    for (std::size_t i = 0; i < shapes().size(); ++i) {
        const Shape& s = shapes()[i];
        const ProgramCost& p = gRows[i].program;
        const std::string size = std::to_string(s.species) + " x " + std::to_string(s.steps) + " x " +
                                 std::to_string(s.experiments);
        const bool asWanted = p.ran && p.refusedWithBox != s.accepted;
        const bool met = asWanted && p.exitMs < 10000 && p.peakMb < 2048;
        program.row({s.format, size, {p.exitMs, "%.0f"}, {p.longestFrameMs, "%.0f"}, {p.peakMb, "%.0f"},
                     !p.ran ? "failed" : p.refusedWithBox ? "box" : "opened", s.accepted ? "< 10 s, 2 GB" : "box",
                     met ? "yes" : "no"});
    }
    std::error_code ec;
    fs::remove_all(gFolder, ec);
    return 0;
}

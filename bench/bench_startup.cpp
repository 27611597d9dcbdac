// Start-up of the program: from exec to the plug-in's first frame and to the
// end of a run whose test script is "@quit", each the median of 5 runs with a
// fresh HOME (Release build, virtual display, Mesa's software renderer). The
// first frame is seen through the script: its first line, a @dump, runs on
// the frame after the one that started the plug-in and drew it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_display.h"
#include "bench_program.h"
#include "support/bench_runner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 5;
constexpr double kFirstFrameGoalMs = 2000.0;

struct Timing {
    double firstFrameMs = -1.0;
    double exitMs = -1.0;
    int status = -1;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Timing runOnce(const fs::path& work) {
    fs::remove_all(work);
    const fs::path home = work / "home";
    fs::create_directories(home);
    const fs::path marker = work / "first-frame.txt";
    const fs::path script = work / "script.txt";
    std::ofstream(script) << "@dump " << marker.string() << "\n@quit\n";

    Timing t;
    const Clock::time_point start = Clock::now();
    const pid_t pid = benchprogram::start(home, script, {"LIBGL_ALWAYS_SOFTWARE=1"});
    int raw = 0;
    for (;;) {
        if (t.firstFrameMs < 0 && fs::exists(marker)) t.firstFrameMs = msSince(start);
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) break;
        if (msSince(start) > 120000.0) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    t.exitMs = msSince(start);
    t.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return t;
}

}  // namespace

int benchProgram(benchrun::Runner& runner) {
    if (!benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_STARTUP_XVFB", "bench_startup")) return 0;
    const fs::path work = fs::temp_directory_path() / ("bench_startup_" + std::to_string(::getpid()));
    std::vector<double> firstFrame, exit;
    for (int i = 0; i < kRuns; ++i) {
        const Timing t = runOnce(work);
        if (t.status != 0 || t.firstFrameMs < 0) {
            std::printf("bench_startup: run %d failed (exit status %d)\n", i + 1, t.status);
            fs::remove_all(work);
            return 1;
        }
        firstFrame.push_back(t.firstFrameMs);
        exit.push_back(t.exitMs);
    }
    fs::remove_all(work);
    const double first = benchtable::median(firstFrame);
    std::printf("\npellan start-up: Release, virtual display, Mesa software renderer, median of %d runs\n", kRuns);
    const benchtable::Table table({-33, 9, -1});
    table.row({"measure", "median ms", "goal"});
    table.row({"exec to the plug-in's first frame", {first, "%.0f"},
               benchtable::format("< %.0f ms: %s", kFirstFrameGoalMs, first < kFirstFrameGoalMs ? "met" : "MISS")});
    table.row({"exec to exit, script \"@quit\"", {benchtable::median(exit), "%.0f"}});
    return 0;
}

// CPU use of the program at rest: `pellan` of this tree started with a fresh
// HOME on the display of the run (Mesa's software renderer), a project of
// three experiments open, left alone until the plug-in has started and
// nothing has touched mouse or keyboard for more than 3 s, then its CPU time
// (user + system, all threads, from /proc/<pid>/stat) is read over 10 s of
// wall time. Then the mouse is moved over the window a few times (xdotool,
// when installed) and the frame times the program writes (PELLAN_FRAME_TIMES)
// say how long each move waited for the first frame drawn after it. Skipped
// without a display (run it under xvfb-run).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_program.h"
#include "support/bench_runner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kInputIdleSeconds = 3.0;
// A margin past the idle threshold, so every measured frame is an idle one.
constexpr double kSettleSeconds = 1.5;
constexpr double kMeasureSeconds = 10.0;
constexpr double kGoalPercent = 2.0;
constexpr double kStartTimeoutSeconds = 120.0;
// One frame period of a 60 Hz display.
constexpr double kFramePeriodMs = 1000.0 / 60.0;
constexpr int kMoves = 5;

extern "C" char** environ;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// utime + stime of the process in seconds; negative when it cannot be read.
double cpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // Fields after the command name, which is in parentheses and may hold blanks.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Field 3 (state) is the first after the name; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time of the threads of Mesa's software rasteriser (named "llvmpipe-N"):
// on a machine with a graphics processor that work is not the program's.
double rasteriserSeconds(pid_t pid) {
    double total = 0.0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        if (readFile(task.path() / "comm").rfind("llvmpipe", 0) != 0) continue;
        const std::string stat = readFile(task.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long ticks = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index == 14 || index == 15) ticks += std::stoull(field);
        total += static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return total;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Waits for the plug-in's start in the program's trace; false on a timeout or
// when the program ended.
bool waitForPluginStart(pid_t pid, const fs::path& trace) {
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < kStartTimeoutSeconds) {
        if (readFile(trace).find("_mox startup...") != std::string::npos) return true;
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Runs a command to its end; false when it could not run or failed.
bool run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int raw = 0;
    return waitpid(child, &raw, 0) == child && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// The seconds of the monotonic clock, as the program stamps its frames.
double monotonicSeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

struct Frame {
    double ms = 0.0;
    bool drawn = false;
    double end = 0.0;
};

// The program's frame times: "ms busy drawn end" per line.
std::vector<Frame> readFrames(const fs::path& p) {
    std::vector<Frame> frames;
    std::istringstream lines(readFile(p));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Frame f;
        int busy = 0, drawn = 0;
        if (fields >> f.ms >> busy >> drawn >> f.end) {
            f.drawn = drawn != 0;
            frames.push_back(f);
        }
    }
    return frames;
}

void stopProgram(pid_t pid) {
    // SIGTERM takes the orderly way out; a program that hangs is killed.
    kill(pid, SIGTERM);
    const Clock::time_point start = Clock::now();
    int raw = 0;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (secondsSince(start) > 30.0) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int benchProgram(benchrun::Runner&) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("bench_idle: no display: skipped (run it under xvfb-run)\n");
        return 0;
    }
    const fs::path work = fs::temp_directory_path() / ("bench_idle_" + std::to_string(::getpid()));
    fs::remove_all(work);
    const fs::path home = work / "home";
    fs::create_directories(home);
    const fs::path project = work / "three_masters.mec";
    fs::copy_file(PELLAN_IDLE_PROJECT, project);
    const fs::path times = work / "frames.txt";

    const pid_t pid = benchprogram::start(home, {}, {"PELLAN_FRAME_TIMES=" + times.string(), "LIBGL_ALWAYS_SOFTWARE=1"},
                                          {project.string()});
    if (!waitForPluginStart(pid, home / ".local" / "state" / "pellan" / "trace.log")) {
        std::printf("bench_idle: the program did not start its plug-in\n");
        stopProgram(pid);
        fs::remove_all(work);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kInputIdleSeconds + kSettleSeconds));

    const double cpuBefore = cpuSeconds(pid);
    const double rasterBefore = rasteriserSeconds(pid);
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    const double cpuAfter = cpuSeconds(pid);
    const double rasterAfter = rasteriserSeconds(pid);
    const double wall = secondsSince(from);

    // Mouse moves over the window, each after a second at rest.
    std::vector<double> moves;
    for (int i = 0; i < kMoves; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double at = monotonicSeconds();
        if (!run({"xdotool", "mousemove", std::to_string(300 + 40 * i), std::to_string(300 + 25 * i)})) break;
        moves.push_back(at);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stopProgram(pid);
    const std::vector<Frame> frames = readFrames(times);
    fs::remove_all(work);
    if (cpuBefore < 0.0 || cpuAfter < 0.0) {
        std::printf("bench_idle: cannot read the program's CPU time\n");
        return 1;
    }

    const double percent = 100.0 * (cpuAfter - cpuBefore) / wall;
    // The program is of the same tree as this benchmark.
#ifdef NDEBUG
    const char* build = "Release";
#else
    const char* build = "Debug";
#endif
    std::printf("\npellan at rest: %s, software renderer, a project of three experiments open, no input for "
                "more than %.0f s\n",
                build, kInputIdleSeconds);
    const benchtable::Table table({-42, 6, -17});
    table.row({"measure", "value", "goal"});
    table.row({benchtable::format("CPU time over %4.1f s of wall time (s)", wall), {cpuAfter - cpuBefore, "%.2f"}, ""});
    table.row({"CPU use, % of one core", {percent, "%.2f"},
               benchtable::format("< %.0f %%: %s", kGoalPercent, percent < kGoalPercent ? "met" : "MISS")});
    // Reported beside the total: without a graphics processor the software
    // rasteriser draws every frame on the CPU.
    const double rasterPercent = 100.0 * (rasterAfter - rasterBefore) / wall;
    table.row({"of which the software rasteriser, %", {rasterPercent, "%.2f"}, ""});

    // For each move, the first frame drawn after it: the wait before that
    // frame began (the move's own start-up by xdotool included) and the
    // time to its swap.
    std::vector<double> waits, latencies;
    for (double at : moves) {
        for (const Frame& f : frames) {
            if (!f.drawn || f.end <= at) continue;
            const double latency = 1000.0 * (f.end - at);
            latencies.push_back(latency);
            waits.push_back(std::max(0.0, latency - f.ms));
            break;
        }
    }
    if (waits.empty()) {
        table.row({"first frame after a mouse move", "n/a", "(no xdotool, or no frame stamps)"});
        return 0;
    }
    const double worstWait = *std::max_element(waits.begin(), waits.end());
    const double worstLatency = *std::max_element(latencies.begin(), latencies.end());
    table.row({"move to its first frame's swap, worst, ms", {worstLatency, "%.1f"}, ""});
    table.row({"move's wait before that frame, worst, ms", {worstWait, "%.1f"},
               benchtable::format("< %.1f ms: %s", kFramePeriodMs, worstWait < kFramePeriodMs ? "met" : "MISS")});
    std::printf("(%zu moves measured)\n", waits.size());
    return 0;
}

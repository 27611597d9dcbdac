// The window layer's per-frame costs on Mesa's software renderer: an idle
// frame at 1024x700 (goal: median under 3 ms), key and motion callbacks into
// the queue, and 10 000 immediate-mode rounded rectangles a frame. Needs a
// display: without DISPLAY it runs itself again under xvfb-run, and says it
// skipped when that is missing.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "bench_display.h"
#include "support/bench_runner.h"

namespace {

// Carries results from the benchmarks to the table in benchProgram. The idle frame writes its two
// times itself, while RateReporter fills in the rates after each run.
struct FrameStats {
    double medianMs = 0;
    double p99Ms = 0;
    double keysPerSecond = 0;
    double motionsPerSecond = 0;
    double rectsPerSecond = 0;
} stats;

void drainQueue()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

// Nearest-rank percentile on a copy, since sorting would disturb the caller's order. For 2000
// samples, p = 0.99 gives 0.99 * 1999 + 0.5 = 1979.51, so index 1979. An empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The shell's per-frame work with nothing to draw.
void BM_IdleFrame(benchmark::State& state)
{
    std::vector<double> ms;
    for (auto _ : state) {
        // Frames are timed one by one because the library's mean would hide the slow ones. Polling
        // comes first, as GLFW runs the event callbacks there and the dispatch then handles what
        // they queued.
        const auto t0 = std::chrono::steady_clock::now();
        glfwPollEvents();
        zMouseMsgUpdate();
        zMsgDispatch(zTimeNow());
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        zglfwSwapBuffers();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    stats.medianMs = percentile(ms, 0.5);
    stats.p99Ms = percentile(ms, 0.99);
    state.counters["median_ms"] = stats.medianMs;
    state.counters["p99_ms"] = stats.p99Ms;
}
// The fixed count leaves 20 frames above the 99th percentile's index.
BENCHMARK(BM_IdleFrame)->Iterations(2000)->Unit(benchmark::kMillisecond);

void BM_KeyCallback(benchmark::State& state)
{
    const int keys[] = {GLFW_KEY_A, GLFW_KEY_ENTER, GLFW_KEY_F5, GLFW_KEY_BACKSLASH};
    int i = 0;
    for (auto _ : state) {
        // Cycles through the four keys, first plain for i = 0 to 3, then with Control for i = 4 to
        // 7.
        zglfw3KeyHandler(nullptr, keys[i & 3], 0, GLFW_PRESS, (i & 4) ? GLFW_MOD_CONTROL : 0);
        // Emptying the queue every 1024 events bounds its memory. This happens inside the timed
        // loop, so the rate includes deleting the messages.
        if ((++i & 1023) == 0) drainQueue();
    }
    drainQueue();
    state.SetItemsProcessed(state.iterations());
    stats.keysPerSecond = 0;  // taken from the reporter's rate below
}
BENCHMARK(BM_KeyCallback);

// A motion event reads the framebuffer scale, which asks the X server for the
// window's geometry.
void BM_MotionCallback(benchmark::State& state)
{
    double x = 0;
    for (auto _ : state) {
        zMouseMsgMotionHandler(zglfwWindowPtr(), x, 300.0);
        // x climbs to 1000.5 and then restarts at 0, so successive events never repeat a position.
        x = x > 1000 ? 0 : x + 1.5;
    }
    zMouseMsgUpdate();
    drainQueue();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MotionCallback);

void BM_RoundedRects(benchmark::State& state)
{
    glViewport(0, 0, 1024, 700);
    // glLoadIdentity acts on the matrix selected just before it, so the projection is reset first
    // and the modelview matrix is current for the pixel setup.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    zglPixelMatrixFirstQuadrant();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < 10000; ++i) {
            // The multipliers scatter the rectangles over x below 900 and y below 600. With a size
            // of 100 by 60 they stay inside the 1024 by 700 viewport.
            const float x = static_cast<float>((i * 37) % 900), y = static_cast<float>((i * 53) % 600);
            zglColorI(static_cast<int>(0x3060C0FFu + static_cast<unsigned>(i % 7) * 0x100u));
            zglRoundedRect(x, y, x + 100, y + 60, 8, i & 1);
        }
        // Waits until the drawing is done; without it the loop could time little more than issuing
        // the commands.
        glFinish();
    }
    // The factor must equal the inner loop's count, or the rate is wrong.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RoundedRects)->Unit(benchmark::kMillisecond);

// Picks the rates out of the finished runs, then lets the console reporter print them as usual.
// The library derives items_per_second from SetItemsProcessed, so the idle frame, which does not
// call it, is skipped. Names are matched by prefix, as the library may append suffixes, and a
// later matching run replaces the earlier rate.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_KeyCallback", 0) == 0) stats.keysPerSecond = it->second;
            if (name.rfind("BM_MotionCallback", 0) == 0) stats.motionsPerSecond = it->second;
            if (name.rfind("BM_RoundedRects", 0) == 0) stats.rectsPerSecond = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};


}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // Comes before any window call; on false the program ends here with status 0.
    if (!benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_GFX_XVFB", "bench_gfx")) return 0;
    // The last argument 0 keeps a value the user has already set.
    setenv("PELLAN_TRACE_SILENT", "1", 0);
    zglfwInitialize();
    zglfwCreateWindow(1024, 700, "bench", false);
    zglfwRegisterCallbacks();

    RateReporter reporter;
    runner.run(reporter);

    // Read before the window is destroyed, since glGetString needs a current GL context.
    const ZGLFWWindowMetrics m = zglfwGetWindowMetrics();
    std::printf("\nWindow layer on %s, %dx%d framebuffer\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                m.framebufferW, m.framebufferH);
    const benchtable::Table table({-44, 14, 10});
    table.row({"measure", "value", "goal"});
    table.row({"idle frame, median", {stats.medianMs, "%.3f ms"}, "< 3 ms"});
    table.row({"idle frame, 99th percentile", {stats.p99Ms, "%.3f ms"}, "report"});
    table.row({"key events into the queue", {stats.keysPerSecond, "%.0f/s"}, "report"});
    table.row({"motion events (with scale refresh)", {stats.motionsPerSecond, "%.0f/s"}, "report"});
    table.row({"rounded rectangles (10 000 a frame)", {stats.rectsPerSecond, "%.0f/s"}, "report"});
    std::printf("idle-frame goal %s\n", stats.medianMs < 3.0 ? "met" : "NOT met");
    zglfwDestroyWindow();
    return 0;
}

/*
 * Times each frame between frameTimesBegin and frameTimesEnd, collects the results in memory and
 * writes them out in one go with frameTimesWrite. The calls share one state object, whose path
 * doubles as the on switch: while it is empty, nothing is recorded or written.
 */
#include "tovracore/shell/frame_times.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace_log/trace_log.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FrameTimes {
    std::string path;
    struct Frame {
        float ms;
        bool busy;
        bool drawn;
        double end;
    };
    std::vector<Frame> frames;
    Clock::time_point start;
};

FrameTimes& state()
{
    // Built at the first call of any function here, which reads the environment once; changing the
    // variable later has no effect.
    static FrameTimes times = [] {
        FrameTimes t;
        if (const char* p = std::getenv("PELLAN_FRAME_TIMES"); p && *p) t.path = p;
        return t;
    }();
    return times;
}

}  // namespace

bool frameTimesOn() { return !state().path.empty(); }

void frameTimesBegin()
{
    FrameTimes& t = state();
    if (!t.path.empty()) t.start = Clock::now();
}

void frameTimesEnd(bool busy, bool drawn)
{
    FrameTimes& t = state();
    if (t.path.empty()) return;
    // One clock reading serves both the duration and the end stamp, so the two agree.
    const Clock::time_point end = Clock::now();
    const float ms = std::chrono::duration<float, std::milli>(end - t.start).count();
    t.frames.push_back({ms, busy, drawn, std::chrono::duration<double>(end.time_since_epoch()).count()});
}

void frameTimesWrite()
{
    FrameTimes& t = state();
    if (t.path.empty()) return;
    std::FILE* file = std::fopen(t.path.c_str(), "w");
    if (!file) {
        trace("Cannot write the frame times to %s\n", t.path.c_str());
        return;
    }
    for (const FrameTimes::Frame& f : t.frames)
        std::fprintf(file, "%.3f %d %d %.6f\n", f.ms, f.busy ? 1 : 0, f.drawn ? 1 : 0, f.end);
    std::fclose(file);
}

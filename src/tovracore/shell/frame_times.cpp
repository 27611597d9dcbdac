#include "tovracore/shell/frame_times.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tovracore/logging/trace_log.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FrameTimes {
    std::string path;
    std::vector<std::pair<float, bool>> frames;
    Clock::time_point start;
};

FrameTimes& state()
{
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

void frameTimesEnd(bool busy)
{
    FrameTimes& t = state();
    if (t.path.empty()) return;
    const float ms = std::chrono::duration<float, std::milli>(Clock::now() - t.start).count();
    t.frames.emplace_back(ms, busy);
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
    for (const auto& [ms, busy] : t.frames) std::fprintf(file, "%.3f %d\n", ms, busy ? 1 : 0);
    std::fclose(file);
}

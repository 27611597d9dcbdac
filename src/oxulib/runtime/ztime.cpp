/*
 * Keeps a per-frame clock in plain globals, together with sleeping and calendar-time helpers.
 * zTimeTick is meant to run once a frame: it reads the clock, takes off the time spent paused,
 * derives the delta and frame rates, and then advances the simulated clock from that result. Pause
 * and resume share the accumulator that the tick subtracts, so frame time stands still during a
 * pause and continues without a jump. The clock, tick, pause and resume calls initialise the state
 * on first use. The text functions return static buffers that their next call overwrites.
 */
#include "oxulib/runtime/ztime.h"

#include "oxulib/debug/zassert.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

int zTimeInited = 0;
double zTimeStart = 0.0;
double zTime = 0.0;
double zTimeLastTick = 0.0;
double zTimeDT = 0.0;
float zTimeDTF = 0.0f;
double zTimeFPS = 0.0;
double zTimeAvgFPS = 0.0;
int zTimeFrameCount = 0;
int zTimeAvgWindow = 16;
int zTimeLastAvgWindow = -1;
double* zTimeAvgs = nullptr;
int zTimeAvgCount = 0;
int zTimePaused = 0;
double zTimeWhenPaused = 0.0;
double zTimePausedAccumulator = 0.0;
double zTimeSim = 0.0;
double zTimeSimStart = 0.0;
double zTimeSimDT = 0.0;
float zTimeSimDTF = 0.0f;
ZTimeMode zTimeSimMode = ZTIME_REAL;
double zTimeSimOldDT = 0.0;

namespace {

double (*clockSource)() = nullptr;

// Owns the sample ring that zTimeAvgs points into.
std::vector<double>& avgRing()
{
    static std::vector<double> ring;
    return ring;
}

double readClock()
{
    if (clockSource) return clockSource();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<double>(ns) / 1e9;
}

void ensureInit()
{
    if (!zTimeInited) zTimeInit();
}

const char* numericTime(const std::tm& t, char separator, char* buffer, std::size_t size)
{
    // The separator goes in as a string because a zero character printed with %c would end the
    // text early; as an empty string it vanishes, giving "20261215 09:12:28".
    const char sep[2] = {separator, 0};
    std::snprintf(buffer, size, "%d%s%02d%s%02d %02d:%02d:%02d", t.tm_year + 1900, sep,
                  t.tm_mon + 1, sep, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buffer;
}

// The simulated clock starts again: at 0 in simulation mode, else at the
// real clock's start.
void restartSimClock()
{
    if (zTimeSimMode == ZTIME_SIM) {
        zTimeSimStart = 0.0;
        zTimeSim = 0.0;
    } else {
        zTimeSimStart = zTimeStart;
        zTimeSim = zTime;
    }
}

// The present moment as calendar time, local or UTC.
std::tm calendarNow(bool utc)
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    if (utc) gmtime_r(&now, &t);
    else localtime_r(&now, &t);
    return t;
}

} // namespace

void zTimeSetClockSource(double (*clock)())
{
    clockSource = clock;
}

void zTimeInit()
{
    // The start time has to be set before restartSimClock, which copies it in real mode.
    zTimeInited = 1;
    zTimeStart = readClock();
    zTimeLastTick = zTimeStart;
    restartSimClock();
}

double zTimeNow()
{
    ensureInit();
    return readClock();
}

void zTimeTick()
{
    ensureInit();
    if (zTimePaused) {
        // Frame time freezes at the moment of the pause. Storing it as the last tick as well makes
        // the first delta after resuming start from that frozen time.
        zTime = zTimeWhenPaused - zTimePausedAccumulator;
        zTimeDT = 0.0;
        zTimeDTF = 0.0f;
        zTimeLastTick = zTime;
        if (zTimeFrameCount > 0) zTimeFPS = 0.0;
    } else {
        // With a pause at 10 s and a resume at 14 s the accumulator holds 4, so a clock reading of
        // 15 gives frame time 11, one second after the freeze.
        zTime = readClock() - zTimePausedAccumulator;
        zTimeDT = zTime - zTimeLastTick;
        zTimeDTF = static_cast<float>(zTimeDT);
        zTimeLastTick = zTime;
        if (zTimeFrameCount > 0) zTimeFPS = zTimeDT > 0.0 ? 1.0 / zTimeDT : 0.0;
    }

    // The window is a plain global and is used as a divisor below, so it must be at least 1.
    if (zTimeAvgWindow < 1) zTimeAvgWindow = 1;
    if (zTimeAvgWindow != zTimeLastAvgWindow) {
        // resize keeps the samples up to the smaller of the two lengths
        avgRing().resize(static_cast<std::size_t>(zTimeAvgWindow), 0.0);
        zTimeLastAvgWindow = zTimeAvgWindow;
    }
    // Resizing may move the samples, so the public pointer is fetched again on each tick.
    zTimeAvgs = avgRing().data();
    const int w = zTimeAvgWindow;
    zTimeAvgs[zTimeFrameCount % w] = zTime;
    ++zTimeAvgCount;
    // No average is produced until the ring has been filled once; until then the slot read here
    // could still hold the 0.0 it was created with.
    if (zTimeAvgCount >= w) {
        const double span = zTime - zTimeAvgs[(zTimeFrameCount + 1) % w];
        zTimeAvgFPS = span > 0.0 ? w / span : 0.0;
    }
    ++zTimeFrameCount;

    if (zTimeSimMode == ZTIME_REAL) {
        zTimeSimDT = zTimeDT;
        zTimeSimDTF = zTimeDTF;
        zTimeSim = zTime;
    } else {
        // In simulation mode the clock advances by whatever step zTimeSimDT holds, independent of
        // real frame time. A pause zeroes that step, which is why zTimePause saves it first.
        if (zTimePaused) {
            zTimeSimDT = 0.0;
            zTimeSimDTF = 0.0f;
        }
        zTimeSim += zTimeSimDT;
    }
}

void zTimePause()
{
    ensureInit();
    // Pauses nest: the outermost one records the time and the step, and inner ones just raise the
    // count.
    if (zTimePaused == 0) {
        zTimeWhenPaused = readClock();
        if (zTimeSimMode == ZTIME_SIM) zTimeSimOldDT = zTimeSimDT;
    }
    ++zTimePaused;
}

void zTimeResume()
{
    ensureInit();
    // A resume without a matching pause is ignored, so the count cannot go below zero.
    if (zTimePaused == 0) return;
    if (--zTimePaused == 0) {
        zTimePausedAccumulator += readClock() - zTimeWhenPaused;
        if (zTimeSimMode == ZTIME_SIM) {
            zTimeSimDT = zTimeSimOldDT;
            zTimeSimDTF = static_cast<float>(zTimeSimOldDT);
        }
    }
}

int zTimeIsPaused()
{
    return zTimePaused > 0 ? 1 : 0;
}

void zTimeResetPaused()
{
    zTimePausedAccumulator = 0.0;
}

void zTimeSetSimMode(ZTimeMode mode)
{
    if (mode == zTimeSimMode) return;
    restartSimClock();
    zTimeSimMode = mode;
}

void zTimeSleepSecs(int seconds)
{
    timespec ts{};
    ts.tv_sec = seconds;
    // An interrupted nanosleep writes the remaining time back into ts, so the loop sleeps just the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {}
}

void zTimeSleepMils(int milliseconds)
{
    timespec ts{};
    // The nanosecond field must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {}
}

const char* zTimeGetLocalTimeString(int)
{
    static char buffer[256];
    const std::tm t = calendarNow(false);
    if (!asctime_r(&t, buffer)) buffer[0] = 0;
    return buffer;
}

const char* zTimeGetLocalTimeStringNumeric(int, char separator)
{
    static char buffer[256];
    return numericTime(calendarNow(false), separator, buffer, sizeof buffer);
}

const char* zTimeGetUTCTimeStringNumeric(int, char separator)
{
    static char buffer[256];
    return numericTime(calendarNow(true), separator, buffer, sizeof buffer);
}

long long zTimeUTC()
{
    return static_cast<long long>(std::time(nullptr));
}

void zTimeGetLocalTime(int&, int&, int&, int&)
{
    ZASSERT(0);
}

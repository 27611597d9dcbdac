#pragma once
// Frame clock and time helpers. Main thread only: the state is plain globals.

enum ZTimeMode { ZTIME_REAL = 0, ZTIME_SIM = 1 };

extern int zTimeInited;
extern double zTimeStart;
extern double zTime;
extern double zTimeLastTick;
extern double zTimeDT;
extern float zTimeDTF;
extern double zTimeFPS;
extern double zTimeAvgFPS;
extern int zTimeFrameCount;
extern int zTimeAvgWindow;
extern int zTimeLastAvgWindow;
extern double* zTimeAvgs;
extern int zTimeAvgCount;
extern int zTimePaused;
extern double zTimeWhenPaused;
extern double zTimePausedAccumulator;
extern double zTimeSim;
extern double zTimeSimStart;
extern double zTimeSimDT;
extern float zTimeSimDTF;
extern ZTimeMode zTimeSimMode;
extern double zTimeSimOldDT;

void zTimeInit();
// Steady clock in seconds.
double zTimeNow();
// Once per frame: frame time, delta, frames per second and their average.
void zTimeTick();
void zTimePause();
void zTimeResume();
int zTimeIsPaused();
void zTimeResetPaused();
void zTimeSetSimMode(ZTimeMode mode);

void zTimeSleepSecs(int seconds);
void zTimeSleepMils(int milliseconds);

// "Tue Dec 15 09:12:28 2026\n" for the current local time.
const char* zTimeGetLocalTimeString(int unused = 0);
// "%d%s%02d%s%02d %02d:%02d:%02d" with a one-character separator (0: none).
const char* zTimeGetLocalTimeStringNumeric(int unused = 0, char separator = '/');
const char* zTimeGetUTCTimeStringNumeric(int unused = 0, char separator = '/');
// Seconds since 1970.
long long zTimeUTC();
// Not available on this platform: calling it fails an assertion.
void zTimeGetLocalTime(int& hour, int& minute, int& second, int& millisecond);

// Replaces the clock read by the frame clock (null restores the steady clock),
// so simulated clocks can drive it.
void zTimeSetClockSource(double (*clock)());

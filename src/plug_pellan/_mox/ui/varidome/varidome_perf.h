#pragma once
// Timing lines of the Varidome panel in the trace, switched by the
// environment variable "PELLAN_VARIDOME_PERF" (read once per process). With
// the switch off a timer costs one cached mode test. No GL.

// 0 off, 1 all timings, 2 only names starting "modern", 3 only "legacy".
int varidomePerfModeFromText(const char* value);
// The switch's mode, read on first use from any thread.
int varidomePerfMode();
// Whether timings of that name are written in `mode`.
bool varidomePerfEnabledFor(const char* name, int mode);
bool varidomePerfEnabledFor(const char* name);
// Seconds since a process-wide origin taken on first use (steady clock).
double varidomePerfNowSeconds();
// "Varidome[PERF][name] metric: value unit" when timing is on for the name.
void varidomePerfMetric(const char* name, const char* metric, double value, const char* unit = "");

// The panel's timings all go under this name.
inline constexpr const char* kVaridomePerfName = "modern-ui";

// Times a scope; writes "Varidome[PERF][name] label: seconds" when stopped.
struct VaridomeScopedPerfTimer {
    const char* name = nullptr;
    const char* label = nullptr;
    bool enabled = false;
    bool stopped = false;
    double startSeconds = 0.0;
    double elapsedSeconds = 0.0;

    VaridomeScopedPerfTimer(const char* name, const char* label);
    ~VaridomeScopedPerfTimer();
    VaridomeScopedPerfTimer(const VaridomeScopedPerfTimer&) = delete;
    VaridomeScopedPerfTimer& operator=(const VaridomeScopedPerfTimer&) = delete;

    void stop();
};

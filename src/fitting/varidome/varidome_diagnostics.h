#pragma once
// Diagnostics of the Varidome computation, silent by default: phase timing to
// the log ("PELLAN_VARIDOME_PERF") and the parity trace file
// ("MOX_VARIDOME_PARITY", "MOX_VARIDOME_PARITY_FILE"). Every switch, the time
// origin and the file are set once per process.

#include <cstdio>
#include <string>
#include <string_view>

#include "fitting/config/fit_run_context.h"

namespace fitting {

// 0 off, 1 all, 2 modern, 3 legacy.
int parsePerfMode(const char* value);
// The process-wide timing mode.
int varidomePerfMode();
// True in the modes in which the computation core times itself.
bool varidomeCorePerfEnabled();
// Seconds since the process-wide origin, taken at the first call.
double varidomeSecondsSinceOrigin();

class VaridomeScopedPerfTimer {
public:
    explicit VaridomeScopedPerfTimer(const char* name);
    ~VaridomeScopedPerfTimer();
    VaridomeScopedPerfTimer(const VaridomeScopedPerfTimer&) = delete;
    VaridomeScopedPerfTimer& operator=(const VaridomeScopedPerfTimer&) = delete;

    const char* name = nullptr;
    bool enabled = false;
    bool stopped = false;
    double start = 0.0;
};

void varidomePerfLogMetric(const char* name, double value, std::string_view suffix);

// "%.17g": reads back as the same double.
std::string formatParityDouble(double value);

namespace parity {

bool parseSwitch(const char* value);
// The file's path from the two variables' values (null when unset).
std::string filePath(const char* parityFile, const char* tmpdir);
// Opens for writing without following a planted link, creating the file with
// mode 0600 and emptying it; null when that fails.
std::FILE* openFile(const std::string& path);

bool enabled();
// Null when the open failed.
std::FILE* parityFile();

// Ends a record's line: "<separator>key=value" per field, then a line feed.
void appendFields(std::string& line, const FitRunContext::TraceFields& fields, char separator);

// A trace callback that writes one line per record to `file`, serialised, so
// pool threads may call it at once: "<id> <event> key=value ...".
FitRunContext::TraceCallback lineWriter(std::FILE* file);

}  // namespace parity

}  // namespace fitting

/*
 * Decides which timings reach the trace and writes them, as a single metric or as the length of a
 * scope. The mode and the clock come from the computation core; only the match of mode against
 * name is done here. A scoped timer takes its start in the constructor and reports from stop() or
 * the destructor, whichever runs first.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_perf.h"

#include <cctype>

#include "fitting/varidome/varidome_diagnostics.h"
#include "trace_log/trace_log.h"

namespace {

// The first n characters of a equal those of b, ignoring case; a shorter a differs.
bool startsWithIgnoringCase(const char* a, const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // tolower is defined only for EOF and unsigned char values, so a negative char has to be
        // cast first.
        if (!a[i] || std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// The computation core reads the same switch: one parser, one cached mode and
// one time origin for both.
int varidomePerfModeFromText(const char* value) { return fitting::parsePerfMode(value); }

int varidomePerfMode() { return fitting::varidomePerfMode(); }

bool varidomePerfEnabledFor(const char* name, int mode)
{
    if (!name || mode == 0) return false;
    if (mode == 1) return true;
    if (mode == 2) return startsWithIgnoringCase(name, "modern", 6);
    if (mode == 3) return startsWithIgnoringCase(name, "legacy", 6);
    return false;
}

bool varidomePerfEnabledFor(const char* name) { return varidomePerfEnabledFor(name, varidomePerfMode()); }

double varidomePerfNowSeconds() { return fitting::varidomeSecondsSinceOrigin(); }

void varidomePerfMetric(const char* name, const char* metric, double value, const char* unit)
{
    // A null unit is replaced by an empty string because "%s" needs a valid pointer.
    if (!metric || !varidomePerfEnabledFor(name)) return;
    trace("Varidome[PERF][%s] %s: %.6f%s\n", name, metric, value, unit ? unit : "");
}

VaridomeScopedPerfTimer::VaridomeScopedPerfTimer(const char* name, const char* label)
    : name(name), label(label), enabled(varidomePerfEnabledFor(name))
{
    if (enabled) startSeconds = varidomePerfNowSeconds();
}

VaridomeScopedPerfTimer::~VaridomeScopedPerfTimer() { stop(); }

void VaridomeScopedPerfTimer::stop()
{
    // The destructor calls stop() again after an explicit stop; this test keeps the line from
    // being written twice and elapsedSeconds at its first result.
    if (!enabled || stopped) return;
    stopped = true;
    elapsedSeconds = varidomePerfNowSeconds() - startSeconds;
    if (label && varidomePerfEnabledFor(name)) trace("Varidome[PERF][%s] %s: %.6fs\n", name, label, elapsedSeconds);
}

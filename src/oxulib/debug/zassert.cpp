#include "oxulib/debug/zassert.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>

#include "trace_log/trace_log.h"

namespace {

constexpr int kMaxFrames = 128;

// Set once at start-up, before any thread may fail a check.
std::string reportPath = "assert.txt";

// Every frame but the innermost (this handler), one per line.
void writeFrames(std::FILE* stream, void* const* frames, int count) {
    if (count <= 1) {
        std::fputs("  \n", stream);
        return;
    }
    char** symbols = backtrace_symbols(frames, count);
    for (int i = 1; i < count; ++i) {
        if (symbols) std::fprintf(stream, "%s\n", symbols[i]);
        else std::fprintf(stream, "%p\n", frames[i]);
    }
    std::free(symbols);
}

}  // namespace

void zAssertSetReportPath(const std::string& path) { reportPath = path.empty() ? "assert.txt" : path; }

void printStackTrace(std::FILE* stream) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::fputs("stack trace:\n", stream);
    writeFrames(stream, frames, count);
}

void zAssertFail(const char* expression, const char* file, int line, const char* function) {
    char message[4096];
    std::snprintf(message, sizeof message, "assert failed: '%s' at %s:%d func='%s'\n",
                  expression ? expression : "(null)", file ? file : "(null)", line,
                  function ? function : "(null)");

    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);

    if (std::FILE* report = std::fopen(reportPath.c_str(), "w")) {
        std::fputs(message, report);
        std::fflush(report);
        std::fputs("stack trace:\n", report);
        writeFrames(report, frames, count);
        std::fclose(report);
    }
    // The lines that led here are the ones worth reading.
    flushTraceLog();
    std::fputs(message, stderr);
    std::fputs("stack trace:\n", stderr);
    writeFrames(stderr, frames, count);
    std::fflush(stderr);
    std::fflush(stdout);
    // _exit, not exit: other threads may still be running, and static
    // destructors under them would turn one report into a second crash.
    _exit(1);
}

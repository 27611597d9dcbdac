#pragma once
// The program-wide trace log: one spdlog logger "trace" with a colour console
// copy on standard output (unless PELLAN_TRACE_SILENT says otherwise) and the
// file "trace.log", shared by instances running at once (trace_log_file_sink.h).
// Set up once, on first use or by initializeTraceLogger.
// A crash must not lose the last lines: the assertion handler and the fatal
// signal handlers (trace_log_crash.h) flush the log before the process ends.

#include <memory>
#include <source_location>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

// Where "trace.log" goes; the shell installs the per-user folder's path
// before the first line. Without a provider the file is "./trace.log". An
// empty path means no file.
using TraceLogPathProvider = std::string (*)();
void setTraceLogPathProvider(TraceLogPathProvider provider);

// Sets the log up and makes it the logging library's default logger, so the
// core's lines reach it too.
void initializeTraceLogger();

// Warning and error lines reach the file at once; the rest waits in the file's
// buffer until this is called (the shell does once per frame), so a busy log
// costs no write per line. Does nothing before the log is set up.
void flushTraceLog();

// The trace logger, null when none could be made.
std::shared_ptr<spdlog::logger> traceLogger();

// A format text that carries its caller's location.
struct TraceFormat {
    const char* text;
    std::source_location location;
    TraceFormat(const char* t, std::source_location l = std::source_location::current()) : text(t), location(l) {}
};

// printf-style line at debug level, any length.
void traceWithLocation(const std::source_location& location, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

template <typename... Args>
void trace(TraceFormat format, Args... args) {
    traceWithLocation(format.location, format.text, args...);
}

// The text as it is (braces and percent signs included), at debug level.
void traceNoFormatWithLocation(const std::source_location& location, const char* text);
inline void traceNoFormat(const char* text, std::source_location location = std::source_location::current()) {
    traceNoFormatWithLocation(location, text);
}

// One finished line at a level, trailing line ends removed.
void traceLogLine(spdlog::level::level_enum level, const std::source_location& location, std::string text);

// {}-style formatting at a given level.
template <typename... Args>
void logFormatted(spdlog::level::level_enum level, const std::source_location& location,
                  fmt::format_string<Args...> format, Args&&... args) {
    traceLogLine(level, location, fmt::format(format, std::forward<Args>(args)...));
}

namespace trace_log_detail {

// True when the value of PELLAN_TRACE_SILENT (null when unset) silences the console.
bool consoleSilenced(const char* value);

// Builds the logger as the set-up does, from the variable's value and the
// file path (empty: no file). Used by the set-up and by tests.
std::shared_ptr<spdlog::logger> buildTraceLogger(const char* silentValue, const std::string& filePath);

}  // namespace trace_log_detail

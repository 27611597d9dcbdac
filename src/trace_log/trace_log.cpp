#include "trace_log/trace_log.h"
#include "trace_log/trace_log_file.h"
#include "trace_log/trace_log_file_sink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace {

constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %s:%# %v";
// Instances running at once share the file; each line names its process.
constexpr const char* kFilePattern = "[%Y-%m-%d %H:%M:%S.%e] [pid %P] [%^%l%$] %s:%# %v";

std::once_flag setupOnce;
TraceLogPathProvider pathProvider = nullptr;
// The logger once set up, for flushes that must not set it up (a crash
// before the first line) nor wait on the set-up.
std::atomic<spdlog::logger*> readyLogger{nullptr};

// Why the last logger built has no file, empty when it has one. Built on first
// use, as the logger is: another file's static initialiser may log first.
std::string& fileProblemAtSetup() {
    static std::string problem;
    return problem;
}

std::shared_ptr<spdlog::logger>& traceLoggerInstance() {
    static std::shared_ptr<spdlog::logger> instance;
    return instance;
}

void ensureTraceLoggerInitialized() {
    std::call_once(setupOnce, [] {
        const std::string path = pathProvider ? pathProvider() : std::string("./trace.log");
        traceLoggerInstance() = trace_log_detail::buildTraceLogger(std::getenv("PELLAN_TRACE_SILENT"), path);
        readyLogger.store(traceLoggerInstance().get(), std::memory_order_release);
    });
}

}  // namespace

namespace trace_log_detail {

bool consoleSilenced(const char* value) {
    if (!value) return false;
    return !(std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0 || std::strcmp(value, "FALSE") == 0 ||
             std::strcmp(value, "False") == 0);
}

std::shared_ptr<spdlog::logger> buildTraceLogger(const char* silentValue, const std::string& filePath) {
    fileProblemAtSetup().clear();
    try {
        std::vector<spdlog::sink_ptr> sinks;
        if (!consoleSilenced(silentValue)) {
            auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
            console->set_pattern(kPattern);
            sinks.push_back(console);
        }
        if (!filePath.empty()) {
            try {
                auto file = std::make_shared<TraceLogFileSink>(filePath);
                file->set_pattern(kFilePattern);
                sinks.push_back(file);
                std::printf("# Trace log file: %s\n", filePath.c_str());
            } catch (const spdlog::spdlog_ex& e) {
                std::fprintf(stderr, "Failed to initialize trace file sink: %s\n", e.what());
                fileProblemAtSetup() = e.what();
            }
        }
        if (sinks.empty()) {
            // The log always has somewhere to go.
            sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
        }
        auto logger = std::make_shared<spdlog::logger>("trace", sinks.begin(), sinks.end());
        logger->set_level(spdlog::level::debug);
        logger->flush_on(spdlog::level::warn);
        return logger;
    } catch (const spdlog::spdlog_ex& e) {
        auto logger = std::make_shared<spdlog::logger>("trace-fallback",
                                                       std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::info);
        std::fprintf(stderr, "Trace logger fallback engaged: %s\n", e.what());
        return logger;
    }
}

}  // namespace trace_log_detail

void setTraceLogPathProvider(TraceLogPathProvider provider) { pathProvider = provider; }

void initializeTraceLogger() {
    ensureTraceLoggerInitialized();
    // The core logs through the library's default logger; its lines belong in
    // the same log as the shell's.
    if (traceLoggerInstance()) spdlog::set_default_logger(traceLoggerInstance());
}

void flushTraceLog() {
    spdlog::logger* logger = readyLogger.load(std::memory_order_acquire);
    if (!logger) return;
    try {
        logger->flush();
    } catch (...) {
        // A full disk must not end the program that tries to report it.
    }
}

std::string traceLogFileProblem() {
    ensureTraceLoggerInitialized();
    return fileProblemAtSetup();
}

std::shared_ptr<spdlog::logger> traceLogger() {
    ensureTraceLoggerInitialized();
    return traceLoggerInstance();
}

void traceLogLine(spdlog::level::level_enum level, const std::source_location& location, std::string text) {
    ensureTraceLoggerInitialized();
    const std::shared_ptr<spdlog::logger>& logger = traceLoggerInstance();
    if (!logger) return;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The text is the one argument of "{}", so braces in it stay literal.
    logger->log(spdlog::source_loc{location.file_name(), static_cast<int>(location.line()), location.function_name()},
                level, "{}", text);
}

void traceWithLocation(const std::source_location& location, const char* format, ...) {
    if (!format) return;
    char small[4096];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n >= 0 && n < static_cast<int>(sizeof small)) {
        text.assign(small, static_cast<std::size_t>(n));
    } else {
        // Longer lines are formatted again into a buffer of their own length.
        const std::size_t room = n >= 0 ? static_cast<std::size_t>(n) + 1 : 8192;
        std::vector<char> big(room);
        const int m = std::vsnprintf(big.data(), big.size(), format, again);
        if (m >= 0) text.assign(big.data(), std::min(static_cast<std::size_t>(m), room - 1));
    }
    va_end(again);
    traceLogLine(spdlog::level::debug, location, std::move(text));
}

void traceNoFormatWithLocation(const std::source_location& location, const char* text) {
    if (!text) return;
    traceLogLine(spdlog::level::debug, location, std::string(text));
}

#pragma once
// The file sink of "trace.log", which instances of the program running at once
// share. Each opens the file for appending and holds a shared lock on it while
// open; an instance that finds no other holding it empties the file first, so a
// lone run's log holds that run only. Lines are written whole, one write per
// flush, so the lines of two instances never cut into each other.

#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

class TraceLogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Throws the logging library's error when the file cannot be opened.
    explicit TraceLogFileSink(const std::string& path);
    ~TraceLogFileSink() override;
    TraceLogFileSink(const TraceLogFileSink&) = delete;
    TraceLogFileSink& operator=(const TraceLogFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    // Writes the waiting lines; false when the file took not all of them.
    bool writeWaiting();

    std::string path_;
    int fd_ = -1;
    std::string waiting_;
};

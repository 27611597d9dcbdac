/*
 * Swaps spdlog's process-wide default logger for one that writes to memory, and puts the former
 * one back on destruction, so nested captures must end in reverse order.
 */
#pragma once
// Captures what the default logger writes, at every level, while it lives.

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace testsupport {

class LogCapture {
public:
    // The ring keeps the last 64 messages; a 65th pushes out the oldest, so counts over lines()
    // hold only up to there.
    LogCapture()
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)),
          previous_(spdlog::default_logger())
    {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        // Puts the level name first, so tests can match a prefix such as "warning SVD:".
        logger->set_pattern("%l %v");
        logger->set_level(spdlog::level::debug);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "level text" per message, without the line end.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out = sink_->last_formatted();
        for (std::string& line : out)
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
        return out;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace testsupport

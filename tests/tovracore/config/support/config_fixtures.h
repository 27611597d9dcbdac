#pragma once
// What the option tests share: the trace lines written while a capture lives,
// and a fresh HOME (no XDG variables) per test.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "support/fresh_home.h"
#include "trace_log/trace_log.h"

namespace configtest {

namespace fs = std::filesystem;

class LineSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override { lines.emplace_back(msg.payload.data(), msg.payload.size()); }
    void flush_() override {}
};

// The trace log of the test program: no file, no console, only a sink that
// keeps the lines.
inline std::shared_ptr<LineSink> traceSink()
{
    static std::shared_ptr<LineSink> sink = [] {
        setTraceLogPathProvider([] { return std::string(); });
        auto s = std::make_shared<LineSink>();
        traceLogger()->sinks().clear();
        traceLogger()->sinks().push_back(s);
        return s;
    }();
    return sink;
}

// The lines traced since construction.
class TraceCapture {
public:
    TraceCapture() : sink_(traceSink()) { sink_->lines.clear(); }
    std::vector<std::string> lines() const { return sink_->lines; }
    // Whether a line holds the text.
    bool has(const std::string& text) const
    {
        for (const std::string& line : sink_->lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    int count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : sink_->lines)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    std::shared_ptr<LineSink> sink_;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh HOME for each test, with the trace capture set up first.
class FreshHome : public testsupport::FreshHome {
protected:
    void SetUp() override
    {
        traceSink();
        testsupport::FreshHome::SetUp();
    }
};

}  // namespace configtest

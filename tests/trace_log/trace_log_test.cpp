#include "trace_log/trace_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> readLogLines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

fs::path tracePath() { return fs::temp_directory_path() / ("trace_test_" + std::to_string(::getpid()) + ".log"); }

std::string tracePathText() { return tracePath().string(); }

// The program-wide log of this test program: file only, in a temporary file.
class TraceLogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PELLAN_TRACE_SILENT", "1", 1);
        setTraceLogPathProvider(tracePathText);
        initializeTraceLogger();
    }
    static void TearDownTestSuite() { fs::remove(tracePath()); }

    // The message part of the last line written: what follows "file:line ".
    static std::string lastMessage() {
        traceLogger()->flush();
        const auto lines = readLogLines(tracePath());
        if (lines.empty()) return "<none>";
        const std::string& line = lines.back();
        const auto at = line.find("trace_log_test.cpp:");
        if (at == std::string::npos) return "<no location> " + line;
        const auto space = line.find(' ', at);
        return line.substr(space + 1);
    }
};

TEST(TraceLogSetup, SilencingTable) {
    struct Case {
        const char* value;
        bool silenced;
    };
    const Case cases[] = {{nullptr, false}, {"0", false},  {"false", false}, {"FALSE", false}, {"False", false},
                          {"1", true},      {"yes", true}, {"", true},       {"off", true},    {"fAlse", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(trace_log_detail::consoleSilenced(c.value), c.silenced);
    }
}

TEST(TraceLogSetup, SinksFollowTheVariableAndThePath) {
    const fs::path file = fs::temp_directory_path() / ("trace_sinks_" + std::to_string(::getpid()) + ".log");
    auto both = trace_log_detail::buildTraceLogger(nullptr, file.string());
    EXPECT_EQ(both->name(), "trace");
    EXPECT_EQ(both->sinks().size(), 2u);
    EXPECT_EQ(both->level(), spdlog::level::debug);
    auto fileOnly = trace_log_detail::buildTraceLogger("1", file.string());
    EXPECT_EQ(fileOnly->sinks().size(), 1u);
    // Silenced and without a file, the log still writes to the console.
    auto fallbackConsole = trace_log_detail::buildTraceLogger("1", "");
    EXPECT_EQ(fallbackConsole->sinks().size(), 1u);
    // A file that cannot be made (its folder would lie inside a file) is skipped.
    auto noFile = trace_log_detail::buildTraceLogger(nullptr, (file / "x" / "trace.log").string());
    EXPECT_EQ(noFile->sinks().size(), 1u);
    fs::remove(file);
}

TEST_F(TraceLogTest, LinesKeepBracesLoseLineEndsAndCarryTheCallersLocation) {
    trace("value %d {} {0}\r\n", 5);
    EXPECT_EQ(lastMessage(), "value 5 {} {0}");
    const int line = __LINE__ + 1;
    traceNoFormat("100% {literal}");
    EXPECT_EQ(lastMessage(), "100% {literal}");
    const auto lines = readLogLines(tracePath());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("trace_log_test.cpp:" + std::to_string(line) + " "), std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find("[debug]"), std::string::npos);

    trace("\r\n\n");
    EXPECT_EQ(lastMessage(), "");
    logFormatted(spdlog::level::info, std::source_location::current(), "{} + {} = {}", 1, 2, 3);
    EXPECT_EQ(lastMessage(), "1 + 2 = 3");
}

// The core logs through the library's default logger: once the log is set up
// those lines reach trace.log too, with the core's {} formatting.
TEST_F(TraceLogTest, TheDefaultLoggerIsTheTraceLog) {
    EXPECT_EQ(spdlog::default_logger().get(), traceLogger().get());
    spdlog::info("FIT_PROGRESS: eval={} sse={}", 3, 0.25);
    traceLogger()->flush();
    const auto lines = readLogLines(tracePath());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("[info]"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("FIT_PROGRESS: eval=3 sse=0.25"), std::string::npos) << lines.back();
    spdlog::debug("FIT_JAC: begin eval={}", 4);
    traceLogger()->flush();
    EXPECT_NE(readLogLines(tracePath()).back().find("FIT_JAC: begin eval=4"), std::string::npos);
}

TEST_F(TraceLogTest, LongLinesAreLoggedWhole) {
    const std::string big(10000, 'z');
    trace("<%s>", big.c_str());
    EXPECT_EQ(lastMessage(), "<" + big + ">");
}

}  // namespace

#include "trace_log/trace_log.h"
#include "trace_log/trace_log_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Two instances of the program at once, as two processes on one log file.
class TwoInstances {
public:
    static constexpr int kLines = 40;

    // Each writes its lines of round r in turn: first A, then B, ...; B sets
    // its log up only after A has written, as a program started second does.
    // With `together` both set their logs up, then write at once without turns.
    TwoInstances(const fs::path& file, int rounds, bool together) {
        int aToB[2], bToA[2];
        if (pipe(aToB) != 0 || pipe(bToA) != 0) std::abort();
        for (int w = 0; w < 2; ++w) {
            pids[w] = fork();
            if (pids[w] == 0) {
                const int in = w == 0 ? bToA[0] : aToB[0];
                const int out = w == 0 ? aToB[1] : bToA[1];
                // A writer that ends early leaves the other an end of file, not a wait.
                close(w == 0 ? aToB[0] : bToA[0]);
                close(w == 0 ? bToA[1] : aToB[1]);
                std::_Exit(writeRounds(file, w, rounds, together, in, out));
            }
        }
        for (int fd : {aToB[0], aToB[1], bToA[0], bToA[1]}) close(fd);
        for (int w = 0; w < 2; ++w) waitpid(pids[w], &status[w], 0);
    }

    static std::string text(int writer, int round, int line) {
        // Long lines, so that a round fills more than a file buffer.
        return std::string(writer == 0 ? "A" : "B") + " round " + std::to_string(round) + " line " +
               std::to_string(line) + " " + std::string(150, writer == 0 ? 'a' : 'b');
    }

    pid_t pids[2] = {-1, -1};
    int status[2] = {-1, -1};

private:
    static int writeRounds(const fs::path& file, int writer, int rounds, bool together, int in, int out) {
        char token = 't';
        const auto pass = [&] { return write(out, &token, 1) == 1; };
        const auto await = [&] { return read(in, &token, 1) == 1; };
        std::shared_ptr<spdlog::logger> log;
        if (together) {
            log = trace_log_detail::buildTraceLogger("1", file.string());
            if (!pass() || !await()) return 3;
        }
        for (int r = 0; r < rounds; ++r) {
            if (!together && !(writer == 0 && r == 0) && !await()) return 3;
            if (!log) log = trace_log_detail::buildTraceLogger("1", file.string());
            for (int i = 0; i < kLines; ++i) log->debug("{}", text(writer, r, i));
            log->flush();
            const bool lastTurn = writer == 1 && r == rounds - 1;
            if (!together && !lastTurn && !pass()) return 4;
        }
        return 0;
    }
};

bool endedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The one who wrote a line, by the process tag it carries; -1 for none or both.
int writerOf(const std::string& line, const TwoInstances& run) {
    int found = -1;
    for (int w = 0; w < 2; ++w) {
        if (line.find("[pid " + std::to_string(run.pids[w]) + "]") == std::string::npos) continue;
        if (found != -1) return -1;
        found = w;
    }
    return found;
}

TEST(TraceLogInstances, ASecondInstanceKeepsTheFirstsLinesAndALoneStartBeginsAfresh) {
    const fs::path file = fs::temp_directory_path() / ("trace_turns_" + std::to_string(::getpid()) + ".log");
    { std::ofstream(file) << "a line of an earlier run\n"; }
    const int rounds = 3;
    TwoInstances run(file, rounds, false);
    ASSERT_TRUE(endedWell(run.status[0]) && endedWell(run.status[1]));

    // Every line of both, in the order they were written, each with its writer's tag.
    const auto lines = readLogLines(file);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * rounds * TwoInstances::kLines));
    std::size_t at = 0;
    for (int r = 0; r < rounds; ++r)
        for (int w = 0; w < 2; ++w)
            for (int i = 0; i < TwoInstances::kLines; ++i, ++at) {
                SCOPED_TRACE(lines[at]);
                EXPECT_EQ(writerOf(lines[at], run), w);
                EXPECT_TRUE(lines[at].ends_with(" " + TwoInstances::text(w, r, i)));
            }

    // Alone, an instance begins the file afresh, as one run's log.
    auto lone = trace_log_detail::buildTraceLogger("1", file.string());
    lone->info("the only instance");
    lone->flush();
    lone.reset();
    const auto after = readLogLines(file);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("the only instance"), std::string::npos);
    fs::remove(file);
}

// Writing at the same time, neither cuts into the other's lines.
TEST(TraceLogInstances, WritersAtOnceKeepEveryLineWhole) {
    const fs::path file = fs::temp_directory_path() / ("trace_together_" + std::to_string(::getpid()) + ".log");
    { std::ofstream{file}; }
    const int rounds = 50;
    TwoInstances run(file, rounds, true);
    ASSERT_TRUE(endedWell(run.status[0]) && endedWell(run.status[1]));
    int next[2] = {0, 0};  // each writer's lines stay in its own order
    for (const std::string& line : readLogLines(file)) {
        const int w = writerOf(line, run);
        ASSERT_NE(w, -1) << line;
        const int r = next[w] / TwoInstances::kLines, i = next[w] % TwoInstances::kLines;
        ASSERT_TRUE(line.ends_with(" " + TwoInstances::text(w, r, i))) << line;
        ++next[w];
    }
    EXPECT_EQ(next[0], rounds * TwoInstances::kLines);
    EXPECT_EQ(next[1], rounds * TwoInstances::kLines);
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

namespace {

// A static initialiser of another file that logs before the log library's own
// statics are set up; only the child of the test below has the variable.
constexpr const char* kLogAtStaticInit = "PELLAN_TRACE_LOG_AT_STATIC_INIT";
const bool loggedAtStaticInit = [] {
    if (!std::getenv(kLogAtStaticInit)) return false;
    setTraceLogPathProvider([] { return std::string(); });
    traceLogger()->info("logged during static initialisation");
    return true;
}();

}  // namespace

TEST(TraceLogStart, ServesAStaticInitialiserThatLogsFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv(kLogAtStaticInit, "1", 1);
    EXPECT_EXIT(std::exit(loggedAtStaticInit && traceLogFileProblem().empty() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    unsetenv(kLogAtStaticInit);
}

/*
 * Makes assertions fail inside death-test child processes, then checks from the parent what they
 * left behind: exit code 1, the message on stderr, the report file and the trace log. The child
 * helpers leave with 3 when they cannot change folder and 4 when an assertion lets control
 * through, so neither passes for the expected 1. Each death test works in its own temporary folder
 * and removes it at the end.
 */
#include "oxulib/debug/zassert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trace_log/trace_log.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Changing folder makes the report land in dir, and only the child's working folder is affected.
// The join holds the main thread back, so it cannot reach _Exit(4) before the worker's assertion
// fails.
void failInWorker(const char* dir) {
    if (chdir(dir) != 0) std::_Exit(3);
    std::thread worker([] {
        const int answer = 41;
        ZASSERT(answer == 42);
    });
    worker.join();
    std::_Exit(4);  // not reached
}

TEST(ZAssertDeathTest, AFailedAssertionReportsAndExitsWithOneFromAWorkerThread) {
    const fs::path dir = fs::temp_directory_path() / ("zassert_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string where = dir.string();
    EXPECT_EXIT(failInWorker(where.c_str()), ::testing::ExitedWithCode(1),
                "assert failed: 'answer == 42' at .*zassert_test.cpp:[0-9]+ func='operator\\(\\)'");

    const std::string report = readFile(dir / "assert.txt");
    EXPECT_EQ(report.rfind("assert failed: 'answer == 42' at ", 0), 0u) << report;
    const auto stack = report.find("\nstack trace:\n");
    ASSERT_NE(stack, std::string::npos);
    // The header just found is 14 characters long, so this asks for at least two more after it.
    EXPECT_GT(report.size(), stack + 15);  // at least one frame line follows
    fs::remove_all(dir);
}

void failWithReportIn(const char* path) {
    zAssertSetReportPath(path);
    ZASSERT(path == nullptr);
    std::_Exit(4);  // not reached
}

TEST(ZAssertDeathTest, TheReportGoesWhereTheProgramSetIt) {
    const fs::path dir = fs::temp_directory_path() / ("zassert_report_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string report = (dir / "state" / "assert.txt").string();
    fs::create_directories(dir / "state");
    EXPECT_EXIT(failWithReportIn(report.c_str()), ::testing::ExitedWithCode(1), "assert failed: 'path == nullptr'");
    EXPECT_EQ(readFile(report).rfind("assert failed: 'path == nullptr' at ", 0), 0u);
    fs::remove_all(dir);
}

// The folder of the death test below, named once by the parent: the test runs
// again in a fresh copy of this program, where the trace log is not set up.
constexpr const char* kFolderVariable = "PELLAN_ZASSERT_TEST_FOLDER";
std::string traceLogPath;
std::string traceLogPathText() { return traceLogPath; }

void logThenFail(const char* dir, int lines) {
    if (chdir(dir) != 0) std::_Exit(3);
    setenv("PELLAN_TRACE_SILENT", "1", 1);
    setTraceLogPathProvider(traceLogPathText);
    initializeTraceLogger();
    // No flush follows: the parent expects all these lines in the file although the process ends
    // at the assertion.
    for (int i = 0; i < lines; ++i) trace("step %d before the failed check\n", i);
    ZASSERT(lines == 0);
    std::_Exit(4);  // not reached
}

TEST(ZAssertDeathTest, AFailedAssertionKeepsTheTraceLogsLastLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the program anew and reruns this test in the child, whose own
    // process id would name another folder. The inherited variable makes both sides use the same
    // one.
    if (!std::getenv(kFolderVariable)) {
        const fs::path folder = fs::temp_directory_path() / ("zassert_log_" + std::to_string(::getpid()));
        setenv(kFolderVariable, folder.c_str(), 1);
    }
    const fs::path dir = std::getenv(kFolderVariable);
    fs::create_directories(dir);
    traceLogPath = (dir / "trace.log").string();
    const std::string where = dir.string();
    EXPECT_EXIT(logThenFail(where.c_str(), 20), ::testing::ExitedWithCode(1), "assert failed: 'lines == 0'");

    std::ifstream in(traceLogPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Steps 0 to 19 account for all 20 lines, so the failed assertion must not add one of its own.
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_NE(lines.back().find("step 19 before the failed check"), std::string::npos) << lines.back();
    fs::remove_all(dir);
}

TEST(ZAssert, StackTracesPrintToAStream) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    printStackTrace(f);
    std::rewind(f);
    char line[64] = {};
    // fgets keeps the newline, so the comparison below covers the entire first line.
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "stack trace:\n");
    std::fclose(f);
}

}  // namespace

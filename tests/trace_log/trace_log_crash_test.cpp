#include "trace_log/trace_log_crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "trace_log/trace_log.h"

namespace {

namespace fs = std::filesystem;

// The death tests run in a fresh copy of this program, where the log is not
// set up yet; the folder is named once, by the parent, through the environment.
constexpr const char* kFolderVariable = "PELLAN_TRACE_CRASH_TEST_FOLDER";
std::string logPath;
std::string logPathText() { return logPath; }

fs::path testFolder() {
    if (!std::getenv(kFolderVariable)) {
        const fs::path folder = fs::temp_directory_path() / ("trace_crash_" + std::to_string(::getpid()));
        setenv(kFolderVariable, folder.c_str(), 1);
    }
    return std::getenv(kFolderVariable);
}

std::vector<std::string> readLines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

constexpr int kLines = 20;

// Debug lines only, which wait in the file's buffer, then the crash.
void logThenDie(void (*die)()) {
    setenv("PELLAN_TRACE_SILENT", "1", 1);
    setTraceLogPathProvider(logPathText);
    initializeTraceLogger();
    installTraceLogCrashFlush();
    for (int i = 0; i < kLines; ++i) trace("step %d of the run before the crash\n", i);
    die();
    std::_Exit(0);  // not reached
}

void touchAProtectedPage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::_Exit(5);
    *static_cast<volatile int*>(page) = 1;
}
void raiseSegv() { raise(SIGSEGV); }
void callAbort() { std::abort(); }
void divideByZeroSignal() { raise(SIGFPE); }

// Anything but a normal end: a signal, or the exit a sanitizer's own report makes.
bool diedAbnormally(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

TEST(TraceLogCrashDeathTest, AFatalSignalKeepsTheLastLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = testFolder();
    fs::create_directories(folder);
    struct Case {
        const char* what;
        void (*die)();
    };
    const Case cases[] = {{"memory fault", touchAProtectedPage},
                          {"SIGSEGV sent", raiseSegv},
                          {"abort", callAbort},
                          {"SIGFPE sent", divideByZeroSignal}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logPath = (folder / ("trace" + std::to_string(n++) + ".log")).string();
        EXPECT_EXIT(logThenDie(c.die), diedAbnormally, "");
        const std::vector<std::string> lines = readLines(logPath);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
        EXPECT_NE(lines.back().find("step 19 of the run before the crash"), std::string::npos) << lines.back();
    }
    fs::remove_all(folder);
}

// A warning reaches the file at once, with the lines before it; the rest by a flush.
TEST(TraceLogCrashDeathTest, WarningsAreWrittenAtOnceAndTheRestByAFlush) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = testFolder();
    fs::create_directories(folder);
    logPath = (folder / "policy.log").string();
    const auto check = [] {
        setenv("PELLAN_TRACE_SILENT", "1", 1);
        setTraceLogPathProvider(logPathText);
        initializeTraceLogger();
        int code = 0;
        trace("a debug line\n");
        logFormatted(spdlog::level::warn, std::source_location::current(), "a warning");
        if (readLines(logPath).size() != 2) code += 10;
        trace("another debug line\n");
        flushTraceLog();
        if (readLines(logPath).size() != 3) code += 20;
        std::_Exit(code);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
    fs::remove_all(folder);
}

}  // namespace

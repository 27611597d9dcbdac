#include "oxulib/debug/zassert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    EXPECT_GT(report.size(), stack + 15);  // at least one frame line follows
    fs::remove_all(dir);
}

TEST(ZAssert, StackTracesPrintToAStream) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    printStackTrace(f);
    std::rewind(f);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "stack trace:\n");
    std::fclose(f);
}

}  // namespace

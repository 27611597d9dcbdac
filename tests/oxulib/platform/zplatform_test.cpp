/*
 * Checks the platform layer against real processes, files and environment variables, with results
 * read back from disk where possible. Shell text in log paths and arguments must stay plain data,
 * which the tests prove by looking for marker files that a shell would have created. Core counting
 * runs on a made-up topology tree and then on the machine's own. The clipboard is tried with its
 * in-process store and with installed handlers.
 */
#include "oxulib/platform/zplatform.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path)
{
    // A file that cannot be opened gives an empty string, not an error; the polling in the web
    // page test and the topology scan both build on that.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a private directory and deletes it with all its content afterwards. The aliases
// below only give the same fixture different suite names.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zplXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

using PlatformSystem = TempDir;

TEST_F(PlatformSystem, AppendsBothStreamsToTheLog)
{
    const fs::path log = dir_ / "run.log";
    // The temporary stream is closed at the end of this statement, so the line is on disk before
    // the command appends to it.
    std::ofstream(log) << "earlier\n";
    // The result is a raw wait status, not an exit code: it has to go through WIFEXITED and
    // WEXITSTATUS.
    const int status = zPlatformSystem("echo out; echo err 1>&2; exit 3", log.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(fileText(log), "earlier\nout\nerr\n");

    const fs::path fresh = dir_ / "fresh.log";
    EXPECT_EQ(zPlatformSystem("true", fresh.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The mask removes the file type bits; a newly created log must be readable and writable by
    // its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PlatformSystem, LogPathIsNeverShellText)
{
    // Quotes, semicolons and $(...) in the log path create exactly that file and run nothing.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The log name is relative, so it lands in the test directory, and so would the files of any
    // touch that a shell ran; the checks below look there.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const std::string name = "a'b\"c; touch pwned; $(touch pwned2) `touch pwned3`.log";
    const int status = zPlatformSystem("echo hi", name.c_str());
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fileText(dir_ / name), "hi\n");
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists(dir_ / "pwned2"));
    EXPECT_FALSE(fs::exists(dir_ / "pwned3"));
}

TEST_F(PlatformSystem, ArgumentVectorRunsNoShell)
{
    const fs::path marker = dir_ / "pwned";
    const fs::path log = dir_ / "args.log";
    const std::string evil = "x; touch " + marker.string() + " $(touch " + marker.string() + ") 'q\"";
    // printf repeats its format for each remaining argument, so every vector element shows up
    // once, closed by a bar, exactly as it was passed.
    EXPECT_EQ(zPlatformSystem({"printf", "%s|", evil, "two words"}, log.c_str()), 0);
    EXPECT_EQ(fileText(log), evil + "|two words|");
    EXPECT_FALSE(fs::exists(marker));
    const int status = zPlatformSystem({"sh", "-c", "exit 5"});
    EXPECT_EQ(WEXITSTATUS(status), 5);
    // The vector type is written out because a braced list with one string, or none, could also
    // initialise a const char* parameter. A program that cannot be started gives -1 and not a wait
    // status.
    EXPECT_EQ(zPlatformSystem(std::vector<std::string>{"/nonexistent/program"}), -1);
    EXPECT_EQ(zPlatformSystem(std::vector<std::string>{}), -1);
}

TEST_F(PlatformSystem, RefusesOverlongCommands)
{
    const std::string longCommand = "echo " + std::string(1100, 'x');
    EXPECT_EQ(zPlatformSystem(longCommand.c_str()), -1);
    const std::string longLog = (dir_ / std::string(200, 'l')).string();
    // The 5 is the length of "echo ". With a log path of 215 characters the command gets 5 + 804 =
    // 809, and 809 + 215 = 1024, which is already too long.
    const std::string cmd = "echo " + std::string(1024 - 5 - longLog.size(), 'y');
    EXPECT_EQ(zPlatformSystem(cmd.c_str(), longLog.c_str()), -1);  // together 1024 bytes
    // The refusal comes before the log file is created.
    EXPECT_FALSE(fs::exists(longLog));
    EXPECT_EQ(zPlatformSystem("exit 0"), 0);
    // A log that cannot be opened fails the call, although the command itself would succeed.
    EXPECT_EQ(zPlatformSystem("true", (dir_ / "no" / "dir.log").c_str()), -1);
}

using WebPage = TempDir;

TEST_F(WebPage, OpensOnlyWebAndFileAddresses)
{
    // A stub xdg-open records the address it was given.
    const fs::path stub = dir_ / "xdg-open";
    const fs::path record = dir_ / "opened.txt";
    // The stub appends because the two accepted addresses start two separate processes writing to
    // one record.
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(stub, fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    // The test directory goes first in the search path, so the stub is found ahead of an installed
    // xdg-open.
    setenv("PATH", (dir_.string() + ":" + savedPath).c_str(), 1);

    // From here to the null pointer each address must be refused: a wrong scheme, a space, an
    // option-like text or no text at all leaves no line in the record.
    zPlatformShowWebPage("javascript:alert(1)");
    zPlatformShowWebPage("ftp://example.org/x");
    zPlatformShowWebPage("http://exa mple.org");
    zPlatformShowWebPage("--help");
    zPlatformShowWebPage(nullptr);
    zPlatformShowWebPage("https://example.org/a?b=$(id)");
    // The scheme is compared without regard to case, and the address is passed on in its original
    // spelling.
    zPlatformShowWebPage("FILE:///tmp/x.html");
    setenv("PATH", savedPath.c_str(), 1);

    std::string text;
    // The opener may still be running when the call returns, so this polls for up to 200 * 10 ms =
    // 2 s. The two lines have 30 and 19 bytes with their line ends, so one alone stays below 40.
    for (int i = 0; i < 200 && text.size() < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = fileText(record);
    }
    const std::set<std::string> expected = {"https://example.org/a?b=$(id)", "FILE:///tmp/x.html"};
    // A set, because the order in which the two processes write is not fixed.
    std::set<std::string> got;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) got.insert(line);
    EXPECT_EQ(got, expected);
}

TEST(Processors, CountsDistinctCoresOfTheTopology)
{
    char tmpl[] = "/tmp/zcpuXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    // Two packages, two cores each, with two hardware threads on package 0.
    const int layout[][3] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {3, 0, 1}, {4, 1, 0}, {5, 1, 1}};
    // The columns are CPU number, package and core. Core numbers repeat across packages, so pairs
    // are what counts: CPUs 2 and 3 repeat (0,0) and (0,1), leaving four distinct pairs.
    for (const auto& cpu : layout) {
        const fs::path topo = root / ("cpu" + std::to_string(cpu[0])) / "topology";
        fs::create_directories(topo);
        std::ofstream(topo / "physical_package_id") << cpu[1] << "\n";
        std::ofstream(topo / "core_id") << cpu[2] << "\n";
    }
    // Starts with "cpu" but has no number after it, so it must not be taken for a processor.
    fs::create_directories(root / "cpufreq");
    fs::create_directories(root / "cpu9");  // no topology: not counted
    EXPECT_EQ(zplatformCountPhysicalCores(root.c_str()), 4);
    EXPECT_EQ(zplatformCountPhysicalCores((root / "none").c_str()), 0);
    fs::remove_all(root);

    // The machine's own count: pairs read here with the standard library.
    std::set<std::pair<std::string, std::string>> pairs;
    // With an error code a missing directory gives an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/devices/system/cpu", ec)) {
        const std::string name = e.path().filename().string();
        // The length test comes before name[3] is read; names such as cpufreq fail the digit test.
        if (name.rfind("cpu", 0) != 0 || name.size() < 4 || !std::isdigit(static_cast<unsigned char>(name[3]))) continue;
        const std::string pkg = fileText(e.path() / "topology/physical_package_id");
        const std::string core = fileText(e.path() / "topology/core_id");
        if (!pkg.empty() && !core.empty()) pairs.emplace(pkg, core);
    }
    // Without topology files there is nothing to compare with, so only the lower limit of one is
    // checked.
    if (pairs.empty())
        EXPECT_GE(zplatformGetNumProcessors(), 1);
    else
        EXPECT_EQ(zplatformGetNumProcessors(), static_cast<int>(pairs.size()));
}

TEST(Clipboard, InProcessRoundTrip)
{
    char buffer[64];
    zplatformCopyToClipboard("a\nb", 3);
    ASSERT_EQ(zplatformGetTextFromClipboard(buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "a\nb");

    // The literal is split because the hex escape would otherwise swallow the "f" of "four". CR LF
    // and a lone CR each turn into one LF, and the three-byte line separator U+2028 is dropped.
    const std::string crlf = "one\r\ntwo\rthree\xe2\x80\xa8" "four";
    zplatformCopyToClipboard(crlf.data(), static_cast<int>(crlf.size()));
    zplatformGetTextFromClipboard(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "one\ntwo\nthreefour");

    // Cut at a UTF-8 boundary: "é" is two bytes and does not fit after "ab".
    zplatformCopyToClipboard("ab\xc3\xa9", 4);
    // Room for three bytes and the terminator: "ab" plus both bytes of the last character would
    // need five.
    char small[4];
    EXPECT_EQ(zplatformGetTextFromClipboard(small, sizeof small), 2);
    EXPECT_STREQ(small, "ab");
}

TEST(Clipboard, InstalledHandlersAreUsed)
{
    // Static, because lambdas that convert to plain function pointers cannot capture locals.
    static std::string store;
    static bool empty = false;
    zplatformSetClipboardHandlers([](const char* t) { store = t; },
                                  []() -> const char* { return empty ? nullptr : store.c_str(); });
    zplatformCopyToClipboard("via handler", 11);
    EXPECT_EQ(store, "via handler");
    char buffer[32] = "untouched";
    empty = true;
    // A null from the handler is reported as -1 and the caller's buffer is not written.
    EXPECT_EQ(zplatformGetTextFromClipboard(buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "untouched");
    empty = false;
    zplatformGetTextFromClipboard(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "via handler");
    // The handlers are process-wide, so they are removed before other tests use the clipboard.
    zplatformSetClipboardHandlers(nullptr, nullptr);
}

TEST(Placeholders, DoNothing)
{
    EXPECT_EQ(zPlatformSpawnProcess("x", "y"), 0);
    EXPECT_EQ(zPlatformIsProcessRunning(1), 0);
    EXPECT_EQ(zPlatformKillProcess(1), 0);
    EXPECT_EQ(zPlatformGetNumberProcessors(), 1);
    zPlatformNoErrorBox();
    zprofGLGUIToggle();
    zprofGLGUIRender();
    zprofGLGUIDumpRecurse();
}

} // namespace

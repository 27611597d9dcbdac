// A supervised script: its status comes through the supervisor, and its whole
// process group (what it started included) ends when the thread that started
// it ends, however it ends, and when the script ends.

#include "plug_pellan/_mox/io/supervised_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process is there and not ended (a zombie has ended).
bool running(pid_t pid)
{
    const std::string stat = textOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool endsSoon(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The pid a script wrote into `file`, once it is there.
pid_t pidWritten(const fs::path& file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = textOf(file);
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int statusOf(pid_t pid)
{
    int raw = 0;
    if (::waitpid(pid, &raw, 0) != pid) return -2;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class SupervisedProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("pellan_supervised_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SupervisedProcess, TheScriptsStatusComesThrough)
{
    const fs::path log = dir_ / "log.txt";
    struct Case {
        std::vector<std::string> argv;
        int status;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "echo drawn; exit 3"}, 3},
        {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{(dir_ / "no such interpreter").string()}, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const pid_t pid = mox::startSupervisedProcess(c.argv, {"PATH=/usr/bin:/bin"}, log.string());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(statusOf(pid), c.status);
    }
    EXPECT_EQ(textOf(log), "drawn\n");
}

// The starting thread ends (as every thread does when the program is killed):
// the script and its child go with it; a signal to the group reaches the
// script, not the supervisor, which reports it.
TEST_F(SupervisedProcess, TheGroupEndsWithTheThreadThatStartedIt)
{
    const fs::path child = dir_ / "child";
    const std::string script = "sleep 600 & echo $! > '" + child.string() + "'; wait";
    pid_t pid = -1, sleeper = -1;
    // The thread ends once the script has started its child.
    std::thread starter([&] {
        pid = mox::startSupervisedProcess({"/bin/sh", "-c", script}, {"PATH=/usr/bin:/bin"}, "");
        if (pid > 0) sleeper = pidWritten(child);
    });
    starter.join();
    ASSERT_GT(pid, 0);
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(endsSoon(sleeper)) << "the script's child outlived the thread that started the script";
    EXPECT_EQ(statusOf(pid), -1) << "the supervisor is killed with its group";

    fs::remove(child);
    const pid_t second = mox::startSupervisedProcess({"/bin/sh", "-c", script}, {"PATH=/usr/bin:/bin"}, "");
    ASSERT_GT(second, 0);
    const pid_t secondSleeper = pidWritten(child);
    ASSERT_GT(secondSleeper, 0);
    ::kill(-second, SIGTERM);
    EXPECT_EQ(statusOf(second), 128 + SIGTERM);
    ::kill(-second, SIGKILL);
    EXPECT_TRUE(endsSoon(secondSleeper));
}

// A signal to the group sent at once, before the supervisor has started the
// script, still reaches the script: a quit right after a start does not wait
// for the script to finish on its own.
TEST_F(SupervisedProcess, ASignalSentAtOnceReachesTheScript)
{
    for (const int s : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(s);
        const pid_t pid = mox::startSupervisedProcess({"/bin/sh", "-c", "sleep 60"}, {"PATH=/usr/bin:/bin"}, "");
        ASSERT_GT(pid, 0);
        ::kill(-pid, s);
        const bool ended = endsSoon(pid);
        if (!ended) ::kill(-pid, SIGKILL);
        EXPECT_TRUE(ended) << "the script did not get the signal sent before it started";
        EXPECT_EQ(statusOf(pid), 128 + s);
    }
}

}  // namespace

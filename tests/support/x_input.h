#pragma once
// Real X input to the program's window, by xdotool: the pointer moved and
// the buttons pressed as a person's mouse does, through the window system
// and the program's input callbacks. The program runs on an X server of its
// own (`PrivateDisplay`): on the shared display of the test run the windows
// of other tests, all placed at the same corner, would take the clicks. The
// script of the run waits for the test between its steps ("@wait", README,
// test script hook).

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/program_run.h"

namespace testsupport {

inline bool xdotoolInstalled() {
    return std::system("command -v xdotool >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") == 0;
}

// An Xvfb server of the test's own, made the DISPLAY of this process (and so
// of the program and of xdotool) while it lives; the former DISPLAY after.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const char* screen = "1280x1024x24") {
        if (const char* d = std::getenv("DISPLAY")) former_ = d;
        int fds[2];
        if (pipe(fds) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            if (!freopen("/dev/null", "w", stderr)) _exit(126);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        ok_ = true;
    }
    ~PrivateDisplay() {
        if (former_.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", former_.c_str(), 1);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    bool ok() const { return ok_; }

private:
    pid_t pid_ = -1;
    std::string former_;
    bool ok_ = false;
};

// Runs xdotool on the window of the process (found by its process id, once it
// is mapped): `actions` are xdotool commands on that window ("%1").
inline bool xdotoolOnWindow(pid_t pid, const std::string& actions) {
    const std::string command = "xdotool search --all --sync --onlyvisible --pid " + std::to_string(pid) + " \"\" " + actions +
                                " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A left click at (x, y) of the window, in pixels from its top left corner.
inline bool clickInWindow(pid_t pid, int x, int y) {
    return xdotoolOnWindow(pid, "mousemove --sync --window %1 " + std::to_string(x) + " " + std::to_string(y) +
                                    " click 1");
}

// Whether the child has ended (gone, or a zombie not yet waited for).
inline bool ended(const Child& child) {
    const std::string stat = readFile("/proc/" + std::to_string(child.pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Waits (at most `seconds`) until the file exists; false when it never came
// (the program ended or failed before its script got there).
inline bool awaitFile(const std::filesystem::path& path, const Child& child, int seconds = 300) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (ended(child)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Script lines that stop the script until the test has acted: the script
// writes `ready` (after the dump `before`, which is then complete) and waits
// for `go`, which `releaseScript` creates.
inline std::string pauseForTest(const std::filesystem::path& before, const std::filesystem::path& ready,
                                const std::filesystem::path& go) {
    return "@dump " + before.string() + "\n@dump " + ready.string() + "\n@wait " + go.string() + "\n";
}

inline void releaseScript(const std::filesystem::path& go) { writeFile(go, "go\n"); }

}  // namespace testsupport

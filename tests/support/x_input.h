#pragma once
// Real X input to the program's window on the test run's display, by
// xdotool: the pointer moved and the buttons pressed as a person's mouse
// does, through the window system and the program's input callbacks. The
// script of the run waits for the test between its steps: the test runs
// `stepBetween` while the program sits on "@wait" (README, test script hook).

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/program_run.h"

namespace testsupport {

inline bool xdotoolInstalled() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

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

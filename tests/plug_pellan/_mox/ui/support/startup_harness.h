#pragma once
// The program's real start-up, run inside a copy of the test process: the
// child of a fork calls the shell's main function with a fresh HOME and a
// test script that pumps N frames, then runs a probe inside the live program
// (widgets, session, globals) and quits in the orderly way. The parent waits
// and gets the probe's report, the whole trace and the exit status.
//
// A fork per run keeps every run apart: the shell's process-wide state (the
// running plug-in, the trace log, the window library) starts clean each time,
// so a test program may start the program as often as its tests like. Fork
// before anything in the test process starts threads.
//
// The shell finds its runnable tree from the executable's path, so the run
// uses the build tree's (core/, plugins/mox/ above the test binary); only
// HOME and the per-user folders are temporary. Needs a display (xvfb-run);
// `displayMissing()` tells a test to skip.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "trace_log/trace_log.h"
#include "tovracore/shell/app_shell.h"

namespace moxtest {

namespace startup_detail {

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Set in the child only, before the shell starts.
inline std::function<std::string()>& probe() {
    static std::function<std::string()> f;
    return f;
}
inline std::filesystem::path& runFolder() {
    static std::filesystem::path p;
    return p;
}
inline std::string& traceFilePath() {
    static std::string p;
    return p;
}

inline void probeHandler(ZHashTable*) {
    writeFile(runFolder() / "probe.txt", probe() ? probe()() : std::string());
}

// What an earlier test of this process may have left: queued messages, widgets.
inline void clearInheritedState() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        if (auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i))) {
            if (!w->parent) w->die();
        }
    }
    ZUI::zuiGarbageCollect();
}

// Every trace line of the run, whoever set the trace log up, goes to a file
// of the run.
inline void copyTraceToRunFolder() {
    traceFilePath() = (runFolder() / "trace.log").string();
    setTraceLogPathProvider([] { return traceFilePath(); });
    if (const auto logger = traceLogger()) {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((runFolder() / "run-trace.log").string(), true);
        sink->set_pattern("%v");
        logger->sinks().push_back(sink);
    }
}

[[noreturn]] inline void runChild(const std::vector<std::string>& args) {
    const std::filesystem::path home = runFolder() / "home";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    setenv("PELLAN_SCRIPT", (runFolder() / "script.txt").c_str(), 1);
    setenv("PELLAN_TRACE_SILENT", "1", 1);
    if (!std::freopen((runFolder() / "stdout.txt").c_str(), "w", stdout) ||
        !std::freopen((runFolder() / "stderr.txt").c_str(), "w", stderr)) {
        _exit(126);
    }
    clearInheritedState();
    copyTraceToRunFolder();
    zMsgSetHandler("MoxTest_Probe", probeHandler);

    std::vector<std::string> argStore{"pellan"};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = pellanShellMain(static_cast<int>(argStore.size()), argv.data());
    std::fflush(nullptr);
    if (const auto logger = traceLogger()) logger->flush();
    // No exit handlers: they belong to the test process.
    _exit(status);
}

}  // namespace startup_detail

struct StartupOptions {
    // Frames pumped after the plug-in has started, before the probe runs.
    int frames = 5;
    // Command-line arguments after the program's name.
    std::vector<std::string> args;
    // Files written into HOME before the start (path relative to HOME, text).
    std::vector<std::pair<std::string, std::string>> homeFiles;
    int timeoutSeconds = 300;
};

struct StartupRun {
    // The program's exit status; -1 when it died of a signal or was killed.
    int exitStatus = -1;
    bool timedOut = false;
    // What the probe returned, empty when it never ran.
    std::string probe;
    bool probeRan = false;
    // Every trace line of the run, one per line.
    std::string trace;
    std::string standardError;
};

inline bool displayMissing() { return std::getenv("DISPLAY") == nullptr; }

// Starts the program in a forked copy of this process, pumps the frames, runs
// `probe` inside it (on the main thread, between two frames) and quits.
inline StartupRun runStartup(const StartupOptions& options, std::function<std::string()> probe) {
    namespace fs = std::filesystem;
    using namespace startup_detail;
    char tmpl[] = "/tmp/pellan-startupXXXXXX";
    StartupRun run;
    if (!mkdtemp(tmpl)) return run;
    const fs::path dir = tmpl;
    fs::create_directories(dir / "home");
    for (const auto& [relative, text] : options.homeFiles) {
        fs::create_directories((dir / "home" / relative).parent_path());
        writeFile(dir / "home" / relative, text);
    }
    writeFile(dir / "script.txt",
              "@frames " + std::to_string(options.frames) + "\ntype=MoxTest_Probe\n@frames 1\n@quit\n");

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        runFolder() = dir;
        startup_detail::probe() = std::move(probe);
        runChild(options.args);
    }
    int raw = 0;
    if (pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                run.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.exitStatus = !run.timedOut && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    run.probeRan = fs::exists(dir / "probe.txt");
    run.probe = readFile(dir / "probe.txt");
    run.trace = readFile(dir / "run-trace.log");
    run.standardError = readFile(dir / "stderr.txt");
    std::error_code ec;
    if (!std::getenv("PELLAN_KEEP_STARTUP_RUN")) fs::remove_all(dir, ec);
    return run;
}

// ---- helpers for probes (they run inside the program)

// The widget exists, is alive, and neither it nor an ancestor is hidden.
inline bool widgetShown(const char* name) {
    ZUI* w = ZUI::zuiFindByName(name);
    if (!w || w->ZHashTable::getI("dead", 0)) return false;
    for (ZUI* a = w; a; a = a->parent) {
        if (a->hidden) return false;
    }
    return true;
}

// "name=shown" or "name=hidden" or "name=absent", one line per widget.
inline std::string widgetStates(const std::vector<const char*>& names) {
    std::string out;
    for (const char* name : names) {
        ZUI* w = ZUI::zuiFindByName(name);
        out += name;
        out += !w ? "=absent\n" : widgetShown(name) ? "=shown\n" : "=hidden\n";
    }
    return out;
}

}  // namespace moxtest

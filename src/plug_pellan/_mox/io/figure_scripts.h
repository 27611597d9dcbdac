#pragma once
// The figure scripts run off the main thread, one after another, so that the
// window goes on while they draw: a queue and the thread that empties it.
// Each script leads a process group of its own and is killed with the
// program. Cancelling (or shutting down) drops the queue and ends the running
// script's process group at once. Queue, cancel and shutdown belong to the
// main thread; the hooks are called from the script thread.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace mox {

struct FigureScript {
    // What the script is called in the boxes and the trace ("plotExperiment.py").
    std::string name;
    // Interpreter, script, arguments; run without a shell.
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    // Both output streams are appended to it; /dev/null when empty.
    std::string logPath;
    // Past it the script gets SIGTERM, and SIGKILL `grace` later.
    std::chrono::milliseconds limit{300'000};
    std::chrono::milliseconds grace{5'000};
};

struct FigureScriptsUi {
    // After a script that failed (not after a cancelled one): its status, as
    // a wait status reads (exit code, 127 when it could not start, 128 + n after signal n).
    std::function<void(const FigureScript&, int status)> failed;
    // The number of scripts queued or running changed.
    std::function<void()> changed;
    std::function<void(const std::string&)> trace;
};

void setFigureScriptsUi(FigureScriptsUi ui);

void queueFigureScript(FigureScript script);
// Scripts queued or running.
int figureScriptsPending();
// Drops the queued scripts and ends the running one's process group.
void cancelFigureScripts();
// As cancelFigureScripts, then waits for the script thread to end.
void stopFigureScripts();
// Waits until no script is queued or running (for callers without a window).
void waitForFigureScripts();

}  // namespace mox

#pragma once
// The figure scripts run off the main thread, one after another, so that the
// window goes on while they draw: a queue and the thread that empties it.
// Each script leads a process group of its own and is killed with the
// program. Cancelling (or shutting down) drops the queue and ends the running
// script's process group at once. Queue, cancel and shutdown belong to the
// main thread; the hooks are called from the script thread.
//
// A script draws its figure into a folder of the program's own; only when it
// has ended well is the figure moved to its name, under the rule of the
// export's own names (project/io/own_file.h), so that nothing put at the name
// while the script ran is written through.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/export_file.h"

namespace mox {

// A figure drawn at `drawn`, to be put at `path`, of which the last
// `ownNames` names are the export's own.
struct FigureOutput {
    std::string drawn;
    std::string path;
    int ownNames = 1;
};

// A folder the program made for a script to draw in, removed with all in it
// when the last copy of it goes.
class ScratchFolder {
public:
    // Made with mode 0700 in the system's temporary folder; `error` set when it cannot be.
    static std::shared_ptr<const ScratchFolder> make(int& error);
    explicit ScratchFolder(std::string path) : path_(std::move(path)) {}
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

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
    // The figures moved into place after the script ended with status 0.
    std::vector<FigureOutput> outputs;
    std::shared_ptr<const ScratchFolder> scratch;
    // The export the figures belong to: told what was put in place or refused,
    // and held open until the script is done.
    std::shared_ptr<ExportRun> run;
};

// Moves the figure into place, the export told what it wrote or why not; a
// figure the script did not draw is only traced.
void placeFigure(const FigureOutput& output, ExportRun& run, const std::function<void(const std::string&)>& trace);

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

/*
 * Finds a Python interpreter that can draw plots, proves it with a check script on a background
 * thread, and queues plotting scripts for it. pythonInitialize collects candidate paths and gives
 * them to PythonFinder, whose thread tries them in order and keeps the first that passes. The
 * finder's atomic state holds the answer; plain variables such as _pythonAvailable are the main
 * thread's own copy, which pythonCheckComplete and pythonEnsureAvailable bring up to date. Each
 * plot function turns its values into a list of texts, which goes through runFigureScript and
 * queueScript to the figure queue. Folders, hooks and time limits should be set before
 * pythonInitialize, because the search and the check read them.
 */
#include "plug_pellan/_mox/io/python_bridge.h"

#include "plug_pellan/_mox/io/figure_scripts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <spdlog/spdlog.h>

#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/io/supervised_process.h"
#include "project/io/own_file.h"

// POSIX leaves this declaration to the program; scriptEnvironment walks the array up to its null
// end.
extern char** environ;

namespace mox {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The hooks and settings come before the finder, so they outlive its thread at exit.
struct BridgeSetup {
    // Guards the fields below, which the finder's thread reads through log, scriptPath and
    // timeLimits while the main thread may set them.
    std::mutex mutex;
    PythonBridgeUi ui;
    // Empty until set; scriptPath then has no path to give.
    std::string pluginFolder;
    // When empty, userFile returns an empty name, and its callers go without a log, a versions
    // file and a Matplotlib folder.
    std::string userFolder;
    PythonTimeLimits limits;
};
BridgeSetup setup;

// A copy of one of the window's callbacks, taken under the lock so that it is
// called without it.
template <class Callback>
Callback uiCallback(Callback PythonBridgeUi::*member)
{
    // std::mutex is not recursive: a hook run under this lock that logged a line would try to take
    // it a second time.
    std::lock_guard lock(setup.mutex);
    return setup.ui.*member;
}

// Called from the finder's thread as well as the main one, so the trace hook has to accept calls
// from both.
void log(const std::string& line)
{
    const auto sink = uiCallback(&PythonBridgeUi::trace);
    if (sink)
        sink(line);
    else
        spdlog::debug("{}", line);
}

// The format follows printf rules, but fmt takes a std::string for %s, so callers pass strings
// without c_str().
template <typename... Args>
void logf(const char* format, const Args&... args)
{
    log(fmt::sprintf(format, args...));
}

// The finder's thread queues its completion message through here, so this hook too is called from
// more than one thread.
void queueMessage(const std::string& message)
{
    const auto queue = uiCallback(&PythonBridgeUi::queueMessage);
    if (queue)
        queue(message);
    else
        logf("python bridge: no message queue for %s\n", message);
}

// Without a window hook the title and text go to the trace, so the message is not lost.
void showBox(const PythonMessageBox& box)
{
    const auto show = uiCallback(&PythonBridgeUi::messageBox);
    if (show)
        show(box);
    else
        logf("python bridge: box '%s': %s\n", box.title, box.text);
}

std::string pluginFolder()
{
    std::lock_guard lock(setup.mutex);
    return setup.pluginFolder;
}

// Callers test for the empty result and leave the file out, instead of using a bare name in the
// working folder.
std::string userFile(const char* name)
{
    std::lock_guard lock(setup.mutex);
    if (setup.userFolder.empty()) return {};
    return (fs::path(setup.userFolder) / name).string();
}

// Returned as a copy, so a run keeps the limits it started with even if they are changed
// meanwhile.
PythonTimeLimits timeLimits()
{
    std::lock_guard lock(setup.mutex);
    return setup.limits;
}

std::string workingFolder()
{
    std::error_code ec;
    // The error_code form does not throw when the working folder has been removed; "." is returned
    // then.
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

// With the plugin folder "/opt/p", "plotData.py" gives "/opt/p/python/plotData.py". The path is
// built as text and may not exist, so callers that care must test it.
std::string scriptPath(const std::string& name)
{
    const std::string plugin = pluginFolder();
    if (plugin.empty()) {
        log("Current plugin path is not set! Check options.cfg has pluginPath_mox\n");
        return {};
    }
    const std::string path = (fs::path(plugin) / "python" / name).lexically_normal().string();
    logf("DEV pluginPath is currently at %s, path is %s, current working dir is: %s\n", plugin, path,
         workingFolder());
    return path;
}

bool isFolder(const fs::path& path)
{
    // With an error_code, a path that is absent or cannot be read counts as no folder instead of
    // throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool isExecutableFile(const fs::path& path)
{
    std::error_code ec;
    // is_regular_file follows links, so a python3 that links to a versioned program passes; a
    // folder with its execute bit set does not.
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A candidate that others could change is never run.
bool trustedInterpreter(const std::string& interpreter)
{
    // An empty reason is the passing answer; any other text names the first thing that failed and
    // goes to the trace.
    const std::string why = pythonInterpreterUnsafeReason(interpreter);
    if (why.empty()) return true;
    logf("python search: refused %s: %s\n", interpreter, why);
    return false;
}

// Root and the effective user of this process are the owners accepted.
bool trustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// The names of an absolute path, without empty ones and ".".
std::vector<std::string> pathNames(const std::string& path)
{
    // "/usr//lib/./x" gives usr, lib and x. A ".." is kept, since only unsafeWalk knows which
    // folder it leads back to once links are resolved.
    std::vector<std::string> names;
    std::size_t start = 0;
    // Without a further slash the name runs to the end and start becomes size + 1, which ends the
    // loop. After a trailing slash start equals size and yields one empty name, which is dropped.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = slash + 1;
    }
    return names;
}

// Walks the path one name at a time as the system resolves it, links
// included, and checks every folder and file met on the way.
std::string unsafeWalk(const std::string& path, int& links)
{
    // The result is the first reason for refusal, or empty when every step passed. The walk begins
    // at the root, so a relative path has no place in it.
    if (path.empty() || path.front() != '/') return "not an absolute path";
    struct stat st {};
    std::string current = "/";
    const std::vector<std::string> names = pathNames(path);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The folder is checked before the name inside it, because whoever may change the folder
        // decides what that name leads to.
        if (::lstat(current.c_str(), &st) != 0) return current + ": " + std::strerror(errno);
        if (!trustedOwner(st.st_uid)) return current + " belongs to another user";
        // In a sticky folder others may add names but not replace ours.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return current + " may be written by others";
        // `current` never contains a link, since links are replaced by their targets before they
        // would join it. Its textual parent is therefore its real parent, and the parent of "/" is
        // "/" again.
        if (names[i] == "..") {
            current = fs::path(current).parent_path().string();
            continue;
        }
        const std::string next = current == "/" ? "/" + names[i] : current + "/" + names[i];
        // lstat looks at the link itself; stat would go straight to the target and leave the
        // folders on the way there unchecked.
        if (::lstat(next.c_str(), &st) != 0) return next + ": " + std::strerror(errno);
        if (S_ISLNK(st.st_mode)) {
            if (!trustedOwner(st.st_uid)) return next + " is a link of another user";
            // The count is shared through the reference by all nested walks, so links that point
            // at each other end at the 41st instead of recursing forever.
            if (++links > 40) return next + ": too many links";
            std::string target(4096, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n < 0) return next + ": " + std::strerror(errno);
            // readlink writes no terminating zero; the count it returns is the only length there
            // is.
            target.resize(static_cast<std::size_t>(n));
            // A relative target counts from the folder that holds the link: python3 -> python3.11
            // in "/usr/bin" becomes "/usr/bin/python3.11". An absolute target replaces the path
            // walked so far.
            std::string rest = !target.empty() && target.front() == '/' ? target : current + "/" + target;
            // The names not yet walked are put behind the target, so a link to a folder in
            // mid-path still leads to the file asked for.
            for (std::size_t j = i + 1; j < names.size(); ++j) rest += "/" + names[j];
            // The walk starts again at the root, so the folders of the target pass the same tests.
            return unsafeWalk(rest, links);
        }
        // A name in mid-path becomes the current folder and is tested at the top of the next turn;
        // the tests below are for the last name.
        if (i + 1 < names.size()) {
            current = next;
            continue;
        }
        // The sticky exception made for folders does not apply to the file itself: write
        // permission for group or others is enough to refuse it.
        if (!S_ISREG(st.st_mode)) return next + " is not a regular file";
        if (!trustedOwner(st.st_uid)) return next + " belongs to another user";
        if (st.st_mode & (S_IWGRP | S_IWOTH)) return next + " may be written by others";
    }
    // The path "/" has no names, so the loop never ran and nothing was tested as a file.
    return names.empty() ? "not a file" : std::string();
}

// ---- processes

struct ProcessRun {
    // argv[0] is the program to start; argv[1], when present, is the script named in the trace if
    // the run is stopped.
    std::vector<std::string> argv;
    // Empty: the output goes to /dev/null.
    std::string outputPath;
    // Empty: the environment as it is.
    std::string mplConfigDir;
    // Zero does not mean unlimited: the first poll that finds the process alive would stop it, so
    // callers must set a limit.
    std::chrono::milliseconds limit{0};
    std::chrono::milliseconds grace{0};
    // Optional and not owned; the flag must outlive the run, which reads it at each poll until it
    // has asked the process to end.
    const std::atomic<bool>* stop = nullptr;
};

// With an empty folder this is a plain copy of the program's environment; otherwise the given
// MPLCONFIGDIR takes the place of an inherited one.
std::vector<std::string> scriptEnvironment(const std::string& mplConfigDir)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        // 13 is the length of "MPLCONFIGDIR=" with its equals sign, so a variable with a longer
        // name is kept. Leaving the old entry in would give the script two values for one name.
        if (!mplConfigDir.empty() && std::strncmp(*e, "MPLCONFIGDIR=", 13) == 0) continue;
        env.emplace_back(*e);
    }
    if (!mplConfigDir.empty()) env.push_back("MPLCONFIGDIR=" + mplConfigDir);
    return env;
}

// The child leads a process group of its own, so that stopping it also
// stops whatever it started, and the group ends with the program.
int runProcess(ProcessRun run)
{
    // 127 stands for a process that could not be started and -1 for one that could not be waited
    // for; checkDependenciesSync tells both apart from a failed check.
    if (run.argv.empty()) return 127;
    const pid_t pid = startSupervisedProcess(run.argv, scriptEnvironment(run.mplConfigDir), run.outputPath);
    if (pid < 0) {
        logf("python: cannot start %s: %s\n", run.argv[0], std::strerror(errno));
        return 127;
    }

    // The steady clock does not jump when the system time is set, so neither do the limit and the
    // grace period.
    const Clock::time_point deadline = Clock::now() + run.limit;
    Clock::time_point killAt;
    bool terminated = false;
    bool killed = false;
    int raw = 0;
    while (true) {
        // WNOHANG keeps this from blocking, so the limit and the stop flag are looked at between
        // polls. An interrupted call is simply tried again on the next turn.
        const pid_t r = ::waitpid(pid, &raw, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        const Clock::time_point now = Clock::now();
        // Reaching the limit and being told to stop take the same path, and `terminated` makes
        // sure SIGTERM is sent once.
        if (!terminated && (now >= deadline || (run.stop && run.stop->load()))) {
            logf("python: %s still running, stopping it.\n", run.argv.size() > 1 ? run.argv[1] : run.argv[0]);
            ::kill(-pid, SIGTERM);
            terminated = true;
            // With a limit of 30 s and a grace of 2 s, SIGTERM goes out after 30 s and SIGKILL
            // about 2 s later if the process is still there.
            killAt = now + run.grace;
        } else if (terminated && !killed && now >= killAt) {
            ::kill(-pid, SIGKILL);
            // The loop goes on after SIGKILL until waitpid has collected the process, so no zombie
            // is left behind.
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // `raw` is the undecoded wait status; the flag says whether the end was forced from here.
    return endSupervisedGroup(pid, raw, terminated);
}

// ---- the finder

class PythonFinder {
public:
    // Atomic, so the state can be read without the lock. The final value is still stored under
    // `mutex`, or a waiter could miss the wake-up between its test and its sleep.
    std::atomic<int> state{kPythonIdle};
    // Guarded by `mutex`; empty when there is no particular reason to show.
    std::string statusMessage;
    // Set once the unavailable dialog has been shown, by either notifyIfNeeded or
    // pythonNotifyMissing; reset clears it. It is used without the lock, so it belongs to the main
    // thread.
    bool notified = false;
    std::mutex mutex;

    // Destroying a std::thread that is still joinable ends the program, so the check is stopped
    // and joined first.
    ~PythonFinder() { stopAndJoin(); }

    // The order of the candidates is the order of preference. The call does nothing unless the
    // state is idle, so a further check needs reset first.
    void startCheck(std::vector<std::string> candidates, std::string mplConfigDir)
    {
        if (state.load() != kPythonIdle) return;
        // With nothing to try, the answer is set without a thread, but the same message is queued
        // so that the main thread handles both cases alike.
        if (candidates.empty()) {
            {
                std::lock_guard lock(mutex);
                statusMessage = kPythonNotFoundText;
                state.store(kPythonUnavailable);
            }
            done.notify_all();
            queueMessage("type=Python_CheckComplete available=0");
            return;
        }
        // The state turns before the thread starts; turned afterwards, it could overwrite the
        // result of a check that had already finished.
        state.store(kPythonChecking);
        log("PythonFinder: starting async dependency check...\n");
        // The list and the folder move into the thread, which thus never reads the main-thread
        // variables they came from.
        worker = std::thread([this, candidates = std::move(candidates), mplConfigDir = std::move(mplConfigDir)] {
            std::string passed;
            for (const std::string& interpreter : candidates) {
                // Looked at between candidates, so that after a stop no further interpreter is
                // started; `passed` stays empty and the state ends as unavailable.
                if (stop.load()) break;
                if (checkDependenciesSync(interpreter, mplConfigDir)) {
                    passed = interpreter;
                    break;
                }
            }
            {
                // Traced and queued before the state turns, so a caller woken by it finds
                // both; the handler reads the status text under this lock.
                std::lock_guard lock(mutex);
                // The trace and queue hooks run with this mutex held, so they must not call
                // message() or interpreter() from here; the message has to be queued, not handled
                // on the spot.
                chosen = passed;
                statusMessage = passed.empty() ? kPythonIncompleteText : "";
                logf("PythonFinder: check complete, status=%s\n", passed.empty() ? "Unavailable" : "Available");
                if (!passed.empty()) logf("PythonFinder: the interpreter used is %s\n", passed);
                queueMessage(fmt::format("type=Python_CheckComplete available={}", passed.empty() ? 0 : 1));
                state.store(passed.empty() ? kPythonUnavailable : kPythonAvailable);
            }
            // Notified after the lock is released, so a woken waiter does not run straight into
            // it.
            done.notify_all();
        });
    }

    // Exit status 0 is a pass. It blocks for the whole script run and is therefore called on the
    // worker thread.
    bool checkDependenciesSync(const std::string& interpreter, const std::string& mplConfigDir)
    {
        const std::string script = scriptPath("verifyPlotDependencies.py");
        std::error_code ec;
        // Without the script nothing can be tested and the candidate counts as passed, which makes
        // the first one in the list the chosen one.
        if (script.empty() || !fs::exists(script, ec)) {
            logf("python dependency script missing at %s, skipping check.\n", script);
            return true;
        }
        logf("Checking python plot dependencies with: %s\n", pythonCommand(interpreter, script));
        const PythonTimeLimits limits = timeLimits();
        // The braces fill ProcessRun in field order: the empty output path discards what the
        // script prints, and `stop` lets stopAndJoin cut the run short.
        const int status = runProcess({{interpreter, script}, {}, mplConfigDir, limits.check, limits.killGrace, &stop});
        // These codes mean there was no usable result from the interpreter, which is traced; other
        // non-zero codes are the script's verdict. Both send the thread on to the next candidate.
        if (status == 127 || status == -1) {
            logf("python dependency check failed to launch interpreter (code %d).\n", status);
            return false;
        }
        return status == 0;
    }

    void setStatusMessage(const std::string& text)
    {
        std::lock_guard lock(mutex);
        statusMessage = text;
    }

    // The reason plotting is unavailable, the general text when none is known.
    std::string message()
    {
        std::lock_guard lock(mutex);
        return statusMessage.empty() ? std::string(kPythonUnavailableText) : statusMessage;
    }

    // Empty until a candidate has passed, and again after reset.
    std::string interpreter()
    {
        std::lock_guard lock(mutex);
        return chosen;
    }

    void notifyIfNeeded()
    {
        if (notified) return;
        notified = true;
        const std::string text = message();
        logf("PythonFinder::notifyIfNeeded: showing dialog. message=%s\n", text);
        showUnavailableBox(text);
    }

    static void showUnavailableBox(const std::string& text)
    {
        showBox({"Python Plotting Unavailable", text, true, "type=Mox_OpenPythonDownloadPage", "Download", "Close"});
    }

    // Returns once no check runs; the check ends within its time limits.
    void waitWhileChecking()
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a check that has already ended, or never
        // began, returns at once.
        done.wait(lock, [this] { return state.load() != kPythonChecking; });
    }

    void stopAndJoin()
    {
        // A running check sees the flag at its next poll and gives its interpreter the grace
        // period to end. The flag is cleared after the join, or a check started after reset would
        // stop immediately.
        stop.store(true);
        if (worker.joinable()) worker.join();
        stop.store(false);
    }

    // A fresh finder, as at process start.
    void reset()
    {
        // Joined before the lock is taken: the worker needs the mutex to finish, and its last
        // writes would otherwise land on top of the cleared values.
        stopAndJoin();
        std::lock_guard lock(mutex);
        state.store(kPythonIdle);
        statusMessage.clear();
        chosen.clear();
        notified = false;
    }

private:
    // Set by shutdown: the running check stops its interpreter and ends.
    std::atomic<bool> stop{false};
    // Used with `mutex`; signalled each time a check has reached its final state.
    std::condition_variable done;
    // A new thread is assigned only from the idle state, which after a check comes back through
    // reset and its join; assigning over a joinable thread would end the program.
    std::thread worker;
    // The interpreter that passed the check; guarded by `mutex`.
    std::string chosen;
};

// Its destructor joins the worker at exit. The globals declared below are destroyed before that,
// so the worker may use only its own copies and `setup`.
PythonFinder pythonFinder;

// Main-thread values.
int pythonInitialized = 0;
// The main thread's copy of the finder's answer; it lags behind the state until the completion
// message is handled or another call refreshes it.
int _pythonAvailable = 0;
// A folder with a trailing slash, for display; the program that is run comes from
// pythonFinder.interpreter().
std::string pythonPath;
std::string pythonVersionsText;
// Empty leaves MPLCONFIGDIR as the environment has it.
std::string mplConfigDir;
bool pythonSearchConfigInitialized = false;
bool pythonAlternateSearchDisabled = false;
// -1 differs from both 0 and 1, so the first answer of finderIn is logged whichever it is.
int lastPending = -1;
int lastReady = -1;

std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// "/usr/bin/python3" gives "/usr/bin/".
std::string folderOf(const std::string& interpreter) { return withSlash(fs::path(interpreter).parent_path().string()); }

// The interpreter of a "bin" folder: "python3" inside a Python home, "python"
// elsewhere; the other name when that one is missing.
std::string interpreterInFolder(const std::string& folder)
{
    fs::path bin(folder);
    // "/x/bin/" has an empty file name, and its parent path is "/x/bin"; without this step the
    // comparison with "bin" would fail for a trailing slash.
    if (!bin.has_filename()) bin = bin.parent_path();
    const bool inHome = bin.filename() == "bin" && isPythonHome(bin.parent_path().string());
    const fs::path first = bin / (inHome ? "python3" : "python");
    const fs::path second = bin / (inHome ? "python" : "python3");
    // The second name is returned without a test, so the caller has to check that it exists, as
    // `add` in findPythonCandidates does.
    return isExecutableFile(first) ? first.string() : second.string();
}

fs::path executableFolder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Where /proc does not exist, as on macOS, the working folder is used in its place.
    if (ec || self.empty()) return workingFolder();
    return fs::absolute(self, ec).parent_path();
}

// The variable is read once and its answer kept until pythonForgetSearch.
void initPythonSearchConfig()
{
    if (pythonSearchConfigInitialized) return;
    pythonSearchConfigInitialized = true;
    const char* value = std::getenv("PELLAN_DISABLE_PYTHON_SEARCH");
    // Any non-empty value switches the search off, even "0"; an empty one counts as not set.
    pythonAlternateSearchDisabled = value && *value;
    if (pythonAlternateSearchDisabled)
        log("python search: alternate search paths disabled via PELLAN_DISABLE_PYTHON_SEARCH.\n");
}

// The candidates and, when found in the start-up files, the single one there.
std::vector<std::string> initPythonPath()
{
    pythonPath.clear();
    mplConfigDir.clear();
    std::vector<std::string> candidates = findPythonCandidates();
    if (!candidates.empty()) {
        // This is the folder of the first candidate, while the check may settle on a later one;
        // pythonGetStatusText therefore prefers the folder of the chosen interpreter.
        pythonPath = folderOf(candidates.front());
        logf("initPythonPath: using pellan-local installation at %s.\n", pythonPath);
        // Set only for candidates of the ordinary search. An interpreter found through the
        // start-up files keeps the user's own Matplotlib settings.
        mplConfigDir = userFile(".matplotlib");
        return candidates;
    }
    log("OSX: searching init scripts for additional python installations...\n");
    const char* home = std::getenv("HOME");
    // The start-up files are a last resort, read only when the ordinary search found nothing and
    // HOME is set.
    const std::string found = home && *home ? findPythonInStartupFiles(home) : std::string();
    if (!found.empty()) {
        pythonPath = folderOf(found);
        candidates.push_back(found);
    }
    logf("  Done.  pythonPath is now set to: %s\n", pythonPath);
    return candidates;
}

void readPythonVersions()
{
    const std::string logPath = userFile("python.log");
    const std::string versionsPath = userFile("python.txt");
    std::error_code ec;
    // The old log and versions file are removed first, so the text read below cannot stem from an
    // earlier run.
    if (!logPath.empty() && fs::exists(logPath, ec)) {
        logf("readPythonVersions: removing %s to start fresh log...\n", logPath);
        fs::remove(logPath, ec);
    }
    if (!versionsPath.empty() && fs::exists(versionsPath, ec)) {
        logf("readPythonVersions: removing %s to write fresh version info\n", versionsPath);
        fs::remove(versionsPath, ec);
    }
    pythonVersionsText.clear();
    if (versionsPath.empty()) return;
    if (_pythonAvailable == 1) {
        pythonRunScript("pythonTest.py", {versionsPath});
        logf("readPythonVersions: after pythonTest.py, %s exists: %d\n", versionsPath,
             fs::exists(versionsPath, ec) ? 1 : 0);
    }
    std::ifstream in(versionsPath);
    constexpr std::size_t kLimit = 127;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("p-", 0) == 0) {
            // The lines "p-3.11" and "m-3.8" together give "p-3.11 m-3.8". The text is cut to 127
            // characters, and reading ends at the first "m-" line.
            pythonVersionsText = line.substr(0, kLimit);
        } else if (line.rfind("m-", 0) == 0) {
            pythonVersionsText = (pythonVersionsText + " " + line).substr(0, kLimit);
            break;
        }
    }
    logf("pythonVersions is now: %s\n", pythonVersionsText);
}

void pythonNotifyMissing()
{
    // The running check will report its own result, and pythonCheckComplete shows the dialog then
    // if it failed.
    if (pythonFinder.state.load() == kPythonChecking) {
        log("pythonNotifyMissing: check in progress, skipping dialog.\n");
        return;
    }
    if (pythonFinder.notified) {
        log("pythonNotifyMissing: dialog already shown.\n");
        return;
    }
    // Set before the box is shown, so a call that arrives while it is open does not bring up a
    // second one.
    pythonFinder.notified = true;
    const std::string text = pythonFinder.message();
    logf("pythonNotifyMissing: showing dialog. message=%s\n", text);
    PythonFinder::showUnavailableBox(text);
}

std::string shellWord(const std::string& text)
{
    // Inside single quotes a shell takes each character as it is, except the quote itself. That
    // one is written by closing, adding an escaped quote and opening again: it's becomes
    // 'it'\''s'.
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

std::string formatInt(int value) { return fmt::sprintf("%d", value); }
// One decimal is kept: -3 becomes "-3.0" and 2.46 becomes "2.5".
std::string formatDouble(double value) { return fmt::sprintf("%.1lf", value); }

}  // namespace

// The whole set of hooks is replaced. A call that has already copied an old hook still runs it, so
// whatever that hook refers to must remain valid until the call is over.
void setPythonBridgeUi(PythonBridgeUi ui)
{
    std::lock_guard lock(setup.mutex);
    setup.ui = std::move(ui);
}

// The python scripts are looked up below pluginFolder, while the log, the versions file and the
// Matplotlib folder live in userFolder.
void setPythonBridgeFolders(const std::string& pluginFolder, const std::string& userFolder)
{
    std::lock_guard lock(setup.mutex);
    setup.pluginFolder = pluginFolder;
    setup.userFolder = userFolder;
}

// A run already started keeps its old limits; the new ones apply from the next.
void setPythonTimeLimits(const PythonTimeLimits& limits)
{
    std::lock_guard lock(setup.mutex);
    setup.limits = limits;
}

std::string pythonInterpreterUnsafeReason(const std::string& interpreter)
{
    // Each query starts with its own link count, which the nested walks then share.
    int links = 0;
    return unsafeWalk(interpreter, links);
}

// A home needs both bin/python3 and a folder lib/python3.N; a bin folder with a python3 in it is
// not enough.
bool isPythonHome(const std::string& folder)
{
    if (folder.empty()) return false;
    const fs::path home(folder);
    std::error_code ec;
    if (!fs::is_regular_file(home / "bin" / "python3", ec)) return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(home / "lib", ec)) {
        const std::string name = entry.path().filename().string();
        // "python3." has 8 characters, so a name must be longer than that to have a minor version
        // at all.
        if (name.size() <= 8 || name.compare(0, 8, "python3.") != 0) continue;
        // Only digits may follow: "python3.11" counts, "python3.11-old" does not.
        if (name.find_first_not_of("0123456789", 8) != std::string::npos) continue;
        if (entry.is_directory(ec)) return true;
    }
    return false;
}

// The list is in order of preference, from the PELLAN_PYTHON_HOME setting and the bundled homes to
// /usr/bin and PATH, because startCheck settles on the first that passes.
std::vector<std::string> findPythonCandidates()
{
    std::vector<std::string> found;
    auto add = [&found](const std::string& interpreter) {
        // Existence is tested first, so a place with no interpreter does not leave a refusal in
        // the trace. Duplicates are compared as text; two links to one program both stay in the
        // list.
        if (!isExecutableFile(interpreter) || !trustedInterpreter(interpreter)) return;
        for (const std::string& f : found)
            if (f == interpreter) return;
        found.push_back(interpreter);
    };

    if (const char* home = std::getenv("PELLAN_PYTHON_HOME"); home && isPythonHome(home)) {
        logf("Found embedded Python via PELLAN_PYTHON_HOME at %s\n", std::string(home) + "/bin");
        add((fs::path(home) / "bin" / "python3").string());
    }

    const fs::path exeFolder = executableFolder();
    logf("getEmbeddedPythonPath: executable dir is %s\n", exeFolder.string());
    // Remembers how many came from PELLAN_PYTHON_HOME, so the message after the embedded search
    // speaks only of what that search added; found[before] is its first hit.
    const std::size_t before = found.size();
    const fs::path resources = exeFolder / ".." / "Resources" / "python_standalone";
    const std::pair<fs::path, const char*> bundled[] = {
        {resources / "x86_64" / "python", "Found embedded Python (arch-specific) at %s\n"},
        {resources / "python", "Found embedded Python (single-arch) at %s\n"},
    };
    for (const auto& [home, line] : bundled) {
        // Taking out the ".." as text turns "/a/MacOS/../Resources" into "/a/Resources", which
        // also keeps one place from being listed under two spellings.
        const fs::path normal = home.lexically_normal();
        if (isPythonHome(normal.string())) {
            logf(line, (normal / "bin").string());
            add((normal / "bin" / "python3").string());
        }
    }
    // The development layout only inside the tree (bin/ and the folder above it): a
    // folder further up is anyone's.
    for (const fs::path& folder : {exeFolder, (exeFolder / "..").lexically_normal()}) {
        const fs::path home = (folder / ".cache" / "python_standalone" / "python").lexically_normal();
        if (isPythonHome(home.string())) {
            logf("Found embedded Python (dev) at %s\n", (home / "bin").string());
            add((home / "bin" / "python3").string());
            // The first home wins, so the executable's own folder goes before the one above it.
            break;
        }
    }
    if (found.size() == before)
        log("No embedded Python found\n");
    else
        logf("getPellanPythonPath: using embedded python_standalone at %s\n", folderOf(found[before]));

    const char* userHome = std::getenv("HOME");
    const std::pair<const char*, const char*> distributions[] = {
        {"{}/Library/pellan-python/bin", "pellan-python PKG distribution"},
        {"{}/pellan-python/bin", "pellan-python distribution"},
    };
    for (const auto& [pattern, what] : distributions) {
        // fmt::runtime is needed because the pattern comes from the table and is not a
        // compile-time constant. Without HOME the path serves only for the trace.
        const std::string bin = fmt::format(fmt::runtime(pattern), userHome ? userHome : "");
        if (userHome && isFolder(bin)) {
            logf("Found %s at %s\n", what, bin);
            add(interpreterInFolder(bin));
        } else {
            logf("Did not find %s at %s\n", what, bin);
        }
    }

    initPythonSearchConfig();
    if (pythonAlternateSearchDisabled) {
        log("python search: alternate search paths disabled, not searching beyond pellan-python distro.\n");
        return found;
    }

    const std::string scripts = scriptPath("python3/bin");
    if (!scripts.empty()) {
        logf("Checking Python exists at path: %s\n", scripts);
        if (isFolder(scripts))
            add(interpreterInFolder(scripts));
        else
            logf("Python not found at %s\n", scripts);
    }
    // Listed ahead of PATH, so the system's interpreter is tried first; the same path met again in
    // PATH is dropped by `add`.
    add("/usr/bin/python3");
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            // "/a:/b" gives "/a", then "/b", where no colon is left and the loop ends after adding
            // it.
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // Relative and empty entries name the working folder, not a place to take a program from.
            if (!entry.empty() && entry.front() == '/') add((fs::path(std::string(entry)) / "python3").string());
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return found;
}

// The files are read as text and not run by a shell, so "$HOME/bin" is not expanded. Only absolute
// entries can pass, because unsafeWalk refuses the rest.
std::string findPythonInStartupFiles(const std::string& homeFolder)
{
    std::string found;
    for (const char* name : {".bash_profile", ".profile", ".bashrc", ".zshrc"}) {
        const std::string file = (fs::path(homeFolder) / name).string();
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            logf("  %s doesn't exist.\n", file);
            continue;
        }
        std::ifstream in(file);
        if (!in) {
            logf("  %s exists but can't be read.\n", file);
            continue;
        }
        static constexpr std::string_view kExport = "export PATH=";
        for (std::string line; std::getline(in, line);) {
            // The text must stand at the very start of the line with something behind it; indented
            // or conditional exports are passed over.
            if (line.size() <= kExport.size() || line.compare(0, kExport.size(), kExport) != 0) continue;
            logf("  %s: found path command %s\n", file, line);
            std::string list = line.substr(kExport.size());
            // A file with Windows line ends leaves a carriage return behind the closing quote, so
            // it has to go before that quote can be recognised.
            if (!list.empty() && list.back() == '\r') list.pop_back();
            if (!list.empty() && list.front() == '"') list.erase(0, 1);
            if (!list.empty() && list.back() == '"') list.pop_back();
            // The first hit within a line counts, but each later line with a hit replaces it. With
            // /a/python3 from .profile and /b/python3 from .zshrc the result is /b/python3.
            bool lineFound = false;
            std::size_t start = 0;
            while (start <= list.size()) {
                const std::size_t colon = std::min(list.find(':', start), list.size());
                const fs::path entry = list.substr(start, colon - start);
                start = colon + 1;
                for (const char* program : {"python3", "python"}) {
                    const fs::path candidate = entry / program;
                    if (!entry.empty() && isExecutableFile(candidate) && trustedInterpreter(candidate.string())) {
                        logf("  Found python here: %s\n", candidate.string());
                        if (!lineFound) {
                            found = candidate.string();
                            lineFound = true;
                            log("  ** Using the above for python.\n");
                        }
                    } else {
                        logf("  NO python here: %s\n", candidate.string());
                    }
                }
            }
        }
    }
    return found;
}

// Text for the trace that can be pasted into a shell; the runs themselves pass the words as a list
// and need no quoting.
std::string pythonCommand(const std::string& interpreter, const std::string& script,
                          const std::vector<std::string>& arguments)
{
    std::string command = shellWord(interpreter) + " " + shellWord(script);
    for (const std::string& argument : arguments) command += " " + shellWord(argument);
    return command;
}

std::string readLogTail(const std::string& path, std::size_t limit)
{
    // Binary mode makes the positions plain byte counts, which the arithmetic below relies on.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    // A log of 5000 bytes with a limit of 2000 is read from byte 3000; a shorter one is read
    // whole.
    const std::streamoff start = size > static_cast<std::streamoff>(limit) ? size - static_cast<std::streamoff>(limit) : 0;
    in.seekg(start);
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    // The file may have shrunk since its size was taken, so only the bytes really read are kept.
    tail.resize(static_cast<std::size_t>(in.gcount()));
    if (start > 0) {
        // The cut may fall inside a UTF-8 character. Bytes of the form 10xxxxxx continue one, so
        // they are dropped until a character starts; a log read from its beginning needs no such
        // trimming.
        std::size_t skip = 0;
        while (skip < tail.size() && (static_cast<unsigned char>(tail[skip]) & 0xC0) == 0x80) ++skip;
        tail.erase(0, skip);
    }
    return tail;
}

// Starts the check without waiting for it, so false may just mean that it is still running;
// pythonEnsureAvailable waits for the answer. Later calls return the stored value.
bool pythonInitialize()
{
    if (pythonInitialized) return _pythonAvailable != 0;
    std::vector<std::string> candidates = initPythonPath();
    pythonFinder.startCheck(std::move(candidates), mplConfigDir);
    // Comes before pythonInitialized is set, because pythonIsAvailable reads the finder only until
    // then.
    _pythonAvailable = pythonIsAvailable();
    pythonInitialized = 1;
    readPythonVersions();
    return _pythonAvailable != 0;
}

// Cuts a running check short and waits for its thread. The finder does not go back to idle, so a
// new check needs pythonForgetSearch.
void pythonShutdown() { pythonFinder.stopAndJoin(); }

int pythonIsAvailable()
{
    // Once initialised, the stored value is returned as it is, even if the finder has reached
    // another state since.
    if (!pythonInitialized) {
        _pythonAvailable = pythonFinder.state.load() == kPythonAvailable ? 1 : 0;
        logf("pythonIsAvailable: %s\n", _pythonAvailable ? "YES" : "NO");
    }
    return _pythonAvailable;
}

bool pythonEnsureAvailable()
{
    const bool wasChecking = pythonFinder.state.load() == kPythonChecking;
    // Blocks the calling thread for as long as the check takes, up to the limits of each candidate
    // tried.
    pythonFinder.waitWhileChecking();
    // The completion message may still be on its way: the finder's answer is taken now.
    const int state = pythonFinder.state.load();
    if (pythonInitialized && (state == kPythonAvailable || state == kPythonUnavailable))
        _pythonAvailable = state == kPythonAvailable ? 1 : 0;
    const int available = pythonIsAvailable();
    logf("pythonEnsureAvailable: available=%d checking=%d\n", available, wasChecking ? 1 : 0);
    return available != 0;
}

namespace {

// Whether the finder is in `state`; logged as "<what>=0|1" when the answer
// differs from the last one.
bool finderIn(int state, int& last, const char* what)
{
    const int now = pythonFinder.state.load() == state ? 1 : 0;
    // Logging only changes lets callers ask repeatedly without filling the trace.
    if (now != last) {
        logf("%s=%d\n", what, now);
        last = now;
    }
    return now != 0;
}

}  // namespace

bool pythonDependencyCheckInProgress()
{
    return finderIn(kPythonChecking, lastPending, "pythonDependencyCheckInProgress: checking");
}

bool pythonDependenciesReady() { return finderIn(kPythonAvailable, lastReady, "pythonDependenciesReady: ready"); }

PythonFinderState pythonFinderState() { return static_cast<PythonFinderState>(pythonFinder.state.load()); }

std::string pythonGetStatusText()
{
    const int state = pythonFinder.state.load();
    logf("pythonGetStatusText: status=%d available=%d\n", state, _pythonAvailable);
    if (state == kPythonChecking) return "Checking Python interpreter and plotting dependencies...\n\nThis may take a moment.";
    if (state == kPythonAvailable) {
        const std::string chosen = pythonFinder.interpreter();
        // The folder of the interpreter that passed goes before pythonPath, which is merely that
        // of the first candidate.
        const std::string path = chosen.empty() ? pythonPath : folderOf(chosen);
        if (!pythonVersionsText.empty())
            return path.empty() ? fmt::format("Python interpreter is ready.\n{}\n", pythonVersionsText)
                                : fmt::format("Python interpreter is ready.\n{}\n\nPath: {}", pythonVersionsText, path);
        return path.empty() ? std::string("Python interpreter is ready for plotting.")
                            : fmt::format("Python interpreter is ready for plotting.\n\nPath: {}", path);
    }
    // Reached for both idle and unavailable; with no reason stored, the general text is returned.
    return pythonFinder.message();
}

std::string pythonVersions() { return pythonVersionsText; }

std::string pythonInterpreterPath()
{
    return pythonFinder.state.load() == kPythonAvailable ? pythonFinder.interpreter() : std::string();
}

void pythonForgetSearch()
{
    // The worker is joined here before the rest is cleared. Afterwards pythonInitialize searches
    // from scratch and reads PELLAN_DISABLE_PYTHON_SEARCH again.
    pythonFinder.reset();
    pythonInitialized = 0;
    _pythonAvailable = 0;
    pythonPath.clear();
    pythonVersionsText.clear();
    mplConfigDir.clear();
    pythonSearchConfigInitialized = false;
    pythonAlternateSearchDisabled = false;
    lastPending = -1;
    lastReady = -1;
}

namespace {

bool scriptsMayRun()
{
    // A finished check counts before its completion message has been handled.
    if (pythonInitialized && pythonFinder.state.load() == kPythonAvailable) _pythonAvailable = 1;
    // Both are needed, since pythonIsAvailable may set _pythonAvailable before pythonInitialize
    // has completed.
    return _pythonAvailable && pythonInitialized;
}

// Queues the script, drawing into `scratch` when given: its figure goes into
// place once the script has ended well, told to `run`.
int queueScript(const std::string& name, const std::vector<std::string>& arguments, FigureScript extras)
{
    // -1 means nothing was queued and the user may have seen the dialog; 0 means queued, which
    // says nothing yet about how the script ends.
    if (!scriptsMayRun()) {
        logf("WARNING: pythonRunScript called but pythonInitialized, pythonAvailable = %d,%d\n", pythonInitialized,
             _pythonAvailable);
        pythonNotifyMissing();
        return -1;
    }
    const std::string interpreter = pythonFinder.interpreter();
    const std::string script = scriptPath(name);
    logf("PYTHON ------------------------------------------\n%s\n\n", pythonCommand(interpreter, script, arguments));
    std::vector<std::string> argv{interpreter, script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const PythonTimeLimits limits = timeLimits();
    // Only the general fields are filled in here; scratch, outputs and run stay as runFigureScript
    // set them.
    extras.name = name;
    extras.argv = std::move(argv);
    // Taken now, on the main thread, so a later change to mplConfigDir does not reach a script
    // already queued.
    extras.environment = scriptEnvironment(mplConfigDir);
    extras.logPath = userFile("python.log");
    extras.limit = limits.script;
    extras.grace = limits.killGrace;
    // Drawn off the main thread: the window goes on, and the script can be cancelled.
    queueFigureScript(std::move(extras));
    return 0;
}

// The figure (the first argument) is a name the export gives its own file: the
// script draws it in a folder of the program's own, and it is put at its name
// only when nothing but an old figure of ours stands there then (a link or
// anything else ends the figure with a box; so it does already here).
void runFigureScript(const std::string& name, std::vector<std::string> arguments)
{
    // Tested before any folder is made; queueScript then gives the warning and the dialog, or runs
    // a script that has no figure argument as it stands.
    if (!scriptsMayRun() || arguments.empty()) {
        queueScript(name, arguments, {});
        return;
    }
    // A copy, because the first argument is overwritten with the scratch path further down while
    // the real name is still needed.
    const std::string figure = arguments.front();
    const int own = exportOwnNames(figure, {});
    if (const std::string why = pellan::io::ownNameRefusal(figure, own); !why.empty()) {
        reportExportFailure({figure, ExportFailure::Kind::OwnNameRefused, why});
        return;
    }
    FigureScript extras;
    int error = 0;
    extras.scratch = ScratchFolder::make(error);
    if (!extras.scratch) {
        reportExportFailure({figure, ExportFailure::Kind::Failed,
                             std::string("no folder to draw the figure in: ") + std::strerror(error)});
        return;
    }
    // The file name is kept, so a script that goes by the extension still sees it: "/out/rate.pdf"
    // is drawn as rate.pdf in the scratch folder.
    const std::string drawn = (fs::path(extras.scratch->path()) / fs::path(figure).filename()).string();
    extras.outputs.push_back({drawn, figure, own});
    // A figure drawn outside an export has one of its own, which tells only of failures.
    extras.run = currentExportRun();
    if (!extras.run) extras.run = std::make_shared<ExportRun>(figure, false);
    // From here on the script knows only the scratch path; the final name travels in
    // extras.outputs.
    arguments.front() = drawn;
    queueScript(name, arguments, std::move(extras));
}

}  // namespace

// No scratch folder is used here: the script gets the arguments unchanged and writes directly to
// any path among them, as readPythonVersions does with its versions file.
int pythonRunScript(const std::string& name, const std::vector<std::string>& arguments)
{
    return queueScript(name, arguments, {});
}

void pythonShowScriptFailure(const std::string& name, int status, const std::string& logPath)
{
    logf("PYTHON exited with non-zero status %d. See log: %s\n", status, logPath);
    // Only the end of the log goes into the box, which also names the full file; an absent or
    // empty log gives the placeholder text.
    std::string tail = logPath.empty() ? std::string() : readLogTail(logPath);
    if (tail.empty()) tail = "(log unavailable)";
    showBox({"Python plotting failed",
             fmt::format("The plotting script '{}' failed (exit code {}).\n\nFull log: {}\n\nLast output:\n{}", name,
                         status, logPath, tail),
             false, "", "OK", ""});
}

// Here and in the plot functions below the figure is moved to the front, where runFigureScript
// expects it. The scripts receive their values by position, so a change of order has to be made on
// both sides.
void plotExperiment(const std::string& simulationTable, const std::string& dataTable, const std::string& thirdTable,
                    const std::string& figure, const std::string& xLabel, const std::string& yLabel,
                    int arrangement, double xLogMinExponent, const std::string& boundsTable,
                    const std::string& svdTable, const std::string& configuration)
{
    runFigureScript("plotExperiment.py",
                    {figure, simulationTable, dataTable, thirdTable, xLabel, yLabel, formatInt(arrangement),
                     formatDouble(xLogMinExponent), boundsTable, svdTable, configuration});
}

void plotData(const std::string& dataTable, const std::string& secondTable, const std::string& figure,
              const std::string& xLabel, const std::string& yLabel, int arrangement, double xLogMinExponent,
              const std::string& markerStyle, const std::string& configuration)
{
    runFigureScript("plotData.py", {figure, dataTable, secondTable, xLabel, yLabel, formatInt(arrangement),
                                    formatDouble(xLogMinExponent), markerStyle, configuration});
}

void plotData3D(const std::string& dataTable, const std::string& secondTable, const std::string& figure,
                const std::string& xLabel, const std::string& yLabel, const std::string& zLabel, int viewMode,
                double zLogMinExponent, const std::string& configuration)
{
    // All values travel as text, so the exponent reaches the script rounded to one decimal.
    runFigureScript("plotData3D.py", {figure, dataTable, secondTable, xLabel, yLabel, zLabel, formatInt(viewMode),
                                      formatDouble(zLogMinExponent), configuration});
}

void plotRateVsConc(const std::string& dataTable, const std::string& figure, const std::string& xLabel,
                    const std::string& yLabel, const std::string& coefficientLetter, int coefficientIndex)
{
    runFigureScript("plotRateVsConc.py",
                    {figure, dataTable, xLabel, yLabel, coefficientLetter, formatInt(coefficientIndex)});
}

void plotFreeEnergy(const std::string& dataTable, const std::string& figure, const std::string& xLabel,
                    const std::string& yLabel, const std::string& configuration)
{
    runFigureScript("plotFreeEnergy.py", {figure, dataTable, xLabel, yLabel, configuration});
}

void plotVaridome(const std::string& dataTable, const std::string& figure, const std::string& kind,
                  const std::string& style)
{
    runFigureScript("plotVaridome.py", {figure, dataTable, kind, style});
}

// Handles the message that startCheck queues when it is done, bringing the main thread's copy in
// line with the finder.
void pythonCheckComplete(int available)
{
    logf("Python_CheckComplete: available=%d\n", available);
    _pythonAvailable = available;
    // Shows the dialog at most once, and not at all if pythonNotifyMissing has already done so.
    if (available == 0) pythonFinder.notifyIfNeeded();
    // Queued after _pythonAvailable has its new value, so the handler sees the result of the
    // check.
    queueMessage("type=Python_UpdateStatusButton");
}

}  // namespace mox

/*
 * Runs figure scripts one after another on a background thread and, after a success, copies what
 * they drew to its destination. Callers append to a queue; the worker takes the oldest script,
 * starts it in a supervised process group and polls it for its end, its time limit or a cancel.
 * The pending count covers waiting and running scripts and falls only after outputs are placed or
 * a failure is reported. One mutex guards the queue, its flags and the interface hooks; the hooks
 * are copied under it but called outside it, on the worker or on the calling thread.
 */
#include "plug_pellan/_mox/io/figure_scripts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "plug_pellan/_mox/io/supervised_process.h"
#include "project/io/own_file.h"

namespace mox {

std::shared_ptr<const ScratchFolder> ScratchFolder::make(int& error)
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp replaces the six X in place, so afterwards this string is the path of the new
    // folder, which only the current user can enter.
    std::string pattern = (base / "pellan-figure-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = errno;
        return nullptr;
    }
    // The folder lives as long as the last shared pointer to it, and the destructor deletes it
    // with its contents.
    return std::make_shared<const ScratchFolder>(pattern);
}

ScratchFolder::~ScratchFolder()
{
    // Links inside are removed, never followed.
    std::error_code ec;
    // The error_code form does not throw on a file that cannot be removed, which matters in a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

namespace {

// The whole of a regular file, read without following a link; false when there is none.
bool readDrawn(const std::string& path, std::string& bytes, int& error)
{
    // Without O_NONBLOCK, opening a pipe that has no writer would block the worker for good.
    // O_NOFOLLOW makes the open fail when the last part of the path is a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) error = EINVAL;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ok = false;
        }
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // After a read error `bytes` may hold the beginning of the file; it counts only when the
    // result is true.
    return ok;
}

}  // namespace

void placeFigure(const FigureOutput& output, ExportRun& run, const std::function<void(const std::string&)>& trace)
{
    std::string bytes;
    int error = 0;
    // A figure the script did not leave behind is only traced, not entered in the run as a
    // failure.
    if (!readDrawn(output.drawn, bytes, error)) {
        if (trace) trace(fmt::format("Figure {} was not drawn: {}\n", output.path, std::strerror(error)));
        return;
    }
    const pellan::io::SafeWriteResult written =
        pellan::io::writeOwnFile(output.path, output.ownNames, bytes.data(), bytes.size());
    if (written.ok)
        run.wrote(output.path);
    else
        run.failed(exportFailureOf(output.path, written));
}

namespace {

using Clock = std::chrono::steady_clock;

// How long an ended script's group has after SIGTERM before SIGKILL when the
// user cancels or the program quits.
constexpr std::chrono::milliseconds kStopGrace{300};

// Holds to one rule: pending_ equals the scripts in the queue plus the one the worker has taken
// and not finished. With two queued and one of them taken, scripts_ has 1 entry and pending_ is 2.
class FigureScriptQueue {
public:
    ~FigureScriptQueue() { stop(); }

    void setUi(FigureScriptsUi ui)
    {
        std::lock_guard lock(mutex_);
        ui_ = std::move(ui);
    }

    void queue(FigureScript script)
    {
        {
            std::lock_guard lock(mutex_);
            // The thread starts with the first script, and again with the first one after stop()
            // has joined it. quitting_ must be cleared beforehand, or the new worker would return
            // at once.
            if (!worker_.joinable()) {
                quitting_ = false;
                worker_ = std::thread([this] { work(); });
            }
            scripts_.push_back(std::move(script));
            ++pending_;
        }
        wake_.notify_all();
        // Called after the lock is released, since ui() takes the same non-recursive mutex.
        changed();
    }

    int pending() const { return pending_.load(); }

    // Must not be called from a hook while the worker is handling a script: that script is still
    // counted, so the wait would not end.
    void waitUntilIdle()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_.load() == 0; });
    }

    void cancel()
    {
        std::size_t dropped = 0;
        {
            std::lock_guard lock(mutex_);
            dropped = scripts_.size();
            scripts_.clear();
            // Only the dropped scripts are taken off; the running one is still counted down by
            // work().
            pending_ -= static_cast<int>(dropped);
            // Set only while a script runs, so that a cancel on an idle queue does not hit the
            // next script.
            cancelRunning_ = running_;
        }
        idle_.notify_all();
        if (dropped > 0 || cancelRunning_.load()) trace(fmt::format("Figure scripts cancelled ({} waiting)\n", dropped));
        changed();
    }

    // Drops waiting scripts, ends the running one and joins the worker. It must not run on the
    // worker itself, which cannot join itself. A script queued later starts a new worker.
    void stop()
    {
        cancel();
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

private:
    void work()
    {
        for (;;) {
            FigureScript script;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quitting_ || !scripts_.empty(); });
                if (quitting_) return;
                script = std::move(scripts_.front());
                scripts_.pop_front();
                // Both flags change under the lock that took the script, so a cancel finds the
                // script either still in the queue or marked as running.
                running_ = true;
                cancelRunning_ = false;
            }
            const int status = run(script);
            bool cancelled = false;
            {
                std::lock_guard lock(mutex_);
                running_ = false;
                // Read and cleared together with running_, so a cancel that comes later no longer
                // applies to this script.
                cancelled = cancelRunning_.exchange(false);
            }
            trace(fmt::format("Figure script {} ended with status {}{}\n", script.name, status,
                              cancelled ? " (cancelled)" : ""));
            // A cancelled script is neither reported as failed nor has its figures placed, even if
            // it ended with status 0.
            if (status != 0 && !cancelled) failed(script, status);
            if (status == 0 && !cancelled && script.run)
                for (const FigureOutput& output : script.outputs)
                    placeFigure(output, *script.run, [this](const std::string& line) { trace(line); });
            // Its drawing folder goes, and its export may end, before a waiter is woken.
            script = FigureScript{};
            {
                // Counted down only now, so that a waiter finds the failure reported.
                std::lock_guard lock(mutex_);
                --pending_;
            }
            idle_.notify_all();
            changed();
        }
    }

    // Under a supervisor that ends the script's group when this thread
    // ends, so that a killed program leaves no script behind.
    int run(const FigureScript& script)
    {
        // 127 is the status a shell gives for a command it cannot find; here it also stands for a
        // process that could not be started.
        if (script.argv.empty()) return 127;
        const pid_t pid = startSupervisedProcess(script.argv, script.environment, script.logPath);
        if (pid < 0) return 127;
        trace(fmt::format("Drawing figures: {} started (process group {})\n", script.name, pid));

        const Clock::time_point deadline = Clock::now() + script.limit;
        Clock::time_point killAt{};
        bool terminated = false, killed = false, hurried = false;
        int raw = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid, &raw, WNOHANG);
            if (r == pid) break;
            if (r < 0 && errno != EINTR) return -1;
            const Clock::time_point now = Clock::now();
            const bool stopAsked = cancelRunning_.load() || quitting();
            if (!terminated && (now >= deadline || stopAsked)) {
                ::kill(-pid, SIGTERM);
                terminated = true;
                // A stop allows 300 ms, the time limit the script's own grace. A negative pid in
                // kill reaches the whole group, including children of the script.
                killAt = now + (stopAsked ? kStopGrace : script.grace);
            } else if (terminated && !killed) {
                // A stop asked for after the time limit's SIGTERM shortens the wait.
                if (stopAsked && !hurried) {
                    // Taking the minimum can only shorten the wait. With SIGTERM at 60 s and a
                    // grace of 5 s, killAt is 65 s; a cancel at 61 s moves it to 61.3 s, and one
                    // at 64.9 s leaves it at 65 s.
                    killAt = std::min(killAt, now + kStopGrace);
                    hurried = true;
                }
                if (now >= killAt) {
                    ::kill(-pid, SIGKILL);
                    // The loop goes on after SIGKILL until waitpid has collected the process, so
                    // no zombie remains.
                    killed = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return endSupervisedGroup(pid, raw, terminated);
    }

    bool quitting()
    {
        std::lock_guard lock(mutex_);
        return quitting_;
    }

    // Returns a copy, so a hook runs without the lock and may itself call back into the queue or
    // see its hooks replaced.
    FigureScriptsUi ui()
    {
        std::lock_guard lock(mutex_);
        return ui_;
    }
    void trace(const std::string& line)
    {
        if (const auto hooks = ui(); hooks.trace) hooks.trace(line);
    }
    void changed()
    {
        if (const auto hooks = ui(); hooks.changed) hooks.changed();
    }
    void failed(const FigureScript& script, int status)
    {
        if (const auto hooks = ui(); hooks.failed) hooks.failed(script, status);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<FigureScript> scripts_;
    // Atomic so that pending() can read it without the lock. It is still changed only under the
    // mutex, as a waiter could otherwise miss the wake-up between its test and its sleep.
    std::atomic<int> pending_{0};
    bool running_ = false;
    std::atomic<bool> cancelRunning_{false};
    bool quitting_ = false;
    FigureScriptsUi ui_;
    std::thread worker_;
};

FigureScriptQueue& theQueue()
{
    // Created on first use and destroyed at normal program exit, where the destructor stops the
    // script and joins the worker.
    static FigureScriptQueue queue;
    return queue;
}

}  // namespace

void setFigureScriptsUi(FigureScriptsUi ui) { theQueue().setUi(std::move(ui)); }
void queueFigureScript(FigureScript script) { theQueue().queue(std::move(script)); }
int figureScriptsPending() { return theQueue().pending(); }
void cancelFigureScripts() { theQueue().cancel(); }
void stopFigureScripts() { theQueue().stop(); }
void waitForFigureScripts() { theQueue().waitUntilIdle(); }

}  // namespace mox

#include "trace_log/trace_log_crash.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "trace_log/trace_log.h"

namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The handlers in place before ours, by signal number.
struct sigaction previousActions[NSIG];

// Longer than any flush takes; a flush stuck on a lock that the crashed
// thread held ends by the alarm instead of hanging the process.
constexpr unsigned kFlushSeconds = 5;

void onFatalSignal(int signal, siginfo_t* info, void*) {
    static std::atomic<bool> flushed{false};
    if (!flushed.exchange(true)) {
        alarm(kFlushSeconds);
        flushTraceLog();
        alarm(0);
    }
    struct sigaction previous = previousActions[signal];
    if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    sigaction(signal, &previous, nullptr);
    // A signal that was sent (abort, kill) is sent again; a fault happens
    // again when the faulting instruction resumes. Either way the previous
    // handler gets it, once this one returns.
    if (signal == SIGABRT || !info || info->si_code <= 0) raise(signal);
}

}  // namespace

void installTraceLogCrashFlush() {
    // A second call would take our own handler for the previous one.
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : kFatalSignals) {
        struct sigaction action = {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &previousActions[signal]);
    }
}

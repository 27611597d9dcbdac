#include "plug_pellan/_mox/io/supervised_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace mox {

namespace {

// The signal the system sends the supervisor when its starting thread ends.
constexpr int kStarterGone = SIGUSR1;

// In the forked supervisor: only calls that are safe in the child of a
// program with other threads, and no return.
[[noreturn]] void supervise(pid_t starter, char* const* argv, char* const* envp, int in, int out)
{
    ::setpgid(0, 0);
    // Everything the program or a user sends the group is the script's to
    // answer; the supervisor takes what it waits for from its pending set.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::prctl(PR_SET_PDEATHSIG, kStarterGone);
    if (::getppid() != starter) ::_exit(127);
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t script = -1;
    if (::posix_spawn(&script, argv[0], nullptr, &attributes, argv, envp) != 0) ::_exit(127);
    // A signal sent to the group before the script existed waits in this
    // supervisor's pending set: pass it on, or a quit right after a start
    // would wait for the script to end by itself.
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        if (sigismember(&pending, s) == 1) ::kill(0, s);

    sigset_t awaited;
    sigemptyset(&awaited);
    sigaddset(&awaited, SIGCHLD);
    sigaddset(&awaited, kStarterGone);
    for (;;) {
        const int signal = ::sigwaitinfo(&awaited, nullptr);
        if (signal == kStarterGone) {
            // The program is gone: so is everything of the group, this supervisor included.
            ::kill(0, SIGKILL);
            ::_exit(128 + SIGKILL);
        }
        int raw = 0;
        const pid_t ended = ::waitpid(script, &raw, WNOHANG);
        if (ended == script) ::_exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 127);
        if (ended < 0 && errno != EINTR) ::_exit(127);
    }
}

}  // namespace

pid_t startSupervisedProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             const std::string& logPath)
{
    if (argv.empty()) return -1;
    // Everything the supervisor needs is made before the fork: the child of a
    // program with threads may not allocate.
    std::vector<std::string> argText = argv, envText = environment;
    std::vector<char*> args, envp;
    for (std::string& a : argText) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = logPath.empty() ? -1 : ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out < 0) out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    const pid_t starter = ::getpid();
    // The child starts with every signal blocked, so that none sent at once
    // runs one of the program's handlers in it.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) supervise(starter, args.data(), envp.data(), in, out);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid < 0) return -1;
    // Both sides set the group, so that a signal sent at once finds it.
    ::setpgid(pid, pid);
    return pid;
}

int endSupervisedGroup(pid_t pid, int raw, bool terminated)
{
    ::kill(-pid, SIGKILL);
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    if (terminated && status == 0) status = 128 + SIGTERM;
    return status;
}

}  // namespace mox

#pragma once
// Runs a peer script under the system Python (no shell: the arguments go to the
// interpreter as they are) with standard output and error captured in a file.

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchpeer {

inline constexpr const char* kPython = "/usr/bin/python3";

inline bool pythonAvailable() { return access(kPython, X_OK) == 0; }

// Wait status of `python3 args...`, or -1 when the process could not start.
inline int runPython(std::vector<std::string> args, const std::string& outputPath)
{
    args.insert(args.begin(), "python3");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        execv(kPython, argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace benchpeer

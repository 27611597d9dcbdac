#pragma once
// Runs a peer script under the system Python (no shell: the arguments go to the
// interpreter as they are) with standard output and error captured in a file.

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchpeer {

inline constexpr const char* kPython = "/usr/bin/python3";

inline bool pythonAvailable() { return access(kPython, X_OK) == 0; }

// A private temporary folder for one peer run; the files named through it go
// with it.
class PeerFolder {
public:
    explicit PeerFolder(const std::string& name) : dir_("/tmp/pellan-" + name + "-XXXXXX")
    {
        ok_ = mkdtemp(dir_.data()) != nullptr;
    }
    ~PeerFolder()
    {
        for (const std::string& f : files_) std::remove(f.c_str());
        if (ok_) rmdir(dir_.c_str());
    }
    PeerFolder(const PeerFolder&) = delete;
    PeerFolder& operator=(const PeerFolder&) = delete;

    bool ok() const { return ok_; }
    std::string file(const std::string& name)
    {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
    bool ok_ = false;
};

// Why a peer cannot run here, or empty when it can.
inline std::string unavailable(const PeerFolder& folder)
{
    if (!pythonAvailable()) return "missing (/usr/bin/python3 not found)";
    if (!folder.ok()) return "missing (no temporary folder)";
    return {};
}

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

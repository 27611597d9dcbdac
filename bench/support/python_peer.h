#pragma once
// Runs a peer script under the system Python (no shell: the arguments go to the
// interpreter as they are) with standard output and error captured in a file.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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
    // The folder itself, for a peer that writes files of its own there.
    const std::string& path() const { return dir_; }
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

// What a peer printed (standard output and error, line by line) and whether it
// ended with status 0.
struct PeerOutput {
    bool exitedCleanly = false;
    // The wait status, or -1 when the interpreter could not start.
    int status = -1;
    std::vector<std::string> lines;

    // The text after `prefix` on the last line that begins with it; empty when none does.
    std::string after(std::string_view prefix) const;
    // That text as a number; NaN when no line carries it.
    double number(std::string_view prefix) const;
    // The line that begins with `prefix` (the peer's own note), or `fallback`.
    std::string line(std::string_view prefix, const std::string& fallback) const;
    // "missing (<the last line printed, or 'peer failed'>)": why its figures are absent.
    std::string missing() const;
};

// Runs `python3 args...` with its output in the file `outputName` of `folder`.
// Environment entries beginning with one of `dropped` ("NAME=") are left out of
// the peer's environment.
PeerOutput runPeer(PeerFolder& folder, std::vector<std::string> args, const std::string& outputName = "out.txt",
                   const std::vector<std::string>& dropped = {});

}  // namespace benchpeer

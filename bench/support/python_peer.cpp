/*
 * Starts Python as a child process with a filtered environment, sends its output and errors to a
 * file in the peer folder, waits for it and reads the file back as lines. The lookups of
 * PeerOutput then search those lines from the end, so the last line with a given prefix wins.
 */
#include "python_peer.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>

extern char** environ;

namespace benchpeer {

std::string PeerOutput::after(std::string_view prefix) const
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (std::string_view(*it).substr(0, prefix.size()) == prefix) return it->substr(prefix.size());
    return {};
}

double PeerOutput::number(std::string_view prefix) const
{
    const std::string text = after(prefix);
    // atof gives 0 for text that is no number, so NaN stands only for absent or empty text.
    return text.empty() ? NAN : std::atof(text.c_str());
}

std::string PeerOutput::line(std::string_view prefix, const std::string& fallback) const
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (std::string_view(*it).substr(0, prefix.size()) == prefix) return *it;
    return fallback;
}

std::string PeerOutput::missing() const
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->empty()) return "missing (" + *it + ")";
    return "missing (peer failed)";
}

namespace {

// Wait status of `python3 args...`, or -1 when the process could not start.
int runPython(std::vector<std::string> args, const std::string& outputPath, const std::vector<std::string>& dropped)
{
    args.insert(args.begin(), "python3");
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until execve.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool keep = true;
        // A plain prefix test: "PYTHON" without the equals sign would drop PYTHONPATH and
        // PYTHONHOME alike.
        for (const std::string& name : dropped) keep = keep && entry.substr(0, name.size()) != name;
        if (keep) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        execve(kPython, argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers inherited from the parent; status 127
        // then counts as an unclean exit.
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

PeerOutput runPeer(PeerFolder& folder, std::vector<std::string> args, const std::string& outputName,
                   const std::vector<std::string>& dropped)
{
    const std::string outputPath = folder.file(outputName);
    const int status = runPython(std::move(args), outputPath, dropped);
    PeerOutput output;
    output.status = status;
    output.exitedCleanly = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Read after a failed run too, so that missing() can quote the last message.
    std::ifstream text(outputPath);
    for (std::string line; std::getline(text, line);) output.lines.push_back(line);
    return output;
}

}  // namespace benchpeer

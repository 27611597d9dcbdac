#pragma once
// Starting the program `pellan` of this tree (PELLAN_PROGRAM) from a
// benchmark: the environment of the run with a fresh HOME (the per-user
// folders below it), the console trace silenced, standard output and error
// discarded.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace benchprogram {

// Starts the program; `script` (when not empty) becomes PELLAN_SCRIPT,
// `extra` entries ("NAME=value") are added to the environment and `args`
// follow the program's name on its command line. The child's pid.
inline pid_t start(const std::filesystem::path& home, const std::filesystem::path& script,
                   const std::vector<std::string>& extra = {}, std::vector<std::string> args = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("PELLAN_SCRIPT=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    if (!script.empty()) env.push_back("PELLAN_SCRIPT=" + script.string());
    env.push_back("PELLAN_TRACE_SILENT=1");
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(PELLAN_PROGRAM)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execve(PELLAN_PROGRAM, argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

}  // namespace benchprogram

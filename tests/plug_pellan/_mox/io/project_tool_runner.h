#pragma once
// Runs the built project tool from a test and reads files back whole.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace project_tool {

struct ToolRun {
    int status = -1;
    std::string out;
};

// `args` are already quoted by the caller; standard error joins the output.
inline ToolRun tool(const std::string& args) {
    ToolRun r;
    const std::string command = std::string("'") + PELLAN_PROJECT_TOOL + "' " + args + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace project_tool

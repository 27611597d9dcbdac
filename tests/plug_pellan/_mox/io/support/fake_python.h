#pragma once
// A Python home for tests whose bin/python3 is a shell script: it appends its
// arguments, NUL-separated, to "args_<script name>" (a lone line feed ends each
// run) and writes the value of
// MPLCONFIGDIR to "env_<script name>" in the home, then runs the lines of
// "behaviour_<script name>" (written by the test: "exit 3", "sleep 30", ...)
// and otherwise exits 0. Beside it a plug-in folder holding the check script
// and a per-user folder. While the scope lives the bridge knows only this home
// (the search beyond it is switched off) and has been initialised.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "plug_pellan/_mox/io/figure_scripts.h"
#include "plug_pellan/_mox/io/python_bridge.h"

namespace fakepython {

namespace fs = std::filesystem;

inline void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A value of this process's environment for a scope (removed for nullopt).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Makes `home` a Python home whose interpreter records its calls.
inline void makeRecordingHome(const fs::path& home, const std::string& minor = "python3.11")
{
    fs::create_directories(home / "lib" / minor);
    const std::string quotedHome = "'" + home.string() + "'";
    writeText(home / "bin" / "python3",
              "#!/bin/sh\n"
              "home=" + quotedHome + "\n"
              "PATH=/usr/bin:/bin\n"
              "name=${1##*/}\n"
              "printf '%s\\0' \"$@\" >> \"$home/args_$name\"\n"
              "printf '\\n\\0' >> \"$home/args_$name\"\n"
              "printf '%s' \"$MPLCONFIGDIR\" > \"$home/env_$name\"\n"
              "if [ -f \"$home/behaviour_$name\" ]; then . \"$home/behaviour_$name\"; fi\n"
              "exit 0\n");
    ::chmod((home / "bin" / "python3").c_str(), 0755);
}

// What a figure's argument reads as in the recorded runs: the scripts draw
// into a folder of the program's own, named anew for each run.
inline constexpr const char* kDrawingFolder = "{drawing folder}";
inline std::string drawnAs(const std::string& figure)
{
    return std::string(kDrawingFolder) + "/" + fs::path(figure).filename().string();
}

// A path in a drawing folder the program made, in the form drawnAs gives.
inline std::string withDrawingFolderNamed(const std::string& argument)
{
    std::error_code ec;
    const std::string prefix = (fs::temp_directory_path(ec) / "pellan-figure-").string();
    constexpr std::size_t kUnique = 6;
    if (argument.compare(0, prefix.size(), prefix) != 0 || argument.size() <= prefix.size() + kUnique ||
        argument[prefix.size() + kUnique] != '/')
        return argument;
    return kDrawingFolder + argument.substr(prefix.size() + kUnique);
}

// The arguments of every run of the script, oldest first (its path first), a
// figure's drawing folder as kDrawingFolder. Figure scripts run off the
// calling thread: what they recorded is read once every queued one has ended.
inline std::vector<std::vector<std::string>> recordedRuns(const fs::path& home, const std::string& script)
{
    mox::waitForFigureScripts();
    const std::string bytes = readText(home / ("args_" + script));
    std::vector<std::vector<std::string>> runs(1);
    std::string current;
    for (const char c : bytes) {
        if (c != '\0') {
            current += c;
        } else if (current == "\n") {
            runs.emplace_back();
            current.clear();
        } else {
            runs.back().push_back(withDrawingFolderNamed(current));
            current.clear();
        }
    }
    runs.pop_back();
    return runs;
}

// The arguments of the last run of the script; empty when it never ran.
inline std::vector<std::string> recordedArguments(const fs::path& home, const std::string& script)
{
    std::vector<std::vector<std::string>> runs = recordedRuns(home, script);
    return runs.empty() ? std::vector<std::string>{} : runs.back();
}

class FakePython {
public:
    explicit FakePython(const fs::path& folder)
        : folder_(folder),
          home_(folder / "python home"),
          plugin_(folder / "plugin"),
          user_(folder / "user"),
          pythonHome_("PELLAN_PYTHON_HOME", home_.string()),
          searchOff_("PELLAN_DISABLE_PYTHON_SEARCH", "1"),
          userHome_("HOME", (folder / "user home").string())
    {
        makeRecordingHome(home_);
        writeText(plugin_ / "python" / "verifyPlotDependencies.py", "import sys\nsys.exit(0)\n");
        fs::create_directories(user_);
        fs::create_directories(folder / "user home");
        mox::pythonForgetSearch();
        mox::setPythonBridgeFolders(plugin_.string(), user_.string());
    }
    ~FakePython()
    {
        // No figure script of this home outlives it.
        mox::waitForFigureScripts();
        mox::pythonForgetSearch();
        mox::setPythonBridgeFolders({}, {});
    }
    FakePython(const FakePython&) = delete;
    FakePython& operator=(const FakePython&) = delete;

    // Initialises the bridge and waits for its check; true when Python is available.
    bool start()
    {
        mox::pythonInitialize();
        return mox::pythonEnsureAvailable();
    }

    void behaviour(const std::string& script, const std::string& lines)
    {
        writeText(home_ / ("behaviour_" + script), lines + "\n");
    }

    std::vector<std::string> arguments(const std::string& script) const { return recordedArguments(home_, script); }
    std::vector<std::vector<std::string>> runs(const std::string& script) const
    {
        return recordedRuns(home_, script);
    }
    bool ran(const std::string& script) const
    {
        mox::waitForFigureScripts();
        return fs::exists(home_ / ("args_" + script));
    }
    std::string scriptPath(const std::string& script) const { return (plugin_ / "python" / script).string(); }
    fs::path interpreter() const { return home_ / "bin" / "python3"; }
    const fs::path& home() const { return home_; }
    const fs::path& user() const { return user_; }
    const fs::path& plugin() const { return plugin_; }

private:
    fs::path folder_;
    fs::path home_;
    fs::path plugin_;
    fs::path user_;
    ScopedEnv pythonHome_;
    ScopedEnv searchOff_;
    ScopedEnv userHome_;
};

}  // namespace fakepython

#pragma once
// The project the plug-in opens when it starts: the one named on the command
// line, else the one opened last, else a new one.

#include <functional>
#include <string>

namespace mox::panels {

struct StartupProject {
    enum class Source { None, CommandLine, LastProject };
    // Where the name came from (None when neither gave one).
    Source source = Source::None;
    // The file to open; empty when a new project starts.
    std::string path;
    // The command line named a file that is not there: the user is told.
    bool commandLineFileMissing = false;
};

inline constexpr const char* kMissingStartupProjectTitle = "File Error";
// The box's text for a command-line project that is not there.
std::string missingStartupProjectText(const std::string& path);

// A command-line file decides alone: when it does not exist a new project
// starts and the project opened last is not consulted. The path is kept
// whole, however long.
StartupProject chooseStartupProject(const std::string& commandLineFile, const std::string& lastProject,
                                    const std::function<bool(const std::string&)>& fileExists);

}  // namespace mox::panels

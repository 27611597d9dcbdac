/*
 * Picks one candidate path by precedence and tests only that one with the caller's fileExists. A
 * missing file empties the path, while source still tells where the name came from.
 */
#include "plug_pellan/_mox/panels/frame/startup_project.h"

namespace mox::panels {

StartupProject chooseStartupProject(const std::string& commandLineFile, const std::string& lastProject,
                                    const std::function<bool(const std::string&)>& fileExists)
{
    StartupProject chosen;
    if (!commandLineFile.empty()) {
        chosen.source = StartupProject::Source::CommandLine;
        chosen.path = commandLineFile;
    } else if (!lastProject.empty()) {
        chosen.source = StartupProject::Source::LastProject;
        chosen.path = lastProject;
    }
    if (!chosen.path.empty() && !fileExists(chosen.path)) {
        // A last project that is gone leaves this false, so only a missing command-line file is
        // flagged.
        chosen.commandLineFileMissing = chosen.source == StartupProject::Source::CommandLine;
        chosen.path.clear();
    }
    return chosen;
}

std::string missingStartupProjectText(const std::string& path)
{
    return "The project file " + path + " does not exist.  A new project has been started instead.";
}

}  // namespace mox::panels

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
    if (!chosen.path.empty() && !fileExists(chosen.path)) chosen.path.clear();
    return chosen;
}

}  // namespace mox::panels

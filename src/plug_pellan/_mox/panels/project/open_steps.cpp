#include "plug_pellan/_mox/panels/project/open_steps.h"

#include <filesystem>

namespace mox::panels {

OpenStep planOpen(const OpenRequest& request, const std::function<bool(const std::string&)>& fileExists)
{
    if (request.jobsBusy) return OpenStep::Ignore;
    if (!request.filespec) return OpenStep::Choose;
    if (request.askToSave) return fileExists(*request.filespec) ? OpenStep::AskSave : OpenStep::Ignore;
    // A project without a file (the empty one of a fresh start) is replaced without asking.
    if (request.confirmReplace && !request.projectFilename.empty()) return OpenStep::ConfirmReplace;
    return fileExists(*request.filespec) ? OpenStep::Open : OpenStep::Ignore;
}

std::string replaceConfirmationText(std::string_view path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    return "Open " + name + " and close the current project? Any unsaved changes will be lost.";
}

}  // namespace mox::panels

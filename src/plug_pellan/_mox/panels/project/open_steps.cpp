#include "plug_pellan/_mox/panels/project/open_steps.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "project/document/project_limits.h"

namespace mox::panels {

OpenStep planOpen(const OpenRequest& request)
{
    if (request.jobsBusy) return OpenStep::Ignore;
    if (!request.filespec) return OpenStep::Choose;
    // Said at once: no question about saving or replacing leads to a file that cannot open.
    if (request.fileRefused) return OpenStep::Refuse;
    if (request.askToSave) return OpenStep::AskSave;
    // A project without a file (the empty one of a fresh start) is replaced without asking.
    if (request.confirmReplace && !request.projectFilename.empty()) return OpenStep::ConfirmReplace;
    return OpenStep::Open;
}

std::string fileRefusalText(pellan::io::FileRefusal refusal, int error)
{
    using pellan::io::FileRefusal;
    switch (refusal) {
    case FileRefusal::None:
        return {};
    case FileRefusal::Missing:
        return std::string(kMissingFileText);
    case FileRefusal::LinkLoop:
        return std::string(kLinkLoopText);
    case FileRefusal::NoPermission:
        return std::string(kNoPermissionText);
    case FileRefusal::Folder:
        return std::string(kFolderText);
    case FileRefusal::NotRegular:
        return std::string(kSpecialFileText);
    case FileRefusal::OpenFailed:
        break;
    }
    return "The file you have selected could not be opened: " + std::string(std::strerror(error)) + ".";
}

namespace {

// "the trace repository" of "cannot read the trace repository".
std::string unreadPart(const std::string& message)
{
    constexpr std::string_view kPrefix = "cannot read ";
    if (message.starts_with(kPrefix) && message.size() > kPrefix.size()) return message.substr(kPrefix.size());
    return "its project data";
}

}  // namespace

std::string damagedFileText(std::string_view part)
{
    return "The file you have selected is damaged: " + std::string(part) +
           " cannot be read, although the file is whole (it is not cut short). It may have been changed by another "
           "program.";
}

std::string tooManyText(std::string_view message)
{
    return "The project you have selected holds more than a project may: " + xcore::document::limitText(message) +
           ".";
}

std::string readFailureText(const std::vector<xcore::document::MecDiagnostic>& diagnostics, std::uint64_t fileSize)
{
    // A file that ends as a whole one does was damaged, not cut.
    const bool whole = std::any_of(diagnostics.begin(), diagnostics.end(),
                                   [](const xcore::document::MecDiagnostic& d) { return d.code == "complete-file"; });
    for (const xcore::document::MecDiagnostic& d : diagnostics) {
        if (d.severity == 0) continue;
        // Too short for the header is no project file at all.
        if (d.code == "truncated-header") break;
        // Said whatever the offset: the reader stopped where the counts went over.
        if (d.code == xcore::document::kTooManyCode) return tooManyText(d.message);
        const bool atTheEnd = d.offset >= 0 && static_cast<std::uint64_t>(d.offset) == fileSize &&
                              d.code != "unsupported-version";
        if (whole && (d.code == "truncated-section" || atTheEnd))
            return damagedFileText(d.code == "truncated-section" ? "its project data" : unreadPart(d.message));
        if (d.code == "truncated-section" || atTheEnd) return std::string(kCutShortText);
        if (d.code == "too-large") return std::string(kTooLargeText);
        if (d.code == "io-error" || d.code == "open-failed") return std::string(kReadErrorText);
    }
    return std::string(kFileErrorText);
}

std::string replaceConfirmationText(std::string_view path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    return "Open " + name + " and close the current project? Any unsaved changes will be lost.";
}

}  // namespace mox::panels

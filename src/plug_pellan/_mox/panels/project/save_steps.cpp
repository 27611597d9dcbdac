/*
 * Chooses the next step of a save and words its message boxes; it shows no box and writes no file.
 * planSave takes the path from savePath and returns the first question still open, or Write when
 * none is. It keeps no state between calls, so an answer has to come back as a changed flag in the
 * next request. The disk is consulted only through the fileExists callback.
 */
#include "plug_pellan/_mox/panels/project/save_steps.h"

#include <filesystem>

namespace mox::panels {

std::string saveFailureText(std::string_view reason)
{
    std::string text(kSaveFailureText);
    if (!reason.empty()) {
        text += "\n\nReason: ";
        text += reason;
    }
    return text;
}

std::string saveForeignLinkText(std::string_view reason)
{
    return "The project was not saved: " + std::string(reason) + ".\n\n" + std::string(kForeignLinkAdvice);
}

std::string saveTargetIsFolderText(std::string_view path)
{
    return "The project cannot be saved as " + std::string(path) +
           ": that path is a folder, not a file. Use Save As to save the project under a file name.";
}

std::string saveNotKeptText(const std::vector<std::string>& notKept)
{
    std::string text = "The project was saved, but not everything of the file it replaced could be kept:";
    for (const std::string& lost : notKept) text += "\n- " + lost + ".";
    return text;
}

std::string changedOnDiskText(std::string_view path)
{
    return std::string(path) +
           " has been changed on disk since this project was opened or last saved, by another program or another "
           "window of Pellan. Overwrite it with this project, save this project under another name, or cancel?";
}

std::string openElsewhereText(std::string_view path)
{
    return std::string(path) +
           " is also open in another window of Pellan. If both save it, a save will ask before it replaces the "
           "other's.";
}

// A filespec that is present but empty still wins over the other two, and planSave then turns the
// empty path into SaveAs.
std::string savePath(const SaveRequest& request)
{
    if (request.filespec) return *request.filespec;
    if (request.overwriteExisting) return request.overwritePending;
    return request.modelFilename;
}

// The order matters: Varidome is asked about before a path is even chosen, and an empty path is
// caught before fileExists could see it.
SavePlan planSave(const SaveRequest& request, const std::function<bool(const std::string&)>& fileExists)
{
    if (request.varidomeBusy && !request.ignoreVaridomeActive) return {SaveStep::ConfirmVaridome, {}};
    std::string path = savePath(request);
    if (path.empty()) return {SaveStep::SaveAs, {}};
    // The save panel already answered the replace question when it says overwriteExisting.
    if (request.fromSaveAs && !request.overwriteExisting && fileExists(path))
        return {SaveStep::ConfirmOverwrite, std::move(path)};
    // Tested even when overwriteExisting is set, so agreeing to replace a file does not also
    // answer this question.
    if (request.changedOnDisk) return {SaveStep::ConfirmChangedOnDisk, std::move(path)};
    return {SaveStep::Write, std::move(path)};
}

std::string saveAsStartPath(std::string_view modelPath, std::string_view modelFilename)
{
    const std::size_t slash = modelPath.rfind('/');
    std::string start(slash == std::string_view::npos ? std::string_view{} : modelPath.substr(0, slash + 1));
    // stem() drops the folder and the last extension only, so "/x/run.v2.mec" proposes
    // "run.v2.mec" in the pattern's folder.
    const std::string stem = std::filesystem::path(modelFilename).stem().string();
    start += stem.empty() ? "*" : stem;
    start += ".mec";
    return start;
}

}  // namespace mox::panels

/*
 * Words the box an export ends with. Failures come first: the leading one is explained in full
 * according to its kind, the others get a line each, and the removed files follow. Only an export
 * without failures can give the finished box, which lists what was written. Both lists go through
 * the same shortening and sorting of names.
 */
#include "plug_pellan/_mox/panels/frame/export_notice.h"

#include <algorithm>

#include "plug_pellan/_mox/panels/frame/export_failure_text.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"

namespace mox::panels {

namespace fs = std::filesystem;

namespace {

// The file named from the folder when it lies inside it, else by its whole path.
std::string nameInFolder(const fs::path& folder, const std::string& file)
{
    // Works on the text of the paths alone, so files already removed can still be named, and links
    // are not resolved.
    const fs::path relative = fs::path(file).lexically_relative(folder);
    // From "/d", "/d/sub/a.txt" becomes "sub/a.txt", while "/e/a.txt" would become "../e/a.txt"
    // and keeps its whole path. The result is empty when the two cannot be related, such as an
    // absolute and a relative path.
    if (folder.empty() || relative.empty() || *relative.begin() == "..") return file;
    return relative.generic_string();
}

std::vector<std::string> namesInFolder(const fs::path& folder, const std::vector<std::string>& files)
{
    std::vector<std::string> names;
    for (const std::string& file : files) names.push_back(nameInFolder(folder, file));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string exportFinishedText(const fs::path& folder, const std::vector<std::string>& files)
{
    std::string text = "Written to " + folder.string() + ":";
    for (const std::string& file : files) text += "\n" + file;
    return text;
}

std::string exportRefusalText(const std::string& path, const std::string& reason)
{
    return "The export did not write \"" + path + "\": " + reason +
           ".\n\nAn export writes its own files only where nothing else stands: never through a symbolic link, "
           "into a folder that is one, or over a file that is not yours. Move it out of the way and export again.";
}

std::string exportFailureBoxText(const ExportFailure& failure)
{
    switch (failure.kind) {
    case ExportFailure::Kind::OwnNameRefused:
        return exportRefusalText(failure.path, failure.why);
    case ExportFailure::Kind::ForeignLink:
        return "Not exported: " + failure.why + ".\n\n" + std::string(kForeignLinkAdvice);
    case ExportFailure::Kind::Failed:
        break;
    }
    // A file standing in a folder's place is named in preference to the recorded reason, since the
    // user can move it. Without either, the general save text has to do.
    if (std::string inTheWay = exportFailureText(failure.path); !inTheWay.empty()) return inTheWay;
    if (failure.why.empty()) return std::string(kSaveFailureText);
    return "The export could not write \"" + failure.path + "\".\n\nReason: " + failure.why;
}

std::optional<ExportBox> exportOutcomeBox(const ExportOutcome& outcome)
{
    const fs::path folder = fs::path(outcome.chosen).parent_path();
    if (!outcome.failures.empty()) {
        std::string text = exportFailureBoxText(outcome.failures.front());
        // Starts at 1 because the first failure already opened the text.
        for (std::size_t i = 1; i < outcome.failures.size(); ++i) {
            const ExportFailure& also = outcome.failures[i];
            text += "\n\nNor was \"" + also.path + "\" written" + (also.why.empty() ? "" : ": " + also.why) + ".";
        }
        if (!outcome.removed.empty()) {
            text += "\n\nThe files this export had written were removed:";
            for (const std::string& name : namesInFolder(folder, outcome.removed)) text += "\n" + name;
        }
        return ExportBox{std::string(kExportFailureTitle), text, true};
    }
    // Tested after the failures, so an export that is not announced still reports what went wrong.
    if (!outcome.announce || outcome.written.empty()) return std::nullopt;
    return ExportBox{std::string(kExportFinishedTitle), exportFinishedText(folder, namesInFolder(folder, outcome.written)),
                     false};
}

}  // namespace mox::panels

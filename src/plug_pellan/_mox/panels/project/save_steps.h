#pragma once
// What a "Mox_Save" request does: which path it writes and whether it first
// asks (Varidome still running, a file about to be replaced) or hands over to
// Save As; the start path of Save As; the texts of the save boxes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::panels {

inline constexpr std::string_view kSaveFailureText =
    "The selected filename was not able to be opened for writing.  Please ensure the filename specified is valid, "
    "and that it is not currently in use by another application.  Also ensure that you are attempting to save to a "
    "location for which you have write permissions: this may not be the case for the installation folder of the "
    "software if the software was installed by a different user.";
inline constexpr std::string_view kSaveFailureTitle = "File Save Error";
inline constexpr std::string_view kSaveNotKeptTitle = "File Saved";
inline constexpr std::string_view kExportFailureTitle = "Failed Export";
// Why another user's link at a chosen name is not followed, and what to do.
inline constexpr std::string_view kForeignLinkAdvice =
    "Another user's link in a shared folder is never followed: it could lead to a file of yours. Remove the link or "
    "choose another name.";

inline constexpr std::string_view kVaridomeActiveTitle = "Save Incomplete Varidome Computations?";
inline constexpr std::string_view kVaridomeActiveText =
    "Varidome computation is active.  Press OK to save anyway, which will include partial Varidome data.  Files "
    "saved with incomplete varidome data may be resumed when later loaded.";

inline constexpr std::string_view kOverwriteTitle = "Overwrite File?";
inline constexpr std::string_view kOverwriteText =
    "A file with that name already exists.  Press OK to overwrite the existing file.";

inline constexpr std::string_view kChangedOnDiskTitle = "File Changed on Disk";
inline constexpr std::string_view kOverwriteLabel = "Overwrite";
inline constexpr std::string_view kSaveAsLabel = "Save As...";
// Another program, or another instance of the program, replaced the file
// since this instance opened or last saved it.
std::string changedOnDiskText(std::string_view path);
inline constexpr std::string_view kOpenElsewhereTitle = "Project Open Elsewhere";
std::string openElsewhereText(std::string_view path);

inline constexpr std::string_view kObservableErrorTitle = "Observable Expression Error";
inline constexpr std::string_view kObservableErrorText =
    "This model contains experiments with invalid observable expressions, shown in red.  They must be repaired or "
    "removed before saving.";

// The save failure text followed by the system's reason, when there is one,
// so that a full disk is not mistaken for a name or permission fault.
std::string saveFailureText(std::string_view reason);

// The save's path is another user's link in a shared folder (`reason` names it).
std::string saveForeignLinkText(std::string_view reason);

// The save's path names a folder (one made where the project file was): no
// file can be written there, whatever the name or permissions.
std::string saveTargetIsFolderText(std::string_view path);

// After a save that could not keep some of the replaced file's properties:
// says which ("the file's group (...) could not be kept ...", one a line).
std::string saveNotKeptText(const std::vector<std::string>& notKept);

// A save request: its message keys and what it needs of the open project.
struct SaveRequest {
    // Varidome runs or its cancellation is pending.
    bool varidomeBusy = false;
    bool ignoreVaridomeActive = false;
    // Absent when the message carried no "filespec".
    std::optional<std::string> filespec;
    bool overwriteExisting = false;
    bool fromSaveAs = false;
    // The path an earlier request left waiting for the overwrite confirmation.
    std::string overwritePending;
    // The project's "filename", empty when never saved.
    std::string modelFilename;
    // The file at the path is not the one this instance opened or last saved
    // there, and the user has not yet said to overwrite it.
    bool changedOnDisk = false;
};

enum class SaveStep {
    // Ask whether to save while Varidome still computes.
    ConfirmVaridome,
    // No path: open the save panel instead.
    SaveAs,
    // The chosen file exists: ask before replacing it.
    ConfirmOverwrite,
    // The file changed on disk since it was opened or saved: overwrite, save as or cancel.
    ConfirmChangedOnDisk,
    Write,
};

struct SavePlan {
    SaveStep step = SaveStep::Write;
    // The path written or asked about; empty for SaveAs and ConfirmVaridome.
    std::string path;
};

// "filespec" when given, else the path waiting for the overwrite confirmation
// when this is that confirmation, else the project's own file.
std::string savePath(const SaveRequest& request);

SavePlan planSave(const SaveRequest& request, const std::function<bool(const std::string&)>& fileExists);

// Where the save panel starts: the folder of the remembered project-folder
// pattern (`modelPath`, such as "/data/*.mec") and the project file's name
// with the extension "mec"; a project never saved proposes the pattern
// "*.mec" in that folder, so the panel starts with no name typed.
std::string saveAsStartPath(std::string_view modelPath, std::string_view modelFilename);

}  // namespace mox::panels

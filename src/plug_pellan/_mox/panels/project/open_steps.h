#pragma once
// What a "Mox_Open" request does: nothing while a fit or Varidome computes,
// ask before replacing a saved project when the request came from outside,
// open the file, or let the user choose one; the texts of the open boxes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mox::panels {

inline constexpr std::string_view kReplaceProjectTitle = "Replace Open Project?";
inline constexpr std::string_view kFileErrorTitle = "File Error";
inline constexpr std::string_view kFileErrorText =
    "The file you have selected does not appear to be in a supported format.";

// An open request: its message keys and what it needs of the open project.
struct OpenRequest {
    // A model fit or Varidome runs, or its cancellation is pending.
    bool jobsBusy = false;
    bool confirmReplace = false;
    // The open project has unsaved changes that opening would lose, and the
    // request was not confirmed yet.
    bool askToSave = false;
    // Absent when the message carried no "filespec".
    std::optional<std::string> filespec;
    // The open project's "filename", empty when never saved.
    std::string projectFilename;
};

enum class OpenStep {
    // Busy, or the file does not exist: nothing changes.
    Ignore,
    // Ask whether to save the open project first (replaces ConfirmReplace).
    AskSave,
    ConfirmReplace,
    Open,
    // No file named: open the open panel.
    Choose,
};

OpenStep planOpen(const OpenRequest& request, const std::function<bool(const std::string&)>& fileExists);

// "Open <file name with extension> and close the current project? ..."
std::string replaceConfirmationText(std::string_view path);

}  // namespace mox::panels

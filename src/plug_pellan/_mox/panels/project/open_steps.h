#pragma once
// What a "Mox_Open" request does: nothing while a fit or Varidome computes,
// ask before replacing a saved project when the request came from outside,
// open the file, or let the user choose one; the texts of the open boxes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/document/mec_codec.h"
#include "project/io/regular_file.h"

namespace mox::panels {

inline constexpr std::string_view kReplaceProjectTitle = "Replace Open Project?";
inline constexpr std::string_view kFileErrorTitle = "File Error";
inline constexpr std::string_view kFileErrorText =
    "The file you have selected does not appear to be in a supported format.";
// What else makes a file refused, shown under the same title.
inline constexpr std::string_view kMissingFileText = "The file you have selected does not exist.";
inline constexpr std::string_view kLinkLoopText =
    "The file you have selected cannot be reached: its path leads round a loop of symbolic links.";
inline constexpr std::string_view kNoPermissionText =
    "The file you have selected cannot be read: you do not have permission to read it.";
inline constexpr std::string_view kFolderText = "The item you have selected is a folder, not a project file.";
inline constexpr std::string_view kSpecialFileText =
    "The item you have selected is not a regular file (it is a pipe, a device or a socket), so it cannot be "
    "opened as a project.";
inline constexpr std::string_view kCutShortText =
    "The file you have selected is cut short: it ends inside the project data. It may have been copied or "
    "saved incompletely.";
inline constexpr std::string_view kReadErrorText =
    "The file you have selected could not be read: the system reported an error while reading it.";
inline constexpr std::string_view kTooLargeText = "The file you have selected is too large to be read into memory.";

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
    // The named file cannot be opened as it stands (missing, a folder, not
    // readable, ...): refused before anything else is asked or changed.
    bool fileRefused = false;
};

enum class OpenStep {
    // Busy: nothing changes.
    Ignore,
    // The named file cannot be opened: its box, and nothing changes.
    Refuse,
    // Ask whether to save the open project first (replaces ConfirmReplace).
    AskSave,
    ConfirmReplace,
    Open,
    // No file named: open the open panel.
    Choose,
};

OpenStep planOpen(const OpenRequest& request);

// Why a file the check refused cannot be opened (`error` the system's number
// behind it); empty when it was not refused.
std::string fileRefusalText(pellan::io::FileRefusal refusal, int error);
// Why a file of `fileSize` bytes that was read gave no project: a section
// that stopped at the file's end found it cut short.
// A whole file whose `part` ("the trace repository") cannot be read.
std::string damagedFileText(std::string_view part);
// The box of a project beyond what a project may hold ("too-many"): the
// limit the reader's message names, or all of them.
std::string tooManyText(std::string_view message);

std::string readFailureText(const std::vector<xcore::document::MecDiagnostic>& diagnostics, std::uint64_t fileSize);

// "Open <file name with extension> and close the current project? ..."
std::string replaceConfirmationText(std::string_view path);

}  // namespace mox::panels

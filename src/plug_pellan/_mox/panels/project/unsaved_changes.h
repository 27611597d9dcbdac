#pragma once
// The question asked before unsaved changes would be lost (New, Open, a
// dropped file, quitting), what follows a save made from it, and the window
// title that names the project and marks unsaved changes.

#include <optional>
#include <string>
#include <string_view>

#include "plug_pellan/_mox/core/mox_util.h"

namespace mox::panels {

inline constexpr std::string_view kUnsavedChangesTitle = "Save Changes?";
inline constexpr std::string_view kSaveLabel = "Save";
inline constexpr std::string_view kDontSaveLabel = "Don't Save";
inline constexpr std::string_view kCancelLabel = "Cancel";

// What waits for the answer.
enum class AfterSave { NewProject, Open, Quit };

// The word a save request carries in "then", and back; nullopt for any other word.
std::string_view afterSaveWord(AfterSave after);
std::optional<AfterSave> afterSaveFromWord(std::string_view word);

// The project's file name with its extension, "Untitled" when never saved.
std::string projectDisplayName(std::string_view projectFilename);

// "Save the changes to <name>? ..."
std::string unsavedChangesText(std::string_view projectFilename);

// "<banner> - <name>", the name marked "*" while changes are unsaved.
std::string projectWindowTitle(std::string_view banner, std::string_view projectFilename, bool unsavedChanges);

}  // namespace mox::panels

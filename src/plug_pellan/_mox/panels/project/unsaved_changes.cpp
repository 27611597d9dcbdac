/*
 * Words the unsaved-changes question and the window title, and translates the action waiting
 * behind a save to a word and back. Both texts take the name from projectDisplayName, so they
 * agree on it for an untitled project too.
 */
#include "plug_pellan/_mox/panels/project/unsaved_changes.h"

#include <filesystem>

namespace mox::panels {

std::string_view afterSaveWord(AfterSave after)
{
    switch (after) {
    case AfterSave::NewProject:
        return "new";
    case AfterSave::Open:
        return "open";
    case AfterSave::Quit:
        return "quit";
    }
    return "";
}

std::optional<AfterSave> afterSaveFromWord(std::string_view word)
{
    // Searching through afterSaveWord keeps the words in one place. A new enumerator must also
    // join this list, or its word reads back as nullopt.
    for (const AfterSave after : {AfterSave::NewProject, AfterSave::Open, AfterSave::Quit})
        if (word == afterSaveWord(after)) return after;
    return std::nullopt;
}

std::string projectDisplayName(std::string_view projectFilename)
{
    // A path that ends in a slash has no filename part and so also shows as untitled.
    const std::string name = std::filesystem::path(projectFilename).filename().string();
    return name.empty() ? std::string(kUntitledProjectName) : name;
}

std::string unsavedChangesText(std::string_view projectFilename)
{
    return "Save the changes to " + projectDisplayName(projectFilename) +
           "? Changes that are not saved will be lost.";
}

std::string projectWindowTitle(std::string_view banner, std::string_view projectFilename, bool unsavedChanges)
{
    return std::string(banner) + " - " + (unsavedChanges ? "*" : "") + projectDisplayName(projectFilename);
}

}  // namespace mox::panels

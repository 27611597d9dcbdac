#pragma once
// The path a save panel proposes for an export: the remembered output folder,
// the project's file name with a suffix, and an extension.

#include <string>
#include <string_view>

namespace mox::panels {

// `folderOption` is the remembered value ("<folder>/*.fit" or a folder with a
// trailing separator; empty means "./"); only its folder part is used. The
// name is the project file name without folder and extension ("export" when
// there is none); the extension defaults to "txt". Never shortened.
std::string composeExportFilename(std::string_view folderOption, std::string_view projectFilename,
                                  std::string_view suffix, std::string_view extension);

}  // namespace mox::panels

#include "plug_pellan/_mox/panels/fit/export_filename.h"

#include <filesystem>

namespace mox::panels {

std::string composeExportFilename(std::string_view folderOption, std::string_view projectFilename,
                                  std::string_view suffix, std::string_view extension)
{
    std::string folder(folderOption.empty() ? std::string_view("./") : folderOption);
    // The folder part ends at the last separator; a value without one names no folder.
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);

    std::string stem = std::filesystem::path(std::string(projectFilename)).stem().string();
    if (stem.empty()) stem = "export";
    const std::string_view ext = extension.empty() ? std::string_view("txt") : extension;
    return folder + stem + std::string(suffix) + "." + std::string(ext);
}

}  // namespace mox::panels

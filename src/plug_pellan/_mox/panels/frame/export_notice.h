#pragma once
// What an export says when it has finished: the folder it wrote into and the
// files it wrote there (tables may land in a subfolder, figures beside the
// chosen file). Found by comparing the folder before and after the export.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mox::panels {

inline constexpr std::string_view kExportFinishedTitle = "Export Finished";

// The files of a folder and of its direct subfolders (relative paths), with
// their modification times; empty when the folder cannot be read.
using FolderFiles = std::map<std::string, std::filesystem::file_time_type>;
FolderFiles listFolderFiles(const std::filesystem::path& folder);

// The files present after and new or changed since before, in path order.
std::vector<std::string> filesWritten(const FolderFiles& before, const FolderFiles& after);

// "Written to <folder>:" and one line per file.
std::string exportFinishedText(const std::filesystem::path& folder, const std::vector<std::string>& files);

// The "Failed Export" box of a file the export refused to write: its path and
// why (a link, a folder or another user's file in the way).
std::string exportRefusalText(const std::string& path, const std::string& reason);

}  // namespace mox::panels

#pragma once
// What an export says when it is done: "Export Finished" with the folder of
// the chosen file and the files the export's writers wrote (tables may lie in
// a subfolder, figures beside the chosen file, a file reached through a link
// elsewhere), or "Failed Export" with what failed, why, and the files removed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plug_pellan/_mox/io/export_file.h"

namespace mox::panels {

inline constexpr std::string_view kExportFinishedTitle = "Export Finished";

// "Written to <folder>:" and one line per file.
std::string exportFinishedText(const std::filesystem::path& folder, const std::vector<std::string>& files);

// The "Failed Export" box of a file the export refused to write: its path and
// why (a link, a folder or another user's file in the way).
std::string exportRefusalText(const std::string& path, const std::string& reason);

// The text of the "Failed Export" box of one failure.
std::string exportFailureBoxText(const ExportFailure& failure);

struct ExportBox {
    std::string title;
    std::string text;
    bool highlight = false;
};

// The box an export ends with; none when it failed in nothing and wrote
// nothing, or when it is not announced and failed in nothing.
std::optional<ExportBox> exportOutcomeBox(const ExportOutcome& outcome);

}  // namespace mox::panels

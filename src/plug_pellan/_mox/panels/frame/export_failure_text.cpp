/*
 * Finds the path that blocks an export because something other than a folder stands there, and
 * words the box from it. The places of the export's subfolder are tried before the parent folders,
 * and the first hit wins.
 */
#include "plug_pellan/_mox/panels/frame/export_failure_text.h"

#include <filesystem>
#include <system_error>

#include "plug_pellan/_mox/io/exports.h"

namespace mox::panels {

namespace {

namespace fs = std::filesystem;

bool standsAsNonFolder(const fs::path& path)
{
    // With the error code nothing is thrown, and a path that cannot be examined counts as not in
    // the way. Links are followed, so a link to a folder passes as a folder.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace

std::string exportFailureText(std::string_view path)
{
    const fs::path chosen{std::string(path)};
    fs::path blocking;
    // The export's own subfolder first: beside the chosen file, or the chosen file's folder itself.
    const fs::path beside = chosen.parent_path() / kTextAndCfgFolder;
    // For "/a/Text & cfg files/x.txt" this gives "/a/Text & cfg files", the folder the file itself
    // lies in.
    const fs::path above = chosen.parent_path().parent_path() / kTextAndCfgFolder;
    for (const fs::path& folder : {beside, above})
        if (standsAsNonFolder(folder)) {
            blocking = folder;
            break;
        }
    // Walks from the innermost folder outwards. A root is its own parent, so without that test the
    // loop would not end; a relative path ends as empty.
    for (fs::path folder = chosen.parent_path(); blocking.empty() && !folder.empty() && folder != folder.parent_path();
         folder = folder.parent_path())
        if (standsAsNonFolder(folder)) blocking = folder;
    if (blocking.empty()) return {};
    return "The export could not be written: \"" + blocking.string() +
           "\" is a file, and the export needs a folder of that name there. Rename or move that file, or export to "
           "another folder.";
}

}  // namespace mox::panels

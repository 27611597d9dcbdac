#include "plug_pellan/_mox/panels/frame/export_notice.h"

#include <system_error>

namespace mox::panels {

namespace fs = std::filesystem;

namespace {

void addFiles(const fs::path& folder, const fs::path& relative, FolderFiles& out, bool descend)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder / relative, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = relative / it->path().filename();
        std::error_code kindError;
        if (it->is_directory(kindError)) {
            // One level down: the tables' subfolder, not the whole tree under a home folder.
            if (descend) addFiles(folder, name, out, false);
            continue;
        }
        std::error_code timeError;
        const fs::file_time_type time = it->last_write_time(timeError);
        if (!timeError) out[name.generic_string()] = time;
    }
}

}  // namespace

FolderFiles listFolderFiles(const fs::path& folder)
{
    FolderFiles out;
    addFiles(folder, fs::path(), out, true);
    return out;
}

std::vector<std::string> filesWritten(const FolderFiles& before, const FolderFiles& after)
{
    std::vector<std::string> out;
    for (const auto& [name, time] : after) {
        const auto old = before.find(name);
        if (old == before.end() || old->second != time) out.push_back(name);
    }
    return out;
}

std::string exportFinishedText(const fs::path& folder, const std::vector<std::string>& files)
{
    std::string text = "Written to " + folder.string() + ":";
    for (const std::string& file : files) text += "\n" + file;
    return text;
}

std::string exportRefusalText(const std::string& path, const std::string& reason)
{
    return "The export did not write \"" + path + "\": " + reason +
           ".\n\nAn export writes its own files only where nothing else stands: never through a symbolic link, "
           "into a folder that is one, or over a file that is not yours. Move it out of the way and export again.";
}

}  // namespace mox::panels

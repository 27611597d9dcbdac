#include "plug_pellan/_mox/session/program_options.h"

#include <filesystem>
#include <system_error>

namespace mox {

std::string folderPattern(const std::string& path, std::string_view extension)
{
    while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    while (!extension.empty() && extension.back() == '.') extension.remove_suffix(1);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return (folder / ("*." + std::string(extension))).string();
}

void updateDefaultPaths(ProgramOptions& options, const std::string& path, const std::string& key,
                        const std::string& extension, int saveOptions)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    const std::string pattern = folderPattern(path, extension);
    if (key == "Mox_modelPath") options.modelPath = pattern;
    if (saveOptions != 0 && options.save) options.save(options);
}

}  // namespace mox

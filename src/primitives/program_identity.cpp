/*
 * Builds a wildcard pattern from a file's path and an extension; a path without a folder gives
 * just the pattern, such as "*.txt".
 */
#include "primitives/program_identity.h"

#include <filesystem>

namespace xcore {

std::string folderPattern(const std::string& path, std::string_view extension)
{
    while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    while (!extension.empty() && extension.back() == '.') extension.remove_suffix(1);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return (folder / ("*." + std::string(extension))).string();
}

}  // namespace xcore

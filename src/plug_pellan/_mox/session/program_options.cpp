/*
 * Records the folder of a chosen file as a pattern in the program options and has them written out
 * when asked.
 */
#include "plug_pellan/_mox/session/program_options.h"

#include <filesystem>
#include <system_error>

namespace mox {

void updateDefaultPaths(ProgramOptions& options, const std::string& path, const std::string& key,
                        const std::string& extension, int saveOptions)
{
    std::error_code ec;
    // The error_code overload makes a failing file system query count as no file instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return;
    const std::string pattern = folderPattern(path, extension);
    if (key == "Mox_modelPath") options.modelPath = pattern;
    if (saveOptions != 0 && options.save) options.save(options);
}

}  // namespace mox

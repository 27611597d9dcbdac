#pragma once
// The plug-in's program options as far as the session uses them. The shell
// owns the persistent copy and installs `save`; without it nothing is written.

#include <functional>
#include <string>
#include <string_view>

#include "primitives/program_identity.h"

namespace mox {

struct ProgramOptions {
    bool findCyclesInReactions = true;
    // Path of the last project opened ("Mox_lastMecLoaded").
    std::string lastMecLoaded;
    // Default model folder pattern ("Mox_modelPath").
    std::string modelPath;
    // Writes the options; empty in the headless core.
    std::function<void(const ProgramOptions&)> save;
};

// The folder pattern of a chosen file ("/me/data/run1.csv" with "txt" gives
// "/me/data/*.txt"); the shell's remembered folders use it too.
using xcore::folderPattern;

// When the file exists, records its folder with the extension as a pattern
// under the key ("Mox_modelPath" goes to modelPath) and saves when asked.
void updateDefaultPaths(ProgramOptions& options, const std::string& path, const std::string& key,
                        const std::string& extension, int saveOptions);

}  // namespace mox

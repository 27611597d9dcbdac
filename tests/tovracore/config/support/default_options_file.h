#pragma once
// The per-user options file of a record at its defaults, and its sections:
// what the section tests and the file tests all compare with.

#include <string>

#include <nlohmann/json.hpp>

namespace configtest {

// Written by hand from the file's rules: keys in byte order, indent 4, no
// line feed after the last brace.
inline const char* const kDefaultFile = R"({
    "app": {
        "displayOptimize": false,
        "fullscreen": false,
        "ignoreUserLocal": false,
        "pythonDebug": false
    },
    "mox": {
        "autosave": false,
        "findCyclesInReactions": true,
        "insertBoundaryFeatures": false,
        "skipTutorial": false,
        "userDefault_thickLines": false,
        "varidomeCompact": false,
        "varidomeGrayscale": false,
        "varidomeSolid": false
    },
    "version": 1
})";

// One section ("app" or "mox") of the default file.
inline nlohmann::json defaultSection(const std::string& name) { return nlohmann::json::parse(kDefaultFile).at(name); }

}  // namespace configtest

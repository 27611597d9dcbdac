#pragma once
// How often each message name is bound in the program's sources, by a static
// registration or a run-time one: the panels' message tables check that every
// name is bound exactly once program-wide.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

namespace moxtest {

inline std::map<std::string, int> registrationsInSources()
{
    namespace fs = std::filesystem;
    const std::regex bind(R"re((?:ZMsgRegister\s+\w+\s*[({]|zMsgSetHandler\s*\()\s*"([^"]+)")re");
    std::map<std::string, int> counts;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(PELLAN_SOURCE_DIR) / "src")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The pattern is slow; most files bind nothing.
        if (text.find("ZMsgRegister") == std::string::npos && text.find("zMsgSetHandler") == std::string::npos)
            continue;
        for (std::sregex_iterator it(text.begin(), text.end(), bind), end; it != end; ++it) ++counts[(*it)[1]];
    }
    return counts;
}

}  // namespace moxtest

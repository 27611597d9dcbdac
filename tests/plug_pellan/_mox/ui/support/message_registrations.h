#pragma once
// How often each message name is bound in the program's sources, by a static
// registration (single or a row of a table) or a run-time one: the panels' message tables check that every
// name is bound exactly once program-wide.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace moxtest {

// Below `folder` of src/ (all of it when empty), less the files named in `except`.
inline std::map<std::string, int> registrationsInSources(const std::string& folder = "",
                                                         const std::vector<std::string>& except = {})
{
    namespace fs = std::filesystem;
    const std::regex bind(R"re((?:ZMsgRegister\s+\w+\s*\(|zMsgSetHandler\s*\()\s*"([^"]+)")re");
    // A table binds one name a row, up to its closing "};" line.
    const std::regex table(R"re(ZMsgRegister\s+\w+\s*\{)re");
    const std::regex row(R"re(\{\s*"([^"]+)"\s*,)re");
    std::map<std::string, int> counts;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(PELLAN_SOURCE_DIR) / "src" / folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        if (std::find(except.begin(), except.end(), entry.path().filename().string()) != except.end()) continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The pattern is slow; most files bind nothing.
        if (text.find("ZMsgRegister") == std::string::npos && text.find("zMsgSetHandler") == std::string::npos)
            continue;
        for (std::sregex_iterator it(text.begin(), text.end(), bind), end; it != end; ++it) ++counts[(*it)[1]];
        for (std::sregex_iterator it(text.begin(), text.end(), table), end; it != end; ++it) {
            const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
            const std::string rows = text.substr(from, text.find("\n};", from) - from);
            for (std::sregex_iterator r(rows.begin(), rows.end(), row); r != end; ++r) ++counts[(*r)[1]];
        }
    }
    return counts;
}

}  // namespace moxtest

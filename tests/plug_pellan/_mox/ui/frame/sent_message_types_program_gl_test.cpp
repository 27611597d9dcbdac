// Every message type the layout scripts and the plug-in's window code send has
// a handler in the running program: a misspelt type would be a control that
// does nothing. The program lists its handlers itself (the script's
// @messages); the senders are read from the sources. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// The types of the messages a text sends, part by part, where they are fixed in
// the text: not those addressed to widgets (they take them by their own rules),
// the toolkit's own types and the window's input, which the widgets take by type.
std::vector<std::string> sentTypes(const std::string& text)
{
    static const std::regex typed(R"((?:^|[\s'"])type=([A-Za-z_][A-Za-z0-9_]*)([^A-Za-z0-9_]|$))");
    static const std::regex addressed(R"(\btoZUI(Group|Siblings|Parents)?=)");
    std::vector<std::string> types;
    std::stringstream parts(text);
    for (std::string part; std::getline(parts, part, ';');) {
        std::smatch m;
        if (!std::regex_search(part, m, typed) || std::regex_search(part, addressed)) continue;
        const std::string type = m[1];
        const std::string after = m[2];
        // A type completed by formatting ("Mox_Apply{}Factor") is not fixed here.
        if (after == "{" || after == "%") continue;
        if (type.starts_with("ZUI") || type.starts_with("zui")) continue;
        if (type == "Key" || type == "KeyDown" || type == "KeyUp" || type == "MouseClick") continue;
        types.push_back(type);
    }
    return types;
}

// Type -> the first file that sends it.
using Senders = std::map<std::string, std::string>;

void addFrom(Senders& senders, const std::string& text, const fs::path& file)
{
    for (const std::string& type : sentTypes(text)) senders.emplace(type, file.string());
}

Senders sentByTheSources()
{
    const fs::path src = fs::path(PELLAN_SOURCE_DIR) / "src";
    Senders senders;
    // Layout scripts: line by line.
    for (const fs::path folder : {src / "tovracore" / "data", src / "plug_pellan" / "_mox" / "ui" / "data"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".zui") continue;
            std::istringstream in(testsupport::readFile(entry.path()));
            for (std::string line; std::getline(in, line);) addFrom(senders, line, entry.path());
        }
    }
    // The window code: its string literals.
    static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src / "plug_pellan" / "_mox" / "ui")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string code = testsupport::readFile(entry.path());
        for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it)
            addFrom(senders, (*it)[1], entry.path());
    }
    return senders;
}

TEST(SentMessageTypes, TheReaderFindsFixedTypesAndLeavesWidgetsFormattingAndInputAlone)
{
    EXPECT_EQ(sentTypes("type=Mox_Open filespec='a;b'"), (std::vector<std::string>{"Mox_Open"}));
    EXPECT_EQ(sentTypes("sendMsg = type=Mox_A val=1; type=Mox_B"), (std::vector<std::string>{"Mox_A", "Mox_B"}));
    EXPECT_TRUE(sentTypes("type=ZUIShow toZUI=panel").empty());
    EXPECT_TRUE(sentTypes("type=Mox_Set toZUIGroup=rates").empty());
    EXPECT_TRUE(sentTypes("type=Mox_Apply{}Factor exp={}").empty());
    EXPECT_TRUE(sentTypes("type=Mox_%s").empty());
    EXPECT_TRUE(sentTypes("type=Key which=a").empty());
    EXPECT_TRUE(sentTypes("the type of a row").empty());
}

class SentMessageTypesProgram : public testsupport::ProgramTest {};

TEST_F(SentMessageTypesProgram, EveryTypeTheScriptsAndTheWindowCodeSendHasAHandler)
{
    const std::vector<std::string> listed = registeredMessageTypes();
    ASSERT_FALSE(HasFailure());
    const std::set<std::string> handled(listed.begin(), listed.end());
    ASSERT_GT(handled.size(), 100u) << "the program listed too few handlers";

    const Senders senders = sentByTheSources();
    ASSERT_GT(senders.size(), 100u) << "the sources gave too few message types";
    for (const auto& [type, file] : senders)
        EXPECT_TRUE(handled.count(type)) << "'" << type << "' (sent from " << file << ") has no handler";
}

}  // namespace

/*
 * Checks the way of the options record to disk and back: the JSON path derived from a given name,
 * the exact bytes written, the parsing with its error reports, and the migration of the older key
 * = value format. The first tests work on strings alone; those on the ConfigFile fixture use real
 * files in a fresh HOME. Failures come back as false plus a trace line, so many tests hold a
 * TraceCapture, which must be constructed before the call whose lines it checks. The last test
 * runs a save in a child process under a file-size limit to show that a failed write leaves the
 * old file whole.
 */
#include "tovracore/config/config_io.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tovracore/config/app_config.h"
#include "tovracore/config/support/config_fixtures.h"
#include "tovracore/config/support/default_options_file.h"

namespace {

using configtest::kDefaultFile;
using configtest::readFile;
using configtest::TraceCapture;
using configtest::writeFile;
namespace fs = std::filesystem;

TEST(ConfigIO, JsonPathReplacesOnlyTheFileNamesExtension)
{
    // The last dot of the file name decides, and just that part is replaced: "opts.tar.gz" becomes
    // "opts.tar.json". A name without an extension gets ".json" added, and even the empty path
    // gives ".json".
    const std::pair<const char*, const char*> rows[] = {
        {"moxrecent.opt", "moxrecent.json"},
        {"moxrecent.json", "moxrecent.json"},
        {"/home/me/.config/pellan/moxrecent.opt", "/home/me/.config/pellan/moxrecent.json"},
        {"/home/me.name/moxrecent", "/home/me.name/moxrecent.json"},  // the dot of a folder is no extension
        {"/a.b/c.d/opts.tar.gz", "/a.b/c.d/opts.tar.json"},
        {"/a/.moxrecent", "/a/.moxrecent.json"},  // a hidden file's leading dot neither
        {"moxrecent.", "moxrecent.json"},
        {"", ".json"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(ConfigIO::getJsonConfigPath(in), out) << in;
}

TEST(ConfigIO, OlderFormatIsToldApartByItsFirstCharacterAndAnEquals)
{
    // Leading blanks are skipped before the first character is judged. A "{" or "[" there rules
    // the older format out even when an "=" follows, as in {"a": "="}; other text still needs an
    // "=" somewhere.
    const std::pair<const char*, bool> rows[] = {
        {"a=b", true},
        {"  \t\r\n Mox_modelPath = /p/*.mec\n", true},
        {"// comment\nkey = value", true},
        {"[block]\nkey = value", false},
        {"{\"a\": \"=\"}", false},
        {"no equals here", false},
        {"", false},
        {" \t\r\n", false},
    };
    for (const auto& [text, legacy] : rows) EXPECT_EQ(ConfigIO::isLegacyIniFormat(text), legacy) << text;
}

TEST(ConfigIO, DefaultRecordGivesTheGoldenBytes)
{
    // Compared byte for byte, so a change of indentation, key order or a default value fails here,
    // not just a change of meaning.
    EXPECT_EQ(ConfigIO::serializeConfig(AppConfig{}), kDefaultFile);
}

TEST(ConfigIO, ExtensionsAndTextsInTheWrittenFile)
{
    AppConfig c;
    // Set in the reverse of the written order: keys come out sorted, so "copyPixels" precedes
    // "pluginPath_mox". The value 0 is written too, since an extension counts as set once it
    // exists.
    c.extensions["pluginPath_mox"] = std::string("plugins/mox/");
    c.extensions["copyPixels"] = std::int32_t{0};
    c.mox.savedWithVersion = "2026.11.22-rc3";
    c.mox.lastMecLoaded = "/p/Ünïcode \"quoted\".mec";
    c.mox.putD("Mox_scale", 0.1);
    const std::string expected = R"({
    "app": {
        "displayOptimize": false,
        "extensions": {
            "copyPixels": 0,
            "pluginPath_mox": "plugins/mox/"
        },
        "fullscreen": false,
        "ignoreUserLocal": false,
        "pythonDebug": false
    },
    "mox": {
        "autosave": false,
        "extensions": {
            "Mox_scale": 0.1
        },
        "findCyclesInReactions": true,
        "insertBoundaryFeatures": false,
        "lastMecLoaded": "/p/Ünïcode \"quoted\".mec",
        "savedWithVersion": "2026.11.22-rc3",
        "skipTutorial": false,
        "userDefault_thickLines": false,
        "varidomeCompact": false,
        "varidomeGrayscale": false,
        "varidomeSolid": false
    },
    "version": 1
})";
    EXPECT_EQ(ConfigIO::serializeConfig(c), expected);
}

TEST(ConfigIO, TextThatIsNotUtf8IsWrittenWithReplacementCharacters)
{
    TraceCapture capture;
    AppConfig c;
    // The byte e9 would open a three-byte UTF-8 sequence, but a "." follows, so this one byte
    // becomes one replacement character. In the next path ff and fe can never occur in UTF-8 and
    // give one replacement each.
    c.mox.lastMecLoaded = "/p/caf\xe9.mec";  // Latin-1
    c.mox.modelPath = "/p/\xff\xfe/*.mec";
    c.mox.outputFitPath = "/fits/*.fit";
    const std::string text = ConfigIO::serializeConfig(c);
    const auto j = nlohmann::json::parse(text);  // valid UTF-8 again
    EXPECT_EQ(j["mox"]["lastMecLoaded"], "/p/caf\xEF\xBF\xBD.mec");
    EXPECT_EQ(j["mox"]["modelPath"], "/p/\xEF\xBF\xBD\xEF\xBF\xBD/*.mec");
    EXPECT_EQ(j["mox"]["outputFitPath"], "/fits/*.fit");  // the rest is saved
    // Two fields are damaged, yet one trace line covers the whole write.
    EXPECT_EQ(capture.count("not UTF-8"), 1);
}

// A project saved under a Latin-1 name is reopened by its bytes, also while
// start-up has it parked in the extensions.
TEST(ConfigIO, TextThatIsNotUtf8ComesBackByItsBytes)
{
    AppConfig c;
    c.mox.lastMecLoaded = "/p/caf\xe9.mec";
    c.mox.modelPath = "/p/\xff\xfe/*.mec";
    // Extensions need the same care as fields: this key has no field of its own, and its bytes
    // must come back as well.
    c.mox.putS("Mox_lastMecLoadedRemoved", "/q/\xe9t\xe9.mec");
    c.mox.outputFitPath = "/fits/*.fit";
    AppConfig back;
    // The replacement characters alone could not restore the names. The written text also carries
    // a "textBytes" member, from which loading puts the original bytes back.
    ASSERT_TRUE(ConfigIO::loadFromJson(ConfigIO::serializeConfig(c), back));
    EXPECT_EQ(back.mox.lastMecLoaded, c.mox.lastMecLoaded);
    EXPECT_EQ(back.mox.modelPath, c.mox.modelPath);
    EXPECT_EQ(back.mox.getS("Mox_lastMecLoadedRemoved"), "/q/\xe9t\xe9.mec");
    EXPECT_EQ(back.mox.outputFitPath, "/fits/*.fit");
    // Plain UTF-8 records write no bytes member.
    back.mox.lastMecLoaded = "/p/cafe.mec";
    back.mox.modelPath = "/p/*.mec";
    back.mox.extensions.clear();
    EXPECT_EQ(nlohmann::json::parse(ConfigIO::serializeConfig(back)).count("textBytes"), 0u);
}

// Damaged byte records are passed over; the rest of the file still loads.
TEST(ConfigIO, DamagedTextBytesAreIgnored)
{
    // Each entry is unusable in its own way: an odd number of digits, letters that are no hex
    // digits, a number in place of a text, a target that is a bool, a key without the leading
    // slash of a JSON pointer, and a path to a member that does not exist. The readable texts in
    // the "mox" section must then stand.
    const std::string text = R"({"mox": {"lastMecLoaded": "/a.mec", "modelPath": "/m/*.mec", "rawdataPath": "/r"},
        "textBytes": {"/mox/lastMecLoaded": "2f7", "/mox/modelPath": "zz", "/mox/rawdataPath": 5,
                      "/mox/varidomeSolid": "2f", "not a pointer": "2f", "/app/none/deeper": "2f"},
        "version": 1})";
    AppConfig c;
    TraceCapture capture;
    ASSERT_TRUE(ConfigIO::loadFromJson(text, c));
    EXPECT_EQ(c.mox.lastMecLoaded, "/a.mec");
    EXPECT_EQ(c.mox.modelPath, "/m/*.mec");
    EXPECT_EQ(c.mox.rawdataPath, "/r");
    EXPECT_FALSE(c.mox.varidomeSolid);
}

TEST(ConfigIO, LoadFromJsonTakesSectionsAndReportsErrors)
{
    {
        TraceCapture capture;
        AppConfig c;
        // A newer version number is a warning and no error: the known sections are still taken and
        // the unknown "future" section is passed over.
        EXPECT_TRUE(ConfigIO::loadFromJson(R"({"version":2,"app":{"fullscreen":true},"mox":{"autosave":true},
                                               "future":{}})", c));
        EXPECT_TRUE(c.fullscreen);
        EXPECT_TRUE(c.mox.autosave);
        EXPECT_TRUE(capture.has("Config file version 2 is newer than supported version 1"));
    }
    struct Row {
        const char* text;
        bool ok;
    };
    const Row rows[] = {
        {"{}", true},
        {R"({"mox":{"autosave":true}})", true},         // no version: taken as 1
        {R"({"version":1,} )", false},                  // no trailing commas
        {"// note\n{}", false},                         // no comments
        {"", false},
        {"[1,2]", false},                               // the root must be an object
        {R"({"version":"1"})", false},
        {R"({"app":{"fullscreen":"yes"}})", false},
        {"a=b", false},
    };
    for (const Row& row : rows) {
        // A new capture per row clears the shared sink; otherwise the failure line of an earlier
        // row would be found again for a row that loads well.
        TraceCapture capture;
        AppConfig c;
        EXPECT_EQ(ConfigIO::loadFromJson(row.text, c), row.ok) << row.text;
        EXPECT_EQ(capture.has("JSON parse failed: "), !row.ok) << row.text;
    }
}

TEST(ConfigIO, AMistypedMemberKeepsItsDefault)
{
    TraceCapture capture;
    AppConfig c;
    // The parser's type error does not escape loadFromJson but becomes false and a trace line.
    // Nothing is rolled back or continued: "app" is read before "mox", so autosave stays at its
    // default although its value is valid.
    EXPECT_FALSE(ConfigIO::loadFromJson(R"({"app":{"displayOptimize":1},"mox":{"autosave":true}})", c));
    EXPECT_FALSE(c.displayOptimize);
    EXPECT_FALSE(c.mox.autosave);  // the section after the error is not reached
    EXPECT_TRUE(capture.has("JSON parse failed: "));
}

// These tests need real files, so each gets its own HOME, and home_ is the folder they write to.
class ConfigFile : public configtest::FreshHome {};

TEST_F(ConfigFile, LoadPrefersTheJsonFileAndNeverTouchesTheOlderOne)
{
    const fs::path opt = home_ / "moxrecent.opt";
    // The older file sets varidomeSolid and the JSON file does not, so a merge of the two would
    // show up in that field.
    const std::string optBytes = "Mox_modelPath = /old/*.mec\nvaridomeSolid = 1\n";
    writeFile(opt, optBytes);
    writeFile(home_ / "moxrecent.json", R"({"mox":{"modelPath":"/new/*.mec"},"version":1})");
    TraceCapture capture;
    AppConfig c;
    // The caller passes the older name; the JSON path is derived from it and wins when that file
    // exists.
    EXPECT_TRUE(ConfigIO::loadConfig(opt.string(), c));
    EXPECT_EQ(c.mox.modelPath, "/new/*.mec");
    EXPECT_FALSE(c.mox.varidomeSolid);
    EXPECT_TRUE(capture.has("Loaded config from JSON: " + (home_ / "moxrecent.json").string()));
    EXPECT_EQ(readFile(opt), optBytes);
}

TEST_F(ConfigFile, LoadMigratesTheOlderFormat)
{
    const fs::path opt = home_ / "moxrecent.opt";
    const std::string optBytes = "Mox_modelPath = /p/*.mec\nvaridomeSolid = 1\n";
    writeFile(opt, optBytes);
    TraceCapture capture;
    AppConfig c;
    // Set beforehand to show that migration starts from the defaults and does not lay the file
    // over the old record.
    c.mox.autosave = true;
    EXPECT_TRUE(ConfigIO::loadConfig(opt.string(), c));
    EXPECT_EQ(c.mox.modelPath, "/p/*.mec");
    EXPECT_TRUE(c.mox.varidomeSolid);
    EXPECT_FALSE(c.mox.autosave);  // fields the file lacks are back at their defaults
    // JSON is tried first even for an older file, so its failure line is expected ahead of the
    // migration lines.
    EXPECT_TRUE(capture.has("JSON parse failed"));
    EXPECT_TRUE(capture.has("Detected legacy INI format, migrating: " + opt.string()));
    EXPECT_TRUE(capture.has("Migrated config from legacy INI format: " + opt.string()));
    // Migration happens in memory: the older file keeps its bytes, and no JSON file appears until
    // something saves.
    EXPECT_EQ(readFile(opt), optBytes);
    EXPECT_FALSE(fs::exists(home_ / "moxrecent.json"));
}

TEST_F(ConfigFile, LoadFailures)
{
    {
        TraceCapture capture;
        AppConfig c;
        EXPECT_FALSE(ConfigIO::loadConfig((home_ / "moxrecent.opt").string(), c));
        // The trace line names the path the caller gave, not the JSON path derived from it.
        EXPECT_TRUE(capture.has("Config file not found: " + (home_ / "moxrecent.opt").string()));
    }
    {
        // A broken JSON file is tried twice, then refused; the older file is not consulted.
        const fs::path json = home_ / "moxrecent.json";
        // Cut off in the middle of an object. The leading "{" also keeps this text from being
        // taken for the older format.
        writeFile(json, R"({"mox": {"autosave": true,)");
        writeFile(home_ / "moxrecent.opt", "varidomeSolid = 1\n");
        TraceCapture capture;
        AppConfig c;
        EXPECT_FALSE(ConfigIO::loadConfig(json.string(), c));
        EXPECT_EQ(capture.count("JSON parse failed: "), 2);
        EXPECT_TRUE(capture.has("Failed to parse config file: " + json.string()));
        EXPECT_FALSE(c.mox.varidomeSolid);
    }
}

TEST_F(ConfigFile, SaveWritesTheJsonPathAndReadsBack)
{
    AppConfig c;
    c.mox.lastMecLoaded = "/p/a.mec";
    c.extensions["pluginPath_mox"] = std::string("plugins/mox/");
    TraceCapture capture;
    // A save given the older name writes next to it under the JSON name and never creates the
    // ".opt" file.
    ASSERT_TRUE(ConfigIO::saveConfig((home_ / "moxrecent.opt").string(), c));
    const fs::path json = home_ / "moxrecent.json";
    EXPECT_TRUE(capture.has("Saved config to JSON: " + json.string()));
    EXPECT_FALSE(fs::exists(home_ / "moxrecent.opt"));
    AppConfig back;
    ASSERT_TRUE(ConfigIO::loadConfig(json.string(), back));
    // Comparing the serialised texts covers every member that is written, so a newly added one
    // needs no extra line here.
    EXPECT_EQ(ConfigIO::serializeConfig(back), ConfigIO::serializeConfig(c));
    EXPECT_EQ(readFile(json), ConfigIO::serializeConfig(c));
}

// Each safe write puts a new file in place, so the inode tells whether a save wrote.
TEST_F(ConfigFile, ASaveRewritesOnlyWhatDiffersFromTheFile)
{
    const fs::path json = home_ / "moxrecent.json";
    // Asks the file system anew at each call and answers 0 when the file is missing.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(json.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    AppConfig c;
    c.mox.lastMecLoaded = "/p/a.mec";
    ASSERT_TRUE(ConfigIO::saveConfig(json.string(), c));
    const auto first = inode();
    {
        TraceCapture capture;
        // Skipping an unneeded write still counts as a successful save, so callers need not tell
        // the two cases apart.
        ASSERT_TRUE(ConfigIO::saveConfig(json.string(), c));
        EXPECT_TRUE(capture.has("Config file unchanged: " + json.string()));
        EXPECT_EQ(inode(), first);
    }
    c.mox.lastMecLoaded = "/p/b.mec";
    ASSERT_TRUE(ConfigIO::saveConfig(json.string(), c));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(readFile(json), ConfigIO::serializeConfig(c));
    // Changed behind the program's back (or cut short): the next save puts its own bytes back.
    const std::string whole = readFile(json);
    // The record has not changed since the last save, so a save that merely remembered what it
    // wrote would skip this one. It has to compare with the file's present content.
    writeFile(json, whole.substr(0, whole.size() / 2));
    ASSERT_TRUE(ConfigIO::saveConfig(json.string(), c));
    EXPECT_EQ(readFile(json), whole);
    // A missing file differs from any text, so the unchanged record is written again.
    fs::remove(json);
    ASSERT_TRUE(ConfigIO::saveConfig(json.string(), c));
    EXPECT_EQ(readFile(json), whole);
}

TEST_F(ConfigFile, ASaveThatCannotOpenAnswersFalse)
{
    // A regular file in the place of a folder makes the open fail for root too, which mere
    // permission bits would not.
    writeFile(home_ / "plain", "x");
    TraceCapture capture;
    const std::string path = (home_ / "plain" / "moxrecent.json").string();  // a file where a folder should be
    EXPECT_FALSE(ConfigIO::saveConfig(path, AppConfig{}));
    EXPECT_TRUE(capture.has("Failed to open config file for writing: " + path));
}

// In a child process: a file-size limit stops the write half-way (it binds
// root too). Exits 0 when the save answered false with its trace line and
// left the old file whole and no other file in the folder. Called in the
// child, whose HOME holds only the options file.
[[noreturn]] void saveUnderASizeLimit(const fs::path& json, const AppConfig& c, const std::string& old)
{
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
    // with an error code instead, which is what the save has to handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The record to save is over 4000 bytes long, so a limit of 1024 lets the write begin but not
    // finish.
    limit.rlim_cur = limit.rlim_max = 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    TraceCapture capture;
    const bool saved = ConfigIO::saveConfig(json.string(), c);
    int others = 0;
    // Counts whatever lies beside the options file, so a temporary file left behind by the failed
    // save is caught.
    for (const auto& e : fs::directory_iterator(json.parent_path())) others += e.path() != json ? 1 : 0;
    const bool traced = capture.has("Failed to write config file: " + json.string());
    // Read before the folder is removed below; afterwards there would be nothing left to compare.
    const bool whole = readFile(json) == old;
    std::error_code ec;
    fs::remove_all(json.parent_path(), ec);  // the child's own HOME: its TearDown never runs
    // The exit code is the one result that reaches the parent, so the four findings are folded
    // into it.
    std::exit(!saved && traced && whole && others == 0 ? 0 : 1);
}

TEST_F(ConfigFile, ASaveThatCannotCompleteLeavesTheOldFileWhole)
{
    // In this style the child starts the test program anew and runs this test from its beginning.
    // It therefore has its own HOME with its own old file, and the size limit never applies to the
    // parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path json = home_ / "moxrecent.json";
    const std::string old = kDefaultFile;
    writeFile(json, old);
    AppConfig c;
    // 3 + 4000 + 4 = 4007 characters in this one field, well past the child's limit.
    c.mox.lastMecLoaded = "/p/" + std::string(4000, 'x') + ".mec";
    EXPECT_EXIT(saveUnderASizeLimit(json, c, old), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(json), old);
}

}  // namespace

/*
 * Checks how the program options are loaded, saved and reported, by running the real calls against
 * files in a fresh HOME. Most tests write a file or set a field of the process-wide AppConfig
 * record, call one function, then compare the record, the file on disk, the trace lines or the
 * start-up notice. The record, AppArgs and displayOptimizeVerified outlive a test, so the fixture
 * resets them on both sides of it, and loops over several cases reset the record again themselves.
 * The notice tells of the latest load, so it is read after one.
 */
#include "tovracore/config/user_program_options.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fitting/varidome/varidome_results.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/startup_file.h"
#include "tovracore/config/support/config_fixtures.h"

namespace {

using configtest::readFile;
using configtest::TraceCapture;
using configtest::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;

// The process's record back at its defaults around each test, in a fresh HOME.
class UserProgramOptions : public configtest::FreshHome {
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        AppConfig::instance() = AppConfig{};
        AppArgs::instance() = AppArgs{};
        // With 1 a save keeps displayOptimize as the record has it; with 0 the save switches it
        // off.
        displayOptimizeVerified = 1;
    }
    void TearDown() override
    {
        AppConfig::instance() = AppConfig{};
        AppArgs::instance() = AppArgs{};
        displayOptimizeVerified = 1;
        FreshHome::TearDown();
    }
    fs::path jsonFile() const { return configFolder() / "moxrecent.json"; }
    // Reads the file anew on each call, so a copy taken before a save is stale after it. The
    // result is a temporary that is not const: [] with an absent key gives null and the comparison
    // fails, where a const json would have undefined behaviour.
    json written() const { return json::parse(readFile(jsonFile())); }
};

TEST_F(UserProgramOptions, OlderFileIsMigratedAndLeftUnchanged)
{
    const fs::path opt = configFolder() / "moxrecent.opt";
    const std::string optBytes = "Mox_modelPath = /p/*.mec\nvaridomeSolid = 1\n";
    writeFile(opt, optBytes);
    // Set before the load to show that migration starts from the defaults: the older file does not
    // name autosave, and it ends up false below. An unreadable JSON file, by contrast, leaves such
    // a value standing.
    AppConfig::instance().mox.autosave = true;
    {
        TraceCapture capture;
        EXPECT_EQ(loadUserProgramOptions(), 0);
        const std::vector<std::string> expected = {
            "JSON parse failed", "Detected legacy INI format, migrating", "Migrated config from legacy INI format",
            "Loaded config from: " + opt.string()};
        // Each trace line can match at most one expected text, the next one due, and other lines
        // in between are passed over. So next reaches 4 only if all four appear in this order.
        std::size_t next = 0;
        for (const std::string& line : capture.lines())
            if (next < expected.size() && line.find(expected[next]) != std::string::npos) ++next;
        EXPECT_EQ(next, expected.size()) << "the migration lines in order";
    }
    const MoxConfig& mox = AppConfig::instance().mox;
    EXPECT_EQ(mox.modelPath, "/p/*.mec");
    EXPECT_TRUE(mox.varidomeSolid);
    EXPECT_FALSE(mox.autosave);
    EXPECT_TRUE(saveUserProgramOptions());
    EXPECT_TRUE(fs::exists(jsonFile()));
    // Saving writes moxrecent.json beside the older file, which must stay the same byte for byte.
    EXPECT_EQ(readFile(opt), optBytes);
    EXPECT_EQ(written()["mox"]["modelPath"], "/p/*.mec");
}

// A damaged "moxrecent.json" (random bytes that happen to look like key =
// value lines, a cut file, a mistyped member, nothing) gives no option of
// its own: the record stays as start-up made it, the file is kept aside and
// start-up has something to tell.
TEST_F(UserProgramOptions, AnUnreadableFileIsKeptAsideAndTheOptionsReset)
{
    // In the third case modelPath is well formed and only varidomeSolid has the wrong type, a
    // number for a boolean. One such member refuses the whole file, so modelPath must stay empty
    // there too.
    const std::string cases[] = {
        "\x01\xff\x7fjunk=\x02\x03\nMox_modelPath = /evil/*.mec\n",
        R"({"mox": {"modelPath": "/cut/*.mec", )",
        R"({"mox": {"modelPath": "/typed/*.mec", "varidomeSolid": 1}, "version": 1})",
        "",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        AppConfig::instance() = AppConfig{};
        AppConfig::instance().mox.autosave = true;  // as the option files of the installation set it
        // Removes what the previous case set aside, so the file compared below can only come from
        // this load.
        fs::remove(jsonFile().string() + ".bad");
        writeFile(jsonFile(), bytes);
        // The load returns 0 for a damaged file as well; the failure shows in the notice, not in
        // the return value.
        EXPECT_EQ(loadUserProgramOptions(), 0);
        const MoxConfig& mox = AppConfig::instance().mox;
        EXPECT_EQ(mox.modelPath, "");
        EXPECT_FALSE(mox.varidomeSolid);
        EXPECT_TRUE(mox.autosave);
        EXPECT_TRUE(AppConfig::instance().mox.extensions.empty());
        EXPECT_FALSE(fs::exists(jsonFile()));
        EXPECT_EQ(readFile(jsonFile().string() + ".bad"), bytes);
        const std::string notice = programOptionsStartupNotice();
        EXPECT_NE(notice.find("reset to their defaults"), std::string::npos) << notice;
        EXPECT_NE(notice.find("kept as " + jsonFile().string() + ".bad"), std::string::npos) << notice;
    }
    // A good file is read and nothing is told.
    writeFile(jsonFile(), R"({"mox": {"modelPath": "/good/*.mec"}, "version": 1})");
    loadUserProgramOptions();
    EXPECT_EQ(AppConfig::instance().mox.modelPath, "/good/*.mec");
    // The last case's ".bad" file still lies in the folder, yet nothing is told.
    EXPECT_EQ(programOptionsStartupNotice(), "");
}

// A file of valid options padded with blanks, at the bound of the files read
// at start and one byte beyond it: the first is read, the second is not but
// set aside, and told.
TEST_F(UserProgramOptions, AnOptionsFileBeyondTheBoundIsNotReadButSetAside)
{
    // This object is 50 bytes long, so it is padded with the limit less 50 blanks in the first
    // round and with one more in the second.
    const std::string good = R"({"mox": {"modelPath": "/big/*.mec"}, "version": 1})";
    for (const std::uint64_t size : {kStartupFileLimit, kStartupFileLimit + 1}) {
        SCOPED_TRACE(size);
        AppConfig::instance() = AppConfig{};
        fs::remove(jsonFile().string() + ".bad");
        // Blanks after the object are still JSON.
        writeFile(jsonFile(), good + std::string(size - good.size(), ' '));
        loadUserProgramOptions();
        const std::string notice = programOptionsStartupNotice();
        if (size == kStartupFileLimit) {
            EXPECT_EQ(AppConfig::instance().mox.modelPath, "/big/*.mec");
            EXPECT_EQ(notice, "");
            continue;
        }
        EXPECT_EQ(AppConfig::instance().mox.modelPath, "");
        EXPECT_EQ(fs::file_size(jsonFile().string() + ".bad"), size);
        EXPECT_NE(notice.find("could not be read (it is larger than 4 MB), so the program options were reset"),
                  std::string::npos)
            << notice;
    }
}

// Folders that are files cannot take the options or the log: start-up says so
// with the system's reason.
TEST_F(UserProgramOptions, FoldersThatCannotBeWrittenAreTold)
{
    // A regular file in the folder's place makes creating anything beneath it fail with ENOTDIR,
    // even for root, whom permission bits would not stop.
    writeFile(home_ / ".config" / "pellan", "a file, not a folder");
    writeFile(home_ / ".local" / "state" / "pellan", "a file, not a folder");
    loadUserProgramOptions();
    const std::string notice = programOptionsStartupNotice();
    EXPECT_NE(notice.find("The program options cannot be saved in " + (home_ / ".config" / "pellan").string() +
                          ": Not a directory."),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("The trace log and the window places cannot be written in " +
                          (home_ / ".local" / "state" / "pellan").string() + ": Not a directory."),
              std::string::npos)
        << notice;
    // An options file that cannot exist counts as missing, not as unreadable, so no reset is told.
    EXPECT_EQ(notice.find("reset"), std::string::npos) << notice;
    EXPECT_FALSE(saveUserProgramOptions());
}

TEST_F(UserProgramOptions, LoadTracesTheVersions)
{
    struct Row {
        const char* saved;  // null: no file
        bool testMode;
        bool newVersionLine;
    };
    // The new-version line is due when the saved version differs from the running one or there is
    // no file, but test mode suppresses it: the last two rows differ in that flag alone.
    const Row rows[] = {
        {nullptr, false, true},
        {"2026.11.22-rc3", false, false},
        {"2025.01.01", false, true},
        {"2025.01.01", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.saved ? row.saved : "(no file)");
        AppConfig::instance() = AppConfig{};
        AppArgs::instance().testMode = row.testMode;
        fs::remove(jsonFile());
        if (row.saved) writeFile(jsonFile(), std::string(R"({"mox":{"savedWithVersion":")") + row.saved + "\"}}");
        // Starts after the files are in place, directly before the load, so that the first line
        // captured is the load's own.
        TraceCapture capture;
        loadUserProgramOptions();
        const std::vector<std::string> lines = capture.lines();
        // Stops the test before the indexing below. Five is the two rules, the function's name and
        // the two version lines.
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines.front(), std::string(61, '='));
        EXPECT_EQ(lines[1], "loadUserProgramOptions()");
        EXPECT_EQ(lines.back(), std::string(61, '='));
        EXPECT_TRUE(capture.has(std::string("Config was saved with version: ") + (row.saved ? row.saved : "(none)")));
        EXPECT_TRUE(capture.has("Current version: 2026.11.22-rc3"));
        EXPECT_EQ(capture.has("(New Version!) Loading shipped defaults for new settings..."), row.newVersionLine);
        if (!row.saved) {
            EXPECT_TRUE(capture.has("Config file not found: moxrecent.opt"));
        }
    }
}

TEST_F(UserProgramOptions, SaveStampsTheVersionAndDropsAnUnconfirmedOptimisation)
{
    AppConfig& config = AppConfig::instance();
    config.displayOptimize = true;
    config.extensions["pluginPath_mox"] = std::string("plugins/mox/");
    ASSERT_TRUE(saveUserProgramOptions());
    EXPECT_EQ(written()["app"]["displayOptimize"], true);  // read from the file at start: kept
    EXPECT_EQ(written()["mox"]["savedWithVersion"], "2026.11.22-rc3");
    EXPECT_EQ(written()["app"]["extensions"]["pluginPath_mox"], "plugins/mox/");
    EXPECT_EQ(readFile(jsonFile()).back(), '}');

    struct stat st {};
    ASSERT_EQ(stat(configFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    displayOptimizeVerified = 0;  // switched on in this run, never confirmed
    ASSERT_TRUE(saveUserProgramOptions());
    EXPECT_EQ(written()["app"]["displayOptimize"], false);
    // The save clears the flag in the live record too, not just in the file.
    EXPECT_FALSE(config.displayOptimize);
}

// Parking moves lastMecLoaded to the extension key Mox_lastMecLoadedRemoved and saves; restoring
// moves it back, removes the key and saves. Empty values are left out of the file, hence the
// checks that lastMecLoaded, and later the whole extensions object, are absent.
TEST_F(UserProgramOptions, ParkingAndRestoringTheLastProject)
{
    MoxConfig& mox = AppConfig::instance().mox;
    mox.lastMecLoaded = "/p/a.mec";
    removeLastMecLoadedOption();
    EXPECT_TRUE(mox.lastMecLoaded.empty());
    json j = written();
    EXPECT_FALSE(j["mox"].contains("lastMecLoaded"));
    EXPECT_EQ(j["mox"]["extensions"]["Mox_lastMecLoadedRemoved"], "/p/a.mec");

    // Parking again with nothing to park keeps the parked value.
    removeLastMecLoadedOption();
    EXPECT_EQ(mox.getS("Mox_lastMecLoadedRemoved", ""), "/p/a.mec");

    restoreLastMecLoadedOption();
    EXPECT_EQ(mox.lastMecLoaded, "/p/a.mec");
    EXPECT_FALSE(mox.has("Mox_lastMecLoadedRemoved"));
    j = written();
    EXPECT_EQ(j["mox"]["lastMecLoaded"], "/p/a.mec");
    EXPECT_FALSE(j["mox"].contains("extensions"));

    // Nothing parked: unchanged, still saved. A parked value of another type is dropped.
    fs::remove(jsonFile());
    mox.putI("Mox_lastMecLoadedRemoved", 5);
    restoreLastMecLoadedOption();
    EXPECT_EQ(mox.lastMecLoaded, "/p/a.mec");
    EXPECT_FALSE(mox.has("Mox_lastMecLoadedRemoved"));
    EXPECT_TRUE(fs::exists(jsonFile()));
}

TEST_F(UserProgramOptions, RememberedFolders)
{
    // The dot in the folder's name must not be taken for the start of a file extension.
    const fs::path data = home_ / "my.data" / "run1.csv";
    writeFile(data, "1,2\n");
    MoxConfig& mox = AppConfig::instance().mox;

    updateDefaultPaths(data.string(), "Mox_rawdataPath", "txt", 0);
    EXPECT_EQ(mox.rawdataPath, (home_ / "my.data").string() + "/*.txt");
    EXPECT_FALSE(fs::exists(jsonFile()));  // save flag 0

    updateDefaultPaths(data.string(), "Mox_exportFolder", ".fit.", 1);
    EXPECT_EQ(mox.getS("Mox_exportFolder", ""), (home_ / "my.data").string() + "/*.fit");
    // A save writes the whole record, so the path set earlier without saving reaches the file now.
    EXPECT_EQ(written()["mox"]["rawdataPath"], (home_ / "my.data").string() + "/*.txt");

    const std::string before = readFile(jsonFile());
    // A file that does not exist changes neither the record nor the options file, even with the
    // save flag at 1.
    updateDefaultPaths((home_ / "absent.mec").string(), "Mox_modelPath", "mec", 1);
    EXPECT_TRUE(mox.modelPath.empty());
    EXPECT_EQ(readFile(jsonFile()), before);
}

// One export's folder becomes every export key's; each keeps its own file pattern.
TEST_F(UserProgramOptions, AnExportsFolderBecomesEveryExportsStart)
{
    MoxConfig& mox = AppConfig::instance().mox;
    // One key holds an old pattern and one is empty: the first keeps "*.rep" under the new folder,
    // the second gets "*.txt". The key named in the call takes the extension passed with it.
    mox.outputFitPath = "/old/fits/*.rep";
    mox.outputDataPath.clear();
    const fs::path report = home_ / "out" / "run-sim.dat";
    writeFile(report, "x");
    rememberExportFolder(report.string(), "Mox_outputSimPath", "dat");
    const std::string folder = (home_ / "out").string();
    EXPECT_EQ(mox.outputSimPath, folder + "/*.dat");
    EXPECT_EQ(mox.outputFitPath, folder + "/*.rep");
    EXPECT_EQ(mox.outputDataPath, folder + "/*.txt");
    EXPECT_EQ(written()["mox"]["outputFitPath"], folder + "/*.rep");
    // modelPath is not an export key, so it stays untouched.
    EXPECT_TRUE(mox.modelPath.empty());

    rememberExportFolder((home_ / "absent.txt").string(), "Mox_outputDataPath", "txt");
    EXPECT_EQ(mox.outputDataPath, folder + "/*.txt");
}

TEST_F(UserProgramOptions, VaridomeCountersFollowLoadedResults)
{
    // Values that differ from the expected results, 2 and 0, so that both an unwanted and a
    // missing update would show. The fixture does not reset these two globals.
    varidomePairCount = 7;
    varidomeViewIndex = 3;
    fitting::VaridomeResults results;
    results.grids.resize(2);
    syncVaridomeDataFromVaridomeResults(results);  // no boundary: nothing changes
    EXPECT_EQ(varidomePairCount, 7);
    EXPECT_EQ(varidomeViewIndex, 3);
    // On a map, [] inserts an empty entry, which is enough for the results to count as having a
    // boundary. The pair count then becomes the number of grids, 2, and the view index goes back
    // to 0.
    results.boundaries["k1"];
    syncVaridomeDataFromVaridomeResults(results);
    EXPECT_EQ(varidomePairCount, 2);
    EXPECT_EQ(varidomeViewIndex, 0);
}

}  // namespace

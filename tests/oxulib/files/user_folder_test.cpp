/*
 * Checks how the per-user state and config folders are chosen from the XDG variables, HOME and the
 * ignore switch, and how file names are joined to them. Environment, working folder and switch
 * belong to the whole process, so the tests set them directly and then ask for a path, with the
 * fixture giving each test a known start. The last test goes one step further and confirms in a
 * separate process that the trace log is written to the chosen state folder.
 */
#include "oxulib/files/user_folder.h"

#include "oxulib/debug/trace_setup.h"

#include "support/fresh_home.h"

#include "trace_log/trace_log.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A fresh HOME and no XDG variables; the ignore switch off.
class UserFolder : public testsupport::FreshHome {
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        setIgnoreUserLocal(false);
    }
    // Switching off again here covers a test that stops at a failed ASSERT while the switch is on;
    // the next test in this process would inherit it.
    void TearDown() override
    {
        setIgnoreUserLocal(false);
        FreshHome::TearDown();
    }

    std::string state() const { return stateFolder().string(); }
    std::string config() const { return configFolder().string(); }
};

TEST_F(UserFolder, FoldersFollowTheBaseDirectoryVariables)
{
    struct Row {
        const char* stateHome;   // null: unset
        const char* configHome;
        std::string state;
        std::string config;
    };
    // The expected defaults are taken here, before the loop changes any variable. A relative or
    // empty value counts as unset. A trailing slash is not doubled, so "/xdg/config/" gives
    // "/xdg/config/pellan" and "/" gives "/pellan".
    const Row rows[] = {
        {nullptr, nullptr, state(), config()},
        {"/xdg/state", "/xdg/config/", "/xdg/state/pellan", "/xdg/config/pellan"},
        {"relative/state", "", state(), config()},  // not absolute: ignored
        {"/", "/", "/pellan", "/pellan"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        // Both branches are needed, since a value left from the row before would otherwise stand
        // in for an unset one.
        if (row.stateHome) setenv("XDG_STATE_HOME", row.stateHome, 1);
        else unsetenv("XDG_STATE_HOME");
        if (row.configHome) setenv("XDG_CONFIG_HOME", row.configHome, 1);
        else unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(userStateFolder(), row.state);
        EXPECT_EQ(userConfigFolder(), row.config);
        EXPECT_EQ(getUserLocalAppFolder(), row.state);
    }
}

TEST_F(UserFolder, DotWhenIgnoredOrWithoutHome)
{
    setenv("XDG_STATE_HOME", (home_.string() + "/s").c_str(), 1);
    setIgnoreUserLocal(true);
    EXPECT_EQ(userStateFolder(), ".");
    EXPECT_EQ(userConfigFolder(), ".");
    EXPECT_STREQ(getUserLocalFilespec("trace.log"), "./trace.log");
    EXPECT_STREQ(getUserConfigFilespec("moxrecent.json"), "./moxrecent.json");
    setIgnoreUserLocal(false);
    // XDG_STATE_HOME still holds an absolute path at this point, so these checks show that a
    // missing or empty HOME leads to "." even then. The last check confirms that the XDG folder
    // was not created along the way.
    unsetenv("HOME");
    EXPECT_STREQ(getUserLocalFilespec("trace.log"), "./trace.log");
    setenv("HOME", "", 1);
    EXPECT_STREQ(getUserLocalAppFolder(), ".");
    EXPECT_FALSE(fs::exists(home_.string() + "/s"));
}

TEST_F(UserFolder, FilespecsCreatePrivateFolders)
{
    EXPECT_EQ(std::string(getUserLocalFilespec("trace.log")), state() + "/trace.log");
    EXPECT_EQ(std::string(getUserConfigFilespec("moxrecent.json")), config() + "/moxrecent.json");
    // The parent folders count too: each level made on the way down must be 0700, not just the
    // last one.
    for (const std::string& folder : {state(), home_.string() + "/.local/state", home_.string() + "/.local", config(),
                                      home_.string() + "/.config"}) {
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_STREQ(getUserLocalFilespec("/etc/hostname"), "/etc/hostname");
    EXPECT_EQ(std::string(getUserLocalFilespec(nullptr)), state());
    EXPECT_EQ(std::string(getUserConfigFilespec("")), config());

    // Each folder's text lives until the next call for that folder.
    const char* s = getUserLocalFilespec("a.txt");
    // Fetched before s is read, so s has to survive a call for the other folder.
    const char* c = getUserConfigFilespec("b.txt");
    EXPECT_EQ(std::string(s), state() + "/a.txt");
    EXPECT_EQ(std::string(c), config() + "/b.txt");
}

TEST_F(UserFolder, MustExistFallsBackToTheWorkingFolder)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string work = home_.string() + "/work";
    fs::create_directories(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    // With 1 as second argument the file has to exist. The three stages are null when neither
    // folder has it, the bare name when only the working folder does, and the state folder's path
    // once it is there, which then wins over the working folder.
    EXPECT_EQ(getUserLocalFilespec("windowpos.txt", 1), nullptr);
    std::ofstream(work + "/windowpos.txt") << "1 2\n";
    EXPECT_STREQ(getUserLocalFilespec("windowpos.txt", 1), "windowpos.txt");
    // An ofstream does not create folders, so the state folder has to exist by now.
    std::ofstream(state() + "/windowpos.txt") << "3 4\n";
    EXPECT_EQ(std::string(getUserLocalFilespec("windowpos.txt", 1)), state() + "/windowpos.txt");
    EXPECT_EQ(getUserConfigFilespec("moxrecent.opt", 1), nullptr);
    // Leaves the folder under the temporary home before the fixture is torn down, and gives later
    // tests their old working folder back.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(UserFolder, LongHomeIsUsedWhole)
{
    // Over 511 characters: never cut into another folder's name.
    std::string longHome = home_.string();
    while (longHome.size() < 700) longHome += "/" + std::string(100, 'h');
    fs::create_directories(longHome);
    setenv("HOME", longHome.c_str(), 1);
    EXPECT_EQ(std::string(getUserLocalFilespec("a.txt")), longHome + "/.local/state/pellan/a.txt");
    EXPECT_TRUE(fs::is_directory(longHome + "/.local/state/pellan"));

    // Longer than the system takes: "." rather than a cut name.
    const std::string tooLong = "/" + std::string(5000, 'x');
    // At 5001 characters this exceeds the 4096-byte path limit usual on Linux.
    setenv("HOME", tooLong.c_str(), 1);
    EXPECT_STREQ(getUserLocalAppFolder(), ".");
}

TEST_F(UserFolder, TraceLogLandsInTheStateFolder)
{
    // A fresh process, so the trace log is set up here for the first time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = state() + "/trace.log";
    // The rerun child passes through SetUp itself, so expected names a file under its own home.
    // The folder choice comes before the logger starts, and the flush before the file is read
    // back. The search result is kept before the home is deleted and becomes the exit code, 0 for
    // found. The empty pattern accepts any stderr output.
    EXPECT_EXIT(
        {
            zTraceLogInPerUserFolder();
            initializeTraceLogger();
            traceNoFormat("hello from the test");
            traceLogger()->flush();
            std::ifstream in(expected);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const bool found = text.find("hello from the test") != std::string::npos;
            std::error_code ec;
            fs::remove_all(home_, ec);  // the child's own folder: its TearDown never runs
            std::exit(found ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

#include "oxulib/files/user_folder.h"

#include "oxulib/debug/trace_setup.h"

#include "tovracore/logging/trace_log.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets HOME, the plug-in names and the ignore switch for one test and restores them.
class UserFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* h = std::getenv("HOME")) savedHome_ = h;
        char tmpl[] = "/tmp/zufXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        setenv("HOME", home_.c_str(), 1);
        std::strcpy(curPlugin, "mox");
        startupPlugin = nullptr;
        setIgnoreUserLocal(false);
    }
    void TearDown() override
    {
        if (savedHome_)
            setenv("HOME", savedHome_->c_str(), 1);
        else
            unsetenv("HOME");
        curPlugin[0] = 0;
        startupPlugin = nullptr;
        setIgnoreUserLocal(false);
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    std::string home_;
    std::optional<std::string> savedHome_;
};

TEST_F(UserFolder, FolderIsHomeDotPlugin)
{
    EXPECT_EQ(std::string(getUserLocalAppFolder()), home_ + "/.mox");
    curPlugin[0] = 0;
    startupPlugin = "boot";
    EXPECT_EQ(std::string(getUserLocalAppFolder()), home_ + "/.boot");
    startupPlugin = nullptr;
    EXPECT_STREQ(getUserLocalAppFolder(), ".");  // no plug-in name: HOME is dropped
    std::strcpy(curPlugin, "mox");
    setIgnoreUserLocal(true);
    EXPECT_STREQ(getUserLocalAppFolder(), ".");
    EXPECT_STREQ(getUserLocalFilespec("trace.log"), "./trace.log");
    setIgnoreUserLocal(false);
    unsetenv("HOME");
    EXPECT_STREQ(getUserLocalFilespec("trace.log"), "./trace.log");
    setenv("HOME", "", 1);
    EXPECT_STREQ(getUserLocalAppFolder(), ".");
}

TEST_F(UserFolder, FilespecCreatesAPrivateFolder)
{
    const std::string path = getUserLocalFilespec("trace.log");
    EXPECT_EQ(path, home_ + "/.mox/trace.log");
    struct stat st {};
    ASSERT_EQ(stat((home_ + "/.mox").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_STREQ(getUserLocalFilespec("/etc/hostname"), "/etc/hostname");
    EXPECT_EQ(std::string(getUserLocalFilespec(nullptr)), home_ + "/.mox");
}

TEST_F(UserFolder, MustExistFallsBackToTheWorkingFolder)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string work = home_ + "/work";
    fs::create_directories(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    EXPECT_EQ(getUserLocalFilespec("windowpos.txt", 1), nullptr);
    std::ofstream(work + "/windowpos.txt") << "1 2\n";
    EXPECT_STREQ(getUserLocalFilespec("windowpos.txt", 1), "windowpos.txt");
    std::ofstream(home_ + "/.mox/windowpos.txt") << "3 4\n";
    EXPECT_EQ(std::string(getUserLocalFilespec("windowpos.txt", 1)), home_ + "/.mox/windowpos.txt");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(UserFolder, LongHomeIsUsedWhole)
{
    // Over 511 characters: never cut into another folder's name.
    std::string longHome = home_;
    while (longHome.size() < 700) longHome += "/" + std::string(100, 'h');
    fs::create_directories(longHome);
    setenv("HOME", longHome.c_str(), 1);
    EXPECT_EQ(std::string(getUserLocalFilespec("a.txt")), longHome + "/.mox/a.txt");
    EXPECT_TRUE(fs::is_directory(longHome + "/.mox"));

    const std::string tooLong = "/" + std::string(5000, 'x');
    setenv("HOME", tooLong.c_str(), 1);
    EXPECT_STREQ(getUserLocalAppFolder(), ".");
}

TEST_F(UserFolder, TraceLogLandsInTheFolder)
{
    // A fresh process, so the trace log is set up here for the first time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = home_ + "/.mox/trace.log";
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

} // namespace

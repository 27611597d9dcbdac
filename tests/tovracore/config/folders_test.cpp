/*
 * Checks how the program finds its data folders from the path of its executable. Each test builds
 * a small folder tree, passes findFolders() the path of a dummy program in it and then looks at
 * the globals optionsFolder and tovraCoreFolder and at the working folder, which the search
 * changes. These are shared by the whole process, so the fixture restores the working folder,
 * while the globals keep their last values until the next search.
 */
#include "tovracore/config/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "trace_log/trace_log.h"

namespace fs = std::filesystem;

namespace {

// Trace lines of this whole test program go to the console only, never to a
// "trace.log" in the working folder.
const bool traceWithoutFile = [] {
    setTraceLogPathProvider([] { return std::string(); });
    return true;
}();

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x\n";
}

class FindFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        // Made canonical because the tests compare it with the working folder, which the system
        // reports with symbolic links resolved. The process id and the test name keep parallel
        // runs apart.
        root_ = fs::canonical(fs::temp_directory_path()) /
                ("folders_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        // Leaves the tree before deleting it, since findFolders() may have made a folder inside it
        // the working folder.
        fs::current_path(saved_);
        fs::remove_all(root_);
    }
    fs::path saved_;
    fs::path root_;
};

TEST_F(FindFoldersTest, FindsTheCoreFolderThreeLevelsAboveTheProgram) {
    touch(root_ / "core" / "options.cfg");
    touch(root_ / "core" / "main.zui");
    touch(root_ / "x" / "y" / "z" / "pellan");
    // The search climbs from z over y and x to the root, finds "core" there and makes the folder
    // that holds it the working folder.
    findFolders((root_ / "x" / "y" / "z" / "pellan").c_str());
    EXPECT_EQ(optionsFolder, (root_ / "core").string());
    EXPECT_EQ(tovraCoreFolder, optionsFolder);
    EXPECT_EQ(fs::current_path(), root_);
    EXPECT_EQ(tovraCorePath("main.zui"), (root_ / "core" / "main.zui").string());
}

TEST_F(FindFoldersTest, TakesTheShellDataFromTheSourceLayoutWhenTheCoreFolderLacksThem) {
    touch(root_ / "a" / "b" / "core" / "options.cfg");
    touch(root_ / "a" / "tovracore" / "main.zui");
    touch(root_ / "a" / "b" / "pellan");
    findFolders((root_ / "a" / "b" / "pellan").c_str());
    EXPECT_EQ(optionsFolder, (root_ / "a" / "b" / "core").string());
    // The path is joined and not normalised, so the text keeps its "/../..": from a/b/core it
    // leads to a/tovracore.
    EXPECT_EQ(tovraCoreFolder, optionsFolder + "/../../tovracore");
    EXPECT_TRUE(fs::exists(tovraCorePath("main.zui")));
}

TEST_F(FindFoldersTest, FallsBackToTheBundleResources) {
    touch(root_ / "Contents" / "Resources" / "core" / "options.cfg");
    touch(root_ / "Contents" / "Resources" / "core" / "main.zui");
    touch(root_ / "Contents" / "MacOS" / "pellan");
    findFolders((root_ / "Contents" / "MacOS" / "pellan").c_str());
    // From Contents/MacOS the data lie in the sibling folder Contents/Resources.
    EXPECT_EQ(optionsFolder, (root_ / "Contents" / "Resources" / "core").string());
    EXPECT_EQ(fs::current_path(), root_ / "Contents" / "Resources");
}

TEST_F(FindFoldersTest, MissingOptionsEndTheProgramWithAnAssertion) {
    touch(root_ / "lonely" / "pellan");
    const std::string exe = (root_ / "lonely" / "pellan").string();
    // Runs in a child process, because the failed search ends the program with code 1. The text is
    // a regular expression, hence the escaped brackets.
    EXPECT_EXIT(findFolders(exe.c_str()), ::testing::ExitedWithCode(1),
                "assert failed: '!\"ERROR: main.zui not found in findFolders\\(\\) search!\"'");
}

}  // namespace

/*
 * Runs the built project tool on a good and a damaged project and checks its exit status, its
 * output and the files it leaves. The fixture saves a filled document and derives the damaged copy
 * from its bytes. Status 0 stands for success, 1 for a file that can't be read and 2 for wrong
 * usage. Compiled only when PELLAN_PROJECT_TOOL is defined.
 */
#ifdef PELLAN_PROJECT_TOOL

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "plug_pellan/_mox/io/project_tool_runner.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "project/document/fixtures/project_fixture.h"

namespace {

namespace fs = std::filesystem;

using project_tool::contents;
using project_tool::tool;
using project_tool::ToolRun;

class ProjectToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pellan_tool_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        xcore::document::ProjectDocument doc;
        project_fixture::fill(doc);
        saved = dir / "saved.mec";
        ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(saved.string(), doc, {}, {}));
        std::string bytes = contents(saved);
        // Cutting only the last ten bytes leaves most of the file readable, so the error arises
        // late, in the part reported as user-bounds.
        bytes.resize(bytes.size() - 10);
        damaged = dir / "damaged.mec";
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir, saved, damaged;
};

TEST_F(ProjectToolTest, InfoPrintsTheReadResult) {
    ToolRun r = tool("info '" + saved.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("kind: 6\nformat version: 20261114\nversion text: 2026.11.22-rc3\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("3 species"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 experiments"), std::string::npos) << r.out;

    r = tool("info '" + damaged.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("error user-bounds at "), std::string::npos) << r.out;
}

TEST_F(ProjectToolTest, WrongUsageExitsWithTwo) {
    // No command at all, a missing output path and an unknown command.
    for (const char* args : {"", "resave a", "convert a b"}) EXPECT_EQ(tool(args).status, 2) << args;
}

TEST_F(ProjectToolTest, ResaveGivesIdenticalBytesAndNeverTouchesOutOnFailure) {
    const fs::path out = dir / "out.mec";
    ToolRun r = tool("resave '" + saved.string() + "' '" + out.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(contents(out), contents(saved));

    // Known content in the output makes it visible if the tool opens or empties the file before it
    // has read the input.
    std::ofstream(out, std::ios::binary) << "keep me";
    r = tool("resave '" + damaged.string() + "' '" + out.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("error "), std::string::npos);
    EXPECT_EQ(contents(out), "keep me");
    // Saved, damaged and out make three, so a failed resave may leave no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 3);
}

}  // namespace

#endif

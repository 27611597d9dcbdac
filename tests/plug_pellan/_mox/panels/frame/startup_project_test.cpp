// The project opened at start-up.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/frame/startup_project.h"

namespace {

using mox::panels::chooseStartupProject;
using Source = mox::panels::StartupProject::Source;

TEST(StartupProject, TheCommandLineDecidesAloneElseTheLastProjectWhenItExists)
{
    // Stands in for the disk: only these two paths exist.
    const std::set<std::string> present = {"/p/a.mec", "/p/last.mec"};
    std::vector<std::string> asked;
    // Records each path asked about, so the test can see which files were looked for as well as
    // what was chosen.
    const auto exists = [&](const std::string& path) {
        asked.push_back(path);
        return present.count(path) != 0;
    };
    struct Case {
        const char* commandLine;
        const char* last;
        // Tells where the decision came from, even when no project results: a last project that
        // has moved still reports LastProject, with an empty path.
        Source source;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"/p/a.mec", "/p/last.mec", Source::CommandLine, "/p/a.mec"},
        // A missing command-line file starts a new project: the last one is not tried.
        {"/p/missing.mec", "/p/last.mec", Source::CommandLine, ""},
        {"", "/p/last.mec", Source::LastProject, "/p/last.mec"},
        {"", "/p/moved.mec", Source::LastProject, ""},
        {"", "", Source::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine) + " | " + c.last);
        asked.clear();
        const auto chosen = chooseStartupProject(c.commandLine, c.last, exists);
        EXPECT_EQ(chosen.source, c.source);
        EXPECT_EQ(chosen.path, c.path);
        // Set for a missing command-line file only; a missing last project leaves it false.
        EXPECT_EQ(chosen.commandLineFileMissing, std::string(c.commandLine) == "/p/missing.mec");
        // When the command line decides, the last project's path must not even be looked up. For
        // the other sources the condition holds whatever was asked.
        for (const std::string& path : asked) EXPECT_TRUE(c.source != Source::CommandLine || path == c.commandLine);
    }
}

TEST(StartupProject, ALongPathIsKeptWhole)
{
    // 609 characters in all, enough to show up a path cut to a short fixed buffer. Many file
    // systems refuse a folder name of 600 characters, so the existence check simply answers yes.
    const std::string longPath = "/" + std::string(600, 'd') + "/run.mec";
    const auto chosen = chooseStartupProject(longPath, "", [](const std::string&) { return true; });
    EXPECT_EQ(chosen.path, longPath);
}

}  // namespace

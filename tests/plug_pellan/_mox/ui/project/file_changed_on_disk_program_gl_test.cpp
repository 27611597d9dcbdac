// Two instances of the program on one project, and a project file replaced
// from outside while it is open: the second instance is told that the
// project is open elsewhere, and a save that would replace a file this
// instance did not open or last save asks first (overwrite, save as,
// cancel). Decided by the trace log's message boxes and the files on disk
// read back. Skipped without a display.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "project/document/mec_codec.h"
#include "support/program_run.h"
#include "support/text_count.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::Result;
using testsupport::writeFile;

class FileChangedOnDiskProgram : public testsupport::ProgramTest {
protected:
    static void writeProject(const fs::path& path, int experiments = 1)
    {
        ASSERT_TRUE(moxtest::writeEquilibriumProjectFile(path, experiments));
    }

    static int experimentsIn(const fs::path& path) { return moxtest::experimentsInProjectFile(path); }

    // Starts the program with its own script file and HOME, so two can run at once.
    testsupport::Child startInstance(const std::string& name, const std::string& script, const fs::path& project)
    {
        const fs::path scriptFile = dir_ / (name + "_script.txt");
        writeFile(scriptFile, script);
        scriptOverride_ = scriptFile.string();
        const fs::path home = home_;
        home_ = dir_ / ("home_" + name);
        fs::create_directories(home_);
        testsupport::Child child = start("", PELLAN_PROGRAM, {}, {"-f=" + project.string()});
        home_ = home;
        return child;
    }

    std::string traceOf(const std::string& name) const
    {
        return readFile(dir_ / ("home_" + name) / ".local" / "state" / "pellan" / "trace.log");
    }

    // Waits (two minutes at most) for a file the program writes.
    static bool appears(const fs::path& path)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(path);
    }
};

constexpr const char* kChangedBox = "MessageBox title='File Changed on Disk'";

TEST_F(FileChangedOnDiskProgram, ASecondInstanceIsToldAndASaveAsksBeforeReplacingAnotherFile)
{
    const fs::path project = dir_ / "shared.mec";
    const fs::path other = dir_ / "other.mec";
    writeProject(project, 1);
    const fs::path opened = dir_ / "a_opened.txt", cancelled = dir_ / "a_cancelled.txt",
                   overwritten = dir_ / "a_overwritten.txt";
    const fs::path rewrite1 = dir_ / "rewrite1", rewrite2 = dir_ / "rewrite2", rewrite3 = dir_ / "rewrite3";
    // A opens the project, waits for B and the outside rewrites, and answers the
    // question each save asks: cancel, overwrite, save as; a last save asks nothing.
    const std::string scriptA = "@idle\n@dump " + opened.string() + "\n@wait " + rewrite1.string() +
                                "\n@answer Cancel\ntype=Mox_Save\n@idle\n@dump " + cancelled.string() + "\n@wait " +
                                rewrite2.string() + "\n@answer Overwrite\ntype=Mox_Save\n@idle\n@dump " +
                                overwritten.string() + "\n@wait " + rewrite3.string() +
                                "\n@answer Save As...\n@answer " + other.string() +
                                "\ntype=Mox_Save\n@idle\ntype=Mox_Save\n@idle\n@quit\n";
    const testsupport::Child a = startInstance("a", scriptA, project);
    ASSERT_TRUE(appears(opened)) << traceOf("a");

    // B opens the project A holds and is told; a lone instance is not.
    const Result b = wait(startInstance("b", "@idle\n@answer OK\n@frames 3\n@quit\n", project));
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_NE(traceOf("b").find("MessageBox title='Project Open Elsewhere' text='" + project.string() +
                                " is also open in another window"),
              std::string::npos)
        << traceOf("b");
    EXPECT_EQ(traceOf("a").find("Project Open Elsewhere"), std::string::npos);

    // Another program replaces the file (as B's save would): A's save, cancelled, leaves it.
    writeProject(project, 2);
    writeFile(rewrite1, "");
    ASSERT_TRUE(appears(cancelled)) << traceOf("a");
    EXPECT_EQ(experimentsIn(project), 2);
    EXPECT_EQ(testsupport::occurrences(traceOf("a"), kChangedBox), 1u);
    EXPECT_NE(traceOf("a").find(project.string() + " has been changed on disk since this project was opened"),
              std::string::npos);

    // Replaced again; A overwrites it on purpose.
    writeProject(project, 3);
    writeFile(rewrite2, "");
    ASSERT_TRUE(appears(overwritten)) << traceOf("a");
    EXPECT_EQ(experimentsIn(project), 1);

    // Replaced once more; A saves its project under another name instead.
    writeProject(project, 2);
    writeFile(rewrite3, "");
    const Result r = wait(a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(experimentsIn(project), 2);
    EXPECT_EQ(experimentsIn(other), 1);
    // The last save wrote A's own file and asked nothing.
    EXPECT_EQ(testsupport::occurrences(traceOf("a"), kChangedBox), 3u);
}

}  // namespace

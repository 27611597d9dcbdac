// Saves and the per-user files under faults, through the program: a full
// disk, a file of another owner and group, a hard link, temporaries left by
// killed saves, a name that is not UTF-8, a damaged options file and folders
// that cannot be written. Decided by the trace log's message boxes, the files
// on disk and the saved projects read back. Skipped without a display.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"
#include "support/text_count.h"
#include "project/document/mec_codec.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::Result;
using testsupport::writeFile;

class SaveFaultsProgram : public testsupport::ProgramTest {
protected:
    void TearDown() override
    {
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
        ProgramTest::TearDown();
    }

    static void writeProject(const fs::path& path, int experiments = 1)
    {
        ASSERT_TRUE(moxtest::writeEquilibriumProjectFile(path, experiments));
    }

    static int experimentsIn(const fs::path& path) { return moxtest::experimentsInProjectFile(path); }

    // The run ends as after a normal quit; its widgets by name.
    std::map<std::string, moxtest::DumpRow> runAndDump(const std::string& script,
                                                       const std::vector<std::string>& args = {},
                                                       Result* out = nullptr)
    {
        const fs::path dump = dir_ / "dump.txt";
        fs::remove(dump);
        const Result r = run(script + "@idle\n@dump " + dump.string() + "\n@quit\n", args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (out) *out = r;
        return moxtest::readDump(dump);
    }

    // A small tmpfs of its own, or empty (skip) where mounting is not allowed.
    fs::path smallDisk(const char* size)
    {
        const fs::path at = dir_ / "small";
        fs::create_directories(at);
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return {};
        mounted_ = at;
        return at;
    }

    // Fills the file system of `folder` to the last byte.
    static void fill(const fs::path& folder)
    {
        const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        for (char byte = 'f'; ::write(fd, &byte, 1) == 1;) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    static std::vector<std::string> entries(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path mounted_;
};

// A full disk: the box keeps its words and adds the system's reason, which
// the trace log gives as well; the old file stays byte for byte, no
// temporary is left, the project stays open, and the next save is whole.
TEST_F(SaveFaultsProgram, AFullDiskIsNamedAsTheCause)
{
    const fs::path disk = smallDisk("512k");
    if (disk.empty()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root): " << std::strerror(errno);
    const fs::path project = disk / "model.mec";
    writeProject(project);
    const std::string old = readFile(project);
    fill(disk);

    const auto w = runAndDump("@idle\n@answer OK\ntype=Mox_Save\n", {"-f=" + project.string()});
    const std::string log = trace();
    EXPECT_NE(log.find("MessageBox title='File Save Error' text='The selected filename was not able to be opened"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Reason: cannot write the file: No space left on device'"), std::string::npos);
    EXPECT_NE(log.find("Failed to save " + project.string() + ": cannot write the file: No space left on device"),
              std::string::npos);
    EXPECT_EQ(readFile(project), old);
    EXPECT_EQ(entries(disk), (std::vector<std::string>{"filler", "model.mec"}));
    EXPECT_EQ(w.at("modelFilename").text, project.string());

    fs::remove(disk / "filler");
    runAndDump("@idle\ntype=Mox_Save\n", {"-f=" + project.string()});
    EXPECT_EQ(trace().find("File Save Error"), std::string::npos);
    EXPECT_EQ(experimentsIn(project), 1);
    EXPECT_EQ(entries(disk), std::vector<std::string>{"model.mec"});
}

// A project of another owner and group keeps both and its mode when root
// saves it. A hard link cannot follow a replaced file: the save says so and
// the other name keeps the old project.
TEST_F(SaveFaultsProgram, ASaveKeepsOwnerGroupAndModeAndTellsOfAHardLink)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
    const fs::path project = dir_ / "model.mec";
    writeProject(project);
    ASSERT_EQ(::chown(project.c_str(), 4301, 4302), 0);
    ASSERT_EQ(::chmod(project.c_str(), 0640), 0);

    runAndDump("@idle\ntype=Mox_Save\n", {"-f=" + project.string()});
    struct stat st {};
    ASSERT_EQ(::stat(project.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4301u);
    EXPECT_EQ(st.st_gid, 4302u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(trace().find("MessageBox title='File Saved'"), std::string::npos);
    EXPECT_EQ(experimentsIn(project), 1);

    const fs::path other = dir_ / "same-project.mec";
    fs::create_hard_link(project, other);
    const std::string old = readFile(other);
    runAndDump("@idle\ntype=Mox_Save\n", {"-f=" + project.string()});
    const std::string log = trace();
    EXPECT_NE(log.find("MessageBox title='File Saved' text='The project was saved, but not everything of the file "
                       "it replaced could be kept:\\n- the file's other 1 name(s) (hard links) keep the old contents.'"),
              std::string::npos)
        << log;
    EXPECT_EQ(readFile(other), old);
    EXPECT_EQ(experimentsIn(project), 1);
}

// Killed saves left hidden temporaries of the project (one of 24 MB); the
// next save removes them and leaves those of other files.
TEST_F(SaveFaultsProgram, ASaveRemovesTheTemporariesOfKilledSaves)
{
    const fs::path project = dir_ / "model.mec";
    writeProject(project);
    const fs::path big = dir_ / ".model.mec.tmp123456789";
    writeFile(big, "");
    fs::resize_file(big, 24u << 20);
    writeFile(dir_ / ".model.mec.tmp5", "cut short");
    writeFile(dir_ / ".other.mec.tmp5", "another project's");

    runAndDump("@idle\ntype=Mox_Save\n", {"-f=" + project.string()});
    EXPECT_FALSE(fs::exists(big));
    EXPECT_FALSE(fs::exists(dir_ / ".model.mec.tmp5"));
    EXPECT_TRUE(fs::exists(dir_ / ".other.mec.tmp5"));
    EXPECT_EQ(experimentsIn(project), 1);
}

// A project saved under a Latin-1 name is reopened at the next start by its
// bytes.
TEST_F(SaveFaultsProgram, ANameThatIsNotUtf8IsReopenedAtTheNextStart)
{
    const fs::path project = dir_ / "model.mec";
    writeProject(project, 2);
    const std::string latin1 = (dir_ / "caf\xe9.mec").string();
    runAndDump("@idle\ntype=Mox_Save filespec='" + latin1 + "'\n", {"-f=" + project.string()});
    ASSERT_EQ(experimentsIn(latin1), 2);

    Result r;
    const auto w = runAndDump("@idle\n", {}, &r);
    EXPECT_EQ(w.at("modelFilename").text, latin1);
    EXPECT_NE(r.out.find("Mox_lastMecLoaded mecfile is: " + latin1 + "\n"), std::string::npos) << r.out;
    const auto options = nlohmann::json::parse(readFile(configFolder() / "moxrecent.json"));
    EXPECT_EQ(options["mox"].value("lastMecLoaded", ""), (dir_ / "caf\xEF\xBF\xBD.mec").string());
}

// A damaged options file (random bytes that look like key = value lines) is
// kept aside, the options are reset, and the user is told once.
TEST_F(SaveFaultsProgram, ADamagedOptionsFileIsKeptAsideAndToldOnce)
{
    const std::string damaged = "\x01\xff\x7fjunk=\x02\nMox_modelPath = /evil/*.mec\n";
    writeFile(configFolder() / "moxrecent.json", damaged);
    runAndDump("@idle\n");
    std::string log = trace();
    EXPECT_EQ(testsupport::occurrences(log, "MessageBox title='Program Options'"), 1u) << log;
    EXPECT_NE(log.find("the program options were reset to their defaults. The unreadable file was kept as " +
                       (configFolder() / "moxrecent.json.bad").string()),
              std::string::npos);
    EXPECT_EQ(readFile(configFolder() / "moxrecent.json.bad"), damaged);
    const auto options = nlohmann::json::parse(readFile(configFolder() / "moxrecent.json"));
    EXPECT_EQ(options["mox"].value("modelPath", ""), "");
    EXPECT_EQ(options.dump().find("junk"), std::string::npos) << options.dump();

    runAndDump("@idle\n");
    EXPECT_EQ(trace().find("MessageBox title='Program Options'"), std::string::npos);
}

// Config and state folders that are files: the start says once that neither
// the options nor the log can be written, and why; the log then goes to the
// standard output.
TEST_F(SaveFaultsProgram, FoldersThatCannotBeWrittenAreToldAtStart)
{
    writeFile(configFolder(), "not a folder");
    writeFile(stateFolder(), "not a folder");
    Result r;
    runAndDump("@idle\n", {}, &r);
    EXPECT_EQ(testsupport::occurrences(r.out, "MessageBox title='Program Options'"), 1u) << r.out;
    EXPECT_NE(r.out.find("The program options cannot be saved in " + configFolder().string() + ": Not a directory."),
              std::string::npos);
    EXPECT_NE(r.out.find("The trace log and the window places cannot be written in " + stateFolder().string() +
                         ": Not a directory."),
              std::string::npos);
    EXPECT_EQ(readFile(configFolder()), "not a folder");
}

}  // namespace

// The automatic tests' folders and archive: the private per-user folder and
// its refusals, the unique folder of six random characters, each fitter's
// config.txt and testlist.txt, and the archive packed by tar without a shell,
// for names that a shell would have split or expanded.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/autotest/autotest_folders.h"

// posix_spawnp takes the environment as an argument, and passing this one gives tar the same
// environment as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace mox::panels;

// Gives each test a fresh temporary root and removes it afterwards. The static helpers read and
// write files byte for byte, report permission bits and list an archive.
class AutotestFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "autotest-folders.XXXXXX").string();
        // mkdtemp replaces the six X's in place, so the buffer must be writable and holds the real
        // path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        std::error_code error;
        // Owner rights are restored before deletion, and the error_code overloads keep a failed
        // cleanup from throwing out of TearDown.
        fs::permissions(root_, fs::perms::owner_all, error);
        fs::remove_all(root_, error);
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static unsigned mode(const fs::path& path)
    {
        // lstat reports on a symbolic link itself, not on its target. The structure starts zeroed,
        // so a failed call reads as mode 0 and does not match an expected 0700.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    // The archive's member names, read back by tar itself.
    static std::vector<std::string> listing(const fs::path& archive, const fs::path& scratch)
    {
        const fs::path out = scratch / "listing.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes to a file, which avoids having to drain a pipe while
        // tar runs.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // argv needs pointers to writable characters, hence named strings that outlive the spawn.
        // The archive path stays one argument whatever spaces or quotes it holds.
        std::string tar = "tar", flags = "-tzf", file = archive.string();
        char* argv[] = {tar.data(), flags.data(), file.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawnp(&pid, "tar", &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::vector<std::string> names;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) names.push_back(line);
        // The archive test passes its root as scratch and then expects nothing but folders there,
        // so the listing file must be gone by then.
        fs::remove(out);
        return names;
    }

    fs::path root_;
};

TEST_F(AutotestFolders, ResultFolderPrefersTheArchiveThenTheOutputFolder)
{
    // The first argument wins if both are given; if both are empty, the current folder is used.
    EXPECT_EQ(autotestResultFolder("/z", "/o"), "/z");
    EXPECT_EQ(autotestResultFolder("", "/o"), "/o");
    EXPECT_EQ(autotestResultFolder("", ""), ".");
}

TEST_F(AutotestFolders, PrivateFolderIsMadeOwnerOnlyAndKept)
{
    const FolderResult made = privateAutotestFolder(root_.string());
    ASSERT_TRUE(made.error.empty()) << made.error;
    // The effective user id is part of the name, so users sharing one temporary folder get
    // different folders.
    EXPECT_EQ(fs::path(made.path), root_ / ("pellan-" + std::to_string(::geteuid())));
    EXPECT_EQ(mode(made.path), 0700u);
    // This file must survive the second call, which shows that an existing folder is accepted as
    // it is and not made anew.
    write(fs::path(made.path) / "kept", "x");
    const FolderResult again = privateAutotestFolder(root_.string());
    EXPECT_TRUE(again.error.empty()) << again.error;
    EXPECT_TRUE(fs::exists(fs::path(again.path) / "kept"));
}

TEST_F(AutotestFolders, PrivateFolderRefusesWhatAnotherUserCouldSwapOrRead)
{
    const fs::path own = root_ / ("pellan-" + std::to_string(::geteuid()));
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so each case can carry
        // its own setup.
        void (*plant)(const fs::path& own, const fs::path& elsewhere);
        const char* why;
    };
    const Case cases[] = {
        {"symbolic link to an owner-only folder",
         [](const fs::path& o, const fs::path& e) { fs::create_directory_symlink(e, o); }, "symbolic link"},
        {"plain file", [](const fs::path& o, const fs::path&) { std::ofstream(o) << "x"; }, "not a folder"},
        {"folder writable by others",
         [](const fs::path& o, const fs::path&) {
             // The mode is set by a separate chmod, because the umask could strip the group and
             // other write bits at creation.
             fs::create_directory(o);
             ::chmod(o.c_str(), 0777);
         },
         "writable by others"},
        {"folder writable by its group",
         [](const fs::path& o, const fs::path&) {
             fs::create_directory(o);
             ::chmod(o.c_str(), 0770);
         },
         "writable by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the symbolic link case this removes the link and not what it points to, so elsewhere
        // is still there for the later cases.
        fs::remove_all(own);
        c.plant(own, elsewhere);
        const FolderResult r = privateAutotestFolder(root_.string());
        EXPECT_TRUE(r.path.empty());
        // The reason is matched as part of the message, so each case must be refused for its own
        // cause and not for some other one.
        EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
        EXPECT_FALSE(fs::exists(elsewhere / "x"));
    }
}

TEST_F(AutotestFolders, UniqueFolderHasSixRandomCharactersWhateverTheName)
{
    // Spaces, quotes and shell characters must reach the folder name unchanged.
    for (const std::string name : {"p", "my project", "it's \"q\"", "$HOME `id` ;rm"}) {
        SCOPED_TRACE(name);
        const FolderResult a = uniqueAutotestFolder(root_.string(), name);
        const FolderResult b = uniqueAutotestFolder(root_.string(), name);
        ASSERT_TRUE(a.error.empty()) << a.error;
        ASSERT_TRUE(b.error.empty()) << b.error;
        EXPECT_NE(a.path, b.path);
        const std::string leaf = fs::path(a.path).filename().string();
        // Seven more characters than the name: a dot and the six random ones, so "p" gives a leaf
        // of 8.
        ASSERT_EQ(leaf.size(), name.size() + 7);
        EXPECT_EQ(leaf.substr(0, name.size() + 1), name + ".");
        EXPECT_NE(leaf.substr(name.size() + 1), "XXXXXX");
        EXPECT_EQ(mode(a.path), 0700u);
    }
    // A missing parent folder is an error and is not created on the way.
    const FolderResult missing = uniqueAutotestFolder((root_ / "absent").string(), "p");
    EXPECT_TRUE(missing.path.empty());
    EXPECT_FALSE(missing.error.empty());
}

TEST_F(AutotestFolders, FitterFolderHoldsItsConfigurationAndTestList)
{
    const fs::path projectFolder = root_ / "kinetics data";
    fs::create_directory(projectFolder);
    const std::string project = (projectFolder / "my 'p'.mec").string();
    // The archive folder does not exist yet, so the call has to create the levels above the
    // project's folder too.
    const FolderResult r =
        prepareFitterFolder((root_ / "archive").string(), "levmar_nr3", project, "20261217 20:00:00");
    ASSERT_TRUE(r.error.empty()) << r.error;
    // The last level takes the name of the folder that holds the project, here "kinetics data",
    // not the project's full path.
    EXPECT_EQ(fs::path(r.path), root_ / "archive" / "levmar_nr3" / "kinetics data");
    EXPECT_TRUE(fs::is_directory(r.path));
    const std::string host = shortHostName();
    EXPECT_EQ(host.find('.'), std::string::npos);
    EXPECT_EQ(read(root_ / "archive" / "levmar_nr3" / "config.txt"),
              "date 20261217 20:00:00\nenv linux_" + host + "\ncfg levmar_nr3\nlist testlist.txt\n");
    // The project is listed relative to the fitter's folder, with its space and quotes written as
    // they are, without escaping.
    EXPECT_EQ(read(root_ / "archive" / "levmar_nr3" / "testlist.txt"), "kinetics data/my 'p'.mec\n");
    EXPECT_EQ(projectStem(project), "my 'p'");
}

TEST_F(AutotestFolders, ArchiveIsPackedBesideAndMovedInWithoutAShell)
{
    // Run through a shell, the last name would execute touch and leave a file called pwned, which
    // is looked for at the end.
    for (const std::string name : {"plain", "my \"quoted\" 'name'", "$HOME `touch pwned` ;x"}) {
        SCOPED_TRACE(name);
        const fs::path folder = root_ / name;
        fs::create_directories(folder / "levmar_gsl" / "data");
        write(folder / "levmar_gsl" / "config.txt", "cfg levmar_gsl\n");
        write(folder / "levmar_gsl" / "data" / "p_1.out", "report\n");
        const ArchiveResult packed = packAutotestFolder(folder.string());
        ASSERT_TRUE(packed.ok) << packed.error;
        EXPECT_EQ(packed.status, 0);
        EXPECT_EQ(fs::path(packed.path), folder / "tests.tgz");
        const std::vector<std::string> names = listing(folder / "tests.tgz", root_);
        // Member names begin with "./" because they are relative to the packed folder, so the
        // archive does not repeat that folder's own name.
        auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
        EXPECT_TRUE(has("./levmar_gsl/config.txt"));
        EXPECT_TRUE(has("./levmar_gsl/data/p_1.out"));
        // An archive written straight into the folder being packed could pick itself up as a
        // member.
        EXPECT_FALSE(has("./tests.tgz"));
        // Only the folders remain beside: no temporary archive is left.
        for (const auto& entry : fs::directory_iterator(root_))
            EXPECT_TRUE(entry.is_directory()) << entry.path();
        // A command substitution would have created the file in the working directory, not in the
        // test's root.
        EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    }
}

TEST_F(AutotestFolders, FailedArchiveReportsTarsStatusAndLeavesNothing)
{
    const ArchiveResult packed = packAutotestFolder((root_ / "absent").string());
    EXPECT_FALSE(packed.ok);
    EXPECT_NE(packed.status, 0);
    EXPECT_FALSE(packed.error.empty());
    // The folder to pack was never there, and neither it nor a partial archive may appear after
    // the failure.
    EXPECT_TRUE(fs::is_empty(root_));
}

}  // namespace

/*
 * Runs writeFileSafely against real files and checks what it replaces, keeps, refuses and leaves
 * behind. The fixture gives each test an empty scratch folder; tests read the target back and list
 * the folder, where a leftover temporary file would show as an extra name. Failures are provoked
 * with permission bits, missing folders and a file-size limit. The limit is set in a forked child,
 * so it does not bind the test process.
 */
#include "xcore/io/safe_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using pellan::io::writeFileSafely;

class SafeWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and different tests out of each
        // other's folders; remove_all clears leftovers if the same name comes up again.
        dir = fs::temp_directory_path() /
              ("pellan_safe_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Deleting entries needs write permission on their folder. This restores it for dir alone,
        // so a test that locks a subfolder must unlock it itself.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared. Subfolders are listed but not entered.
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool runningAsRoot() { return ::geteuid() == 0; }

    fs::path dir;
};

TEST_F(SafeWriteTest, ReplacesTheTargetAndLeavesNothingElse) {
    const fs::path p = dir / "a.mec";
    put(p, "old contents");
    const std::string text = "new";
    const auto r = writeFileSafely(p.string(), text.data(), text.size());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(contents(p), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"a.mec"});
}

TEST_F(SafeWriteTest, KeepsPermissionBitsAndGivesNewFilesTheUmaskDefault) {
    const fs::path p = dir / "kept.mec";
    put(p, "x");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(writeFileSafely(p.string(), "yy", 2).ok);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t mask = ::umask(022);
    const fs::path fresh = dir / "fresh.mec";
    // The result is stored and the umask restored before any assertion, because a failed ASSERT
    // returns at once and would leave the changed mask to later tests. With mask 022, 0666 becomes
    // 0644.
    const bool ok = writeFileSafely(fresh.string(), "z", 1).ok;
    ::umask(mask);
    ASSERT_TRUE(ok);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SafeWriteTest, ALinkStaysALinkAndItsFileIsWritten) {
    fs::create_directories(dir / "real");
    const fs::path target = dir / "real" / "p.mec";
    put(target, "old");
    const fs::path link = dir / "link.mec";
    // The relative target is resolved from the link's own folder, not from the working directory.
    fs::create_symlink("real/p.mec", link);
    ASSERT_TRUE(writeFileSafely(link.string(), "new", 3).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.mec", "real"}));
}

TEST_F(SafeWriteTest, RefusesFoldersAndMissingFolders) {
    auto r = writeFileSafely(dir.string(), "x", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "open-failed");
    r = writeFileSafely((dir / "missing" / "p.mec").string(), "x", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "open-failed");
    EXPECT_NE(r.message.find("cannot open file: "), std::string::npos);
    // An empty listing also shows that the missing folder was not created.
    EXPECT_TRUE(entries().empty());
}

TEST_F(SafeWriteTest, UnwritableFileOrFolderIsRefusedUntouched) {
    if (runningAsRoot()) GTEST_SKIP() << "root ignores permission bits";
    const fs::path file = dir / "readonly.mec";
    put(file, "precious");
    ::chmod(file.c_str(), 0444);
    // The folder is still writable, so renaming a new file over this one would succeed; the
    // refusal has to come from the file's own mode.
    auto r = writeFileSafely(file.string(), "x", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "open-failed");
    EXPECT_EQ(contents(file), "precious");
    EXPECT_EQ(entries(), std::vector<std::string>{"readonly.mec"});

    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    put(locked / "p.mec", "old");
    ::chmod(locked.c_str(), 0555);
    // Here the file is writable but its folder accepts no new entries.
    r = writeFileSafely((locked / "p.mec").string(), "x", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "open-failed");
    EXPECT_EQ(contents(locked / "p.mec"), "old");
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator{}), 1);
}

// A file-size limit makes writes fail as on a full disk, for root as well.
TEST_F(SafeWriteTest, FullDiskKeepsTheOldFile) {
    const fs::path p = dir / "p.mec";
    const std::string old(100, 'o');
    put(p, old);
    const std::string big(64 * 1024, 'n');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with EFBIG, whose text is checked below.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto r = writeFileSafely(p.string(), big.data(), big.size());
        // The parent cannot see assertions made in the child, so the verdict travels as the exit
        // code.
        const bool expected = !r.ok && r.code == "io-error" && r.message.find("File too large") != std::string::npos;
        ::_exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(p), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"p.mec"});
}

}  // namespace

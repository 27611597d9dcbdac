#include "project/io/safe_write.h"
#include "project/io/file_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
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
        dir = fs::temp_directory_path() /
              ("pellan_safe_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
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
    EXPECT_TRUE(entries().empty());
}

TEST_F(SafeWriteTest, UnwritableFileOrFolderIsRefusedUntouched) {
    if (runningAsRoot()) GTEST_SKIP() << "root ignores permission bits";
    const fs::path file = dir / "readonly.mec";
    put(file, "precious");
    ::chmod(file.c_str(), 0444);
    auto r = writeFileSafely(file.string(), "x", 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "open-failed");
    EXPECT_EQ(contents(file), "precious");
    EXPECT_EQ(entries(), std::vector<std::string>{"readonly.mec"});

    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    put(locked / "p.mec", "old");
    ::chmod(locked.c_str(), 0555);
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
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto r = writeFileSafely(p.string(), big.data(), big.size());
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

// Left over by killed saves: only the target's own temporaries that no
// writer holds are removed; another project's, other names, a held one and a
// FIFO (which must not block the save) stay.
TEST_F(SafeWriteTest, StaleTemporariesOfTheTargetAreRemoved) {
    const fs::path p = dir / "p.mec";
    put(p, "old");
    const fs::path stale = dir / ".p.mec.tmp123456";
    const fs::path staleToo = dir / ".p.mec.tmp7";
    put(stale, "");
    fs::resize_file(stale, 24u << 20);  // sparse, as a killed 24 MB save leaves it
    put(staleToo, "partial");
    const fs::path held = dir / ".p.mec.tmp42";
    put(held, "being written");
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_EQ(::mkfifo((dir / ".p.mec.tmp99").c_str(), 0600), 0);
    for (const char* other : {".q.mec.tmp5", ".p.mec.tmp12x", "p.mec.tmp3", ".p.mec.tmp"}) put(dir / other, "x");

    const auto r = writeFileSafely(p.string(), "new", 3);
    ::close(holder);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(contents(p), "new");
    EXPECT_EQ(entries(), (std::vector<std::string>{".p.mec.tmp", ".p.mec.tmp12x", ".p.mec.tmp42", ".p.mec.tmp99",
                                                   ".q.mec.tmp5", "p.mec", "p.mec.tmp3"}));
}

// Root may give the new file the old one's owner and group: nothing is lost.
// A hard link cannot survive a rename, and the result says so.
TEST_F(SafeWriteTest, KeepsOwnerAndGroupAndTellsOfSplitHardLinks) {
    if (!runningAsRoot()) GTEST_SKIP() << "giving a file to another owner needs root";
    const fs::path p = dir / "shared.mec";
    put(p, "old");
    ASSERT_EQ(::chown(p.c_str(), 4101, 4102), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    auto r = writeFileSafely(p.string(), "new", 3);
    ASSERT_TRUE(r.ok) << r.message;
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4101u);
    EXPECT_EQ(st.st_gid, 4102u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(r.notKept.empty());

    const fs::path other = dir / "other-name.mec";
    fs::create_hard_link(p, other);
    r = writeFileSafely(p.string(), "newer", 5);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(contents(other), "new");
    ASSERT_EQ(r.notKept.size(), 1u);
    EXPECT_NE(r.notKept[0].find("hard link"), std::string::npos) << r.notKept[0];
}

// A member of a project's group saves the group's 0660 file: the file keeps
// its group and mode, so its owner and group can still read it; only the
// owner changes, and the result says so.
TEST_F(SafeWriteTest, AGroupMemberKeepsTheSharedGroupAndIsToldOfTheOwner) {
    if (!runningAsRoot()) GTEST_SKIP() << "making the owner, the group and its member needs root";
    constexpr uid_t kOwner = 4201, kMember = 4203;
    constexpr gid_t kShared = 4202, kMembersOwnGroup = 4204;
    const fs::path folder = dir / "shared";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), kOwner, kShared), 0);
    // No set-group bit: a new file in it takes its writer's own group.
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    const fs::path p = folder / "p.mec";
    put(p, "old");
    ASSERT_EQ(::chown(p.c_str(), kOwner, kShared), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0660), 0);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        const gid_t groups[] = {kShared};
        if (::setgroups(1, groups) != 0 || ::setgid(kMembersOwnGroup) != 0 || ::setuid(kMember) != 0) ::_exit(2);
        ::umask(022);
        const auto r = writeFileSafely(p.string(), "new", 3);
        std::string report = r.ok ? "ok" : "failed: " + r.message;
        for (const std::string& lost : r.notKept) report += "\n" + lost;
        (void)!::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(report.rfind("ok", 0), 0u) << report;
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(contents(p), "new");
    EXPECT_EQ(st.st_gid, kShared);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_uid, kMember);
    EXPECT_NE(report.find("owner"), std::string::npos) << report;
    EXPECT_EQ(report.find("group ("), std::string::npos) << report;
}

}  // namespace

// Every name the folder allows saves: the temporary beside it is cut short
// where "." + name + ".tmp" + digits would be too long, at a character's
// edge, and stays the target's own.
TEST_F(SafeWriteTest, NamesUpToTheLongestTheFolderAllowsSave) {
    const std::string accent = "\xC3\xA9";  // two bytes
    std::string accents;
    for (int i = 0; i < 125; ++i) accents += accent;
    const std::vector<std::string> names = {
        std::string(238, 'n') + ".mec", std::string(246, 'n') + ".mec", std::string(251, 'n') + ".mec",
        "n" + accents + ".mec",  // 255 bytes, a cut can fall inside a character
        std::string(248, 'n') + accent + "n.mec",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        const fs::path p = dir / name;
        const auto first = writeFileSafely(p.string(), "first", 5);
        ASSERT_TRUE(first.ok) << first.message;
        const auto second = writeFileSafely(p.string(), "second", 6);
        ASSERT_TRUE(second.ok) << second.message;
        EXPECT_EQ(contents(p), "second");
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        const std::string prefix = pellan::io::temporaryPrefix(name);
        EXPECT_LE(prefix.size() + 9, 255u);
        // No cut inside a character: the prefix is valid UTF-8 wherever the name was.
        const std::size_t tail = prefix.find('~') == std::string::npos ? prefix.size() : prefix.find('~');
        EXPECT_NE(static_cast<unsigned char>(prefix[tail - 1]) & 0xC0u, 0xC0u);
        fs::remove(p);
    }
}

// Two long names with the same start have different temporaries, so a save
// of one removes only its own leftovers, not the other's.
TEST_F(SafeWriteTest, LongNamesWithTheSameStartKeepTheirOwnTemporaries) {
    const std::string start(248, 'x');
    const std::string one = start + "1.mec", two = start + "2.mec";
    const std::string onePrefix = pellan::io::temporaryPrefix(one), twoPrefix = pellan::io::temporaryPrefix(two);
    ASSERT_NE(onePrefix, twoPrefix);
    EXPECT_EQ(onePrefix, pellan::io::temporaryPrefix(one));
    put(dir / (onePrefix + "17"), "left by a killed save");
    put(dir / (twoPrefix + "18"), "left by a killed save");
    const auto r = writeFileSafely((dir / one).string(), "new", 3);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(entries(), (std::vector<std::string>{twoPrefix + "18", one}));
}

// A file replaced by another, even of the same size and time, has another
// stamp; a second claim on a file sees the first, and not its own earlier one.
TEST_F(SafeWriteTest, StampsTellAReplacedFileAndClaimsSeeEachOther) {
    const fs::path p = dir / "shared.mec";
    put(p, "first");
    const pellan::io::FileStamp opened = pellan::io::fileStampOf(p.string());
    ASSERT_TRUE(opened.exists);
    EXPECT_EQ(pellan::io::fileStampOf(p.string()), opened);
    ASSERT_TRUE(writeFileSafely(p.string(), "other", 5).ok);
    struct timespec times[2] = {{opened.modifiedSeconds, opened.modifiedNanoseconds},
                                {opened.modifiedSeconds, opened.modifiedNanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    const pellan::io::FileStamp replaced = pellan::io::fileStampOf(p.string());
    EXPECT_EQ(replaced.size, opened.size);
    EXPECT_EQ(replaced.modifiedNanoseconds, opened.modifiedNanoseconds);
    EXPECT_NE(replaced, opened);
    EXPECT_FALSE(pellan::io::fileStampOf((dir / "absent.mec").string()).exists);

    pellan::io::FileClaim mine, theirs;
    EXPECT_FALSE(mine.claim(p.string()));
    EXPECT_FALSE(mine.claim(p.string())) << "its own earlier claim is given up first";
    EXPECT_TRUE(theirs.claim(p.string()));
    mine.release();
    EXPECT_FALSE(theirs.claim(p.string()));
    EXPECT_FALSE(mine.claim((dir / "absent.mec").string()));
}

namespace {

// Links at a chosen name are followed only where the system follows them in
// shared folders: another user's link in a sticky folder writable by all is
// refused, with the target untouched. Another user is made with lchown, so
// the cases need root.
TEST_F(SafeWriteTest, ALinkIsFollowedOnlyWhereTheSystemWouldFollowIt) {
    if (!runningAsRoot()) GTEST_SKIP() << "another user's link is made with lchown, which needs root";
    constexpr uid_t kOther = 12345;
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link in a shared sticky folder", 01777, 0, kOther, false},
        {"this user's link in a shared sticky folder", 01777, 0, 0, true},
        {"another user's link in a folder writable by all, not sticky", 0777, 0, kOther, true},
        {"another user's link in a sticky folder not writable by all", 01775, 0, kOther, true},
        {"the folder owner's link in a shared sticky folder", 01777, kOther, kOther, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = dir / "shared";
        fs::remove_all(shared);
        fs::create_directories(shared);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const fs::path mine = dir / "mine.txt";
        put(mine, "mine");
        const fs::path link = shared / "end.txt";
        fs::create_symlink(mine, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);

        const pellan::io::SafeWriteResult r = writeFileSafely(link.string(), "new", 3);
        EXPECT_EQ(r.ok, c.followed) << r.message;
        EXPECT_EQ(contents(mine), c.followed ? "new" : "mine");
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.followed) {
            EXPECT_EQ(r.written, mine.string());
        } else {
            EXPECT_EQ(r.code, pellan::io::kForeignLinkCode);
            EXPECT_NE(r.message.find("\"" + link.string() + "\" is a symbolic link of another user"), std::string::npos)
                << r.message;
            // Nothing of the write is left in either folder.
            std::vector<std::string> left;
            for (const auto& e : fs::directory_iterator(shared)) left.push_back(e.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"end.txt"});
        }
    }
}

// A chain is judged link by link: this user's link that leads to another
// user's link in a shared folder stops there.
TEST_F(SafeWriteTest, EveryLinkOfAChainIsJudged) {
    if (!runningAsRoot()) GTEST_SKIP() << "another user's link is made with lchown, which needs root";
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    put(dir / "mine.txt", "mine");
    fs::create_symlink(dir / "mine.txt", shared / "planted");
    ASSERT_EQ(::lchown((shared / "planted").c_str(), 12345, 0), 0);
    fs::create_symlink(shared / "planted", dir / "chosen.txt");
    const pellan::io::ChosenName chosen = pellan::io::followChosenName((dir / "chosen.txt").string());
    EXPECT_TRUE(chosen.path.empty());
    EXPECT_NE(chosen.refusal.find((shared / "planted").string()), std::string::npos) << chosen.refusal;
    EXPECT_EQ(writeFileSafely((dir / "chosen.txt").string(), "new", 3).code, pellan::io::kForeignLinkCode);
    EXPECT_EQ(contents(dir / "mine.txt"), "mine");
}

}  // namespace

// Files the program names itself: written, created, appended to and removed
// only where nothing but a regular file of this user stands, never through a
// link at the name or at an own folder above it; the user's folder is taken
// as it is, a link included.

#include "project/io/own_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets "out", where the program's own names are tried, and "elsewhere", which holds the
// file that links point to. If a call follows a link, the damage shows as a changed victim or an
// extra entry in "elsewhere".
class OwnFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("pellan_own_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left, since old entries
        // would upset the folder listings.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out" / "own");
        fs::create_directories(dir_ / "elsewhere");
        put(dir_ / "elsewhere" / "victim", "victim\n");
    }
    // remove_all deletes a link itself and not what it points to, so the links made by the tests
    // do no harm here.
    void TearDown() override { fs::remove_all(dir_); }

    static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string contents(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> entries(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path victim() const { return dir_ / "elsewhere" / "victim"; }

    fs::path dir_;
};

// What stands at the name (or at the own folder above it) and whether a write may replace it.
TEST_F(OwnFileTest, OnlyARegularFileOfThisUserIsReplacedAndLinksAreNeverFollowed)
{
    const fs::path out = dir_ / "out";
    struct Case {
        const char* what;
        fs::path path;
        // How many names at the end of the path belong to the program. With 1 only the file name
        // is judged; with 2 the folder above it is judged as well.
        int ownNames;
        // The entry the message must name, which for a bad own folder is that folder and not the
        // file below it.
        std::string refusedEntry;  // empty: written
    };
    put(out / "old.txt", "old\n");
    ::chmod((out / "old.txt").c_str(), 0640);
    fs::create_symlink(victim(), out / "link.txt");
    // The target does not exist, so a write that followed this link would create "absent" in the
    // other folder.
    fs::create_symlink(dir_ / "elsewhere" / "absent", out / "dangling.txt");
    fs::create_directories(out / "folder.txt");
    ::mkfifo((out / "pipe.txt").c_str(), 0600);
    fs::create_symlink(dir_ / "elsewhere", out / "own link");
    put(out / "plain", "x");
    // Stands for a folder the user picked. It is used with ownNames 1, so the link is accepted,
    // while "own link" with ownNames 2 is refused.
    fs::create_symlink(out, dir_ / "chosen link");
    const Case cases[] = {
        {"a new file", out / "new.txt", 1, ""},
        {"an old file of ours", out / "old.txt", 1, ""},
        {"in an own folder", out / "own" / "t.txt", 2, ""},
        {"the user's folder is a link", dir_ / "chosen link" / "via.txt", 1, ""},
        {"a link at the name", out / "link.txt", 1, (out / "link.txt").string()},
        {"a dangling link", out / "dangling.txt", 1, (out / "dangling.txt").string()},
        {"a folder", out / "folder.txt", 1, (out / "folder.txt").string()},
        {"a pipe", out / "pipe.txt", 1, (out / "pipe.txt").string()},
        {"the own folder a link", out / "own link" / "victim", 2, (out / "own link").string()},
        {"the own folder a file", out / "plain" / "t.txt", 2, (out / "plain").string()},
    };
    for (const Case& c : cases) {
        const pellan::io::SafeWriteResult r = pellan::io::writeOwnFile(c.path.string(), c.ownNames, "new\n", 4);
        if (c.refusedEntry.empty()) {
            EXPECT_TRUE(r.ok) << c.what << ": " << r.message;
            EXPECT_EQ(contents(c.path), "new\n") << c.what;
        } else {
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.code, pellan::io::kNotOwnFileCode) << c.what;
            // rfind with position 0 matches only at the start, so the message must begin with the
            // quoted entry. For "own link/victim" it must begin with the path ending in "own
            // link".
            EXPECT_EQ(r.message.rfind("\"" + c.refusedEntry + "\"", 0), 0u) << c.what << ": " << r.message;
        }
    }
    // The old file had mode 0640, and its replacement must keep it: read and write for the owner,
    // read for the group.
    EXPECT_EQ(fs::status(out / "old.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(contents(victim()), "victim\n");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "absent"));
    EXPECT_TRUE(fs::is_symlink(out / "link.txt"));
    // Catches anything created beside the victim, such as a temporary placed in a link's target
    // folder.
    EXPECT_EQ(entries(dir_ / "elsewhere"), std::vector<std::string>{"victim"});
    // No temporary is left behind.
    for (const std::string& name : entries(out)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(OwnFileTest, AnotherUsersFileIsRefused)
{
    // Root could write the file anyway, so a refusal here comes from the ownership check and not
    // from permission bits.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    const fs::path theirs = dir_ / "out" / "theirs.txt";
    put(theirs, "theirs\n");
    ASSERT_EQ(::chown(theirs.c_str(), 1, 1), 0);
    const pellan::io::SafeWriteResult r = pellan::io::writeOwnFile(theirs.string(), 1, "x", 1);
    EXPECT_EQ(r.message, "\"" + theirs.string() + "\" belongs to another user");
    EXPECT_FALSE(pellan::io::removeOwnFile(theirs.string(), 1));
    EXPECT_EQ(contents(theirs), "theirs\n");
}

TEST_F(OwnFileTest, OpeningCreatingAndRemovingKeepToTheSameRule)
{
    const fs::path own = dir_ / "out" / "own";
    fs::create_symlink(victim(), own / "link.cfg");
    fs::create_symlink(dir_ / "elsewhere", dir_ / "out" / "Text link");
    std::string why;

    // Appending adds to an own file, and creates it when missing.
    put(own / "run.cfg", "first\n");
    // With fresh false the old text stays and writing goes on at its end. The caller owns the
    // returned descriptor and must close it.
    int fd = pellan::io::openOwnFile((own / "run.cfg").string(), 2, false, why);
    ASSERT_GE(fd, 0) << why;
    ASSERT_EQ(::write(fd, "more\n", 5), 5);
    ::close(fd);
    EXPECT_EQ(contents(own / "run.cfg"), "first\nmore\n");
    // Fresh: the old file goes and the name is taken anew, empty.
    fd = pellan::io::openOwnFile((own / "run.cfg").string(), 2, true, why);
    ASSERT_GE(fd, 0) << why;
    ::close(fd);
    EXPECT_EQ(contents(own / "run.cfg"), "");
    // Asking for a fresh file does not make a link acceptable: it is neither followed nor
    // replaced, as the last check of this test confirms.
    for (const bool fresh : {false, true}) {
        EXPECT_EQ(pellan::io::openOwnFile((own / "link.cfg").string(), 2, fresh, why), -1);
        EXPECT_EQ(why, "\"" + (own / "link.cfg").string() + "\" is a symbolic link");
    }
    // A missing folder is a failure of the system, not a refusal.
    EXPECT_EQ(pellan::io::openOwnFile((dir_ / "absent" / "x.eps").string(), 1, true, why), -1);
    // The loop above left a refusal text in why, so the call itself must have emptied it. An empty
    // text with -1 is how a caller tells a system failure from a refusal.
    EXPECT_EQ(why, "");

    EXPECT_EQ(pellan::io::makeOwnFolder((dir_ / "out" / "made").string()), "");
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "made"));
    // An empty result means success, and a folder that already exists counts as success too.
    EXPECT_EQ(pellan::io::makeOwnFolder(own.string()), "");
    EXPECT_EQ(pellan::io::makeOwnFolder((dir_ / "out" / "Text link").string()),
              "\"" + (dir_ / "out" / "Text link").string() + "\" is a symbolic link");

    EXPECT_TRUE(pellan::io::removeOwnFile((own / "run.cfg").string(), 2));
    EXPECT_FALSE(fs::exists(own / "run.cfg"));
    // Removing a missing file succeeds, because the name is free afterwards either way.
    EXPECT_TRUE(pellan::io::removeOwnFile((own / "absent").string(), 2));
    EXPECT_FALSE(pellan::io::removeOwnFile((own / "link.cfg").string(), 2));
    // The victim itself is a regular file, so it is the linked folder above it that causes the
    // refusal.
    EXPECT_FALSE(pellan::io::removeOwnFile((dir_ / "out" / "Text link" / "victim").string(), 2));
    EXPECT_EQ(contents(victim()), "victim\n");
    EXPECT_TRUE(fs::is_symlink(own / "link.cfg"));
}

}  // namespace

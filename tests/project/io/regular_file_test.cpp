/*
 * Checks which paths openRegularFile accepts and which reason it gives for the others, then reads
 * an opened file to its end. The fixture provides an empty folder for each test, in which files,
 * links, a folder and a pipe are set up. Links are followed here, so the answer depends on what
 * stands at the end of them.
 */
#include "project/io/regular_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using pellan::io::FileRefusal;
using pellan::io::openRegularFile;

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("pellan_regular_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(RegularFileTest, OnlyARegularFileOpens) {
    std::ofstream(dir / "p.mec", std::ios::binary) << "12345";
    fs::create_symlink(dir / "p.mec", dir / "link.mec");
    fs::create_symlink(dir / "gone.mec", dir / "dangling.mec");
    // The two links point at each other, so following them never reaches a file.
    fs::create_symlink(dir / "loop_b", dir / "loop_a");
    fs::create_symlink(dir / "loop_a", dir / "loop_b");
    fs::create_directory(dir / "folder.mec");
    // Nothing opens the write end, so an ordinary blocking open for reading would hang the test
    // run.
    ASSERT_EQ(::mkfifo((dir / "pipe.mec").c_str(), 0600), 0);

    // A path that leads through a regular file, like "p.mec/inside.mec", counts as missing, and so
    // does an empty path.
    const struct {
        fs::path path;
        FileRefusal refusal;
    } cases[] = {
        {dir / "p.mec", FileRefusal::None},
        {dir / "link.mec", FileRefusal::None},
        {dir / "absent.mec", FileRefusal::Missing},
        {dir / "dangling.mec", FileRefusal::Missing},
        {dir / "p.mec" / "inside.mec", FileRefusal::Missing},
        {"", FileRefusal::Missing},
        {dir / "loop_a", FileRefusal::LinkLoop},
        {dir / "folder.mec", FileRefusal::Folder},
        // A pipe without a writer: refused at once, never waited on.
        {dir / "pipe.mec", FileRefusal::NotRegular},
        {"/dev/null", FileRefusal::NotRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const pellan::io::RegularFile file = openRegularFile(c.path.string());
        EXPECT_EQ(file.refusal(), c.refusal);
        // A file is open exactly when there is no refusal, so a caller may test either one.
        EXPECT_EQ(file.isOpen(), c.refusal == FileRefusal::None);
    }
    // The size is that of the file behind the link, the 5 bytes of "12345", not the length of the
    // link.
    EXPECT_EQ(openRegularFile((dir / "link.mec").string()).size(), 5u);
}

TEST_F(RegularFileTest, AFileWithoutReadPermissionIsRefusedAsSuch) {
    if (::geteuid() == 0) GTEST_SKIP() << "run as root, which reads any file";
    std::ofstream(dir / "secret.mec", std::ios::binary) << "x";
    // The file can still be removed in TearDown, since deleting needs write permission on the
    // folder, not on the file.
    fs::permissions(dir / "secret.mec", fs::perms::none);
    EXPECT_EQ(openRegularFile((dir / "secret.mec").string()).refusal(), FileRefusal::NoPermission);
}

TEST_F(RegularFileTest, ReadsAWholeFileAndStopsAtItsEnd) {
    const std::string bytes(70000, 'q');
    std::ofstream(dir / "big", std::ios::binary) << bytes;
    const pellan::io::RegularFile file = openRegularFile((dir / "big").string());
    ASSERT_TRUE(file.isOpen());
    // The buffer is 10 bytes longer than the file, so readFully meets the end early and must
    // return the 70000 bytes it got, not the 70010 asked for.
    std::string into(bytes.size() + 10, '\0');
    EXPECT_EQ(pellan::io::readFully(file.fd(), into.data(), into.size()), static_cast<long long>(bytes.size()));
    EXPECT_EQ(into.substr(0, bytes.size()), bytes);
}

}  // namespace

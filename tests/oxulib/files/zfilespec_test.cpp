/*
 * Checks path parsing, joining, normalising, building, URL unescaping and file queries by
 * comparing results with literal expected strings. The tests either construct a ZFileSpec from
 * text and ask its getters, or hand text to a free function; functions that edit in place get a
 * writable buffer. One test changes the working folder, which the whole process shares, and puts
 * it back before it ends. Another creates a real file and deletes it halfway to see what the same
 * object reports then.
 */
#include "oxulib/files/zfilespec.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// One row holds the input and what the getters must return. Folder parts keep their trailing slash
// and the leading slash is a part of its own, so "/usr/lib/x.tar.gz" gives "/", "usr/" and "lib/".
// A missing part is an empty string, not null.
struct ParseCase {
    const char* text;
    const char* drive;
    std::vector<std::string> dirs;
    const char* file;
    const char* ext;
    bool absolute;
};

TEST(ZFileSpec, ParsesPaths)
{
    const ParseCase cases[] = {
        {"/usr/lib/x.tar.gz", "", {"/", "usr/", "lib/"}, "x.tar", "gz", true},
        {"C:/data/a.txt", "C:", {"/", "data/"}, "a", "txt", true},
        {"C:\\data\\a.txt", "C:", {"/", "data/"}, "a", "txt", true},
        {"notes", "", {}, "notes", "", false},
        {"rel/dir/f", "", {"rel/", "dir/"}, "f", "", false},
        {"/a//b", "", {"/", "a/", "/"}, "b", "", true},
        {".profile", "", {}, "", "profile", false},
        {"x.", "", {}, "x", "", false},
        {"/", "", {"/"}, "", "", true},
        {"//host/share/f", "host", {"share/"}, "f", "", true},
        {"", "", {}, "", "", false},
    };
    for (const auto& c : cases) {
        ZFileSpec fileSpec(c.text, 1);
        EXPECT_STREQ(fileSpec.getDrive(), c.drive) << c.text;
        // This must be an ASSERT: the next loop indexes c.dirs by the parsed count, so a count
        // that is too high would read past the vector.
        ASSERT_EQ(fileSpec.getNumDirs(), static_cast<int>(c.dirs.size())) << c.text;
        for (int i = 0; i < fileSpec.getNumDirs(); ++i) EXPECT_EQ(fileSpec.getDir(i), c.dirs[i]) << c.text;
        EXPECT_STREQ(fileSpec.getFile(0), c.file) << c.text;
        EXPECT_STREQ(fileSpec.getExt(), c.ext) << c.text;
        EXPECT_EQ(fileSpec.isAbsolute(), c.absolute) << c.text;
        EXPECT_NE(fileSpec.isRelative(), c.absolute) << c.text;
    }
}

TEST(ZFileSpec, JoiningGetters)
{
    ZFileSpec fileSpec("/a/b/c.txt", 1);
    // Index -1 joins all folder parts, and an index past the end gives an empty string. getDirUpTo
    // includes its index: parts 0 and 1 are "/" and "a/", hence "/a/"; 99 is cut to the last part.
    EXPECT_STREQ(fileSpec.getDir(-1), "/a/b/");
    EXPECT_STREQ(fileSpec.getDir(5), "");
    EXPECT_STREQ(fileSpec.getDirUpTo(1), "/a/");
    EXPECT_STREQ(fileSpec.getDirUpTo(99), "/a/b/");
    EXPECT_STREQ(fileSpec.getFile(1), "c.txt");
    EXPECT_STREQ(ZFileSpec("x.", 1).getFile(1) + 0, "x");
    EXPECT_STREQ(ZFileSpec("//host/share/f", 1).getDir(-1) + 0, "share/");
}

TEST(ZFileSpec, KeepsOnlySixtyFourComponentsButFindsTheFile)
{
    std::string path;
    // Seventy folders go in and d0 to d63 are kept. The file name comes after the dropped d64 to
    // d69 and must still be found.
    for (int i = 0; i < 70; ++i) path += "d" + std::to_string(i) + "/";
    path += "last.dat";
    ZFileSpec fileSpec(path.c_str(), 1);
    EXPECT_EQ(fileSpec.getNumDirs(), 64);
    EXPECT_STREQ(fileSpec.getDir(63), "d63/");
    EXPECT_STREQ(fileSpec.getFile(1), "last.dat");
}

TEST(ZFileSpec, MakeAbsoluteResolvesAgainstTheWorkingFolder)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char tmpl[] = "/tmp/zfsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_EQ(zFileSpecChdir(dir.c_str()), 0);
    std::string real;
    {
        // The expected prefix is read back instead of taken from tmpl, because the system may
        // report the folder under another path, for instance where /tmp is a symbolic link.
        ZFileSpec here;
        here.getCwd();
        real = here.get();
    }
    ZFileSpec fileSpec("sub/../other/./f.txt", 1);
    fileSpec.makeAbsolute(1);
    EXPECT_EQ(std::string(fileSpec.get()), real + "/other/f.txt");
    ZFileSpec keep("/abs/../x", 1);
    keep.makeAbsolute(1);
    EXPECT_STREQ(keep.get(), "/abs/../x");  // absolute paths are left alone
    ASSERT_EQ(zFileSpecChdir(std::string_view(cwd)), 0);
    rmdir(dir.c_str());
    EXPECT_NE(zFileSpecChdir(static_cast<const char*>(nullptr)), 0);
}

TEST(ZFileSpec, ResolveDoubleDots)
{
    // A ".." above the root is dropped ("/../x" gives "/x"), but in a relative path the surplus
    // one stays ("a/../../b" gives "../b"). A ".." at the very end, with no slash after it, is not
    // resolved.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/../../c", "/c"},   {"/a/b/../c", "/a/c"}, {"/../x", "/x"},       {"/a/./b", "/a/b"},
        {"/a/b/..", "/a/b/.."},   {"/a", "/a"},          {"..", ".."},           {"/a/b/c/../../../../d", "/d"},
        {"C:/a/../b", "C:/b"},    {"a/../../b", "../b"},
    };
    for (const auto& [in, out] : cases) {
        std::string buffer = in;
        resolveDoubleDots(buffer.data());
        // The edit may shorten the text while buffer.size() keeps the old length, so the
        // comparison goes through c_str() and stops at the terminator.
        EXPECT_STREQ(buffer.c_str(), out) << in;
    }
}

TEST(ZFileSpec, MakeBuildsPathsFromParts)
{
    // Arguments are pairs of part code and text, closed by 0. Without a drive the path starts with
    // "./"; an empty drive makes it start at the root instead.
    EXPECT_STREQ(zFileSpecMake(ZFS_DIR, "core", ZFS_FILE, "options.cfg", 0), "./core/options.cfg");
    EXPECT_STREQ(zFileSpecMake(ZFS_DRIVE, "", ZFS_DIR, "/Users/ann/", ZFS_FILE, "run", ZFS_EXT, ".mec", 0),
                 "/Users/ann/run.mec");
    EXPECT_STREQ(zFileSpecMake(ZFS_DIR, "..", ZFS_DIR, "..", ZFS_FILE, "main.zui", 0), "./../../main.zui");
    EXPECT_STREQ(zFileSpecMake(ZFS_EXT, "txt", 0), "");
    EXPECT_STREQ(zFileSpecMake(ZFS_FILE, "a", ZFS_FILE, "b", 0), "");
    EXPECT_STREQ(zFileSpecMake(ZFS_FILE, "a", ZFS_EXT, "", 0), "./a.");
    EXPECT_STREQ(zFileSpecMake(ZFS_DIR, "", ZFS_FILE, "a", 0), "./a");
    EXPECT_STREQ(zFileSpecMake(ZFS_DRIVE, "", ZFS_DIR, "", ZFS_FILE, "a", 0), "/a");
    EXPECT_STREQ(zFileSpecMake(ZFS_DRIVE, "C", ZFS_DIR, "\\data\\", ZFS_FILE, "x", 0), "C:/data/x");
    EXPECT_STREQ(zFileSpecMake(ZFS_DIR, "/a/", ZFS_DIR, "/b/", ZFS_FILE, "/c", 0), "/a/b/c");
    EXPECT_STREQ(zFileSpecMake(ZFS_DIR, "a", ZFS_DRIVE, "C", 0), "");
    EXPECT_STREQ(zFileSpecMake(-7, "x", 0), "");
    EXPECT_STREQ(zFileSpecMake(ZFS_FILE, "f", ZFS_EXT, "..tar..", ZFS_EXT, "gz", 0), "./f.tar.gz");

    // Results live in 16 buffers used in turn. The first call plus 15 more fill them all, and the
    // next call writes over the first, so a caller must copy a result it wants to keep.
    const char* first = zFileSpecMake(ZFS_FILE, "first", 0);
    for (int i = 0; i < 15; ++i) zFileSpecMake(ZFS_FILE, "other", 0);
    EXPECT_STREQ(first, "./first");  // 15 further uses keep it
    zFileSpecMake(ZFS_FILE, "seventeenth", 0);
    EXPECT_STREQ(first, "./seventeenth");
}

TEST(ZFileSpec, SlashHelpers)
{
    std::string a = "a///";
    EXPECT_STREQ(stripTrailingSlashes(a.data()), "a");
    std::string root = "/";
    EXPECT_STREQ(stripTrailingSlashes(root.data()), "/");
    std::string mixed = "a\\b/c";
    convertSlashes(mixed.data());
    EXPECT_EQ(mixed, "a/b/c");
    convertSlashes(mixed.data(), '|');
    EXPECT_EQ(mixed, "a|b|c");
}

TEST(ZFileSpec, UnescapeKeepsEscapesOfZeroBytes)
{
    EXPECT_EQ(zFileSpecUnescapeHTTPURL("a%20b%2"), "a b%2");
    EXPECT_EQ(zFileSpecUnescapeHTTPURL("%41%6a+"), "Aj+");
    // A decoded zero byte would end a C string early, so "%00" stays as written. "%zz" stays too:
    // both non-hex digits count as 0, which again makes zero.
    EXPECT_EQ(zFileSpecUnescapeHTTPURL("x%00y"), "x%00y");
    EXPECT_EQ(zFileSpecUnescapeHTTPURL("x%zzy"), "x%zzy");
    EXPECT_EQ(zFileSpecUnescapeHTTPURL("%4g"), "@");  // a non-hex digit counts as 0
    EXPECT_EQ(zFileSpecUnescapeHTTPURL("%"), "%");
}

TEST(ZFileSpec, FileTimeAndSize)
{
    char tmpl[] = "/tmp/zfssXXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    close(fd);
    ZFileSpec fileSpec(tmpl, 1);
    EXPECT_EQ(fileSpec.getSize(), 5);
    EXPECT_GT(fileSpec.getTime(), 0);
    unlink(tmpl);
    // The same object now answers 0, so size and time are looked up at each call and not
    // remembered from the first.
    EXPECT_EQ(fileSpec.getSize(), 0);
    EXPECT_EQ(fileSpec.getTime(), 0);
    EXPECT_EQ(fileSpec.toFsPath(), std::filesystem::path(tmpl));
    EXPECT_STREQ(ZFileSpec::fromFsPath(std::filesystem::path("/q/r.s"), 1).getExt(), "s");
}

} // namespace

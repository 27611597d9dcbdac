/*
 * Runs the wildcard search, the file tests, serial numbers, tab expansion and the growing file
 * list against a real folder. Before each test the fixture makes a fresh temporary folder with six
 * small files and a subfolder, and afterwards it deletes the whole tree, so a test may add or
 * remove files freely. Listings are compared as sets, because the order in which a folder returns
 * its entries is not defined.
 */
#include "oxulib/files/zfilelist.h"
#include "oxulib/files/zwildcard.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

class Listing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/zwcXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The names are picked for the tests: run3 and run12 sort differently as text and as
        // numbers, and alpha1 and alphabet share only "alpha".
        for (const char* name : {"run3.txt", "run12.txt", "alpha1", "alphabet", "notes.md", ".hidden"})
            std::ofstream(dir_ + "/" + name) << name;
        fs::create_directory(dir_ + "/sub");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Drains the search until next() returns 0 and checks each full name on the way. The set would
    // hide an entry returned twice.
    std::set<std::string> names(const std::string& pattern)
    {
        std::set<std::string> out;
        ZWildcard w(pattern.c_str());
        while (w.next()) {
            out.insert(w.getName());
            EXPECT_EQ(std::string(w.getFullName()), dir_ + "/" + w.getName());
        }
        return out;
    }

    std::string dir_;
};

TEST_F(Listing, PatternsMatchLikeTheShell)
{
    EXPECT_EQ(names(dir_ + "/run*.txt"), (std::set<std::string>{"run3.txt", "run12.txt"}));
    // Single quotes around the pattern are removed before matching.
    EXPECT_EQ(names("'" + dir_ + "/run*.txt'"), (std::set<std::string>{"run3.txt", "run12.txt"}));
    // "?" stands for exactly one character, so alphabet, with three after "alpha", is left out.
    EXPECT_EQ(names(dir_ + "/alpha?"), (std::set<std::string>{"alpha1"}));
    const auto all = names(dir_ + "/*");
    EXPECT_TRUE(all.count(".") && all.count("..") && all.count(".hidden") && all.count("sub"));
    EXPECT_TRUE(names(dir_ + "/missing/*").empty());
    EXPECT_TRUE(names("run*").empty());  // a wildcard without a folder lists nothing
}

TEST_F(Listing, PatternWithoutWildcardNamesOnePath)
{
    const std::string file = dir_ + "/notes.md";
    ZWildcard w(file.c_str());
    ASSERT_EQ(w.next(), 1);
    EXPECT_STREQ(w.getName(), "notes.md");
    EXPECT_EQ(std::string(w.getFullName()), file);
    EXPECT_EQ(w.next(), 0);
    ZWildcard none((dir_ + "/absent").c_str());
    EXPECT_EQ(none.next(), 0);
}

TEST_F(Listing, LongNamesAreNeitherCutNorOverrun)
{
    // Each name stays below the usual limit of 255 bytes, while the full path reaches 571
    // characters, enough to overrun a small fixed buffer.
    const std::string deep = dir_ + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    fs::create_directories(deep);
    std::ofstream(deep + "/" + std::string(150, 'f') + ".txt") << "x";
    ZWildcard w((deep + "/*.txt").c_str());
    ASSERT_EQ(w.next(), 1);
    EXPECT_EQ(std::string(w.getFullName()), deep + "/" + std::string(150, 'f') + ".txt");
}

TEST_F(Listing, FileTests)
{
    EXPECT_EQ(zWildcardFileExists((dir_ + "/notes.md").c_str()), 1);
    EXPECT_EQ(zWildcardFileExists((dir_ + "/nope").c_str()), 0);
    EXPECT_NE(zWildcardFileIsFolder((dir_ + "/sub").c_str()), 0);
    EXPECT_EQ(zWildcardFileIsFolder((dir_ + "/notes.md").c_str()), 0);
    EXPECT_EQ(zWildcardFileIsFolder((dir_ + "/nope").c_str()), 0);
    EXPECT_EQ(zWildcardFileIsHidden(".profile"), 0);
    EXPECT_EQ(zWildcardFileIsHidden("/a/.b"), 1);
    EXPECT_EQ(zWildcardFileIsHidden("/a/b"), 0);

    const std::string src = dir_ + "/run3.txt";
    const std::string dst = dir_ + "/run12.txt";
    // Times are set by hand because files written moments apart could carry the same time stamp.
    utimbuf old{1000, 1000};
    utimbuf young{2000, 2000};
    utime(src.c_str(), &young);
    utime(dst.c_str(), &old);
    EXPECT_EQ(zWildcardOutOfDate(src.c_str(), dst.c_str()), 1);
    EXPECT_EQ(zWildcardOutOfDate(dst.c_str(), src.c_str()), 0);
    // A missing target counts as out of date, while a missing source does not.
    EXPECT_EQ(zWildcardOutOfDate(src.c_str(), (dir_ + "/nope").c_str()), 1);
    EXPECT_EQ(zWildcardOutOfDate((dir_ + "/nope").c_str(), dst.c_str()), 0);
}

TEST_F(Listing, SerialNumbersAndTabExpansion)
{
    // The result is the highest number plus one, compared as numbers: 12 gives 13, though "run3"
    // sorts after "run12" as text. No match, or a pattern without a wildcard, gives 0.
    EXPECT_EQ(zWildcardNextSerialNumber((dir_ + "/run*.txt").c_str()), 13);
    EXPECT_EQ(zWildcardNextSerialNumber((dir_ + "/none*.txt").c_str()), 0);
    EXPECT_EQ(zWildcardNextSerialNumber((dir_ + "/run3.txt").c_str()), 0);
    fs::remove(dir_ + "/run3.txt");
    fs::remove(dir_ + "/run12.txt");
    std::ofstream(dir_ + "/run0.txt") << "";
    EXPECT_EQ(zWildcardNextSerialNumber((dir_ + "/run*.txt").c_str()), 1);

    std::string out;
    // Two names match, so the text grows only to their common start; a single match is completed
    // in full.
    EXPECT_EQ(std::string(zWildcardTabExpand((dir_ + "/al").c_str(), out)), dir_ + "/alpha");
    EXPECT_EQ(std::string(zWildcardTabExpand((dir_ + "/AL").c_str(), out)), "");  // the match is case-sensitive
    EXPECT_EQ(std::string(zWildcardTabExpand((dir_ + "/no").c_str(), out)), dir_ + "/notes.md");
}

TEST_F(Listing, FileList)
{
    // The expression is matched against the bare name, as the "^" shows, while the stored items
    // carry the folder as well.
    ZFileList list(dir_.c_str(), "^run[0-9]+\\.txt$");
    ASSERT_EQ(list.count, 2);
    std::set<std::string> got(list.items, list.items + list.count);
    EXPECT_EQ(got, (std::set<std::string>{dir_ + "/run3.txt", dir_ + "/run12.txt"}));
    ZFileList bad(dir_.c_str(), "([");  // does not compile: matches nothing
    EXPECT_EQ(bad.count, 0);

    ZFileList many;
    EXPECT_EQ(many.find("x"), -1);
    // Sixteen entries just fill the first block; the seventeenth doubles the capacity to 32.
    for (int i = 0; i < 16; ++i) many.addFile(std::to_string(i).c_str());
    EXPECT_EQ(many.capacity, 16);
    many.addDirFile("dir", "f");
    EXPECT_EQ(many.capacity, 32);
    EXPECT_STREQ(many.items[16], "dir/f");
    many.addDirFile("dir/", "g");
    EXPECT_STREQ(many.items[17], "dir/g");
    many.addFile("3");
    // "3" is now stored at index 3 and again at index 18; find returns the first.
    EXPECT_EQ(many.find("3"), 3);
    many.clear();
    EXPECT_EQ(many.count, 0);
    EXPECT_EQ(many.capacity, 0);
}

} // namespace

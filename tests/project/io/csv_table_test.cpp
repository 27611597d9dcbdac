/*
 * Checks reading and writing of separated text tables, with a tab as the separator. The fixture
 * gives each test an empty folder; file() puts raw text there for the reader, and contents() shows
 * the exact bytes the writer left. Cells are not quoted, so the writer refuses a cell that would
 * not read back as one.
 */
#include "project/io/csv_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using pellan::io::CsvTable;

class CsvTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pellan_csv_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& text) {
        const fs::path p = dir / "t.txt";
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
};

TEST_F(CsvTableTest, LinesSplitAtEverySeparator) {
    struct Case {
        const char* text;
        CsvTable want;
    };
    // A separator ends a cell, so one at the end of a line adds no empty cell after it: "a\t"
    // gives one cell, "a\t\t" gives two. An empty line is a row without cells, while empty text
    // has no rows.
    const Case cases[] = {
        {"a\t\tb\n", {{"a", "", "b"}}},
        {"a\t\n", {{"a"}}},
        {"a\t\t\n", {{"a", ""}}},
        {"x\ny", {{"x"}, {"y"}}},
        {"x\n\ny\n", {{"x"}, {}, {"y"}}},
        {"a\tb\r\n", {{"a", "b\r"}}},
        {"", {}},
        {"\n", {{}}},
    };
    for (const Case& c : cases) EXPECT_EQ(pellan::io::read_from_csv(file(c.text), '\t'), c.want) << c.text;
    EXPECT_TRUE(pellan::io::read_from_csv((dir / "missing").string(), '\t').empty());
}

TEST_F(CsvTableTest, WrittenRowsReadBack) {
    const CsvTable rows = {{"k+1", "1e6", "s-1"}, {"k-1", "", "s-1"}};
    const fs::path p = dir / "rates.tsv";
    ASSERT_TRUE(pellan::io::write_to_csv(p.string(), rows, '\t'));
    EXPECT_EQ(contents(p), "k+1\t1e6\ts-1\nk-1\t\ts-1\n");
    EXPECT_EQ(pellan::io::read_from_csv(p.string(), '\t'), rows);
}

TEST_F(CsvTableTest, CellsThatWouldSplitAreRefusedAndNothingIsWritten) {
    const fs::path p = dir / "rates.tsv";
    ASSERT_TRUE(pellan::io::write_to_csv(p.string(), {{"old"}}, '\t'));
    // The bad cell stands in the second row, after a good one, so all rows must be checked before
    // the old file is touched.
    for (const char* bad : {"a\tb", "line\nbreak", "cr\r"}) {
        EXPECT_FALSE(pellan::io::write_to_csv(p.string(), {{"fine"}, {bad}}, '\t')) << bad;
        EXPECT_EQ(contents(p), "old\n");
    }
    // A comma is plain text here, because only the separator in use is refused.
    EXPECT_TRUE(pellan::io::write_to_csv(p.string(), {{"a,b"}}, '\t'));
    EXPECT_FALSE(pellan::io::write_to_csv((dir / "no" / "such" / "folder.tsv").string(), {{"a"}}, '\t'));
}

}  // namespace

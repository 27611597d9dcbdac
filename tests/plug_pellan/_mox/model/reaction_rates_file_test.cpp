// The reaction-rate table file: values written so they read back bit for bit,
// and an import that either passes every row or hands back nothing to apply.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/model/reaction_rates_file.h"
#include "project/io/csv_table.h"

namespace {

using pellan::io::CsvTable;

// Compares the stored bytes instead of using ==, which would take 0.0 and -0.0 for equal and would
// never find a NaN equal to itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Rate indices run pair by pair, forward before reverse: 0 and 1 belong to A = B, 2 and 3 to B + C
// = D. The tests below count on this order when they match a flat list of four values to rows and
// columns.
kinetics::System twoPairs(double kf1, double kr1, double kf2, double kr2)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B\nB + C = D", {}, {});
    kinetics::simtest::setRate(model, 0, kf1);
    kinetics::simtest::setRate(model, 1, kr1);
    kinetics::simtest::setRate(model, 2, kf2);
    kinetics::simtest::setRate(model, 3, kr2);
    return model;
}

TEST(ReactionRatesFile, EveryValueReadsBackAsTheSameDouble)
{
    // Values that a shortened decimal text would lose: 1/3 has no finite binary form, 5e-324 is
    // the smallest positive double, and 1e15 - 0.125 is the double just below 1e15, as the spacing
    // there is 0.125. None exceeds 1e15, the largest rate the import takes.
    const std::vector<double> values = {2.5e-7, 1.0 / 3.0, 5e-324, 1e15 - 0.125};
    const kinetics::System model = twoPairs(values[0], values[1], values[2], values[3]);
    const CsvTable rows = mox::reactionRatesTsvRows(model);
    // A header and one row per pair. The check is fatal because the lines below index into the
    // rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (pellan::io::CsvRow{"Reaction", "k_forward", "k_reverse"}));
    EXPECT_EQ(rows[1][0], "A = B");
    EXPECT_EQ(rows[2][0], "B + C = D");
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Index i becomes a pair and a direction: i = 2 gives rows[2][1], the forward rate of the
        // second pair, and i = 3 gives rows[2][2], its reverse rate.
        const std::string& cell = rows[1 + i / 2][1 + i % 2];
        EXPECT_TRUE(sameBits(std::strtod(cell.c_str(), nullptr), values[i])) << cell;
    }

    // Through the file and back into a model whose rates are all different.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "reaction_rates_roundtrip.tsv";
    ASSERT_TRUE(pellan::io::write_to_csv(path.string(), rows, '\t'));
    // The receiving model holds 9 for each rate, so a value taken from the model instead of the
    // file would fail the comparison.
    const mox::ReactionRatesImport read =
        mox::readReactionRatesTsv(twoPairs(9, 9, 9, 9), pellan::io::read_from_csv(path.string(), '\t'));
    // Removed before the fatal checks, since a failing ASSERT leaves the test at once and would
    // leave the file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(read.ok) << read.status;
    EXPECT_EQ(read.status, "Reaction import success.");
    ASSERT_EQ(read.values.size(), 4u);
    // The import names a constant by direction and by pair number counted from 1, in the same
    // order as the flat list of values.
    const std::vector<std::string> names = {"k+1", "k-1", "k+2", "k-2"};
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(read.values[i].name, names[i]);
        EXPECT_TRUE(sameBits(read.values[i].value, values[i])) << i;
    }
}

TEST(ReactionRatesFile, MissingRateIsWrittenAsNan)
{
    EXPECT_EQ(mox::rateCellText(std::numeric_limits<double>::quiet_NaN()), "nan");
    // The sign bit of a NaN must not reach the text, where some formatters would write "-nan".
    EXPECT_EQ(mox::rateCellText(-std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(mox::rateCellText(1.5), "1.5");
    // Parsing alone gives this model its reaction but no rate constants, so both cells of its row
    // are written as "nan".
    kinetics::System bare;
    ASSERT_TRUE(kinetics::parseReactionsInto("A = B", bare).empty());
    EXPECT_EQ(mox::reactionRatesTsvRows(bare).at(1), (pellan::io::CsvRow{"A = B", "nan", "nan"}));
}

TEST(ReactionRatesFile, ReactionsMatchWithoutWhiteSpaceOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Blanks, tabs and a carriage return drop out before the comparison, but the order of the
    // reagents counts: B + A is not taken for A + B.
    for (const Case& c : {Case{"A+B=C", "A + B = C", true}, Case{" A +\tB = C\r", "A + B = C", true},
                          Case{"B + A = C", "A + B = C", false}, Case{"A = B", "A = C", false}}) {
        EXPECT_EQ(mox::impl::isSameReaction(c.a, c.b), c.same) << c.a;
    }
    // One of each of the six standard white-space characters, at the ends as well as inside the
    // text.
    EXPECT_EQ(mox::impl::removeSpace(" a\tb\nc\vd\fe\r "), "abcde");
}

TEST(ReactionRatesFile, ImportPassesEveryRowOrHandsBackNothing)
{
    const kinetics::System model = twoPairs(1, 1, 1, 1);
    struct Case {
        const char* what;
        CsvTable table;
        std::string status;
        std::vector<double> values;
    };
    // An empty list of values marks a case that must be refused. In the first case five of eight
    // rows drop out, being comments or having fewer than three cells; the header and two pairs
    // remain, and the fourth cell "extra" is ignored. The first row kept is the header whatever it
    // says, which is why the short file counts 1 record and not 2. Rows beyond the model's pairs
    // are not read, so the "x" and "y" of E = F do no harm.
    const std::vector<Case> cases = {
        {"comments and short rows anywhere",
         {{"# written by hand"},
          {"x", "y"},
          {"Reaction", "k_forward", "k_reverse"},
          {"#A = B", "7", "7"},
          {"A+B", "3"},
          {"A=B", "2", " 3e-5\r", "extra"},
          {},
          {"B+C=D", "4", "5"}},
         "Reaction import success.",
         {2, 3e-5, 4, 5}},
        {"more rows than pairs", {{"h", "h", "h"}, {"A = B", "1", "2"}, {"B + C = D", "3", "4"}, {"E = F", "x", "y"}},
         "Reaction import success.", {1, 2, 3, 4}},
        {"short file", {{"h", "h", "h"}, {"A = B", "1", "2"}}, "File record number: 1 < reactions in system: 2\n",
         {}},
        {"empty", {}, "Empty file or file read failed", {}},
        {"only comments", {{"#", "a", "b"}, {"a", "b"}}, "Empty file or file read failed", {}},
        {"bad number in the last row", {{"h", "h", "h"}, {"A = B", "1", "2"}, {"B + C = D", "3", "four"}},
         "Reaction import failed. Line 3: k_reverse 'four' is not a number.", {}},
        {"reactants swapped", {{"h", "h", "h"}, {"A = B", "1", "2"}, {"C + B = D", "3", "4"}},
         "Reaction names mismatch, file: C + B = D, system: B + C = D", {}},
        {"empty reaction cell", {{"h", "h", "h"}, {"", "1", "2"}, {"B + C = D", "3", "4"}},
         "Reaction names mismatch, file: , system: A = B", {}},
    };
    for (const Case& c : cases) {
        const mox::ReactionRatesImport read = mox::readReactionRatesTsv(model, c.table);
        EXPECT_EQ(read.status, c.status) << c.what;
        EXPECT_EQ(read.ok, !c.values.empty()) << c.what;
        // Fatal, because the loop below indexes both lists up to the expected size. For a refused
        // case it also proves that no value of an earlier, valid row is handed back.
        ASSERT_EQ(read.values.size(), c.values.size()) << c.what;
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(read.values[i].value, c.values[i]) << c.what;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It picks the refusals caused by a cell, which must also carry a detail text.
        if (c.status.rfind("Reaction import failed.", 0) == 0) {
            EXPECT_FALSE(read.detail.empty()) << c.what;
        }
    }
    // The header and the two pairs; comments and short rows are not counted.
    EXPECT_EQ(mox::readReactionRatesTsv(model, cases[0].table).keptRows, 3u);
}

// A rate cell is read as strictly as a typed rate: the first cell that is
// not one refuses the whole file, naming its line (comments and short rows
// count as the lines they are), and nothing of the file is handed back.
TEST(ReactionRatesFile, ACellThatIsNotARateRefusesTheFileByItsLine)
{
    const kinetics::System model = twoPairs(1, 1, 1, 1);
    struct Case {
        const char* cell;
        const char* says;
    };
    // The standard strtod would accept "nan", "inf" and "0x1p3" and would read 7 from "7abc", so a
    // cell must pass a stricter test. The lower limit has no tolerance, as -1e-300 shows, and
    // 1e999, too large for a double, is reported as above the limit and not as unreadable.
    const Case cases[] = {
        {"nan", "'nan' is not a number"},
        {"inf", "'inf' is not a number"},
        {"-inf", "'-inf' is not a number"},
        {"7abc", "'7abc' is not a number"},
        {"0x1p3", "'0x1p3' is not a number"},
        {"", "'' is not a number"},
        {"-5", "'-5' must be at least 0"},
        {"-1e-300", "'-1e-300' must be at least 0"},
        {"1e300", "'1e300' must be at most 1e+15"},
        {"1e999", "'1e999' must be at most 1e+15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("cell '") + c.cell + "'");
        // The bad cell is the second pair's forward rate, on line 4.
        const CsvTable table = {{"Reaction", "k_forward", "k_reverse"},
                                {"# edited"},
                                {"A = B", "2", "3"},
                                {"B + C = D", c.cell, "5"}};
        const mox::ReactionRatesImport read = mox::readReactionRatesTsv(model, table);
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.values.empty());
        EXPECT_EQ(read.status, std::string("Reaction import failed. Line 4: k_forward ") + c.says + ".");
    }
    // Valid rates of every form, blanks and a line end from another system around them.
    const CsvTable valid = {{"Reaction", "k_forward", "k_reverse"},
                            {"A = B", " 0 ", "2.5e-7"},
                            {"B + C = D", "1e15\r", ".5"}};
    // Both limits are themselves valid: 0 and 1e15 pass. The blanks and the carriage return around
    // a number are dropped, and ".5" needs no leading digit.
    const mox::ReactionRatesImport read = mox::readReactionRatesTsv(model, valid);
    ASSERT_TRUE(read.ok) << read.status;
    ASSERT_EQ(read.values.size(), 4u);
    EXPECT_EQ(read.values[0].value, 0.0);
    EXPECT_EQ(read.values[1].value, 2.5e-7);
    EXPECT_EQ(read.values[2].value, 1e15);
    EXPECT_EQ(read.values[3].value, 0.5);
}

TEST(ReactionRatesFile, AModelWithoutRateConstantsRefusesTheImport)
{
    kinetics::System bare;
    ASSERT_TRUE(kinetics::parseReactionsInto("A = B", bare).empty());
    // The reaction name and both numbers in the table are valid, so the refusal can come only from
    // the model, which has no constants to receive them.
    const mox::ReactionRatesImport read = mox::readReactionRatesTsv(bare, {{"h", "h", "h"}, {"A = B", "1", "2"}});
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.values.empty());
    EXPECT_EQ(read.status, "Reaction A = B rate parameters cannot be found in the system, invalid import!");
}

}  // namespace

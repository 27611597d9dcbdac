// The account of an import's lines: which were read as header, titles and sigma, how many data
// lines were taken, and which were left out and why, for the cases that leave lines out without a
// word otherwise: empty and NaN cells, a stray text line turning the numbers above it into header,
// a line of zeros ending the data, times shifted below 0, text after the data.

#include "plug_pellan/_mox/panels/data_import/import_line_account.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/data_import/import_survey.h"

namespace {

// Lines "i\t<value>" for i = 0 .. count-1; `cell` gives the value text of line i.
template <class Cell>
std::string numberLines(int count, Cell cell)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + "\t" + cell(i) + "\n";
    return text;
}

// The values run from 1 to 7 and are never 0. A 0 at i = 0 would make the first line "0 0", a line
// of zeros, and that ends the data.
std::string plain(int i) { return std::to_string(i % 7 + 1); }

// 40 lines of numbers whose line 13 is a lone "-".
std::string strayDash()
{
    std::string text;
    for (int i = 0; i < 40; ++i) text += i == 12 ? "-\n" : std::to_string(i) + " " + plain(i) + "\n";
    return text;
}

// Each case runs the whole path from file text through survey and mapping to the account, and
// compares the complete wording, so any change of phrase, punctuation or line break has to be made
// here too.
TEST(ImportLineAccount, SaysWhichLinesAreHeaderDataAndLeftOutAndWhy)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> names;  // empty: the titles as the dialog shows them
        // Given as text, as in the mapping, and added to each time: with "-0.75" the times 0 and
        // 0.5 fall below 0 and are left out, while 1 becomes 0.25 and stays.
        std::string timeOffset;
        std::string account;
    };
    const Case cases[] = {
        {"all good", "run 7\ntime A\n0 1\n1 2\n2 3\n", {}, "0",
         "Header: line 1.  Column titles: line 2.\nData: 3 lines (3-5), all taken."},
        {"trailing and inner blank lines", "time A\n0 1\n\n1 2\n\n\n\n", {}, "0",
         "No header.  Column titles: line 1.\nData: 2 lines (2-4), all taken."},
        {"an empty cell on lines 14 and 27",
         "time\tA\n" + numberLines(30, [](int i) { return i == 12 || i == 25 ? std::string() : plain(i); }), {}, "0",
         "No header.  Column titles: line 1.\nData: 30 lines (2-31), 28 taken.  Left out: lines 14, 27: an empty "
         "cell."},
        {"empty and NaN cells of two columns", "time,A,B\n0,1,2\n1,,3\n2,NaN,4\n3,4,\n4,5,6\n5,nan,\n", {}, "0",
         "No header.  Column titles: line 1.\nData: 6 lines (2-7), 2 taken.  Left out: line 3: an empty cell in A; "
         "lines 4, 7: a NaN cell in A; line 5: an empty cell in B."},
        {"an empty time", "time A\n0 1\n\t2\n2 3\n", {}, "0",
         "No header.  Column titles: line 1.\nData: 3 lines (2-4), 2 taken.  Left out: line 3: an empty cell in "
         "time."},
        {"a stray dash on line 13", strayDash(), {}, "0",
         "Header: lines 1-13, 12 of them numbers only.  No title line.\nData: 27 lines (14-40), all taken."},
        {"a line of zeros ends the data", "time A\n0 1\n1 2\n0 0\n3 4\n\n4 5\n", {}, "0",
         "No header.  Column titles: line 1.\nData: 2 lines (2-3), all taken.  Left out: lines 4-7: a line of "
         "zeros (line 4) ends the data."},
        {"text after the data", "time A\n0 1\n1 2\nend of run\n", {}, "0",
         "No header.  Column titles: line 1.\nData: 2 lines (2-3), all taken.  Left out: line 4: text after the "
         "data."},
        {"times below 0 after the offset", "time A\n0 1\n0.5 2\n1 3\n", {}, "-0.75",
         "No header.  Column titles: line 1.\nData: 3 lines (2-4), 1 taken.  Left out: lines 2-3: time below 0 "
         "after the offset."},
        {"a time above 1e10", "time A\n0 1\n2e10 2\n", {}, "0",
         "No header.  Column titles: line 1.\nData: 2 lines (2-3), 1 taken.  Left out: line 3: time above 1e10."},
        {"a long list kept short",
         "time A\n" + numberLines(40, [](int i) { return i % 2 ? std::string("null") : plain(i); }), {}, "0",
         "No header.  Column titles: line 1.\nData: 40 lines (2-41), 20 taken.  Left out: lines 3, 5, 7, 9, 11 and "
         "15 more: a null cell."},
        {"a sigma line inside the header", "run\nsigma 0.1\nnote\n\ntime A\n0 1\n", {}, "0",
         "Header: lines 1, 3.  Column titles: line 5.  Average sigma: line 2.\nData: 1 line (line 6), all taken."},
        {"header runs go on over blank lines", "run 7\n\nnotes\ntime A\n0 1\n1 2\n", {}, "0",
         "Header: lines 1-3.  Column titles: line 4.\nData: 2 lines (5-6), all taken."},
        {"an unnamed column is not looked at", "time A B\n0 1 2\n1 2 NaN\n", {"time", "A", ""}, "0",
         "No header.  Column titles: line 1.\nData: 2 lines (2-3), all taken."},
        {"no data column named yet", "time A\n0 1\n1 NaN\n", {"time", ""}, "0",
         "No header.  Column titles: line 1.\nData: 2 lines (2-3)."},
        {"renamed default titles after a stray dash", strayDash(), {"time", "A"}, "0",
         "Header: lines 1-13, 12 of them numbers only.  No title line.\nData: 27 lines (14-40), all taken."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mox::ImportSurvey survey = mox::surveyImportText(c.text, kinetics::ImportDataKind::Standard);
        // An ASSERT leaves the whole test, so a failed survey also stops the cases after it; the
        // table of such a survey is not looked at.
        ASSERT_EQ(survey.error, "");
        mox::ImportMapping mapping;
        mapping.names = c.names;
        // Only a case without names of its own takes the surveyed titles. Cases that blank a name
        // do so to take that column out of the check.
        if (mapping.names.empty())
            for (const std::string& title : survey.titles) mapping.names.push_back(mox::importNameText(title));
        mapping.timeOffset = c.timeOffset;
        EXPECT_EQ(mox::importLineAccountText(mox::importLineAccount(survey.table, mapping)), c.account);
    }
}

// The account agrees with the traces the import builds: the lines it takes are the rows that
// give a point in every column.
TEST(ImportLineAccount, TakesExactlyTheRowsThatGivePoints)
{
    // Only times 0 and 4 give a point in both columns. The row at 1 lacks A, the row at 2 lacks B,
    // and -1 lies below 0.
    const std::string text = "time A B\n0 1 2\n1 null 3\n2 3 NaN\n-1 4 5\n4 5 6\n";
    const mox::ImportSurvey survey = mox::surveyImportText(text, kinetics::ImportDataKind::Standard);
    mox::ImportMapping mapping;
    mapping.names = {"time", "A", "B"};
    const mox::ImportLineAccount account = mox::importLineAccount(survey.table, mapping);
    const auto rows = kinetics::importTableRows(survey.table);
    int everyColumn = 0;
    // A row counts only if it is kept for A (column 1) and for B (column 2). The && yields 0 or 1,
    // so the sum is a number of rows. No offset is set on either side, so both work with their
    // defaults.
    for (const auto& row : rows) {
        kinetics::ImportConfig a, b;
        a.dataColumn = 1;
        b.dataColumn = 2;
        everyColumn += kinetics::importRowKept(row, a) && kinetics::importRowKept(row, b);
    }
    // The first check ties the account to the import's own row rule; the literal 2 below catches
    // both going wrong in the same way.
    EXPECT_EQ(account.takenLines, everyColumn);
    EXPECT_EQ(account.takenLines, 2);
    EXPECT_EQ(account.dataLines, 5);
    // The 3 lines left out and the 2 taken make up the 5 data lines, so no line is counted under
    // two reasons.
    int leftOut = 0;
    for (const mox::ImportLeftOut& group : account.leftOut) leftOut += group.lines.count();
    EXPECT_EQ(leftOut, 3);
}

TEST(ImportLineRuns, GathersConsecutiveLinesAndKeepsTheFirstFewRuns)
{
    struct Case {
        std::vector<int> ordinals;  // line = ordinal + 1
        std::string text;
    };
    const Case cases[] = {
        {{13}, "line 14"},
        {{13, 26}, "lines 14, 27"},
        {{0, 1, 2, 3}, "lines 1-4"},
        {{0, 2, 4, 6, 8, 9, 10, 12}, "lines 1, 3, 5, 7, 9-11 and 1 more"},
        {{0, 2, 4, 6, 8, 10, 11, 12}, "lines 1, 3, 5, 7, 9 and 3 more"},
    };
    for (const Case& c : cases) {
        mox::ImportLineRuns runs;
        // Lines are added in ascending order, each with its ordinal; neighbours such as 8, 9, 10
        // join into "9-11".
        for (int ordinal : c.ordinals) runs.add(ordinal + 1, ordinal);
        EXPECT_EQ(runs.text(), c.text);
        // The count covers the lines hidden behind "and ... more" too: 8 for both of the long
        // cases.
        EXPECT_EQ(runs.count(), static_cast<int>(c.ordinals.size()));
    }
}

}  // namespace

// Column roles, column groups and the mapping dialog's checks: which mappings enable the import,
// how many points remain after averaging, and what the sigma, offset and wavelength fields accept.

#include "plug_pellan/_mox/panels/data_import/import_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mox::ImportColumnRole;
using mox::ImportFieldState;
using Names = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

// `count` rows of times 0, 1, 2, ... and values in every further column of `width`.
Rows numberRows(int count, int width = 4)
{
    Rows rows;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> row{std::to_string(i)};
        // Column k of row i holds i % 7 + k, so row 8 at width 4 is "8", "2", "3", "4". No cell is
        // empty, NaN or negative, so every row gives a point in every data column.
        for (int k = 1; k < width; ++k) row.push_back(std::to_string(i % 7 + k));
        rows.push_back(row);
    }
    return rows;
}

// Trailing blanks are dropped but leading ones count, so " time" is a data column. "time" and
// "sigma" must match as whole names, which makes "times" and "sigma2" data, while names that
// merely begin with "wave" or "conc" take those roles.
TEST(ImportColumnRole, FollowsTheNameIgnoringCaseAndTrailingBlanks)
{
    struct Case {
        const char* name;
        ImportColumnRole role;
    };
    for (const Case c : {Case{"", ImportColumnRole::Skipped}, Case{" \t", ImportColumnRole::Skipped},
                         Case{"time", ImportColumnRole::Time}, Case{"TIME \t", ImportColumnRole::Time},
                         Case{"times", ImportColumnRole::Data}, Case{" time", ImportColumnRole::Data},
                         Case{"Wavelength", ImportColumnRole::Wavelength}, Case{"wave/t", ImportColumnRole::Wavelength},
                         Case{"conc", ImportColumnRole::Concentration},
                         Case{"CONC uM", ImportColumnRole::Concentration},
                         Case{"Sigma ", ImportColumnRole::Sigma}, Case{"sigma2", ImportColumnRole::Data},
                         Case{"A", ImportColumnRole::Data}, Case{"0.5", ImportColumnRole::Data}}) {
        // The quotes in the message make blanks visible, since several names differ only by them.
        EXPECT_EQ(mox::importColumnRole(c.name), c.role) << '"' << c.name << '"';
    }
}

TEST(ImportNameText, NumericTitlesAreReprintedAndLongOnesCut)
{
    struct Case {
        std::string title;
        std::string expected;
    };
    // A title that starts with a digit is cut to its leading number and printed anew, so "1e3 uM"
    // gives "1000"; ".5" starts with a point and stays as it is. The limit is 255 characters and
    // is applied before trailing blanks are dropped: 254 x and "  y" are cut to 254 x and one
    // blank, and that blank then goes.
    for (const Case& c : {Case{"2abc", "2"}, Case{"0.50", "0.5"}, Case{"1e3 uM", "1000"}, Case{"A1 ", "A1"},
                          Case{"", ""}, Case{".5", ".5"}, Case{std::string(254, 'x') + "  y", std::string(254, 'x')},
                          Case{std::string(300, 'z'), std::string(255, 'z')}}) {
        EXPECT_EQ(mox::importNameText(c.title), c.expected) << c.title;
    }
}

struct ExpectedColumn {
    int column;
    std::string name;
    // Index of the sigma column that belongs to this data column, or -1 if it has none.
    int sigma;
};
struct ExpectedGroup {
    // Index of the x column that opens the group; time, wavelength and concentration columns can
    // all do so.
    int x;
    std::vector<ExpectedColumn> data;
};

TEST(ImportColumnGroups, EachXColumnStartsAGroupOfTheDataColumnsAfterIt)
{
    struct Case {
        Names names;
        std::vector<ExpectedGroup> groups;
        // True as soon as one of the x columns is a wavelength, even if a time column comes first,
        // as in "time", "wavelength", "A".
        bool wavelength;
        bool concentration;
    };
    // Names are taken from left to right. In the first case "time" at 0 opens a group, P at 1 gets
    // the sigma at 2, Q at 3 has none, and the second "time" at 4 opens a new group for R. A
    // skipped column does not end a group, so B still belongs to the "time" before the empty name.
    // Of two sigmas after one data column the later wins, hence 3 for A. An x column directly
    // followed by another keeps an empty group.
    const std::vector<Case> cases = {
        {{"time", "P", "sigma", "Q", "time", "R"},
         {{0, {{1, "P", 2}, {3, "Q", -1}}}, {4, {{5, "R", -1}}}},
         false,
         false},
        {{"time", "A  ", "", "B"}, {{0, {{1, "A", -1}, {3, "B", -1}}}}, false, false},
        // Nowhere to go: a data column before the first x column, a sigma with no data column.
        {{"A", "time", "sigma", "B"}, {{1, {{3, "B", -1}}}}, false, false},
        {{"time", "A", "sigma", "sigma"}, {{0, {{1, "A", 3}}}}, false, false},
        {{"wave", "2", "4"}, {{0, {{1, "2", -1}, {2, "4", -1}}}}, true, false},
        {{"conc", "0.5", "1", "2"}, {{0, {{1, "0.5", -1}, {2, "1", -1}, {3, "2", -1}}}}, false, true},
        {{"time", "wavelength", "A"}, {{0, {}}, {1, {{2, "A", -1}}}}, true, false},
        {{"A", "sigma", ""}, {}, false, false},
    };
    for (const Case& c : cases) {
        const mox::ImportColumnGroups g = mox::importColumnGroups(c.names);
        SCOPED_TRACE(testing::PrintToString(c.names));
        // The sizes are asserted here and for the data columns below because the loops index both
        // sides by the expected lengths.
        ASSERT_EQ(g.groups.size(), c.groups.size());
        for (std::size_t i = 0; i < g.groups.size(); ++i) {
            EXPECT_EQ(g.groups[i].xColumn, c.groups[i].x);
            ASSERT_EQ(g.groups[i].dataColumns.size(), c.groups[i].data.size());
            for (std::size_t k = 0; k < c.groups[i].data.size(); ++k) {
                EXPECT_EQ(g.groups[i].dataColumns[k].column, c.groups[i].data[k].column);
                EXPECT_EQ(g.groups[i].dataColumns[k].name, c.groups[i].data[k].name);
                EXPECT_EQ(g.groups[i].dataColumns[k].sigmaColumn, c.groups[i].data[k].sigma);
            }
        }
        EXPECT_EQ(g.wavelengthFile, c.wavelength);
        EXPECT_EQ(g.concentrationFile, c.concentration);
    }
}

// A data column with no x column before it adds to both counts. A missing x column, or a last x
// column with no data column after it, adds only to the disabled count, as there is no single
// entry to mark. So "A", "time" gives 1 error and 2 reasons: A comes too early, and nothing
// follows "time".
TEST(ImportMappingCheck, ImportNeedsEveryDataColumnAfterAnXColumnAndTheLastXColumnFollowed)
{
    struct Case {
        Names names;
        int errors;
        int disabled;
    };
    const std::vector<Case> cases = {
        {{"time", "A", "sigma", "B"}, 0, 0},
        {{"A", "time", "B"}, 1, 1},
        {{"A", "B", "time", "C"}, 2, 2},
        {{"time", "A", "time"}, 0, 1},
        {{"time", "sigma"}, 0, 1},
        {{"conc", "0.5", "1", "2"}, 0, 0},
        {{"time", "A", "", ""}, 0, 0},
        {{"time"}, 0, 1},
        {{"", ""}, 0, 1},
        {{}, 0, 1},
        {{"A", "time"}, 1, 2},
    };
    for (const Case& c : cases) {
        mox::ImportMapping m;
        m.names = c.names;
        // "*" stands for no average sigma, so these fields add no errors and the counts come from
        // the names alone.
        m.averageSigma.assign(c.names.size(), "*");
        const mox::ImportMappingCheck check = mox::checkImportMapping(m, numberRows(10));
        EXPECT_EQ(check.errors, c.errors) << testing::PrintToString(c.names);
        EXPECT_EQ(check.disabled, c.disabled) << testing::PrintToString(c.names);
        // A disabled import always says why, in the words the finish refuses it with.
        EXPECT_EQ(check.problemText.empty(), c.disabled == 0) << testing::PrintToString(c.names);
        // This holds for the good mappings as well, where both texts are empty.
        EXPECT_EQ(check.problemText, mox::importMappingProblem(c.names));
    }
}

// A column stores a point only where its own cell and the time are both numbers and the time is
// not below 0 after the offset. A has that at times 0, 2 and 3, B only at 0 and 3, hence "2 to 3".
// The range gives the smallest and the largest column, and averaging works on each column
// separately: with N = 2, A's 3 points become 2 and B's 2 become 1, hence "1 to 2".
TEST(ImportMappingCheck, DatapointsCountThePointsEachColumnWillStore)
{
    // A missing value in A, a missing time, and a negative time; B has a "NaN" and an empty cell.
    const Rows rows = {{"0", "1", "5"}, {"1", "", "NaN"}, {"null", "2", "6"}, {"-1", "3", "7"},
                       {"2", "4", ""},  {"3", "5", "8"}};
    struct Case {
        Names names;
        const char* offset;
        int n;
        const char* total;
        const char* result;
    };
    for (const Case& c : {Case{{"time", "A"}, "0", 1, "Datapoints: 3", "Result Datapoints: 3"},
                          Case{{"time", "A", "B"}, "0", 1, "Datapoints: 2 to 3", "Result Datapoints: 2 to 3"},
                          Case{{"time", "A", "B"}, "0", 2, "Datapoints: 2 to 3", "Result Datapoints: 1 to 2"},
                          // The offset brings the negative time into range.
                          Case{{"time", "A"}, "1", 1, "Datapoints: 4", "Result Datapoints: 4"},
                          Case{{"time", "", "B"}, "0", 1, "Datapoints: 2", "Result Datapoints: 2"},
                          // Nothing named as data: the block's lines.
                          Case{{"time", "", ""}, "0", 1, "Datapoints: 6", "Result Datapoints: 6"}}) {
        mox::ImportMapping m;
        m.names = c.names;
        m.timeOffset = c.offset;
        m.averageCount = c.n;
        const mox::ImportMappingCheck check = mox::checkImportMapping(m, rows);
        SCOPED_TRACE(testing::PrintToString(c.names) + " offset " + c.offset);
        EXPECT_EQ(check.totalText, c.total);
        EXPECT_EQ(check.resultText, c.result);
    }
}

// A last incomplete group still gives a point: 2500 lines at N = 3 make 833 full groups and one
// more, so 834. The warning looks at the result and not at the lines read, so 2500 lines at N = 2
// pass with 1250, while 4001 lines at N = 2 round up to 2001 and warn.
TEST(ImportMappingCheck, ResultDatapointsRoundUpAndWarnAbove2000)
{
    struct Case {
        int lines;
        int n;
        const char* total;
        const char* result;
        bool warning;
    };
    for (const Case c : {Case{2500, 1, "Datapoints: 2500", "Result Datapoints: 2500", true},
                         Case{2500, 2, "Datapoints: 2500", "Result Datapoints: 1250", false},
                         Case{2500, 3, "Datapoints: 2500", "Result Datapoints: 834", false},
                         Case{2001, 1, "Datapoints: 2001", "Result Datapoints: 2001", true},
                         Case{2000, 1, "Datapoints: 2000", "Result Datapoints: 2000", false},
                         Case{4001, 2, "Datapoints: 4001", "Result Datapoints: 2001", true},
                         // An averaging count below 1 averages nothing.
                         Case{2500, 0, "Datapoints: 2500", "Result Datapoints: 2500", true},
                         Case{7, -4, "Datapoints: 7", "Result Datapoints: 7", false},
                         Case{0, 3, "Datapoints: 0", "Result Datapoints: 0", false}}) {
        mox::ImportMapping m;
        m.names = {"time", "A"};
        m.averageCount = c.n;
        const mox::ImportMappingCheck check = mox::checkImportMapping(m, numberRows(c.lines, 2));
        SCOPED_TRACE(testing::Message() << c.lines << " lines, N = " << c.n);
        EXPECT_EQ(check.totalText, c.total);
        EXPECT_EQ(check.resultText, c.result);
        EXPECT_EQ(check.warningText,
                  c.warning ? "For best performance, it is recommended that you average to 2000 or fewer data points."
                            : "");
        // Too many points are only advised against, and even a table without lines does not
        // disable the import here.
        EXPECT_EQ(check.disabled, 0);
    }
}

TEST(ImportMappingCheck, AverageSigmaEditorsTurnEmptyAndZeroIntoNoneAndRejectTrailingLetters)
{
    mox::ImportMapping m;
    // Column 0 and the role columns show no editor, so their texts are left alone.
    // A sigma too large for a double is refused like trailing letters.
    m.names = {"time", "A", "B", "C", "D", "E", "sigma", "wave", "F", "G"};
    // Text that does not begin with a number, such as "abc", becomes "*" just like "" and "0", and
    // is not an error. "2x" does begin with one, so it is kept as typed and marked invalid. Blanks
    // around a good number are removed, so " 0.3 " comes back as "0.3".
    m.averageSigma = {"x", "0", "", "abc", "2x", " 0.3 ", "zz", "??", "*", "1e400"};
    const mox::ImportMappingCheck check = mox::checkImportMapping(m, numberRows(5, 10));
    EXPECT_EQ(check.averageSigma, (Names{"x", "*", "*", "*", "2x", "0.3", "zz", "??", "*", "1e400"}));
    EXPECT_EQ(check.averageSigmaChecked,
              (std::vector<bool>{false, true, true, true, true, true, false, false, true, true}));
    EXPECT_EQ(check.averageSigmaInvalid,
              (std::vector<bool>{false, false, false, false, true, false, false, false, false, true}));
    EXPECT_EQ(check.errors, 2);
    EXPECT_EQ(check.disabled, 2);
    EXPECT_EQ(check.problemText, "The entries in red are not numbers.");
}

// Blank text counts as leaving the field alone and does not block the import. Unlike in the sigma
// editors, "abc" is invalid here instead of being turned into none.
TEST(ImportMappingCheck, OffsetAndWavelengthMustBeStorableNumbersOrEmpty)
{
    struct Case {
        const char* text;
        ImportFieldState state;
    };
    // The largest double is about 1.8e308, so "1e308" is accepted, while "-2e308" and "1e400" are
    // refused although they are well-formed numbers.
    for (const Case c : {Case{"", ImportFieldState::Unchanged}, Case{"  ", ImportFieldState::Unchanged},
                         Case{"0", ImportFieldState::Valid}, Case{" -0.5 ", ImportFieldState::Valid},
                         Case{"1e-3", ImportFieldState::Valid}, Case{"0.1x", ImportFieldState::Invalid},
                         Case{"abc", ImportFieldState::Invalid}, Case{"1e400", ImportFieldState::Invalid},
                         Case{"-2e308", ImportFieldState::Invalid}, Case{"1e308", ImportFieldState::Valid}}) {
        mox::ImportMapping m;
        m.names = {"time", "A"};
        m.timeOffset = c.text;
        // A good wavelength is held while the offset varies, so exactly one field can be at fault
        // and the disabled count is 0 or 1.
        m.wavelength = "512";
        mox::ImportMappingCheck check = mox::checkImportMapping(m, numberRows(3, 2));
        EXPECT_EQ(check.timeOffset, c.state) << c.text;
        EXPECT_EQ(check.wavelength, ImportFieldState::Valid);
        EXPECT_EQ(check.disabled, c.state == ImportFieldState::Invalid ? 1 : 0) << c.text;

        // The offset goes back to a good value before the same texts are tried as wavelength;
        // otherwise a bad offset would be counted along with it.
        m.timeOffset = "0";
        m.wavelength = c.text;
        check = mox::checkImportMapping(m, numberRows(3, 2));
        EXPECT_EQ(check.wavelength, c.state) << c.text;
        EXPECT_EQ(check.errors, c.state == ImportFieldState::Invalid ? 1 : 0) << c.text;
    }
}

}  // namespace

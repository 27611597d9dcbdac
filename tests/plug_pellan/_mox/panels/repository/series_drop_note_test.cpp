// The line that says what a drop on a series assigned, for each kind of drop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/repository/series_drop_note.h"

namespace {

using mox::SeriesMemberValue;
using mox::panels::SeriesDrop;

// Builds the values of a series that varies the concentration of L, in member order. The unit has
// the micro sign as the single byte B5, as the expected texts do; a two-byte UTF-8 sign would not
// compare equal.
std::vector<SeriesMemberValue> concentrations(const std::vector<double>& values)
{
    std::vector<SeriesMemberValue> out;
    for (double v : values) out.push_back({"L", v, "\xB5M"});
    return out;
}

TEST(SeriesDropNote, SaysWhichTracesWentToWhichMembers)
{
    struct Case {
        const char* name;
        // Filled by position: the number of traces, the members before and after the drop, the
        // zero-based member index or -1 for the whole series, the values, the dropped name and the
        // replaced name. The first four are plain numbers, so swapping two of them still compiles.
        SeriesDrop drop;
        std::string text;
    };
    // Three or more values that steadily rise or fall are shortened to the first and last, so 1,
    // 3, 9, 27, 54 becomes "1 ... 54". Two values, or a run such as 2, 4, 8, 2, 2, are listed in
    // full. The note on the series' new size appears when the counts before and after differ, and
    // index 2 is shown as member 3. The hint about a column per member is left out for an
    // experiment alone, where it would have no other members to reach.
    const std::vector<Case> cases = {
        {"a file of five columns on a series of five", {5, 5, 5, -1, concentrations({1, 3, 9, 27, 54}), "", ""},
         "5 traces to the 5 members, L = 1 ... 54 \xB5M"},
        {"falling values", {3, 3, 3, -1, concentrations({54, 9, 0.5}), "", ""},
         "3 traces to the 3 members, L = 54 ... 0.5 \xB5M"},
        // Grown members repeat the master's value: each value is shown, so the repeat is seen.
        {"a file of five columns on a series of three", {5, 3, 5, -1, concentrations({2, 4, 8, 2, 2}), "", ""},
         "5 traces to the 5 members, L = 2, 4, 8, 2, 2 \xB5M; the series now has 5 members"},
        {"a file of two columns on a series of three", {2, 3, 2, -1, concentrations({2, 4}), "", ""},
         "2 traces to the 2 members, L = 2, 4 \xB5M; the series now has 2 members"},
        {"a temperature series", {2, 2, 2, -1, {{"T", 288, "K"}, {"T", 298.15, "K"}}, "", ""},
         "2 traces to the 2 members, T = 288, 298.15 K"},
        {"a series that varies nothing", {3, 3, 3, -1, {}, "", ""}, "3 traces to the 3 members"},
        {"one file on the third member, replacing another",
         {1, 5, 5, 2, concentrations({8}), "one", "five"},
         "one to member 3 of 5, L = 8 \xB5M, in place of five; one file with a column per member assigns all 5"},
        {"one file on the master, which read nothing", {1, 2, 2, 0, {{"V", -40, "mV"}}, "F", ""},
         "F to member 1 of 2, V = -40 mV; a file dropped on a member's entry under the plot goes to that member, "
         "one with a column per member to all 2"},
        {"one file on an experiment alone", {1, 1, 1, 0, {}, "one", ""}, "one to the experiment"},
        {"one file on an experiment alone, replacing another", {1, 1, 1, 0, {}, "one", "F"},
         "one to the experiment, in place of F"},
        {"one file that leaves one member", {1, 3, 1, -1, {}, "one", ""},
         "one to the experiment; the series now has 1 member"},
        {"a solvent series has no unit", {2, 2, 2, -1, {{"Solvent", 1, ""}, {"Solvent", 2, ""}}, "", ""},
         "2 traces to the 2 members, Solvent = 1, 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mox::panels::seriesDropText(c.drop), c.text);
    }
}

}  // namespace

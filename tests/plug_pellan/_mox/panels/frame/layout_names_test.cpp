// The table of names the layout script must define, and the start-up
// check's trace line.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plug_pellan/_mox/panels/frame/layout_names.h"

namespace {

using mox::panels::layoutCheckLine;
using mox::panels::layoutNames;

// The check line joins absent names with blanks, so a name holding a blank would read as two, and
// an empty one would not be seen.
TEST(LayoutNames, EachNameOnceAndUsableInABlankSeparatedLine) {
    std::set<std::string_view> seen;
    for (const auto& entry : layoutNames()) {
        EXPECT_TRUE(seen.insert(entry.name).second) << "twice: " << entry.name;
        EXPECT_FALSE(entry.name.empty());
        EXPECT_EQ(entry.name.find_first_of(" \t\n"), std::string_view::npos) << entry.name;
    }
}

TEST(LayoutNames, TheCheckLineNamesTheAbsentInOrderOrCountsAll) {
    // The number is printed only when nothing is absent. Absent names keep the order given: ft1
    // stays ahead of dataList, which sorting would reverse.
    EXPECT_EQ(layoutCheckLine({}, 249), "Layout check: all 249 names present");
    EXPECT_EQ(layoutCheckLine({"moxZUI"}, 249), "Layout check: absent: moxZUI");
    EXPECT_EQ(layoutCheckLine({"ft1", "dataList", "styleGroupL"}, 249),
              "Layout check: absent: ft1 dataList styleGroupL");
}

}  // namespace

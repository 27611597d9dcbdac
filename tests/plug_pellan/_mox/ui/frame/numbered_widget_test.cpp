// Widgets found by a prefix and a number, as the per-collection loops look up
// plot panels: the whole name is matched however long the prefix.

#include "plug_pellan/_mox/ui/frame/numbered_widget.h"

#include <string>

#include "panels_frame_fixture.h"

namespace {

using frametest::FrameTest;

using NumberedWidget = FrameTest;

TEST_F(NumberedWidget, TheWholeNameIsMatchedAtAnyLength)
{
    // Names around the length that fits a small buffer, and one far past it.
    const std::string atEdge(94, 'p');
    const std::string past(300, 'q');
    const struct {
        std::string prefix;
        int number;
    } cases[] = {{"Mox_DataPlotPanel", 12}, {"Mox_DataPlotPanel", -3}, {atEdge, 7}, {atEdge, 91}, {past, 5}};
    for (const auto& c : cases) {
        const std::string name = c.prefix + std::to_string(c.number);
        SCOPED_TRACE(name.size());
        ZUI* w = make(name.c_str());
        // A neighbour whose name the shorter one begins.
        ZUI* longer = make((name + "0").c_str());
        EXPECT_EQ(findNumberedWidget(c.prefix, c.number), w);
        EXPECT_EQ(findNumberedWidget(c.prefix, c.number * 10), longer);
        EXPECT_EQ(findNumberedWidget(c.prefix, c.number + 1), nullptr);
        EXPECT_EQ(findNumberedWidget(c.prefix.substr(1), c.number), nullptr);
    }
}

}  // namespace

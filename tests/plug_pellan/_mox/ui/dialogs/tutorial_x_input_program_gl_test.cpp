// Getting Started with real X input: opened by its button, closed by the
// Escape key or by OK, and still closed after a mechanism is typed and
// created, when the network view is built anew. Skipped without Xvfb or
// xdotool.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

using moxtest::DumpRow;
using moxtest::Hand;

// Runs the program once for each way of closing the tutorial panel, feeding it real key presses
// and clicks, and judges the result from dumps of its widgets. Each run takes four actions in
// order: open the panel, close it, open the reaction editor, type a mechanism and create it. The
// two helpers look up a row by name in one dump, and the test compares the dumps taken around the
// actions.
const DumpRow* named(const std::vector<DumpRow>& rows, const std::string& name)
{
    return moxtest::dumpRowNamed(rows, name);
}

bool shown(const std::vector<DumpRow>& rows, const std::string& name)
{
    // A widget with no row counts as not shown, so the negative checks pass whether the panel is
    // hidden or absent.
    const DumpRow* row = named(rows, name);
    return row && row->visible;
}

class TutorialInput : public moxtest::RealInputProgramTest {};

TEST_F(TutorialInput, ClosedByEscapeOrOkItStaysClosedOverTheNetworkViewAfterCreate)
{
    struct Case {
        const char* road;
        std::function<void(const Hand&)> close;
    };
    const Case cases[] = {
        {"Escape", [](const Hand& hand) { hand.keys({"Escape"}); }},
        {"OK", [](const Hand& hand) { hand.click("moxTutorialOK"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        const auto open = [](const Hand& hand) {
            hand.click(hand.firstShown("ZUIButton", "Getting Started"));
        };
        const auto editReactions = [](const Hand& hand) {
            hand.click(hand.firstShown("ZUIButton", "Edit Reactions"));
        };
        const auto typeAndCreate = [](const Hand& hand) {
            hand.click("reactionText");
            hand.type("A = B");
            hand.click("reactionUpdateButton");
        };
        // Four actions give five dumps: dumps[0] is taken before the first action and dumps[i]
        // after the i-th, so dumps[2] shows the state right after closing.
        const std::vector<std::vector<DumpRow>> dumps = runHands({}, "", {open, c.close, editReactions, typeAndCreate});
        ASSERT_EQ(dumps.size(), 5u);
        EXPECT_TRUE(shown(dumps[1], "moxTutorial")) << "the button did not open it";
        EXPECT_FALSE(shown(dumps[2], "moxTutorial")) << "still open after " << c.road;
        EXPECT_TRUE(shown(dumps[3], "editReactionDlg"));
        const std::vector<DumpRow>& last = dumps[4];
        ASSERT_NE(named(last, "reactionDisplay"), nullptr);
        EXPECT_EQ(named(last, "reactionDisplay")->text, "A = B") << "the mechanism was not created";
        EXPECT_TRUE(shown(last, "Mox_ModelViewFS"));
        EXPECT_FALSE(shown(last, "moxTutorial")) << "back over the network view";
    }
}

}  // namespace

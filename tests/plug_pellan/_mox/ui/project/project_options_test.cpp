// "Mox_SetProjectOption" on the live session, and the Tab-key ring over the
// value editors of a table.

#include "plug_pellan/_mox/ui/project/project_options.h"

#include <string>
#include <vector>

#include "../frame/panels_frame_fixture.h"

namespace {

using frametest::FrameTest;

using ProjectOptions = FrameTest;

// One message key ends up in the view options and the others in the document, so the test reads
// both places after sending.
TEST_F(ProjectOptions, TheMessageReachesTheViewOptionsOrTheDocument)
{
    // Starts at 2 so that both outcomes show: the continuousSim message must leave it alone, and
    // the later message without a val must bring it to 0.
    documentForInPlaceEdits().project.experimentSelected = 2;
    send("type=Mox_SetProjectOption key=continuousSim val=0");
    EXPECT_EQ(theViewOptions().continuousSim, 0);
    EXPECT_EQ(theDocument().project.experimentSelected, 2);

    send("type=Mox_SetProjectOption key=experimentSelected");
    EXPECT_EQ(theDocument().project.experimentSelected, 0);

    // The semicolon, quote and backslash mean something in message text, so the label arrives
    // whole only if zMsgQuoteValue's quoting is undone exactly.
    const std::string label = "Time (s); it's \\ fast";
    send(("type=Mox_SetProjectOption key=exportSimEPSAxis1Label val=" + zMsgQuoteValue(label)).c_str());
    EXPECT_STREQ(documentForInPlaceEdits().options.getS("exportSimEPSAxis1Label", "<absent>"), label.c_str());
    // Nothing is refreshed from here.
    EXPECT_TRUE(takeQueue().empty());
}

class VarTabbing : public FrameTest {
protected:
    // A table cell holding its value editor.
    ZUI* cell(const char* name)
    {
        ZUI* panel = make(name);
        ZUI::factory((std::string(name) + "Var").c_str(), "ZUI")->attachTo(panel);
        return panel;
    }
    // Both readers need a cell that has a child, since headChild is dereferenced unchecked; an
    // editor without the link gives "".
    static std::string forward(ZUI* w) { return w->headChild->getS("tabToZUI", ""); }
    static std::string back(ZUI* w) { return w->headChild->getS("tabToZUIBack", ""); }
};

TEST_F(VarTabbing, EditorsFormARingInListOrder)
{
    std::vector<ZUI*> cells = {cell("a"), cell("b"), cell("c")};
    setupZUIVarTabbing(cells);
    EXPECT_EQ(forward(cells[0]), "b");
    EXPECT_EQ(forward(cells[1]), "c");
    // The ring closes here: the last cell leads to the first, as back from "a" leads to "c".
    EXPECT_EQ(forward(cells[2]), "a");
    EXPECT_EQ(back(cells[0]), "c");
    EXPECT_EQ(back(cells[1]), "a");
    EXPECT_EQ(back(cells[2]), "b");
    // The ring is set on the editors, not on the cells.
    EXPECT_FALSE(cells[0]->has("tabToZUI"));
}

TEST_F(VarTabbing, OneEditorPointsToItselfAndGapsAreSkipped)
{
    std::vector<ZUI*> one = {cell("only")};
    setupZUIVarTabbing(one);
    EXPECT_EQ(forward(one[0]), "only");
    EXPECT_EQ(back(one[0]), "only");

    setupZUIVarTabbing({});

    ZUI* empty = make("noEditor");
    // The null entry drops out, but the cell without an editor keeps its place as a target, so the
    // ring runs x, noEditor, y.
    std::vector<ZUI*> gaps = {cell("x"), nullptr, empty, cell("y")};
    setupZUIVarTabbing(gaps);
    EXPECT_EQ(forward(gaps[0]), "noEditor");
    EXPECT_EQ(back(gaps[0]), "y");
    EXPECT_EQ(forward(gaps[3]), "x");
    EXPECT_EQ(back(gaps[3]), "noEditor");
}

}  // namespace

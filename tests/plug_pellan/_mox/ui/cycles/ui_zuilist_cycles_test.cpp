// The cycle editor through its messages over A = B, B = C, C = A, C + E = D:
// opening shows the automatic pick in plot colour 0 and sizes list and dialog,
// a rotated selection is saved and comes back on reopening, unchecking every
// cycle saves an empty text, a mechanism without cycles says so, forged or
// stale row addresses change nothing,
// and the steps of a cycle mark the network graph's edges that carry them.

#include "plug_pellan/_mox/ui/cycles/ui_zuilist_cycles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fitting/constraints/constraint_ui_data.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/graph/mox_modelgraph.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

// Each test runs the editor the way the program does: it sends text messages, then checks the list
// rows, the editor's selection, the saved text in the document and the messages queued in answer.
// SetUp loads a mechanism with one closed loop and hands the dialog and list widgets to the tests.
// Rows are named in messages by the address of their list item, so an address has to be read again
// after the rows are rebuilt.
class CycleEditor : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        documentForInPlaceEdits().model = kinetics::simtest::makeModel("A = B\nB = C\nC = A\nC + E = D", {}, {});
        theSession().documentReplaced();
        dialog = widget("cyclesDlg", "ZUIPanel");
        dialog->putI("hidden", 1);
        list = dynamic_cast<ZUIList*>(widget("cyclesList", "ZUIList"));
        ASSERT_NE(list, nullptr);
        // Takes away what the setup queued, so that a later find is not answered by it.
        takeQueue();
    }
    // The modal stack is static and outlives a test, so a dialog left open would still be on it
    // for the next one. The loop also copes with the dialog having been pushed more than once, and
    // it stops at another widget on top.
    void TearDown() override
    {
        while (ZUI::modalStackTop > 0 && ZUI::modalStack[ZUI::modalStackTop - 1] == dialog) dialog->modal(0);
        FrameTest::TearDown();
    }

    // Row messages carry the item's pointer as a decimal number.
    static std::string address(const ListItem* item) { return std::to_string(reinterpret_cast<std::uintptr_t>(item)); }

    // The placeholder keeps a document that never stored a text apart from one that stored an
    // empty text.
    static std::string savedText() { return theDocument().model.metadata.thermoCyclesReactionText.value_or("<unset>"); }

    // The description shown in the row of that cycle.
    std::string rowText(int row)
    {
        // Walks the row's widgets depth first with an explicit stack. Children are pushed in order
        // and popped from the back, so the last child's subtree is searched first; a row without a
        // ZUIText gives an empty string.
        ZUI* panel = list->items.at(static_cast<std::size_t>(row))->getRowPanel();
        std::vector<ZUI*> stack{panel};
        while (!stack.empty()) {
            ZUI* w = stack.back();
            stack.pop_back();
            if (std::string(w->getS("class", "")) == "ZUIText") return w->getS("text", "");
            for (ZUI* c = w->headChild; c; c = c->next) stack.push_back(c);
        }
        return {};
    }

    ZUI* checkBox(int row)
    {
        ListItem* item = list->items.at(static_cast<std::size_t>(row));
        // Called for its effect, with the result dropped: the row's panel is requested before its
        // check box is looked up.
        item->getRowPanel();
        return getCheckBox(list, item);
    }

    ZUI* dialog = nullptr;
    ZUIList* list = nullptr;
};

TEST_F(CycleEditor, OpeningShowsTheAutomaticPickInPlotColourZero)
{
    send("type=Mox_EditCycles");
    ASSERT_NE(cycleEditor(), nullptr);
    // A = B, B = C and C = A close one loop; C + E = D leads to D, which has no way back, so there
    // is one row.
    ASSERT_EQ(list->items.size(), 1u);
    EXPECT_EQ(rowText(0), "B=C=A=B");
    EXPECT_EQ(checkBox(0)->getI("selected", 0), 1);
    EXPECT_EQ(static_cast<unsigned>(list->items[0]->rowPanel->headChild->getI("panelColor", 0)), getPlotColorI(0, 255));
    EXPECT_EQ(list->getI("layout_forceH", 0), 46);
    EXPECT_STREQ(dialog->getS("layoutManual_h", ""), "R160");
    EXPECT_EQ(dialog->hidden, 0);
    ASSERT_GT(ZUI::modalStackTop, 0);
    EXPECT_EQ(ZUI::modalStack[ZUI::modalStackTop - 1], dialog);
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"toZUIGroup", "edgeSelected"}, {"val", "1"}}), 0);

    send("type=cyclesDlgSave");
    EXPECT_EQ(savedText(), "\nPATH:\nB=C=A=B");
    takeQueue();
    const int cycles = find("Mox_UpdateThermodynamicCyclesForSystem");
    const int products = find("Mox_UpdateThermodynamicEqProduct");
    EXPECT_GE(cycles, 0);
    // Being greater than a position already shown to be at least 0 proves both that the second
    // message was queued and that it follows the first.
    EXPECT_GT(products, cycles);
}

TEST_F(CycleEditor, AMechanismWithoutCyclesSaysSoInPlaceOfAnEmptyList)
{
    ZUI* none = widget("cyclesNone", "ZUIText");
    // Hidden by hand first, so that the 0 expected at the end can only come from opening the
    // editor.
    none->putI("hidden", 1);
    send("type=Mox_EditCycles");
    EXPECT_EQ(none->hidden, 1) << "shown beside a cycle";

    send("type=cyclesDlgCancel");
    // Two reactions in a chain, A to B to C, with no reaction leading back to A.
    documentForInPlaceEdits().model = kinetics::simtest::makeModel("A = B\nB + E = C", {}, {});
    theSession().documentReplaced();
    send("type=Mox_EditCycles");
    EXPECT_TRUE(list->items.empty());
    EXPECT_EQ(none->hidden, 0);
}

TEST_F(CycleEditor, ARotatedSelectionIsSavedAndComesBack)
{
    send("type=Mox_EditCycles");
    // Nothing selected in the list: rotate and reverse do nothing.
    send("type=cyclesDlgRotate");
    send("type=cyclesDlgReverse");
    EXPECT_EQ(cycleEditor()->cycles[0].description, "B=C=A=B");

    list->setSelectedListItem(list->items[0], 0);
    send(("type=cycleListItemClick isSelected=1 listItem=" + address(list->items[0])).c_str());
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"toZUIGroup", "edgeSelected"}, {"val", "0"}}), 0);

    send("type=cyclesDlgRotate");
    // One rotation moves the start a step along the loop and repeats the new start at the end:
    // B=C=A=B becomes C=A=B=C, the same cycle in the same direction.
    EXPECT_EQ(rowText(0), "C=A=B=C");
    ASSERT_NE(list->getSelectedListItem(), nullptr);
    send("type=cyclesDlgSave");
    EXPECT_EQ(savedText(), "\nPATH:\nC=A=B=C");

    send("type=Mox_EditCycles");
    // The automatic pick would read B=C=A=B, so this text shows that the saved one was used.
    EXPECT_EQ(rowText(0), "C=A=B=C");
    EXPECT_EQ(checkBox(0)->getI("selected", 0), 1);
    send("type=cyclesDlgSave");
    EXPECT_EQ(savedText(), "\nPATH:\nC=A=B=C");
}

TEST_F(CycleEditor, UncheckingEveryCycleSavesAnEmptyText)
{
    send("type=Mox_EditCycles");
    // A box announcing the state the cycle has already changes nothing.
    send(("type=cycleCheckbox checked=1 listItem=" + address(list->items[0])).c_str());
    // The selection holds cycle indices; checking a checked cycle must not add a second 0.
    EXPECT_EQ(cycleEditor()->selection, std::vector<int>{0});

    send(("type=cycleCheckbox checked=0 listItem=" + address(list->items[0])).c_str());
    EXPECT_TRUE(cycleEditor()->selection.empty());
    // The default of 1 makes a missing property fail here instead of passing as unchecked.
    EXPECT_EQ(checkBox(0)->getI("selected", 1), 0);
    send("type=cyclesDlgSave");
    EXPECT_EQ(savedText(), "");
    // Cancel stores nothing.
    send(("type=cycleCheckbox checked=1 listItem=" + address(list->items[0])).c_str());
    send("type=cyclesDlgCancel");
    EXPECT_EQ(savedText(), "");
}

TEST_F(CycleEditor, ForgedOrStaleRowAddressesChangeNothing)
{
    send("type=Mox_EditCycles");
    const std::string stale = address(list->items[0]);
    send("type=cyclesDlgAutopick");  // rebuilds the rows: the old address is gone
    ZUIList* other = dynamic_cast<ZUIList*>(widget("otherList", "ZUIList"));
    // A live item, but of another list: being a valid pointer is not enough, the item must belong
    // to the editor's own list.
    const std::string foreign = address(other->addItem(nullptr, 0, -1));

    for (const std::string& forged : {stale, foreign, std::string("0"), std::string("1"), std::string("12345"),
                                      std::string("-8"), std::string("abc"), std::string("")}) {
        send(("type=cycleCheckbox checked=0 listItem=" + forged).c_str());
        send(("type=cycleListItemClick isSelected=1 listItem=" + forged).c_str());
        // Had any of these addresses been accepted, checked=0 would have emptied the selection.
        EXPECT_EQ(cycleEditor()->selection, std::vector<int>{0}) << forged;
    }
    send("type=cyclesDlgSave");
    EXPECT_EQ(savedText(), "\nPATH:\nB=C=A=B");
}

TEST(CycleEditorGraph, StepsMarkTheEdgesCarryingThem)
{
    // Reaction r has rate index 2r forward and 2r+1 in reverse: A = B gives 0 and 1, B = C gives 2
    // and 3, A = C gives 4 and 5. C to A is therefore 5, and 42 lies outside the range.
    const kinetics::System model = kinetics::simtest::makeModel("A = B\nB = C\nA = C", {}, {});
    auto graph = mox::parseSystemToModelViewGraph(model, fitting::ConstraintUIData{});
    // B -> C forward, C -> A against pair A = C, A -> B forward; 42 has no edge.
    markGraphRateIndices(*graph, {2, 5, 0, 42}, "hilight", 1);
    std::vector<int> marked;
    for (int s = 0; s < graph->edges.size; ++s) {
        // The loop visits raw table slots, and only those of pointer type may be cast to an edge
        // table.
        if (graph->edges.getType(s) != zhPTR) continue;
        auto* e = static_cast<ZHashTable*>(graph->edges.getValp(s));
        if (e->getI("hilight", 0) == 1) marked.push_back(e->getI("reactionIndex", -1));
    }
    // Slot order in a hash table is not the order of the reactions, so the indices are sorted
    // before comparing.
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<int>{0, 2, 5}));
}

}  // namespace

/*
 * Lists the cycles of a CycleEditorState and turns clicks on rows, boxes and buttons into changes
 * of that state. handleMox_EditCycles() makes a fresh state from the model; the handlers that
 * change it then rebuild the rows and the edge marks from it, so neither has to be patched by
 * hand. A row knows its cycle by index alone, which ties it to the state it was built from. The
 * edits reach the session when handlecyclesDlgSave() writes the selection as text.
 */
#include "plug_pellan/_mox/ui/cycles/ui_zuilist_cycles.h"

#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/graph/mox_propertygraph.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"
#include "trace_log/trace_log.h"

namespace {

constexpr const char* kDialog = "cyclesDlg";
constexpr const char* kList = "cyclesList";
constexpr int kMaxUnscrolledRows = 10;
constexpr unsigned kRedundantTextColor = 0x404040ffu;

struct CycleEditorHolder {
    std::unique_ptr<mox::CycleEditorState> editor;
};

// Returned by reference so that opening the dialog can put a new state in place. It is null before
// the first opening, hence the checks in the functions that use it.
std::unique_ptr<mox::CycleEditorState>& openCycleEditor() { return moxUi().state<CycleEditorHolder>().editor; }

ZUIList* cyclesList() { return dynamic_cast<ZUIList*>(findWidget(kList)); }

// The index itself is stored in the pointer, so there is nothing to own or free. Cycle 0 becomes a
// null pointer, which means a null userPtr is a valid row and must not be taken for a missing one.
void* indexPointer(int index) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(index)); }
int itemCycleIndex(const ListItem* item) { return static_cast<int>(reinterpret_cast<std::intptr_t>(item->userPtr)); }

const kinetics::System& model() { return theDocument().model; }

// The cycle of the row a message names; -1 for a row that no longer lives in
// the cycle list (or was never one of its rows).
int messageCycleIndex(ZHashTable* msg)
{
    ZUIList* list = cyclesList();
    ListItem* item = list ? list->liveItem(msg->getS("listItem", "")) : nullptr;
    if (!item || !openCycleEditor()) return -1;
    const int index = itemCycleIndex(item);
    // The index comes from the row, so it is checked against the current state before a caller
    // uses it to reach into cycles.
    return openCycleEditor()->hasCycle(index) ? index : -1;
}

// The cycle of the list's selected row, -1 when none.
int selectedCycleIndex()
{
    ZUIList* list = cyclesList();
    ListItem* item = list ? list->getSelectedListItem() : nullptr;
    if (!item || !openCycleEditor()) return -1;
    const int index = itemCycleIndex(item);
    return openCycleEditor()->hasCycle(index) ? index : -1;
}

// The selection is read now and only the setting waits in the queue, so this has to be called
// after the selection has changed.
void queueEdgeSelectedState()
{
    zMsgQueue("type=ZUISet key=disabled val=%d toZUIGroup=edgeSelected", selectedCycleIndex() < 0 ? 1 : 0);
}

void setUpList(ZUIList* list)
{
    list->reset();
    list->putS("panelColor", "moxPanelGreyMedium");
    list->putS("itemPanelColor", "moxPanelGreyMedium");
    list->putS("itemPanelSelectedColor", "dataFrameSelected");
    list->putI("itemPanelColorChildren", 0);
    list->putI("scrollYStep", 50);
    // In place before cyclesListPopulate() adds the first row, so the rows are built by this
    // function.
    list->itemZuiCreate = cycleListZuiCreate;
    list->putS("clickMsg", "type=cycleListItemClick");
    list->scrollY = 1.0f;
    list->putI("itemPanelCheckbox", 1);
    list->putI("toggleSelection", 1);
}

void sizeListAndDialog(ZUIList* list, int rows)
{
    // Up to ten rows the list and the dialog grow with the count: 3 rows give heights of 138 and
    // R260, 10 rows give 460 and R610. From the eleventh row on both stay at 400 and R510, and the
    // list scrolls.
    const bool scrolls = rows > kMaxUnscrolledRows;
    list->putI("layout_forceH", scrolls ? 400 : 46 * rows);
    if (ZUI* dialog = findWidget(kDialog)) {
        dialog->putS("layoutManual_h", scrolls ? "R510" : fmt::format("R{}", 50 * rows + 110).c_str());
    }
    zMsgQueue("type=ZUILayout");
}

mox::MoxPropertyGraph* viewGraph()
{
    ZUIModelView* view = findModelView();
    return view ? view->modelGraph : nullptr;
}

template <class Visit>
void forEachEdge(mox::MoxPropertyGraph& graph, Visit visit)
{
    for (int s = 0; s < graph.edges.size; ++s) {
        // The loop runs over the table's slots, and a slot that holds no pointer must be skipped
        // before the cast.
        if (graph.edges.getType(s) != zhPTR) continue;
        if (auto* edge = static_cast<ZHashTable*>(graph.edges.getValp(s))) visit(*edge);
    }
}

// Goes over every edge instead of the steps of one cycle, so nobody has to remember which edges
// were marked. That matters after a reversal, when the cycle's reactions may no longer be the ones
// marked before.
void removeFromEdges(const char* key)
{
    mox::MoxPropertyGraph* graph = viewGraph();
    if (!graph) return;
    forEachEdge(*graph, [key](ZHashTable& edge) { edge.bputB(key, -1, nullptr, 0); });
}

void markCycleSteps(int cycle, const char* key, int value)
{
    // Indexes without a check: the editor must exist and hold this cycle, which both callers make
    // sure of.
    const fitting::ReactionCycle& c = openCycleEditor()->cycles[static_cast<std::size_t>(cycle)];
    viewGraphMarkRateIndices(std::vector<int>(c.reactions.begin(), c.reactions.end()), key, value);
}

// The order counts: viewGraphUpdateCycles() removes "hilight" from all edges, so the edited cycle
// has to be highlighted after it.
void refreshAfterEdit(int cycle)
{
    cyclesListPopulate(cycle);
    viewGraphUpdateCycles();
    viewGraphCycleMark(cycle);
}

}  // namespace

mox::CycleEditorState* cycleEditor() { return openCycleEditor().get(); }

// ---- The list

void cyclesListPopulate(int rowToSelect)
{
    ZUIList* list = cyclesList();
    if (list && openCycleEditor()) {
        setUpList(list);
        const int rows = static_cast<int>(openCycleEditor()->cycles.size());
        for (int i = 0; i < rows; ++i) list->addItem(indexPointer(i), 0, -1);
        sizeListAndDialog(list, rows);
        // The row is found again by the same pointer value it was added with; the row objects
        // themselves are new after each refill.
        if (rowToSelect >= 0) list->setSelectedUserItem(indexPointer(rowToSelect), 0);
        // An empty list alone would leave the user guessing.
        if (ZUI* none = findWidget("cyclesNone")) none->putI("hidden", rows > 0 ? 1 : 0);
    }
    // Also queued when there is no list or no editor: no cycle is selected then, and the controls
    // are disabled.
    queueEdgeSelectedState();
}

ZUI* cycleListZuiCreate(ZUIList* list, ListItem* item, ZUI* content)
{
    content->putS("pack_side", "t");
    content->putI("pack_fillOpposite", 1);
    const int index = itemCycleIndex(item);
    if (!openCycleEditor() || !openCycleEditor()->hasCycle(index)) return content;
    // The position in the selection, negative for a cycle that is not chosen. The same number
    // picks the row's colour and is written to the edges as "cycle", which ties a row to its steps
    // in the network view.
    const int position = openCycleEditor()->selectionPosition(index);
    list->setCheckboxMessages(item, "type=cycleCheckbox checked=1", "type=cycleCheckbox checked=0", position >= 0);
    list->setCheckboxState(item, position >= 0 ? 1 : 0, nullptr, 1);
    // A chosen cycle is not greyed even when it is flagged redundant, since its box must stay
    // visible for the user to uncheck it. An unchosen redundant one loses its box and cannot be
    // picked by it.
    const bool greyed = position < 0 && openCycleEditor()->redundant[static_cast<std::size_t>(index)] != 0;
    if (position >= 0) list->setItemColorTag(item, static_cast<int>(getPlotColorI(position, 255)));
    if (greyed) list->setCheckboxShow(item, 0);

    ZUI* panel = addChild(content, "ZUIPanel");
    panel->putS("pack_side", "t");
    panel->putS("panelColor", "0");
    panel->putI("layout_forceW", 300);
    panel->putI("layout_forceH", 32);
    ZUI* text = addChild(panel, "ZUIText");
    text->putI("wordWrap", 1);
    text->putS("font", "verdana8");
    if (greyed) text->putU("textColor", kRedundantTextColor);
    text->putS("text", openCycleEditor()->cycles[static_cast<std::size_t>(index)].description.c_str());
    return content;
}

// ---- Marks on the network view

void markGraphRateIndices(mox::MoxPropertyGraph& graph, const std::vector<int>& reactions, const char* key, int value)
{
    for (int reaction : reactions) {
        bool marked = false;
        forEachEdge(graph, [&](ZHashTable& edge) {
            // The visit cannot stop the loop, so marked makes the remaining edges pass without
            // effect and the first match wins. The test with has() keeps an edge without a
            // reaction from matching through the default of -1.
            if (marked || !edge.has("reactionIndex") || edge.getI("reactionIndex", -1) != reaction) return;
            edge.putI(key, value);
            marked = true;
        });
    }
}

void viewGraphMarkRateIndices(const std::vector<int>& reactions, const char* key, int value)
{
    if (mox::MoxPropertyGraph* graph = viewGraph()) markGraphRateIndices(*graph, reactions, key, value);
}

void viewGraphCycleMark(int cycle)
{
    // Cleared first in every case, so -1 or a cycle the editor does not have simply leaves nothing
    // highlighted.
    removeFromEdges("hilight");
    if (cycle >= 0 && openCycleEditor() && openCycleEditor()->hasCycle(cycle)) markCycleSteps(cycle, "hilight", 1);
}

void viewGraphUpdateCycles()
{
    removeFromEdges("cycle");
    removeFromEdges("hilight");
    if (!openCycleEditor()) return;
    for (std::size_t p = 0; p < openCycleEditor()->selection.size(); ++p) {
        if (openCycleEditor()->hasCycle(openCycleEditor()->selection[p])) {
            // An edge shared by several chosen cycles keeps the last position written: with the
            // selection {4, 1}, a step found in both cycles ends up with "cycle" 1.
            markCycleSteps(openCycleEditor()->selection[p], "cycle", static_cast<int>(p));
        }
    }
}

// ---- Messages

void handleMox_EditCycles(ZHashTable*)
{
    // A new state on every opening: choices and rewritten cycles that were not saved are dropped,
    // and the cycles are taken from the model as it is now.
    openCycleEditor() = std::make_unique<mox::CycleEditorState>();
    openCycleEditor()->init(model());
    cyclesListPopulate(-1);
    ZUI* dialog = findWidget(kDialog);
    if (!dialog) {
        trace("The layout has no cycle editor '%s'\n", kDialog);
        return;
    }
    dialog->putI("hidden", 0);
    // Opened again while open, it stays on the modal stack once.
    if (ZUI::modalStackTop == 0 || ZUI::modalStack[ZUI::modalStackTop - 1] != dialog) dialog->modal(1);
}

void handlecycleListItemClick(ZHashTable* msg)
{
    const bool selected = msg->getI("isSelected", 0) != 0;
    const int cycle = messageCycleIndex(msg);
    queueEdgeSelectedState();
    // A click that deselects the row takes the highlight away; so does a row whose cycle cannot be
    // found, as its index is -1.
    viewGraphCycleMark(selected ? cycle : -1);
}

void handlecycleCheckbox(ZHashTable* msg)
{
    const int cycle = messageCycleIndex(msg);
    if (cycle < 0) return;
    // A box announcing the state the cycle already has changes nothing.
    if (msg->has("checked") && (msg->getI("checked", 0) != 0) == (openCycleEditor()->selectionPosition(cycle) >= 0)) return;
    // This flips the choice, which is why a repeated announcement had to be stopped above. The
    // whole list is rebuilt, since the positions of other cycles, and with them their colours, may
    // change too.
    openCycleEditor()->toggleSelection(cycle);
    cyclesListPopulate(-1);
    viewGraphUpdateCycles();
}

void handlecyclesDlgAutopick(ZHashTable*)
{
    if (!openCycleEditor()) return;
    viewGraphCycleMark(-1);
    openCycleEditor()->autopick();
    cyclesListPopulate(-1);
    viewGraphUpdateCycles();
}

void handlecyclesDlgReverse(ZHashTable*)
{
    // The index is taken before the edit, because refreshAfterEdit() throws the rows away and
    // selects the cycle again by this number.
    const int cycle = selectedCycleIndex();
    if (cycle < 0) return;
    // Changes the editor's own copy of the cycle; the model is passed as const and stays as it
    // was.
    mox::reverseCycle(openCycleEditor()->cycles[static_cast<std::size_t>(cycle)], model());
    refreshAfterEdit(cycle);
}

void handlecyclesDlgRotate(ZHashTable*)
{
    const int cycle = selectedCycleIndex();
    if (cycle < 0) return;
    mox::rotateCycle(openCycleEditor()->cycles[static_cast<std::size_t>(cycle)], model());
    refreshAfterEdit(cycle);
}

void handlecyclesDlgSave(ZHashTable*)
{
    viewGraphCycleMark(-1);
    if (!openCycleEditor()) return;
    // The text follows the selection, in the wording that reversing and rotating have left in
    // cycles.
    const std::string text = mox::cyclesSelectionText(openCycleEditor()->cycles, openCycleEditor()->selection);
    theSession().apply(mox::session::SetThermoCyclesReactionText{text});
    zMsgQueue("type=Mox_UpdateThermodynamicCyclesForSystem");
    zMsgQueue("type=Mox_UpdateThermodynamicEqProduct; type=ZUILayout");
}

// Nothing in the model has to be undone, because the edits were made on the editor state.
void handlecyclesDlgCancel(ZHashTable*) { viewGraphCycleMark(-1); }

const ZMsgRegister registerUiZuilistCycles{
    {"Mox_EditCycles", handleMox_EditCycles},
    {"cycleListItemClick", handlecycleListItemClick},
    {"cycleCheckbox", handlecycleCheckbox},
    {"cyclesDlgAutopick", handlecyclesDlgAutopick},
    {"cyclesDlgReverse", handlecyclesDlgReverse},
    {"cyclesDlgRotate", handlecyclesDlgRotate},
    {"cyclesDlgSave", handlecyclesDlgSave},
    {"cyclesDlgCancel", handlecyclesDlgCancel},
};

/*
 * Answers what the repository list has selected and carries out changes of that selection. Reading
 * prefers the list's own answer and falls back to a record kept in the UI state. A change writes
 * that record first, then reinstalls the plot grid's reader and refreshes the sigma area, which
 * reads the selection back. Selecting a collection also updates the per-collection flags, the plot
 * frames, the list and the buttons.
 */
#include "plug_pellan/_mox/ui/repository/repository_selection.h"

#include <set>
#include <vector>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/numbered_widget.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/frame/widget_writes.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/repository/sigma_details.h"

namespace {

struct SelectionState {
    // Where no list has a selection (no list at all, or one not built yet) the selection is
    // this record.
    RepoSelection current;
    // The collections whose plot frame a selection coloured otherwise than a new panel starts
    // ("highlight" of the collection): a list refresh that keeps the panels puts back these only.
    std::set<int> framesColouredBySelection;
};

SelectionState& selectionState() { return moxUi().state<SelectionState>(); }

// Gives the plot grid a collection id or -1. A selected trace counts as no collection here; its
// parent is not looked up.
int selectedCollectionId()
{
    const RepoSelection selection = repoSelection();
    return selection.kind == RepoSelectionKind::Collection ? selection.id : -1;
}

// The plot grid asks through a reader; a test of the grid may swap it out, so every change of
// the selection puts ours back.
void installPlotGridReader() { setRepoSelectionReader(selectedCollectionId); }

// The comma expression runs the installation while this constant is initialised and then yields
// true, so a reader is in place before the first selection is made.
[[maybe_unused]] const bool readerInstalled = (installPlotGridReader(), true);

// Shared path for a trace and for no selection. The record has to be written before the sigma
// refresh, which asks repoSelection() and may be answered from it.
void select(RepoSelectionKind kind, int id)
{
    selectionState().current = {kind, id};
    installPlotGridReader();
    updateRepoSigmaDetailUI();
}

enum class PlotFrames { Recolour, LeaveToListRefresh };

// Visits the collections of the repository, not just the old and new one, so the flag of an
// earlier selection is cleared in the same pass. An id that matches none leaves them all
// unselected.
void markSelectedCollection(int collectionId, PlotFrames frames)
{
    for (const int id : kinetics::repo::collectionIdsInRepositoryOrder(theDocument().repository, true)) {
        const bool selected = id == collectionId;
        // Written before the frame mode is tested, so a collection just added gets its flag as
        // well.
        moxUi().repositoryView.collectionState(id).selected = selected;
        if (frames == PlotFrames::LeaveToListRefresh) continue;
        ZUI* panel = findNumberedWidget("Mox_DataPlotPanel", id);
        if (!panel || !panel->headChild) continue;
        putTextIfNew(panel->headChild, "panelColor", selected ? "dataFrameSelected" : "dataFrameNormal");
        // Remembers frames whose colour differs from a new panel's. With "highlight" set,
        // deselecting the collection enters it here and selecting it again removes it; without
        // "highlight" it is the other way round.
        if (selected != collectionHighlighted(id))
            selectionState().framesColouredBySelection.insert(id);
        else
            selectionState().framesColouredBySelection.erase(id);
    }
}

// Common body of both ways to select a collection. The record and flags are set first, because the
// refreshes further down read the selection.
void selectCollection(int collectionId, int selectEntry, PlotFrames frames)
{
    selectionState().current = {RepoSelectionKind::Collection, collectionId};
    markSelectedCollection(collectionId, frames);
    if (ZUI* list = findWidget("dataList")) {
        if (selectEntry) selectCollectionEntry(collectionId, 0);
        list->dirty();
    }
    installPlotGridReader();
    updateRepoSigmaDetailUI();
    updateViewDataButtons();
    // While a single data plot is shown, the newly selected collection has to become that plot.
    if (theViewOptions().DataRepoPlotSingle != 0) zMsgQueue("type=Mox_MaximizePlot plotType=1 id=%d", collectionId);
}

}  // namespace

// Translates the list's answer into a kind and an id; the id's meaning depends on the kind.
RepoSelection repoSelection()
{
    ListItem* entry = nullptr;
    int collectionId = -1;
    int traceId = -1;
    switch (getRepoSelection(&entry, &collectionId, &traceId)) {
    // The list reports no selection, so the last one recorded here stands in.
    case -1: return selectionState().current;
    case kDataCollection: return {RepoSelectionKind::Collection, collectionId};
    case kDataTrace: return {RepoSelectionKind::Trace, traceId};
    default: return {RepoSelectionKind::Other, dataEntryRepositoryId(entry)};
    }
}

void setSelectedCollection(int collectionId, int selectEntry)
{
    selectCollection(collectionId, selectEntry, PlotFrames::Recolour);
}

void selectAddedCollection(int collectionId) { selectCollection(collectionId, 0, PlotFrames::LeaveToListRefresh); }

void setSelectedTrace(int traceId) { select(RepoSelectionKind::Trace, traceId); }

void clearRepoSelection() { select(RepoSelectionKind::None, -1); }

// Reads the collection's stored metadata, not the view's selected flag. An unknown collection and
// a missing key both give false.
bool collectionHighlighted(int collectionId)
{
    const kinetics::TraceCollectionInfo* c = theDocument().repository.getCollection(collectionId);
    if (!c) return false;
    const auto it = c->intMetadata.find("highlight");
    return it != c->intMetadata.end() && it->second != 0;
}

// Copies the ids, in ascending order, before clearing the set; a second call without a selection
// in between returns an empty list.
std::vector<int> takeFramesColouredBySelection()
{
    std::vector<int> ids(selectionState().framesColouredBySelection.begin(), selectionState().framesColouredBySelection.end());
    selectionState().framesColouredBySelection.clear();
    return ids;
}

/*
 * Deletes the traces behind the selected list row, in one or two passes of the same message. The
 * first pass collects the trace ids and counts the model's references to them. With none it
 * deletes at once; otherwise it only opens a question, whose OK button sends the message again
 * with confirmed=1 and the data id. The second pass collects everything afresh, removes the
 * references, then the traces, and rebuilds the list and the plots.
 */
#include "plug_pellan/_mox/ui/repository/repo_delete.h"

#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/experiments/step_observable_messages.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/repository/repo_selection_data.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

// The collection whose row is selected once a collection row is gone: the next collection
// row, or the first when it was the last; -1 for other rows.
int collectionToSelectAfter(const ZUIList* list, const ListItem* deleted)
{
    if (deleted->tag != kDataCollection) return -1;
    std::vector<const ListItem*> rows;
    for (const ListItem* e : list->items)
        if (e->tag == kDataCollection) rows.push_back(e);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] != deleted) continue;
        // With rows 4, 7 and 9, deleting 7 gives 9 and deleting 9 wraps round to 4. A sole row
        // gives its own id, so the caller must check that the collection still exists before
        // selecting it.
        return dataEntryRepositoryId(i + 1 < rows.size() ? rows[i + 1] : rows.front());
    }
    return -1;
}

// Adds both kinds of reference for each id, so a trace with 2 measured and 1 spectra references
// counts 3. A duplicate id would be counted twice; the ids come from a helper that appends each
// one once.
int referenceCount(const std::vector<int>& traceIds)
{
    const kinetics::System& model = theDocument().model;
    int count = 0;
    for (const int id : traceIds) count += model.measuredRefsId(id) + model.spectraRefsId(id);
    return count;
}

void askToConfirm(int dataId, int count, int kind)
{
    std::string text = fmt::format("The data you have selected for deletion is referenced {} time(s) by experiments "
                                   "in this system.  Are you sure you want to delete this data?",
                                   count);
    if (kind == kRepoDataSpectraFit)
        text += "\n\nNote that deleting any SpectraFit component will remove ALL of this related data at once.";
    else if (kind == kRepoDataDecomposition)
        text += "\n\nNote that deleting time-evolved '3D' spectra or any svd-components within will remove ALL of "
                "this related data at once.";
    const std::string ok = fmt::format("type=Mox_DeleteRawData confirmed=1 dataId={}", dataId);
    zuiMessageBox("Delete Data", text.c_str(), 1, ok.c_str(), "");
}

// False when the command did not answer as it promises; nothing more is removed then.
bool removeReferences(const std::vector<int>& traceIds, int kind)
{
    // The flag is true just for a decomposition. The result is a variant, and any alternative but
    // the expected one makes the caller stop before the traces are removed.
    const session::Result result =
        theSession().apply(session::RemoveExperimentTraceRefs{traceIds, kind == kRepoDataDecomposition});
    const auto* removed = std::get_if<session::RemoveTraceRefsResult>(&result);
    if (!removed) {
        trace("Mox_DeleteRawData: removing references gave no reference result\n");
        return false;
    }
    // The transformed observables of a decomposition went with it: those experiments
    // simulate again.
    if (kind == kRepoDataDecomposition) {
        for (const int experiment : removed->experiments) zMsgQueue("type=Mox_ModelDirty exp=%d", experiment);
    }
    if (removed->reparameterised) {
        resetDatafit(1);
        zMsgQueue("type=Mox_ExpViewRebuild");
    }
    return true;
}

bool collectionExists(int id)
{
    const kinetics::TraceRepository& repository = theDocument().repository;
    return repository.getCollection(id) || repository.getSpectralCollection(id);
}

}  // namespace

void handleMox_DeleteRawData(ZHashTable* msg)
{
    auto* list = dynamic_cast<ZUIList*>(findWidget("dataList"));
    ListItem* selected = list ? list->getSelectedListItem() : nullptr;
    if (!selected) return;
    const int dataId = dataEntryRepositoryId(selected);
    const bool confirmed = msg->getI("confirmed", 0) != 0;
    // Compared as text, so a confirmation without a dataId reads as empty and matches no number.
    if (confirmed && std::string(msg->getS("dataId", "")) != std::to_string(dataId)) {
        trace("Mox_DeleteRawData: confirmed for dataId=%s, but the selection is %d: nothing deleted\n",
              msg->getS("dataId", "(none)"), dataId);
        return;
    }
    std::vector<int> traceIds;
    // For a decomposition or a spectra fit the ids cover related collections too, even when a
    // single trace is selected.
    const int kind = getTraceIdsForRepositoryListItem(selected, traceIds);
    // Worked out now because it needs the selected entry and the row order, and the list is torn
    // down further below.
    const int selectAfter = collectionToSelectAfter(list, selected);
    const int count = referenceCount(traceIds);
    if (count != 0 && !confirmed) {
        askToConfirm(dataId, count, kind);
        return;
    }
    // With references, this point is reached only after a confirmation. They go before the traces
    // they name, and a failure here leaves the traces in the repository.
    if (count != 0 && !removeReferences(traceIds, kind)) return;
    theSession().apply(session::RemoveTraces{traceIds, true});
    // The rows' check boxes point into the records just removed.
    viewDataRemove();
    viewDataCreate(0);
    // The next row may belong to the family just deleted, and then its collection is gone as well
    // and no row is selected here.
    if (selectAfter >= 0 && collectionExists(selectAfter)) setSelectedCollection(selectAfter, 1);
    plotsLayout();
    updateObservablesUI();
}

ZMsgRegister registerMox_DeleteRawData("Mox_DeleteRawData", handleMox_DeleteRawData);

/*
 * Shows the sigma normalisations for the selected trace or collection and stores the user's choice
 * or the sigmas of an analytic fit. A refresh derives a detail state from the repository
 * selection, writes it into the named widgets and queues messages that show or hide the group and
 * lay it out again. Both message handlers check their input, change the project through session
 * commands and refresh afterwards, so the area is drawn from the stored data.
 */
#include "plug_pellan/_mox/ui/repository/sigma_details.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/repository/sigma_options.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/simulation_cycle.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "trace_log/trace_log.h"

namespace {

namespace panels = mox::panels;
namespace session = mox::session;

// Addresses the whole widget group by a queued message, so the change takes effect when the queue
// is handled, not on return.
void queueHidden(int hidden) { zMsgQueue("type=ZUISet toZUIGroup=repoSigmaDetails key=hidden val=%d", hidden); }

// Set by the refresh, not by a click: marking the state as already announced keeps the
// button from sending its choice when it is next drawn.
void setSelectedQuietly(ZUI* button, bool selected)
{
    button->putI("selected", selected ? 1 : 0);
    button->putI("sentSelectedMsg", selected ? 1 : 0);
    button->putI("sentUnselectedMsg", selected ? 0 : 1);
}

// Writes a visible state into the widgets. Each one is looked up by name and skipped when it does
// not exist, so a partly built panel is tolerated.
void applySigmaDetail(const panels::SigmaDetailState& state)
{
    if (ZUI* title = findWidget("repoSigmaTitle")) title->putS("text", state.title.c_str());
    for (const char* name : {"stPerTrace", "stPerTraceText"}) {
        if (ZUI* w = findWidget(name)) w->putI("hidden", state.perTraceShown ? 0 : 1);
    }
    // The marker's selection is touched just when it is shown; a hidden marker keeps its last
    // value.
    if (state.perTraceShown) {
        if (ZUI* marker = findWidget("stPerTrace")) setSelectedQuietly(marker, state.perTraceSelected);
    }
    for (int i = 0; i < kinetics::kNormalizeTypeCount; ++i) {
        // Buttons are named by type index, "st0", "st1" and so on, and the same index picks the
        // entry in state.types.
        ZUI* button = findWidget(fmt::format("st{}", i));
        if (!button) continue;
        const panels::SigmaTypeButton& type = state.types[static_cast<std::size_t>(i)];
        button->putI("disabled", type.enabled ? 0 : 1);
        setSelectedQuietly(button, type.selected);
        // The value text is reached as the button's next sibling, not by name. Inserting a widget
        // between the two would send the text to the wrong one.
        if (ZUI* value = button->next) value->putS("text", type.valueText.c_str());
    }
}

// The detail area of the selection; hidden for no selection, another kind of entry, or a
// record that is gone.
panels::SigmaDetailState selectedSigmaDetail()
{
    const RepoSelection selection = repoSelection();
    const kinetics::TraceRepository& repository = theDocument().repository;
    switch (selection.kind) {
    case RepoSelectionKind::Trace: return panels::sigmaDetailForTrace(repository, selection.id);
    case RepoSelectionKind::Collection: return panels::sigmaDetailForCollection(repository, selection.id);
    default: return {};
    }
}

// The traces a choice applies to: a selected trace alone, or the member traces of a selected
// collection. Other selections, and a collection that is gone, give an empty list, so the choice
// changes nothing.
std::vector<int> selectedTraceIds()
{
    const RepoSelection selection = repoSelection();
    if (selection.kind == RepoSelectionKind::Trace) return {selection.id};
    if (selection.kind != RepoSelectionKind::Collection) return {};
    const kinetics::TraceCollectionInfo* collection = theDocument().repository.getCollection(selection.id);
    return collection ? collection->traceIds : std::vector<int>{};
}

}  // namespace

void updateRepoSigmaDetailUI()
{
    // Without the data list there is no selection to show, so the default state is used, even if a
    // selection is still recorded.
    const panels::SigmaDetailState state =
        findWidget("dataList") ? selectedSigmaDetail() : panels::SigmaDetailState{};
    // The widgets are filled before the group is revealed; for a hidden area their old contents
    // stay.
    if (state.visible) applySigmaDetail(state);
    queueHidden(state.visible ? 0 : 1);
    // Queued after the visibility message, so the layout takes the new hidden value into account.
    zMsgQueue("type=ZUILayout; type=ZUIDirty toZUIGroup=repoSigmaDetails");
}

void handleMox_FitNormalizeTypeForTrace(ZHashTable* msg)
{
    // Read as a wide integer and checked before it is narrowed to 32 bits for the command. A
    // missing "ntype" counts as 0.
    const long long type = msg->getL("ntype", 0);
    if (!panels::isSigmaNormalizeType(type)) {
        trace("Mox_FitNormalizeTypeForTrace: ntype %lld is no sigma normalisation\n", type);
        return;
    }
    // The list of traces to change is settled before the first command is applied, so the loop
    // does not depend on data it is modifying.
    const std::vector<std::int32_t> changed =
        panels::tracesChangedBySigmaChoice(theDocument().repository, selectedTraceIds(), type);
    for (const std::int32_t id : changed) {
        // One command per changed trace. If no trace changes, no command is applied and no
        // recomputation is queued, but the area is still refreshed.
        theSession().apply(session::SetTraceSigmaNormalizeType{{id}, static_cast<std::int32_t>(type)});
        zMsgQueue("type=Mox_UpdateChi2Computation __countdown__=1");
        zMsgQueue("type=Mox_ModelDirty exp=-2");
    }
    updateRepoSigmaDetailUI();
}

void handleMox_AssignSigma(ZHashTable* msg)
{
    // A missing "repo" counts as 0 and is refused like an explicit 0.
    if (msg->getI("repo", 0) == 0) {
        trace("Mox_AssignSigma: only fits of repository data have sigmas to store\n");
        return;
    }
    // Empty when the last fit yields no trace ids to assign sigmas to; nothing is stored then.
    std::optional<panels::FitSigmaAssignment> assignment = panels::analyticFitSigmas(theDocument().results.lastFit);
    if (!assignment) {
        trace("Mox_AssignSigma: no fitted trace IDs in results\n");
        return;
    }
    for (const session::FitSigmaEntry& entry : assignment->command.entries)
        trace("Stored sigmaAvgAFit of %g for trace %d\n", entry.sigmaAvg, entry.traceId);
    if (assignment->familySigma) trace("Stored sigmaAvgAFitFamily of %g for all traces above.\n", *assignment->familySigma);
    // Moves the command out of the assignment, so the entries have to be logged before this line.
    theSession().apply(std::move(assignment->command));
    updateRepoSigmaDetailUI();
    // The chi-square figures weigh the data by these sigmas.
    updateSimulationUI(theSession().settleSimulation(theDocument().fitSetup.config));
}

// Binds the message types to their handlers when this object is constructed.
const ZMsgRegister registerSigmaDetails{
    {"Mox_FitNormalizeTypeForTrace", handleMox_FitNormalizeTypeForTrace},
    {"Mox_AssignSigma", handleMox_AssignSigma},
};

/*
 * Marks a plot legend entry as a target for data drags and, when something is dropped, turns the
 * ids stored on that entry back into an experiment index by looking them up in the current model.
 */
#include "plug_pellan/_mox/ui/plots/legend_drop_target.h"

#include <cstddef>
#include <vector>

#include "kinetics/model/series.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

namespace {

constexpr const char* kMasterKey = "dropSeriesMasterId";
constexpr const char* kMemberKey = "dropSeriesMember";

}  // namespace

void acceptDataDropsOnLegendEntry(ZUI* entry, int master, int observable, int member)
{
    if (!entry || !validExperiment(master)) return;
    entry->putS("style", "styleRepoDataDragAccept");
    entry->putI("observableIndex", observable);
    // The master by id and the member by place: the entry names the member it shows
    // even after experiments before it have gone.
    entry->putI(kMasterKey, experimentAt(master).id);
    entry->putI(kMemberKey, member);
}

// The stored id finds the master's present index, then the stored place picks from its series:
// with series {4, 7}, member 1 gives 7, while member 2 gives -1. A master that is gone also gives
// -1.
std::optional<int> legendEntryMember(ZUI* target)
{
    if (!target || !target->has(kMasterKey) || !target->has(kMemberKey)) return std::nullopt;
    const kinetics::System& model = theDocument().model;
    const std::optional<int> master = kinetics::findExperimentIndex(model, target->getI(kMasterKey, -1));
    if (!master) return -1;
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model, *master, false);
    const int member = target->getI(kMemberKey, -1);
    if (member < 0 || member >= static_cast<int>(series.size())) return -1;
    return series[static_cast<std::size_t>(member)];
}

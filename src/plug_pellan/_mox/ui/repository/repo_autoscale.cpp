/*
 * Fits data plots to their data again on request: for a tcId of 0 or more just that collection's
 * plot, otherwise the plots of all collections in the repository, after queueing a reset to the
 * plot group.
 */
#include "plug_pellan/_mox/ui/repository/repo_autoscale.h"

#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/plot_dims.h"

void handleMox_RepoAutoscale(ZHashTable* msg)
{
    // A missing tcId and a negative one both mean all collections.
    const int target = msg->has("tcId") ? msg->getI("tcId", -1) : -1;
    if (target < 0) zMsgQueue("type=ZUIPlot_Reset toZUIGroup=Mox_DataPlots");
    for (const int id : kinetics::repo::collectionIdsInRepositoryOrder(theDocument().repository, false)) {
        if (target >= 0 && id != target) continue;
        ZUI* plot = findWidget(fmt::format("Mox_DataPlot{}", id));
        if (!plot) continue;
        setPlotDimsFromData(plot, id, -1);
        plot->dirty();
    }
}

ZMsgRegister registerMox_RepoAutoscale("Mox_RepoAutoscale", handleMox_RepoAutoscale);

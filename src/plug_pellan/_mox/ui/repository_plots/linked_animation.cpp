/*
 * Passes an animation key taken by one 3D collection plot on to the other listed ones. The list
 * build clears the ids and links each plot again; the plots then call back here with the message.
 */
#include "plug_pellan/_mox/ui/repository_plots/linked_animation.h"

#include <vector>

#include <fmt/format.h>

#include "oxulib/table/zhashtable.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

struct LinkedCollections {
    std::vector<int> ids;
};

// Ids, not widget pointers, are kept, so a destroyed plot leaves no dangling pointer.
std::vector<int>& linkedCollections() { return moxUi().state<LinkedCollections>().ids; }

// Null when the widget is missing or is a 2D plot.
ZUIPlot3d* plot3dOf(int collectionId)
{
    return dynamic_cast<ZUIPlot3d*>(findWidget(fmt::format("Mox_DataPlot{}", collectionId)));
}

}  // namespace

void clearLinked3dPlots() { linkedCollections().clear(); }

void linkPlot3dAnimation(int collectionId)
{
    ZUIPlot3d* plot = plot3dOf(collectionId);
    if (!plot) return;
    plot->putP("animCallback", reinterpret_cast<void*>(&plot3dAnimCallback));
    linkedCollections().push_back(collectionId);
}

void plot3dAnimCallback(ZUIPlot3d* plot, ZHashTable* msg)
{
    // The setting is read at each key, so changing it needs no relinking.
    if (!msg || theSession().settings().simulation.linkedSpectraAnimation == 0) return;
    int handed = 0;
    for (const int id : linkedCollections()) {
        ZUIPlot3d* other = plot3dOf(id);
        // The sender has already taken the key and must not step twice.
        if (!other || other == plot) continue;
        // The message carries "animSync": the other plot steps and passes it on no further.
        other->handleMsg(msg);
        ++handed;
    }
    trace("animation key '%s' handed to %d linked 3D plots\n", msg->getS("which", ""), handed);
}

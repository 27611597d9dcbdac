#include "plug_pellan/_mox/ui/project/project_options.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/project/project_option_route.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "tovracore/logging/trace_log.h"

void handleMox_SetProjectOption(ZHashTable* msg)
{
    const std::string key = msg->getS("key", "");
    std::optional<std::string> value;
    if (msg->has("val")) value = msg->getS("val", "");
    trace("Setting projectOption %s to %s\n", key.c_str(), value ? value->c_str() : "");

    mox::panels::ProjectOptionRoute route = mox::panels::routeProjectOption(key, value, theDocument());
    switch (route.target) {
        case mox::panels::ProjectOptionRoute::Target::ViewOption:
            theViewOptions().putS(key, value ? value->c_str() : nullptr);
            break;
        case mox::panels::ProjectOptionRoute::Target::Command:
            theSession().apply(std::move(*route.command));
            break;
        case mox::panels::ProjectOptionRoute::Target::Ignored:
            break;
    }
}

void setupZUIVarTabbing(std::span<ZUI* const> widgets)
{
    std::vector<ZUI*> ring;
    for (ZUI* widget : widgets) {
        if (widget) ring.push_back(widget);
    }
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        ZUI* editor = ring[i]->headChild;
        if (!editor) continue;
        editor->putS("tabToZUI", ring[(i + 1) % n]->name);
        editor->putS("tabToZUIBack", ring[(i + n - 1) % n]->name);
    }
}

namespace {
ZMsgRegister registerMox_SetProjectOption("Mox_SetProjectOption", handleMox_SetProjectOption);
}  // namespace

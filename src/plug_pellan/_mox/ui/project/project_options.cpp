/*
 * Stores or applies a single project value that a widget sends by key. The route function decides
 * from the key, the value and the document whether it becomes a view option, a session command or
 * nothing.
 */
#include "plug_pellan/_mox/ui/project/project_options.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/project/project_option_route.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "trace_log/trace_log.h"

void handleMox_SetProjectOption(ZHashTable* msg)
{
    const std::string key = msg->getS("key", "");
    std::optional<std::string> value;
    // A message without val stays distinct from one with an empty val: putS below then receives
    // null instead of an empty string.
    if (msg->has("val")) value = msg->getS("val", "");
    trace("Setting projectOption %s to %s\n", key.c_str(), value ? value->c_str() : "");

    mox::panels::ProjectOptionRoute route = mox::panels::routeProjectOption(key, value, theDocument());
    switch (route.target) {
        case mox::panels::ProjectOptionRoute::Target::ViewOption:
            changeViewOptions([&](xcore::ViewOptions& view) { view.putS(key, value ? value->c_str() : nullptr); });
            break;
        case mox::panels::ProjectOptionRoute::Target::Command:
            // The route is a local of this call, so its command can be moved out.
            theSession().apply(std::move(*route.command));
            break;
        case mox::panels::ProjectOptionRoute::Target::Ignored:
            break;
    }
}

namespace {
ZMsgRegister registerMox_SetProjectOption("Mox_SetProjectOption", handleMox_SetProjectOption);
}  // namespace

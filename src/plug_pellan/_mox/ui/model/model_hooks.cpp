// The model panel's slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"

namespace {

const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.rebuildRateTablesOnMovedParameters = [] { rebuildRateTablesOnMovedParameters(); };
});

}  // namespace

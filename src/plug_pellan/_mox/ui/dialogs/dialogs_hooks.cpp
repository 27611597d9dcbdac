// The dialogs' slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/dialogs/help_links.h"
#include "plug_pellan/_mox/ui/dialogs/minimal_ui.h"

namespace {

// Constructing this constant registers the lambda that fills the four slots, so code knowing only
// PanelHooks can reach the dialogs without including their headers.
const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.clearMinimalUITables = [] { clearMinimalUITables(); };
    hooks.rebuildMinimalUITables = [] { rebuildMinimalUITables(); };
    hooks.adjustMinimalUIHeightByLines = [](int lines) { adjustMinimalUIHeightByLines(lines); };
    hooks.handleMox_VisitWebsite = [](ZHashTable* msg) { handleMox_VisitWebsite(msg); };
});

}  // namespace

// The Varidome panel's slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/varidome/varidome_list.h"
#include "plug_pellan/_mox/ui/varidome/varidome_ranges_dialog.h"
#include "plug_pellan/_mox/ui/varidome/varidome_views.h"

namespace {

// Fills four slots of the panel hooks during static initialisation, so callers reach the Varidome
// list, ranges dialog and views through the hooks without including their headers.
const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.varidomeListCreate = [](int scrollY) { varidomeListCreate(scrollY); };
    hooks.varidomeListRemove = [] { varidomeListRemove(); };
    hooks.closeVaridomeRangesDialog = [] { closeVaridomeRangesDialog(); };
    hooks.createVaridomeUI = [] { createVaridomeUI(); };
});

}  // namespace

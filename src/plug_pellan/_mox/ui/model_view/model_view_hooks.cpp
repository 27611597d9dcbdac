// The reaction-network view's slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"

namespace {

const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.viewModelFSCreate = [] { viewModelFSCreate(); };
    hooks.viewModelRemove = [] { viewModelRemove(); };
});

}  // namespace

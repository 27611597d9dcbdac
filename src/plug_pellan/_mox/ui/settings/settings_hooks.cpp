// The settings panels' slots in the panel hooks.

#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/settings/simulation_settings_panel.h"
#include "plug_pellan/_mox/ui/settings/varidome_settings_panel.h"

namespace {

const PanelHookRegistration registration([](PanelHooks& hooks) {
    hooks.updateVaridomeSettingsUI = [] { updateVaridomeSettingsUI(); };
    hooks.updateSimulationSettingsUI = [] { updateSimulationSettingsUI(); };
});

}  // namespace

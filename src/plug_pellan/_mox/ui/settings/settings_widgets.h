#pragma once
// Puts a settings panel's bindings on the layout's widgets.

#include <vector>

#include "plug_pellan/_mox/panels/settings/settings_bindings.h"

// In order; a widget the layout lacks is skipped.
void applySettingsBindings(const std::vector<mox::panels::SettingsWidgetBinding>& bindings);

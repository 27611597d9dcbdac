#pragma once
// Puts a settings panel's bindings on the layout's widgets.

#include <vector>

#include "plug_pellan/_mox/panels/settings/settings_bindings.h"
#include "plug_pellan/_mox/panels/settings/settings_mirror.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

// In order; a widget the layout lacks is skipped.
void applySettingsBindings(const std::vector<mox::panels::SettingsWidgetBinding>& bindings);

// A panel's mirror of one part of the settings whose widgets show the
// bindings of its copy, put on them again whenever the session's settings
// change. Every use follows the current session, so a replaced one is picked up.
template <class Part, Part xcore::Settings::*part,
          std::vector<mox::panels::SettingsWidgetBinding> (*bindings)(Part&)>
mox::panels::SettingsMirror<Part>& boundSettingsMirror()
{
    static mox::panels::SettingsMirror<Part> mirror(part, [] { applySettingsBindings(bindings(mirror.copy)); });
    mirror.follow(theSession());
    return mirror;
}

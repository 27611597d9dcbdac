#pragma once
// Puts a settings panel's bindings on the layout's widgets.

#include <vector>

#include "plug_pellan/_mox/panels/settings/settings_bindings.h"
#include "plug_pellan/_mox/panels/settings/settings_mirror.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

// In order; a widget the layout lacks is skipped.
void applySettingsBindings(const std::vector<mox::panels::SettingsWidgetBinding>& bindings);

// A panel's mirror of one part of the settings whose widgets show the
// bindings of its copy, put on them again whenever the session's settings
// change. Every use follows the current session, so a replaced one is picked up.
template <class Part, Part xcore::Settings::*part,
          std::vector<mox::panels::SettingsWidgetBinding> (*bindings)(Part&)>
struct BoundSettingsMirror {
    mox::panels::SettingsMirror<Part> mirror{part, [this] { applySettingsBindings(bindings(mirror.copy)); }};
};

// The plug-in context holds the mirror.
template <class Part, Part xcore::Settings::*part,
          std::vector<mox::panels::SettingsWidgetBinding> (*bindings)(Part&)>
mox::panels::SettingsMirror<Part>& boundSettingsMirror()
{
    mox::panels::SettingsMirror<Part>& mirror = moxUi().state<BoundSettingsMirror<Part, part, bindings>>().mirror;
    mirror.follow(theSession());
    return mirror;
}

#pragma once
// Plug-in switching: a requested plug-in starts at the next frame's
// maintenance, after the running one has shut down; at most one runs at a
// time. Also the choice buttons, one per registered plug-in. Main thread only.

#include <string>
#include <vector>

// A requested plug-in, empty when none is pending.
extern std::string newPlugin;

// "PluginChange": an empty name or the running plug-in's is ignored, as is a
// name too long for `curPlugin` (traced, never cut); otherwise it is pending.
void requestPluginChange(const char* name);

// Performs a pending switch when the name is registered (else it stays
// pending). True when a plug-in was started.
bool pluginMaintain();

// Calls a function export ("startup", "shutdown", ...) of a plug-in; false
// when the plug-in or the export is missing.
bool callPluginExport(const char* plugin, const char* exportName);
// A function export returning an int; `fallback` when missing.
int callPluginIntExport(const char* plugin, const char* exportName, int fallback);

// The registered plug-in names in byte order.
std::vector<std::string> registeredPluginNames();
// The key binding of the choice button at `index` (0-based): "5.1" .. "5.9",
// "6.0", "6.1", ...
std::string pluginChoiceKeyBinding(int index);
// Columns of the button panel: 3 above 20 plug-ins, else 2.
int pluginChoiceColumns(int pluginCount);
// "BuildPluginChoiceButton": one button per plug-in (other than "null") in
// "pluginButtonPanel"; nothing without that panel.
void buildPluginChoiceButtons();

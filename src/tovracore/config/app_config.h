#pragma once
// The program options: the shell's own switches, the plug-in's section and an
// open-ended map of further keys (for instance "copyPixels" and the plug-in
// folders "pluginPath_<name>"). Start-up imports the ".cfg" option files into
// the instance; the plug-in then loads the per-user options file over it.
// Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "tovracore/config/config_value.h"
#include "tovracore/config/mox_config.h"

class ZHashTable;

struct AppConfig {
    // Written to the file only when not empty.
    std::string startupPlugin;
    bool displayOptimize = false;
    bool fullscreen = false;
    bool pythonDebug = false;
    // The per-user folders become "." (the shell mirrors this into
    // setIgnoreUserLocal once the option files are read).
    bool ignoreUserLocal = false;
    MoxConfig mox;
    ConfigExtensions extensions;

    // The process's one record, created with the defaults on first use.
    static AppConfig& instance();

    // The named fields from their keys (absent keys give the defaults), then
    // every key that belongs to neither section's fields and does not begin
    // with "Mox_" into `extensions`. Leaves `mox` alone: callers import it
    // from the same table right after.
    void importFromLegacy(ZHashTable& table);
    // The "app" section; keys sorted, an empty text and an empty map left out.
    nlohmann::json toJson() const;
    // As MoxConfig::fromJson, for the "app" section.
    void fromJson(const nlohmann::json& section);

    // The text under the key in `extensions`; the default when absent or not a text.
    std::string getS(std::string_view key, std::string_view dflt = {}) const;
    template <typename T>
    std::optional<T> getExtension(std::string_view key) const
    {
        return configExtension<T>(extensions, key);
    }
    // The text of "pluginPath_<name>", or nothing for an empty name, a missing
    // key or a key that holds no text.
    std::optional<std::string> getPluginPath(std::string_view name) const;
};

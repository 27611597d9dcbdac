/*
 * Moves the general options between three forms: the legacy key table, the record's fields and the
 * "app" JSON section. importFromLegacy overwrites its named fields, defaults included, while
 * fromJson changes just the members present, so a JSON file loaded after an import is layered over
 * it. Both merge into the same extensions map without clearing it, and the typed getters read from
 * that map.
 */
#include "tovracore/config/app_config.h"

#include <array>

#include <nlohmann/json.hpp>

#include "oxulib/table/zhashtable.h"
#include "tovracore/config/config_json.h"

namespace {

// Keys of named fields of either section that do not begin with "Mox_".
constexpr std::array<std::string_view, 13> kNamedKeys = {
    "startupPlugin",   "displayOptimize",        "fullscreen",   "pythonDebug",
    "ignoreUserLocal", "varidomeCompact",        "varidomeSolid", "varidomeGrayscale",
    "insertBoundaryFeatures", "findCyclesInReactions", "userDefault_thickLines", "varidomeFile",
    "autosave",
};

// Filter handed to importConfigExtensions. It refuses what MoxConfig reads from the same table:
// "Mox_" keys by prefix, and unprefixed ones such as "autosave" through kNamedKeys. A new named
// field without the prefix needs an entry there, or its value is also stored as an extension.
bool isAppExtensionKey(std::string_view key)
{
    if (key.starts_with("Mox_")) return false;
    for (std::string_view named : kNamedKeys)
        if (key == named) return false;
    return true;
}

}  // namespace

AppConfig& AppConfig::instance()
{
    static AppConfig config;
    return config;
}

void AppConfig::importFromLegacy(ZHashTable& table)
{
    const char* plugin = table.getS("startupPlugin", "");
    startupPlugin = plugin ? plugin : "";
    displayOptimize = table.getI("displayOptimize", 0) != 0;
    fullscreen = table.getI("fullscreen", 0) != 0;
    pythonDebug = table.getI("pythonDebug", 0) != 0;
    ignoreUserLocal = table.getI("ignoreUserLocal", 0) != 0;
    importConfigExtensions(table, extensions, isAppExtensionKey);
}

nlohmann::json AppConfig::toJson() const
{
    nlohmann::json j = nlohmann::json::object();
    putTextMember(j, "startupPlugin", startupPlugin);
    j["displayOptimize"] = displayOptimize;
    j["fullscreen"] = fullscreen;
    j["pythonDebug"] = pythonDebug;
    j["ignoreUserLocal"] = ignoreUserLocal;
    putExtensionsMember(j, extensions);
    return j;
}

void AppConfig::fromJson(const nlohmann::json& section)
{
    if (!section.is_object()) return;
    // takeMember throws on a member of the wrong type, which ends the load at that point: earlier
    // members are already taken and later ones keep their values. ConfigIO::loadFromJson catches
    // it.
    takeMember(section, "startupPlugin", startupPlugin);
    takeMember(section, "displayOptimize", displayOptimize);
    takeMember(section, "fullscreen", fullscreen);
    takeMember(section, "pythonDebug", pythonDebug);
    takeMember(section, "ignoreUserLocal", ignoreUserLocal);
    mergeExtensionsMember(section, extensions);
}

std::string AppConfig::getS(std::string_view key, std::string_view dflt) const
{
    // getExtension returns its own copy, so moving the text out does not disturb the map.
    if (auto value = getExtension<std::string>(key)) return std::move(*value);
    return std::string(dflt);
}

std::optional<std::string> AppConfig::getPluginPath(std::string_view name) const
{
    if (name.empty()) return std::nullopt;
    return getExtension<std::string>(std::string("pluginPath_") + std::string(name));
}

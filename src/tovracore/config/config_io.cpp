#include "tovracore/config/config_io.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "oxulib/config/zconfig.h"
#include "oxulib/table/zhashtable.h"
#include "tovracore/config/app_config.h"
#include "tovracore/logging/trace_log.h"
#include "xcore/io/safe_write.h"

namespace {

bool readWhole(const std::string& path, std::string& contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

std::string ConfigIO::getJsonConfigPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A dot before the file name, or the one leading a hidden file's name, starts no extension.
    if (dot == std::string::npos || dot <= nameStart) return path + ".json";
    return path.substr(0, dot + 1) + "json";
}

bool ConfigIO::isLegacyIniFormat(std::string_view contents)
{
    const std::size_t first = contents.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    if (contents[first] == '[' || contents[first] == '{') return false;
    return contents.find('=') != std::string_view::npos;
}

nlohmann::json ConfigIO::buildConfigJson(const AppConfig& config)
{
    nlohmann::json root = nlohmann::json::object();
    root["version"] = kFormatVersion;
    root["app"] = config.toJson();
    root["mox"] = config.mox.toJson();
    return root;
}

std::string ConfigIO::serializeConfig(const AppConfig& config)
{
    const nlohmann::json root = buildConfigJson(config);
    try {
        return root.dump(4);
    } catch (const nlohmann::json::type_error&) {
        // A path from a file system in another encoding: keep the rest of the options.
        trace("Program options hold text that is not UTF-8; written with U+FFFD in place of the bad bytes\n");
        return root.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

bool ConfigIO::loadFromJson(std::string_view contents, AppConfig& config)
{
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(contents.begin(), contents.end());
    } catch (const nlohmann::json::exception& e) {
        trace("JSON parse failed: %s\n", e.what());
        return false;
    }
    try {
        const int version = root.value("version", kFormatVersion);
        if (version > kFormatVersion)
            trace("Config file version %d is newer than supported version %d\n", version, kFormatVersion);
        if (const auto app = root.find("app"); app != root.end()) config.fromJson(*app);
        if (const auto mox = root.find("mox"); mox != root.end()) config.mox.fromJson(*mox);
    } catch (const nlohmann::json::exception& e) {
        trace("JSON parse failed: %s\n", e.what());
        return false;
    }
    return true;
}

bool ConfigIO::loadFromLegacyIni(const std::string& path, AppConfig& config)
{
    ZHashTable table(64);
    if (!zConfigLoadFile(path.c_str(), &table)) return false;
    config.importFromLegacy(table);
    config.mox.importFromLegacy(table);
    trace("Migrated config from legacy INI format: %s\n", path.c_str());
    return true;
}

bool ConfigIO::loadConfig(const std::string& path, AppConfig& config)
{
    const std::string jsonPath = getJsonConfigPath(path);
    std::string contents;
    if (readWhole(jsonPath, contents) && loadFromJson(contents, config)) {
        trace("Loaded config from JSON: %s\n", jsonPath.c_str());
        return true;
    }
    if (!readWhole(path, contents)) {
        trace("Config file not found: %s\n", path.c_str());
        return false;
    }
    if (loadFromJson(contents, config)) {
        trace("Loaded config from JSON: %s\n", path.c_str());
        return true;
    }
    if (isLegacyIniFormat(contents)) {
        trace("Detected legacy INI format, migrating: %s\n", path.c_str());
        return loadFromLegacyIni(path, config);
    }
    trace("Failed to parse config file: %s\n", path.c_str());
    return false;
}

bool ConfigIO::saveConfig(const std::string& path, const AppConfig& config)
{
    const std::string jsonPath = getJsonConfigPath(path);
    const std::string bytes = serializeConfig(config);
    // Many actions save the options without changing them (every import does); a file that
    // already holds these bytes is left alone rather than rewritten and synced to disk.
    std::string current;
    if (readWhole(jsonPath, current) && current == bytes) {
        trace("Config file unchanged: %s\n", jsonPath.c_str());
        return true;
    }
    const pellan::io::SafeWriteResult result = pellan::io::writeFileSafely(jsonPath, bytes.data(), bytes.size());
    if (!result.ok) {
        if (result.code == "open-failed")
            trace("Failed to open config file for writing: %s (%s)\n", jsonPath.c_str(), result.message.c_str());
        else
            trace("Failed to write config file: %s (%s)\n", jsonPath.c_str(), result.message.c_str());
        return false;
    }
    trace("Saved config to JSON: %s\n", jsonPath.c_str());
    return true;
}

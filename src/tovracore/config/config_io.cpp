/*
 * Loads and saves the program options, with JSON as the written form and key = value text as a
 * form that is read and migrated. loadConfig tries the JSON path, then the given path, deciding by
 * content rather than by extension how the latter is read. saveConfig serializes first and
 * compares with the file on disk before it writes. Texts that are not UTF-8 make a round trip
 * through a side table: serializeConfig records their bytes by JSON pointer, and loadFromJson puts
 * them back before the sections are read.
 */
#include "tovracore/config/config_io.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "oxulib/config/zconfig.h"
#include "oxulib/table/zhashtable.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/startup_file.h"
#include "trace_log/trace_log.h"
#include "project/io/safe_write.h"

namespace {

// Only a regular file of a bounded size is read: a folder, a pipe or a device
// in the file's place neither ends nor holds up the start. `unreadable` gets
// the first reason a file there could not be read.
bool readWhole(const std::string& path, std::string& contents, std::string* unreadable = nullptr)
{
    StartupFileRead read = readStartupFile(path);
    if (!read.bytes) {
        // A missing file leaves no reason behind; by that loadConfig tells "not found" from
        // "cannot be read".
        if (unreadable && unreadable->empty() && !read.missing) *unreadable = read.reason;
        return false;
    }
    contents = std::move(*read.bytes);
    return true;
}

void importLegacyText(const std::string& contents, const std::string& path, AppConfig& config)
{
    // One parsed table feeds both sections. Their key filters do not overlap, so no key ends up in
    // both extension maps.
    ZHashTable table(64);
    zConfigParse(contents.c_str(), &table);
    config.importFromLegacy(table);
    config.mox.importFromLegacy(table);
    trace("Migrated config from legacy INI format: %s\n", path.c_str());
}

constexpr const char* kTextBytesKey = "textBytes";

// Lets the JSON library judge: its dump, with the default strict error handler, throws type_error
// on a string that is not valid UTF-8.
bool isUtf8(const std::string& text)
{
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Two lower-case digits a byte, high half first: the byte 0xE9 becomes "e9".
std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The inverse of hexOf, and as strict: an odd length, an upper-case digit or another character
// gives nothing instead of a partial text. "e9" gives 14 * 16 + 9 = 233, the byte 0xE9. An empty
// input gives an empty text.
std::optional<std::string> bytesOfHex(const std::string& hex)
{
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// Escapes a key as JSON pointers require, so a "/" inside it is not taken for a step down: "a/b~c"
// becomes "a~1b~0c".
std::string pointerToken(const std::string& key)
{
    std::string token;
    for (const char c : key) {
        if (c == '~') token += "~0";
        else if (c == '/') token += "~1";
        else token += c;
    }
    return token;
}

// Collects the texts that are not UTF-8 below `value`, by JSON pointer.
void collectNonUtf8(const nlohmann::json& value, const std::string& pointer, nlohmann::json& found)
{
    // Arrays are not entered, as the tree from buildConfigJson holds none. A bad model path is
    // recorded under "/mox/modelPath".
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (!isUtf8(text)) found[pointer] = hexOf(text);
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) collectNonUtf8(member, pointer + "/" + pointerToken(key), found);
    }
}

// Puts the recorded bytes back in place of their replaced texts; an entry
// that names no text, or is not hexadecimal, is passed over.
void restoreTextBytes(nlohmann::json& root)
{
    const auto recorded = root.find(kTextBytesKey);
    if (recorded == root.end() || !recorded->is_object()) return;
    for (const auto& [pointer, hex] : recorded->items()) {
        if (!hex.is_string()) continue;
        const std::optional<std::string> bytes = bytesOfHex(hex.get<std::string>());
        if (!bytes) continue;
        // The pointer comes from the file: at() throws when it leads nowhere, and the json_pointer
        // constructor when it is malformed. Catching inside the loop lets the remaining entries
        // still be restored.
        try {
            nlohmann::json& target = root.at(nlohmann::json::json_pointer(pointer));
            if (target.is_string()) target = *bytes;
        } catch (const nlohmann::json::exception&) {
        }
    }
}

}  // namespace

std::string ConfigIO::getJsonConfigPath(const std::string& path)
{
    // For "/a.b/opts" the name starts at 5 and the last dot is at 2, so ".json" is appended. For
    // "/a/.opts" both are 3, giving "/a/.opts.json". "/a/moxrecent.opt" becomes
    // "/a/moxrecent.json", and a path already ending in ".json" comes back unchanged, a case
    // loadConfig has to allow for.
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
    // A damaged JSON file may well contain an "=" in some text; its opening bracket keeps it from
    // being imported as key = value lines.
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
    nlohmann::json root = buildConfigJson(config);
    // The strict dump is tried first, so the search for bad texts runs only when the library has
    // refused one.
    try {
        return root.dump(4);
    } catch (const nlohmann::json::type_error&) {
        // A path from a file system in another encoding: the file stays JSON,
        // and the path's own bytes come back when it is read.
        nlohmann::json bytes = nlohmann::json::object();
        // Must run while root still holds the original bytes. The replacing dump below changes the
        // output text, not the tree, and the hexadecimal texts are plain ASCII.
        collectNonUtf8(root, "", bytes);
        trace("Program options hold text that is not UTF-8; written with U+FFFD in place of the bad bytes, "
              "the bytes kept under \"%s\"\n", kTextBytesKey);
        if (!bytes.empty()) root[kTextBytesKey] = std::move(bytes);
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
        // Has to precede the two fromJson calls, which copy the texts out of root.
        if (root.is_object()) restoreTextBytes(root);
        // An absent version counts as the current one. value() throws type_error when root is not
        // an object, so a file holding just an array or a number is refused here, as is a version
        // that is not a number.
        const int version = root.value("version", kFormatVersion);
        // A newer file gets a trace line but is still read.
        if (version > kFormatVersion)
            trace("Config file version %d is newer than supported version %d\n", version, kFormatVersion);
        // The order matters on failure: a type error in "app" ends the load before "mox" is
        // touched.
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
    std::string contents;
    // The contents are imported without the isLegacyIniFormat test, so the caller must know the
    // file is of the older form.
    if (!readWhole(path, contents)) return false;
    importLegacyText(contents, path, config);
    return true;
}

bool ConfigIO::loadConfig(const std::string& path, AppConfig& config, LoadedAs* loadedAs, std::string* unreadable)
{
    LoadedAs ignored = LoadedAs::Nothing;
    LoadedAs& how = loadedAs ? *loadedAs : ignored;
    how = LoadedAs::Nothing;
    std::string whyNot;
    const std::string jsonPath = getJsonConfigPath(path);
    std::string contents;
    const bool jsonRead = readWhole(jsonPath, contents, &whyNot);
    // JSON that is read but fails to load does not end the attempt: the given path is tried next.
    // Members taken before a type error stay in config meanwhile.
    if (jsonRead && loadFromJson(contents, config)) {
        trace("Loaded config from JSON: %s\n", jsonPath.c_str());
        how = LoadedAs::Json;
        return true;
    }
    // The JSON path refused once is not opened again.
    if ((!jsonRead && jsonPath == path && !whyNot.empty()) || !readWhole(path, contents, &whyNot)) {
        // If both paths were refused this is the JSON path's reason, since readWhole keeps the
        // first.
        if (unreadable) *unreadable = whyNot;
        trace(whyNot.empty() ? "Config file not found: %s\n" : "Config file cannot be read: %s\n", path.c_str());
        return false;
    }
    if (loadFromJson(contents, config)) {
        trace("Loaded config from JSON: %s\n", path.c_str());
        how = LoadedAs::Json;
        return true;
    }
    // Reached after JSON parsing has failed, also when path itself ends in ".json", so key = value
    // text under such a name is still migrated.
    if (isLegacyIniFormat(contents)) {
        trace("Detected legacy INI format, migrating: %s\n", path.c_str());
        importLegacyText(contents, path, config);
        how = LoadedAs::Legacy;
        return true;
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
    // A current file that is missing or cannot be read counts as different, and the write goes
    // ahead.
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

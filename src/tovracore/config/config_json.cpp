/*
 * Carries option values between C++ fields and JSON objects for both sections. Writing leaves out
 * empty texts and an empty map, and reading leaves a field alone when its member is absent, so the
 * two directions fit together. Named fields are strict and throw on a wrong type, while the
 * extensions map passes over values it has no type for.
 */
#include "tovracore/config/config_json.h"

#include <cstdint>
#include <limits>

void putTextMember(nlohmann::json& object, const char* key, const std::string& text)
{
    if (!text.empty()) object[key] = text;
}

void putExtensionsMember(nlohmann::json& object, const ConfigExtensions& extensions)
{
    if (extensions.empty()) return;
    nlohmann::json map = nlohmann::json::object();
    for (const auto& entry : extensions) {
        const std::string& key = entry.first;
        // Each alternative keeps its own JSON type. A real 2.0 is written as "2.0", not "2", so it
        // is read back as a real and getD still finds it.
        std::visit([&map, &key](const auto& v) { map[key] = v; }, entry.second);
    }
    object["extensions"] = std::move(map);
}

void takeMember(const nlohmann::json& object, const char* key, bool& field)
{
    const auto it = object.find(key);
    // get_ref does not convert: a 1 in place of true throws type_error before the assignment, so
    // the field is untouched.
    if (it != object.end()) field = it->get_ref<const nlohmann::json::boolean_t&>();
}

void takeMember(const nlohmann::json& object, const char* key, std::string& field)
{
    const auto it = object.find(key);
    if (it != object.end()) field = it->get_ref<const nlohmann::json::string_t&>();
}

namespace {

// An integer beyond 32 bits (only a hand-edited file holds one) keeps its
// value as a real rather than wrapping into another number.
ConfigValue integerValue(const nlohmann::json& value)
{
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // The parser stores non-negative integers as unsigned and negative ones as signed. The
    // unsigned case goes first because a value above the signed 64-bit range would wrap in the
    // read below. 2147483647 stays an integer, 2147483648 becomes a real.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(hi)) return static_cast<std::int32_t>(u);
        return static_cast<double>(u);
    }
    const auto i = value.get<std::int64_t>();
    if (i >= lo && i <= hi) return static_cast<std::int32_t>(i);
    return static_cast<double>(i);
}

}  // namespace

void mergeExtensionsMember(const nlohmann::json& object, ConfigExtensions& extensions)
{
    const auto it = object.find("extensions");
    if (it == object.end() || !it->is_object()) return;
    // Entries whose keys the section does not name are kept, and a named key takes the new value
    // together with its type.
    for (const auto& [key, value] : it->items()) {
        if (value.is_boolean()) {
            extensions.insert_or_assign(key, ConfigValue{value.get<bool>()});
        } else if (value.is_number_integer()) {
            extensions.insert_or_assign(key, integerValue(value));
        } else if (value.is_number_float()) {
            extensions.insert_or_assign(key, ConfigValue{value.get<double>()});
        } else if (value.is_string()) {
            extensions.insert_or_assign(key, ConfigValue{value.get<std::string>()});
        }
    }
}

#pragma once
// The open-ended part of the program options: a text key to one value of
// int, real, text or bool. A typed read of an entry that holds another type
// reads as absent, so a key never changes meaning behind a caller's back.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

using ConfigValue = std::variant<std::int32_t, double, std::string, bool>;
// Ordered by key bytes, the order the options file lists them in.
using ConfigExtensions = std::map<std::string, ConfigValue, std::less<>>;

// The value of type T under the key, or nothing when absent or of another type.
template <typename T>
std::optional<T> configExtension(const ConfigExtensions& map, std::string_view key)
{
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::nullopt;
}

class ZHashTable;

// Every entry of an options table for which `take(key)` answers true, stored
// by the entry's type: 32-bit integers (signed or unsigned) as int, texts as
// text, doubles as real; other types are skipped. Replaces entries of the
// same key.
void importConfigExtensions(ZHashTable& table, ConfigExtensions& into, bool (*take)(std::string_view key));

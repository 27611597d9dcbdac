/*
 * Copies the accepted entries of a legacy option table into an extensions map. It goes through the
 * table by slot index, asks the caller's filter about each key, and picks the variant's
 * alternative from the slot's type tag. The map orders the entries by key, so slot order does not
 * show in the result.
 */
#include "tovracore/config/config_value.h"

#include <cstring>

#include "oxulib/table/zhashtable.h"

void importConfigExtensions(ZHashTable& table, ConfigExtensions& into, bool (*take)(std::string_view key))
{
    for (int i = 0; i < table.size; ++i) {
        int keyLen = 0;
        const char* keyBytes = table.getKey(i, &keyLen);
        // The index runs over slots, and one without a key has nothing to import.
        if (!keyBytes) continue;
        // strnlen stops at the first null byte or at keyLen, so the key comes out the same whether
        // or not the length counts a terminator.
        const std::string key(keyBytes, strnlen(keyBytes, static_cast<std::size_t>(keyLen)));
        if (!take(key)) continue;
        switch (table.getType(i)) {
            case zhS32:
                into.insert_or_assign(key, ConfigValue{table.getValI(i)});
                break;
            // An unsigned 4294967295 is stored as -1.
            case zhU32:
                // The unsigned bits as the int the older release kept.
                into.insert_or_assign(key, ConfigValue{static_cast<std::int32_t>(table.getValU(i))});
                break;
            case zhDBL:
                into.insert_or_assign(key, ConfigValue{table.getValD(i)});
                break;
            case zhSTR: {
                int valLen = 0;
                const char* text = table.getValb(i, &valLen);
                into.insert_or_assign(key, ConfigValue{std::string(text, strnlen(text, static_cast<std::size_t>(valLen)))});
                break;
            }
            default:
                break;  // blobs, 64-bit integers, floats and pointers have no place in the file
        }
    }
}

/*
 * Resets the options, then hands each live table entry to putStored under its key, with its type
 * code and value bytes.
 */
#include "plug_pellan/_mox/io/tables/view_options_zhashtable.h"

#include <string_view>

#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/io/tables/zhashtable_entries.h"

namespace mox {

void viewOptionsFromHashTable(xcore::ViewOptions& options, const ZHashTable& table) {
    options.clear();
    forEachEntry(table, [&](const char* key, int keyLength, int type, const char* value, int valueLength) {
        // Text keys are stored with their NUL.
        std::string_view name(key, static_cast<std::size_t>(keyLength));
        // Drops one NUL at most; back() needs a non-empty key.
        if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        options.putStored(name, type, value, valueLength);
    });
}

}  // namespace mox

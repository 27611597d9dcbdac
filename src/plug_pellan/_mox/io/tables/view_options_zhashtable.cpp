// ViewOptions read from the base library's table; the core's reader is with
// the record in the project library, which cannot see this table.
#include <string_view>

#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/io/tables/zhashtable_entries.h"
#include "project/document/view_options.h"

namespace xcore {

void ViewOptions::fromHashTable(const ZHashTable& table) {
    clear();
    mox::forEachEntry(table, [&](const char* key, int keyLength, int type, const char* value, int valueLength) {
        // Text keys are stored with their NUL.
        std::string_view name(key, static_cast<std::size_t>(keyLength));
        if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
        putStored(name, type, value, valueLength);
    });
}

}  // namespace xcore

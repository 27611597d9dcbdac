#pragma once
// A reading walk over the live entries of a base-library table, in slot order.

#include "oxulib/table/zhashtable.h"

namespace mox {

// Calls visit(key, keyLength, type, value, valueLength) for every live entry,
// holding the table's lock, when it has one, for the whole walk. Only the lock
// is touched, so a const table may be walked.
template <class Visit>
void forEachEntry(const ZHashTable& table, Visit&& visit) {
    auto& t = const_cast<ZHashTable&>(table);
    struct Hold {
        ZHashTable& table;
        const bool locked;
        explicit Hold(ZHashTable& tbl) : table(tbl), locked(tbl.isThreadSafe() != 0) {
            if (locked) table.lock();
        }
        ~Hold() {
            if (locked) table.unlock();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    } hold(t);
    for (int i = 0; i < t.size; ++i) {
        int keyLength = 0;
        const char* key = t.getKey(i, &keyLength, 1);
        if (!key) continue;
        int valueLength = 0;
        const char* value = t.getValb(i, &valueLength, 1);
        visit(key, keyLength, t.getType(i, 1), value, valueLength);
    }
}

}  // namespace mox

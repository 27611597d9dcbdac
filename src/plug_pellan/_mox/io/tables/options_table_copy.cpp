#include "plug_pellan/_mox/io/tables/options_table_copy.h"

#include <cstdint>
#include <vector>

#include "plug_pellan/_mox/io/tables/zhashtable_entries.h"
#include "primitives/packed_table.h"

namespace mox {

// Both tables store the type codes of the shared packed form; the copies
// below pass codes through unchanged.
static_assert(zhBIN == v2::zhBIN && zhSTR == v2::zhSTR && zhS32 == v2::zhS32 && zhU32 == v2::zhU32 &&
              zhS64 == v2::zhS64 && zhFLT == v2::zhFLT && zhDBL == v2::zhDBL && zhPTR == v2::zhPTR &&
              zhPFR == v2::zhPFR);

namespace {

// Either table takes ownership of an owned pointer stored through its writer.
// One read from a packed block never does, and keeps the type code.
bool isOwnedPointer(int type, int valueLength) { return type == zhPFR && valueLength == 8; }

std::vector<std::uint8_t> oneEntryBlock(int type, const void* key, int keyLength, const void* value,
                                        int valueLength) {
    xcore::packed::Writer writer;
    writer.add(type, key, static_cast<std::size_t>(keyLength), value, static_cast<std::size_t>(valueLength));
    return writer.finish();
}

}  // namespace

void copyOptionsTable(const ZHashTable& from, v2::HashTable& to) {
    to.clear();
    forEachEntry(from, [&](const char* key, int keyLength, int type, const char* value, int valueLength) {
        if (isOwnedPointer(type, valueLength))
            v2::unpack(oneEntryBlock(type, key, keyLength, value, valueLength), to);
        else
            to.bputB(key, keyLength, value, valueLength, type);
    });
}

void copyOptionsTable(v2::HashTable& from, ZHashTable& to) {
    to.clear();
    v2::HashWalk walk(from);
    while (walk.next()) {
        if (isOwnedPointer(walk.type, walk.valueLength)) {
            const std::vector<std::uint8_t> block =
                oneEntryBlock(walk.type, walk.key, walk.keyLength, walk.value, walk.valueLength);
            zHashTableUnpack(block.data(), block.size(), to);
        } else {
            to.bputB(walk.key, walk.keyLength, walk.value, walk.valueLength, walk.type);
        }
    }
}

}  // namespace mox

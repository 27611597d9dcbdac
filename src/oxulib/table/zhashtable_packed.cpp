// ZHashTable packed form: one binary block with every entry and its type, in
// slot order. The bytes are the shared packed-table primitives', so the
// core's table reads these blocks and this one reads the core's.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <vector>

#include <spdlog/spdlog.h>

#include "oxulib/table/zhashtable.h"
#include "primitives/binary_io.h"
#include "primitives/packed_table.h"

namespace packed = xcore::packed;

// Works in two passes over the slots under one lock: the first adds up the exact size, the second
// writes the entries. Both passes must skip the same records (empty slots and those flagged
// zhDELETED), or the size and count in the header would not fit the bytes that follow. An empty
// table still gives a block, of header size and count 0. The caller releases the block with
// std::free, as zHashTableSave does; size may be null.
char* zHashTablePack(ZHashTable& table, unsigned int* size) {
    if (table.threadSafe) table.lock();
    std::size_t total = packed::kHeaderSize;
    int count = 0;
    for (int i = 0; i < table.size; ++i) {
        ZHashRecord* r = table.records[i];
        if (!r || (r->flags & zhDELETED)) continue;
        total += packed::entrySize(static_cast<std::size_t>(r->keyLen), static_cast<std::size_t>(r->valLen));
        ++count;
    }
    auto* block = static_cast<std::uint8_t*>(std::malloc(total));
    std::uint8_t* out = packed::putHeader(block, static_cast<std::int32_t>(total), count);
    for (int i = 0; i < table.size; ++i) {
        ZHashRecord* r = table.records[i];
        if (!r || (r->flags & zhDELETED)) continue;
        out = packed::putEntry(out, r->type, r->key(), static_cast<std::size_t>(r->keyLen), r->val(),
                               static_cast<std::size_t>(r->valLen));
    }
    if (table.threadSafe) table.unlock();
    if (size) *size = static_cast<unsigned int>(total);
    return reinterpret_cast<char*>(block);
}

// Adds the block's entries to whatever the table already holds; nothing is cleared first. The
// whole block is parsed and its types checked before the first store, so a refused block leaves
// the table as it was and returns 0. On success the result is the block's total size, not the
// number of entries.
int zHashTableUnpack(const void* block, std::size_t byteCount, ZHashTable& table) {
    packed::ReadError error = packed::ReadError::None;
    std::optional<packed::Block> parsed = packed::read(block, byteCount, &error);
    if (parsed) error = packed::checkTypes(*parsed, true);
    if (error != packed::ReadError::None) {
        spdlog::warn("zHashTableUnpack: block refused: {}", packed::readErrorText(error));
        return 0;
    }
    if (table.threadSafe) table.lock();
    // An empty range may have a null data pointer, so store() gets this valid address with length
    // 0 instead.
    static const std::uint8_t kNoBytes[1] = {0};
    for (const packed::Entry& e : parsed->entries) {
        if (e.ambiguousKey) {
            if (e.keySwapped) {
                std::int32_t k;
                // Copied with memcpy because key bytes inside a block need not be aligned for a
                // 32-bit integer.
                std::memcpy(&k, e.key.data(), 4);
                spdlog::warn("WARNING: ambiguous key in zHashTableUnpack(): ({}) - swapped.", k);
            } else {
                spdlog::warn("WARNING: ambiguous key in zHashTableUnpack(): ({}) - not swapped.",
                             reinterpret_cast<const char*>(e.key.data()));
            }
        }
        // Pointers read from bytes were never allocated here: never owned.
        table.store(e.key.empty() ? kNoBytes : e.key.data(), static_cast<int>(e.key.size()),
                    e.value.empty() ? kNoBytes : e.value.data(), static_cast<int>(e.value.size()), e.type, 0, 0,
                    nullptr);
    }
    if (table.threadSafe) table.unlock();
    return parsed->totalSize;
}

// Writes a 4-byte length in the machine's own byte order, then the block, which is the layout
// zHashTableLoad reads. The result is 1 only if both writes complete; a failed write may leave
// part of the data in the file.
int zHashTableSave(ZHashTable& table, std::FILE* file) {
    if (!file) return 0;
    unsigned int size = 0;
    char* block = zHashTablePack(table, &size);
    const std::int32_t length = static_cast<std::int32_t>(size);
    const bool ok = std::fwrite(&length, 4, 1, file) == 1 && std::fwrite(block, 1, size, file) == size;
    std::free(block);
    return ok ? 1 : 0;
}

int zHashTableLoad(std::FILE* file, ZHashTable& table) {
    if (!file) return 0;
    // The size field, then the block's magic and byte-order flag, which say
    // whether the size must be swapped.
    unsigned char head[12];
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return 0;
    // The flag can be tested before the byte order is known, because zero stays zero and nonzero
    // stays nonzero however the bytes are ordered. Bytes 0 to 3 of head are the length, 4 to 7 the
    // magic and 8 to 11 the flag.
    const std::int32_t length = xcore::int32At(head, xcore::int32At(head + 8, false) != 0);
    // The header size is cast to a signed type so that a negative length counts as too small; in
    // an unsigned comparison, -1 would pass as a huge size.
    if (length < static_cast<std::int32_t>(packed::kHeaderSize)) {
        spdlog::warn("zHashTableLoad: bad block size {}", length);
        return 0;
    }
    // Grow with what the file really holds, so a corrupt size cannot demand
    // a huge allocation.
    std::vector<std::uint8_t> block(head + 4, head + 12);
    // The length counts the whole block, including the 8 bytes already copied from head: for a
    // length of 100, 92 bytes are still to come from the file.
    if (!xcore::freadGrowing(file, block, static_cast<std::size_t>(length))) {
        spdlog::warn("zHashTableLoad: file ends inside the block");
        return 0;
    }
    return zHashTableUnpack(block.data(), block.size(), table) != 0 ? 1 : 0;
}

int zHashTableMachineIsBigEndian() { return xcore::isBigEndian() ? 1 : 0; }

void zHashTableByteSwap(unsigned char* bytes, int count) { xcore::byteSwap(bytes, count); }

std::size_t zHashTableFreadEndian(void* buffer, std::size_t itemSize, std::size_t itemCount, std::FILE* file,
                                  int swap) {
    return xcore::freadEndian(buffer, itemSize, itemCount, file, swap);
}

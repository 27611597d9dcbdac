#pragma once
// Byte-level reading of the older binary project format. Every failure throws
// DecodeError and leaves the shared cursor at the position to report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/table/hash_table.h"
#include "project/document/legacy/decode_error.h"
#include "primitives/binary_io.h"

namespace xcore::document {

class LegacyReader {
public:
    LegacyReader(MemCursor& cursor, int swap) : cursor(cursor), swap(swap) {}

    std::int32_t readInt();
    bool readFlag() { return readInt() != 0; }
    double readDouble();
    // 0 or more and no larger than the bytes left after it.
    std::size_t readCount();
    // n bytes; the text ends at the first NUL.
    std::string readString(std::size_t width);
    std::string readCountedString() { return readString(readCount()); }
    void readDoubles(std::vector<double>& out, std::size_t n);
    // A packed table with its own byte-order flag, 64 buckets.
    v2::HashTable readTable();
    void skip(std::size_t n);
    // Smallest record size a count must leave room for; never reserve beyond it.
    std::size_t reserveLimit(std::size_t minRecordSize) const {
        return minRecordSize == 0 ? cursor.remaining() : cursor.remaining() / minRecordSize;
    }

    MemCursor& cursor;
    int swap;
};

// rows x columns x elementSize, or DecodeError("truncated section") on overflow.
std::uint64_t checkedSize(std::uint64_t a, std::uint64_t b, std::uint64_t c = 1);

}  // namespace xcore::document

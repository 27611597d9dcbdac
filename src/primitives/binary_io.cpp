/*
 * Reads and writes fixed-size binary elements in memory blocks and stdio files, reversing their
 * bytes when asked. The compatibility header comes first: loading it yields the swap flag that the
 * caller passes to the reads that follow. Memory reads advance a shared MemCursor, and a short
 * read or an impossible count sets its failed flag, which nothing here clears, so a caller can
 * test it once after a series of reads.
 */
#include "primitives/binary_io.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <spdlog/spdlog.h>

namespace xcore {

bool isBigEndian()
{
    return std::endian::native == std::endian::big;
}

void byteSwap(unsigned char* bytes, int length)
{
    if (length < 2) return;
    std::reverse(bytes, bytes + length);
}

namespace {

template <typename Word>
void swapWords(unsigned char* p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        Word w;
        // Copying through a local word lets p have any alignment.
        std::memcpy(&w, p + i * sizeof w, sizeof w);
        if constexpr (sizeof w == 2) w = __builtin_bswap16(w);
        else if constexpr (sizeof w == 4) w = __builtin_bswap32(w);
        else w = __builtin_bswap64(w);
        std::memcpy(p + i * sizeof w, &w, sizeof w);
    }
}

// Large arrays of doubles are common in stored data: the usual sizes swap as
// whole words, which the compiler turns into one pass.
void swapElements(void* dest, std::size_t elemSize, std::size_t count)
{
    auto* p = static_cast<unsigned char*>(dest);
    switch (elemSize) {
    case 2: swapWords<std::uint16_t>(p, count); return;
    case 4: swapWords<std::uint32_t>(p, count); return;
    case 8: swapWords<std::uint64_t>(p, count); return;
    default:
        // Other sizes are reversed one element at a time; 1-byte elements pass through unchanged.
        for (std::size_t i = 0; i < count; ++i) byteSwap(p + i * elemSize, static_cast<int>(elemSize));
    }
}

}  // namespace

std::size_t readEndian(MemCursor& cursor, void* dest, std::size_t elemSize, std::size_t count,
                       int swap)
{
    if (elemSize == 0 || count == 0) return 0;
    std::size_t request = 0;
    const bool overflow = __builtin_mul_overflow(elemSize, count, &request);
    const std::size_t available = cursor.remaining();
    // When the product overflows, request holds a wrapped value and must not be used, so
    // everything left is taken instead.
    const std::size_t taken = overflow ? available : std::min(request, available);
    if (taken > 0) {
        std::memcpy(dest, cursor.data + cursor.pos, taken);
        cursor.pos += taken;
    }
    // With 10 bytes left, a request for three 4-byte elements takes all 10, returns 2 and marks
    // the cursor failed. The two odd bytes do reach dest, but are neither swapped nor counted.
    const std::size_t complete = taken / elemSize;
    if (swap != 0 && elemSize >= 2 && complete > 0) swapElements(dest, elemSize, complete);
    if (overflow || taken < request) cursor.failed = true;
    return complete;
}

std::size_t freadEndian(void* dest, std::size_t elemSize, std::size_t count, std::FILE* file,
                        int swap)
{
    // fread counts complete elements only, so a partial last element is not swapped.
    const std::size_t got = std::fread(dest, elemSize, count, file);
    if (swap != 0 && elemSize > 1 && got > 0) swapElements(dest, elemSize, got);
    return got;
}

std::int32_t int32At(const void* bytes, bool swap)
{
    // Works on a copy, so the source bytes stay unchanged and may have any alignment.
    unsigned char b[4];
    std::memcpy(b, bytes, 4);
    if (swap) byteSwap(b, 4);
    std::int32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

bool freadGrowing(std::FILE* file, std::vector<std::uint8_t>& block, std::size_t size)
{
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    while (block.size() < size) {
        // Bytes already in the block count towards size, and new ones are appended: from empty,
        // 2.5 MiB arrives as 1, 1 and 0.5 MiB. After a short read the block keeps its full last
        // chunk, so its size does not tell how much was read.
        const std::size_t n = std::min(kChunk, size - block.size());
        const std::size_t old = block.size();
        block.resize(old + n);
        if (std::fread(block.data() + old, 1, n, file) != n) return false;
    }
    return true;
}

bool canHold(MemCursor& cursor, std::int64_t count, std::size_t minElemSize)
{
    // Zero and negative counts pass and leave the cursor alone; a caller must still treat a
    // negative count as no elements.
    if (count <= 0) return true;
    const std::size_t unit = std::max<std::size_t>(minElemSize, 1);
    // Dividing the remaining bytes avoids a product that could overflow. With 10 bytes left and
    // 4-byte elements the limit is 2, so a count of 3 fails.
    if (static_cast<std::uint64_t>(count) <= cursor.remaining() / unit) return true;
    cursor.failed = true;
    // The maximum keeps a position already beyond the end from moving back.
    cursor.pos = std::max(cursor.pos, cursor.size);
    return false;
}

void saveBinaryCompatData(MemSink& sink)
{
    // The field order is shared with loadBinaryCompatData: byte-order flag, version, size field,
    // enum size. The loader passes the third on unchecked and insists on 4 for the last.
    const std::int32_t header[4] = {isBigEndian() ? 1 : 0, kBinaryCompatVersion, 8, 4};
    sink.write(header, sizeof header);
}

namespace {

bool readInt32(MemCursor& cursor, std::int32_t& value, int swap)
{
    // An exhausted cursor copies nothing, so the caller then sees this zero.
    value = 0;
    return readEndian(cursor, &value, sizeof value, 1, swap) == 1;
}

}  // namespace

bool loadBinaryCompatData(MemCursor& cursor, int& swap, int& sizeField)
{
    swap = 0;
    sizeField = 4;

    // An older header form starts with a zero byte followed by the value 4; it is not accepted.
    if (cursor.remaining() >= 5) {
        // Looks ahead five bytes, then restores the position so the fields are read from the
        // start. An accepted header with flag 0 also begins with a zero byte, but three more zeros
        // follow, so on a little-endian host the next integer cannot be 4.
        const std::size_t start = cursor.pos;
        unsigned char first = 0;
        std::int32_t next = 0;
        readEndian(cursor, &first, 1, 1, 0);
        readEndian(cursor, &next, sizeof next, 1, 0);
        if (first == 0 && next == 4) return false;
        cursor.pos = start;
    }

    std::int32_t flag = 0;
    // Read without swapping, since the byte order is not known yet; zero and nonzero look the same
    // in either order.
    if (!readInt32(cursor, flag, 0)) return false;
    if (flag != 0) swap = 1;

    std::int32_t version = 0;
    // The version is the first field read with the chosen order, so a wrong swap flag shows up
    // here as a mismatch.
    if (!readInt32(cursor, version, swap) || version != kBinaryCompatVersion) return false;

    std::int32_t size = 0;
    if (!readInt32(cursor, size, swap)) return false;
    sizeField = size;

    std::int32_t enumSize = 0;
    if (!readInt32(cursor, enumSize, swap)) return false;
    if (enumSize != 4) {
        spdlog::error("ERROR loading data: enumsize is not compatible with binary data!");
        return false;
    }
    return true;
}

bool saveBinaryCompatData(std::FILE* file)
{
    // Builds the header through the memory version, so both forms write identical bytes.
    std::vector<char> bytes;
    MemSink sink(bytes);
    saveBinaryCompatData(sink);
    return file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool loadBinaryCompatData(std::FILE* file, int& swap, int& sizeField)
{
    swap = 0;
    sizeField = 4;
    if (file == nullptr) return false;
    unsigned char header[16] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    // The cursor covers only the bytes actually read, so the zero fill of the array is never taken
    // for file content.
    MemCursor cursor(header, got);
    // A short header is refused even when its first fields look right.
    const bool ok = loadBinaryCompatData(cursor, swap, sizeField);
    return ok && got == sizeof header;
}

}  // namespace xcore

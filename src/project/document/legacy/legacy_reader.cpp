/*
 * Bounds-checked primitives over a shared cursor. Each checks the bytes left before reading, swaps
 * byte order when asked and throws on a shortfall; the larger record decoders are built from these
 * calls.
 */
#include "project/document/legacy/legacy_reader.h"

#include <cstring>
#include <limits>

namespace xcore::document {

namespace {
[[noreturn]] void fail(const char* message) { throw DecodeError(message); }
}  // namespace

std::int32_t LegacyReader::readInt() {
    if (cursor.remaining() < 4) fail("truncated section");
    const std::size_t start = cursor.pos;
    std::int32_t v = 0;
    if (readEndian(cursor, &v, 4, 1, swap) != 1) {
        cursor.pos = start;
        fail("truncated value");
    }
    return v;
}

double LegacyReader::readDouble() {
    if (cursor.remaining() < 8) fail("truncated section");
    const std::size_t start = cursor.pos;
    double v = 0.0;
    if (readEndian(cursor, &v, 8, 1, swap) != 1) {
        cursor.pos = start;
        fail("truncated value");
    }
    return v;
}

// The limit applies to the bytes after the count itself: a count of 10 with 9 bytes left throws,
// which keeps later loops and allocations in proportion to the data.
std::size_t LegacyReader::readCount() {
    const std::int32_t n = readInt();
    if (n < 0) fail("negative count");
    if (static_cast<std::size_t>(n) > cursor.remaining()) fail("truncated section");
    return static_cast<std::size_t>(n);
}

std::string LegacyReader::readString(std::size_t width) {
    if (cursor.remaining() < width) fail("truncated section");
    const char* p = cursor.data + cursor.pos;
    const void* nul = width ? std::memchr(p, 0, width) : nullptr;
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : width;
    // The whole field is consumed whatever the text length: "k1" in a 16-byte field returns 2
    // characters and moves 16 bytes. Without a NUL all bytes are returned.
    cursor.pos += width;
    return std::string(p, n);
}

void LegacyReader::readDoubles(std::vector<double>& out, std::size_t n) {
    // Dividing the remaining bytes avoids the overflow that n * 8 could cause.
    if (n > cursor.remaining() / 8) fail("truncated section");
    const std::size_t start = cursor.pos;
    out.resize(n);
    if (n && readEndian(cursor, out.data(), 8, n, swap) != n) {
        cursor.pos = start;
        fail("truncated numeric array");
    }
}

v2::HashTable LegacyReader::readTable() {
    if (cursor.remaining() < 12) fail("truncated section");
    const std::size_t start = cursor.pos;
    // The header is only peeked at, so that load still starts at the table's first byte. The flag
    // at offset 8 must be examined first, because it tells the byte order of the length at offset
    // 0.
    std::uint32_t flagWord = 0;
    std::memcpy(&flagWord, cursor.data + start + 8, 4);
    if (swap) byteSwap(reinterpret_cast<unsigned char*>(&flagWord), 4);
    std::uint32_t length = 0;
    std::memcpy(&length, cursor.data + start, 4);
    if ((flagWord != 0) != isBigEndian()) byteSwap(reinterpret_cast<unsigned char*>(&length), 4);
    if (length > cursor.remaining() - 4) {
        cursor.pos = start + 4;
        fail("truncated section");
    }
    v2::HashTable table(64);
    if (!v2::load(cursor, table)) {
        cursor.pos = start;
        fail("invalid packed table");
    }
    return table;
}

void LegacyReader::skip(std::size_t n) {
    if (cursor.remaining() < n) fail("truncated section");
    cursor.pos += n;
}

std::uint64_t checkedSize(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Tests by division before multiplying: 2^33 times 2^31 would wrap to 0, but is caught because
    // max / 2^33 is 2^31 - 1. A zero factor skips the test.
    if (a != 0 && b > max / a) fail("truncated section");
    const std::uint64_t ab = a * b;
    if (ab != 0 && c > max / ab) fail("truncated section");
    return ab * c;
}

}  // namespace xcore::document

#pragma once
// Packed block format of a typed key/value table: the one binary form in
// which a table is stored or sent, shared by every table implementation so
// that each reads the other's blocks. Layout (every integer 32-bit, in the
// writer's byte order; every field padded with zero bytes to 4 bytes):
//
//   "1.0\0" | byte-order flag (0) | total size incl. header | entry count
//   per entry: type | key length | value length | key + pad | value + pad

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace xcore::packed {

inline constexpr std::int32_t kMagic = 3157553;  // the bytes "1.0\0" read little-endian
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kEntryHeaderSize = 12;

// Value type codes a table stores.
inline constexpr std::int32_t kTypeBlob = 1;
inline constexpr std::int32_t kTypeText = 2;
inline constexpr std::int32_t kTypeS32 = 3;
inline constexpr std::int32_t kTypeU32 = 4;
inline constexpr std::int32_t kTypeS64 = 5;
inline constexpr std::int32_t kTypeFloat = 6;
inline constexpr std::int32_t kTypeDouble = 7;
inline constexpr std::int32_t kTypePointer = 8;
inline constexpr std::int32_t kTypeOwnedPointer = 9;

// Length rounded up to a multiple of 4.
constexpr std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Bytes one entry takes in a block.
constexpr std::size_t entrySize(std::size_t keyLength, std::size_t valueLength) {
    return kEntryHeaderSize + padded(keyLength) + padded(valueLength);
}

// Width of a fixed-size value type, 0 for blob, text and unknown codes.
constexpr std::size_t valueWidth(std::int32_t type) {
    switch (type) {
        case kTypeS32: case kTypeU32: case kTypeFloat: return 4;
        case kTypeS64: case kTypeDouble: case kTypePointer: case kTypeOwnedPointer: return 8;
        default: return 0;
    }
}

// Raw writers for callers that size the block themselves. `out` must have
// room for kHeaderSize or entrySize(...) bytes; each returns the end.
std::uint8_t* putHeader(std::uint8_t* out, std::int32_t totalSize, std::int32_t count);
std::uint8_t* putEntry(std::uint8_t* out, std::int32_t type, const void* key, std::size_t keyLength,
                       const void* value, std::size_t valueLength);

// Builds one block. Entries come out in the order they are added.
class Writer {
public:
    Writer();

    // An entry without key bytes is skipped: no reader could address it.
    void add(std::int32_t type, const void* key, std::size_t keyLength, const void* value,
             std::size_t valueLength);

    std::int32_t count() const { return count_; }

    // Fills in total size and count and hands the block over; the writer is
    // left empty. Throws std::length_error when the block would not fit the
    // 32-bit size field.
    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> bytes_;
    std::int32_t count_ = 0;
};

struct Entry {
    std::int32_t type = 0;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> value;
    // Swapped block only: the key was 4 bytes long and so could be either a
    // three-letter text key (kept) or a 32-bit number (swapped).
    bool ambiguousKey = false;
    bool keySwapped = false;
};

struct Block {
    std::int32_t totalSize = 0;
    bool swapped = false;  // written in the other byte order
    std::vector<Entry> entries;
};

enum class ReadError {
    None,
    TooShort,        // fewer than 16 bytes present
    BadMagic,        // does not start with "1.0\0"
    BadTotalSize,    // total size below 16 or beyond the bytes present
    BadCount,        // more entries than the total size can hold
    EntryOverrun,    // an entry header, key or value runs past the total size
    BadLength,       // negative key or value length
    SizeMismatch,    // entries do not add up to the total size
    BadType,         // a type code outside 1..9
    BadWidth,        // a number or pointer whose length does not fit its type
};

std::string_view readErrorText(ReadError error);

// Parses and checks a whole block of `size` bytes present at `data` before
// anything is handed out, so a refused block changes nothing. A block may be
// followed by unrelated bytes: only `totalSize` bytes belong to it. Values
// (and ambiguous 4-byte keys) of a swapped block come back in host order.
std::optional<Block> read(const void* data, std::size_t size, ReadError* error = nullptr);

// Checks the type codes of a parsed block (1..9) and, when `checkWidths` is
// set, that every fixed-size value has its type's width. ReadError::None
// when the block passes.
ReadError checkTypes(const Block& block, bool checkWidths);

}  // namespace xcore::packed

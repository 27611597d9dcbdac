/*
 * Turns typed key/value entries into one contiguous block of bytes and parses such a block back.
 * Writer starts with a placeholder header, appends entries through putEntry, and patches in the
 * size and count when finish is called. In the other direction, read validates the header and then
 * walks the entries, checking lengths against the declared total before it copies bytes. Type
 * codes and value widths are left to checkTypes, a separate pass over the parsed block.
 */
#include "primitives/packed_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace xcore::packed {

// Blocks are written with a byte-order flag of 0, which claims host order.
static_assert(std::endian::native == std::endian::little, "packed blocks assume a little-endian host");

namespace {

// Copying with memcpy means the offset needs no alignment; four bytes must already exist there.
void putInt32At(std::vector<std::uint8_t>& out, std::size_t offset, std::int32_t v) {
    std::memcpy(out.data() + offset, &v, 4);
}

// Reverses a local copy, so the source block stays unmodified. With swap set, the bytes 00 00 00
// 10 (hex) read as 16.
std::int32_t int32At(const std::uint8_t* p, bool swap) {
    std::uint8_t b[4] = {p[0], p[1], p[2], p[3]};
    if (swap) std::reverse(b, b + 4);
    std::int32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

bool isPrintable(std::uint8_t c) { return c >= 32 && c <= 126; }

}  // namespace

std::uint8_t* putHeader(std::uint8_t* out, std::int32_t totalSize, std::int32_t count) {
    const std::int32_t fields[4] = {kMagic, 0, totalSize, count};
    std::memcpy(out, fields, kHeaderSize);
    return out + kHeaderSize;
}

std::uint8_t* putEntry(std::uint8_t* out, std::int32_t type, const void* key, std::size_t keyLength,
                       const void* value, std::size_t valueLength) {
    // The unpadded lengths are stored, and a reader derives the padding from them. Both must fit a
    // signed 32-bit field, which Writer::add checks before it calls this.
    const std::int32_t fields[3] = {type, static_cast<std::int32_t>(keyLength), static_cast<std::int32_t>(valueLength)};
    std::memcpy(out, fields, kEntryHeaderSize);
    out += kEntryHeaderSize;
    // A null source writes zero bytes in place of the data.
    const std::size_t keyRoom = padded(keyLength);
    if (key != nullptr && keyLength > 0) std::memcpy(out, key, keyLength);
    else std::memset(out, 0, keyLength);
    // The padding is cleared explicitly because the caller's buffer may hold old bytes: a 5-byte
    // key takes 8 bytes, the last 3 zero.
    std::memset(out + keyLength, 0, keyRoom - keyLength);
    out += keyRoom;
    const std::size_t valueRoom = padded(valueLength);
    if (value != nullptr && valueLength > 0) std::memcpy(out, value, valueLength);
    else std::memset(out, 0, valueLength);
    std::memset(out + valueLength, 0, valueRoom - valueLength);
    return out + valueRoom;
}

Writer::Writer() {
    // Holds the header's place so that entries start at offset 16; size and count stay zero until
    // finish.
    bytes_.assign(kHeaderSize, 0);
    putInt32At(bytes_, 0, kMagic);
}

void Writer::add(std::int32_t type, const void* key, std::size_t keyLength, const void* value,
                 std::size_t valueLength) {
    if (key == nullptr || keyLength == 0) return;
    constexpr auto maxLen = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (keyLength > maxLen || valueLength > maxLen) throw std::length_error("packed table entry too large");
    // An offset is kept rather than a pointer because resize may move the buffer. A 5-byte key
    // with a 4-byte value adds 12 + 8 + 4 = 24 bytes.
    const std::size_t at = bytes_.size();
    bytes_.resize(at + entrySize(keyLength, valueLength));
    putEntry(bytes_.data() + at, type, key, keyLength, value, valueLength);
    ++count_;
}

std::vector<std::uint8_t> Writer::finish() {
    // Checked before anything is changed, so the writer still holds its entries when this throws.
    if (bytes_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("packed table too large");
    putInt32At(bytes_, 8, static_cast<std::int32_t>(bytes_.size()));
    putInt32At(bytes_, 12, count_);
    // The move takes the header away too, so a fresh Writer must follow; otherwise the next add
    // would put an entry where the header belongs.
    std::vector<std::uint8_t> out = std::move(bytes_);
    *this = Writer();
    return out;
}

std::string_view readErrorText(ReadError error) {
    switch (error) {
        case ReadError::None: return "no error";
        case ReadError::TooShort: return "block shorter than its header";
        case ReadError::BadMagic: return "block does not start with version 1.0";
        case ReadError::BadTotalSize: return "total size does not fit the block";
        case ReadError::BadCount: return "entry count does not fit the block";
        case ReadError::EntryOverrun: return "entry runs past the end of the block";
        case ReadError::BadLength: return "negative key or value length";
        case ReadError::SizeMismatch: return "entries do not add up to the total size";
        case ReadError::BadType: return "unknown value type";
        case ReadError::BadWidth: return "number of the wrong length";
    }
    return "unknown error";
}

std::optional<Block> read(const void* data, std::size_t size, ReadError* error) {
    auto fail = [error](ReadError e) -> std::optional<Block> {
        if (error) *error = e;
        return std::nullopt;
    };
    if (error) *error = ReadError::None;
    if (data == nullptr || size < kHeaderSize) return fail(ReadError::TooShort);
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Four bytes are compared, so the literal's closing NUL is part of the match.
    if (std::memcmp(p, "1.0", 4) != 0) return fail(ReadError::BadMagic);

    Block block;
    // Only zero or nonzero matters here, so the flag can be read before the byte order is known.
    block.swapped = int32At(p + 4, false) != 0;
    const bool swap = block.swapped;
    const std::int32_t total = int32At(p + 8, swap);
    // A negative total fails the first test, so the cast in the second sees only positive values.
    if (total < static_cast<std::int32_t>(kHeaderSize) || static_cast<std::size_t>(total) > size)
        return fail(ReadError::BadTotalSize);
    const std::int32_t count = int32At(p + 12, swap);
    const std::size_t end = static_cast<std::size_t>(total);
    // Bounds the count by the smallest possible entry, a bare 12-byte header, before memory is
    // reserved: a total of 64 leaves 48 bytes, so 5 entries are refused.
    if (count > 0 && static_cast<std::size_t>(count) > (end - kHeaderSize) / kEntryHeaderSize)
        return fail(ReadError::BadCount);

    std::size_t pos = kHeaderSize;
    if (count > 0) block.entries.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // pos never passes end, so the subtraction cannot wrap; comparing what remains also avoids
        // overflow in a sum of pos and a stored length.
        if (end - pos < kEntryHeaderSize) return fail(ReadError::EntryOverrun);
        Entry e;
        e.type = int32At(p + pos, swap);
        const std::int32_t keyLen = int32At(p + pos + 4, swap);
        const std::int32_t valueLen = int32At(p + pos + 8, swap);
        pos += kEntryHeaderSize;
        // Must come before the casts below, which would turn a negative length into a huge one.
        if (keyLen < 0 || valueLen < 0) return fail(ReadError::BadLength);
        const std::size_t keyRoom = padded(static_cast<std::size_t>(keyLen));
        const std::size_t valueRoom = padded(static_cast<std::size_t>(valueLen));
        if (end - pos < keyRoom) return fail(ReadError::EntryOverrun);
        e.key.assign(p + pos, p + pos + keyLen);
        pos += keyRoom;
        if (end - pos < valueRoom) return fail(ReadError::EntryOverrun);
        e.value.assign(p + pos, p + pos + valueLen);
        pos += valueRoom;

        if (swap) {
            if (e.key.size() == 4) {
                // A 4-byte key is either a three-letter text with its NUL or a
                // 32-bit number; only the number is in the writer's byte order.
                e.ambiguousKey = true;
                // The bytes of "abc" and a NUL stay as they are, while 00 00 00 07 is reversed and
                // becomes 7 in host order.
                const bool text = isPrintable(e.key[0]) && isPrintable(e.key[1]) && isPrintable(e.key[2]) &&
                                  e.key[3] == 0;
                if (!text) {
                    std::reverse(e.key.begin(), e.key.end());
                    e.keySwapped = true;
                }
            }
            // Blob and text bytes have no byte order. Other values are reversed over their actual
            // length, since widths are not checked until checkTypes.
            if (e.type != kTypeBlob && e.type != kTypeText && e.value.size() >= 2)
                std::reverse(e.value.begin(), e.value.end());
        }
        block.entries.push_back(std::move(e));
    }
    // Refuses bytes inside the declared total that belong to no entry.
    if (pos != end) return fail(ReadError::SizeMismatch);
    block.totalSize = total;
    return block;
}

ReadError checkTypes(const Block& block, bool checkWidths) {
    for (const Entry& e : block.entries) {
        if (e.type < kTypeBlob || e.type > kTypeOwnedPointer) return ReadError::BadType;
        const std::size_t width = valueWidth(e.type);
        // Blob and text have width 0 and may be of any length; a double with a 4-byte value gives
        // BadWidth.
        if (checkWidths && width != 0 && e.value.size() != width) return ReadError::BadWidth;
    }
    return ReadError::None;
}

}  // namespace xcore::packed

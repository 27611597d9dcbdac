#pragma once
// The binary image of a dense matrix: the "ZMAT5.0" layout (and the older
// "ZMAT4.0" one, read only), shared by the base library's matrix files and
// the project file readers that embed the same image.
//
// ZMAT5.0, all fields 32-bit in the writer's byte order:
//   magic[8] | bigEndian flag | rows | cols | type | elemSize | colStride | flags | elements
// ZMAT4.0, host order: magic[8] | record length (32) | the six fields | 8-byte address | elements
// Memory block: 32-bit total size, then the ZMAT5.0 image. Elements are
// column-major; a complex element is its real part then its imaginary part.

#include <cstdint>

namespace xcore::zmat_image {

inline constexpr char kMagic5[8] = {'Z', 'M', 'A', 'T', '5', '.', '0', '\0'};
inline constexpr char kMagic4[8] = {'Z', 'M', 'A', 'T', '4', '.', '0', '\0'};

inline constexpr int kHeaderBytes5 = 36;    // magic, flag, six fields
inline constexpr int kHeaderBytes4 = 44;    // magic, record length, six fields, address
inline constexpr int kRecordLength4 = 32;   // the six fields and the address
inline constexpr int kBlockHeaderBytes = 40;  // total size, then the ZMAT5.0 header

// Field order after the flag (ZMAT5.0) or the record length (ZMAT4.0).
enum Field { kRows, kCols, kType, kElemSize, kColStride, kFlags, kFieldCount };

// Element type codes.
inline constexpr int kTypeU32 = 101;
inline constexpr int kTypeS32 = 102;
inline constexpr int kTypeF32 = 103;
inline constexpr int kTypeF64 = 104;
inline constexpr int kTypeC32 = 105;
inline constexpr int kTypeC64 = 106;

// Bytes per element of a type code, 0 for an unknown code.
constexpr int elemSizeOf(int type)
{
    switch (type) {
    case kTypeU32:
    case kTypeS32:
    case kTypeF32: return 4;
    case kTypeF64:
    case kTypeC32: return 8;
    case kTypeC64: return 16;
    default: return 0;
    }
}

constexpr bool isComplex(int type) { return type == kTypeC32 || type == kTypeC64; }

// Storage limit of one matrix: sizes and offsets are 32-bit signed.
inline constexpr std::int64_t kMaxElementBytes = (std::int64_t(1) << 31) - 1;

// The element bytes a header describes, or -1 when the header is unacceptable
// (negative size, unknown type, storage of 2^31 bytes or more).
constexpr std::int64_t elementBytes(std::int32_t rows, std::int32_t cols, std::int32_t type)
{
    const int size = elemSizeOf(type);
    if (rows < 0 || cols < 0 || size == 0) return -1;
    const std::int64_t count = std::int64_t(rows) * std::int64_t(cols);  // below 2^62
    if (count > kMaxElementBytes) return -1;
    const std::int64_t bytes = count * size;
    return bytes > kMaxElementBytes ? -1 : bytes;
}

}  // namespace xcore::zmat_image

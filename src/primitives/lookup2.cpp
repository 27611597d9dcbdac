/*
 * Hashes a byte string by folding twelve bytes at a time into three 32-bit words and scrambling
 * them after each block. The bytes left over, at most eleven, are added together with the length,
 * and a last scramble yields the result. Nothing is kept between calls.
 */
#include "primitives/lookup2.h"

namespace xcore {

namespace {

constexpr std::uint32_t kGoldenRatio = 0x9e3779b9u;

inline void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c)
{
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

// One key byte as a signed char widened to 32 bits.
inline std::uint32_t byteAt(const unsigned char* k, std::size_t i)
{
    // The signed cast makes 0x80 become 0xFFFFFF80, so its sign bits reach the higher positions
    // too.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(k[i])));
}

inline std::uint32_t word(const unsigned char* k)
{
    // Joined by addition, not OR, so a negative byte borrows from those above it: 80 01 00 00
    // gives 0xFFFFFF80 + 0x100, which wraps to 0x80.
    return byteAt(k, 0) + (byteAt(k, 1) << 8) + (byteAt(k, 2) << 16) + (byteAt(k, 3) << 24);
}

} // namespace

std::uint32_t lookup2(const void* key, std::size_t length, std::uint32_t initval)
{
    const auto* k = static_cast<const unsigned char*>(key);
    std::uint32_t a = kGoldenRatio;
    std::uint32_t b = kGoldenRatio;
    std::uint32_t c = initval;
    std::size_t len = length;

    while (len >= 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        mix(a, b, c);
        k += 12;
        len -= 12;
    }

    // The low byte of c is taken by the length (modulo 2^32, as the 32-bit original).
    c += static_cast<std::uint32_t>(length);
    // Enters at the last remaining byte and falls through to the first: with 5 left, byte 4 goes
    // into b and bytes 3 to 0 into a.
    switch (len) {
    case 11: c += byteAt(k, 10) << 24; [[fallthrough]];
    case 10: c += byteAt(k, 9) << 16; [[fallthrough]];
    case 9: c += byteAt(k, 8) << 8; [[fallthrough]];
    case 8: b += byteAt(k, 7) << 24; [[fallthrough]];
    case 7: b += byteAt(k, 6) << 16; [[fallthrough]];
    case 6: b += byteAt(k, 5) << 8; [[fallthrough]];
    case 5: b += byteAt(k, 4); [[fallthrough]];
    case 4: a += byteAt(k, 3) << 24; [[fallthrough]];
    case 3: a += byteAt(k, 2) << 16; [[fallthrough]];
    case 2: a += byteAt(k, 1) << 8; [[fallthrough]];
    case 1: a += byteAt(k, 0); break;
    default: break;
    }
    mix(a, b, c);
    return c;
}

} // namespace xcore

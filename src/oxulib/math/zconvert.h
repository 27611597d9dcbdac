#pragma once
// Float-to-integer conversions with the rule of x86's truncating conversion,
// decided by comparison instead of an undefined cast: NaN or a value outside
// the target's range gives the target's minimum.

#include <cmath>
#include <cstdint>
#include <limits>

inline std::int32_t zTruncToInt32(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

inline std::int64_t zTruncToInt64(double d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Through a 64-bit integer, low 32 bits kept: -1.0 gives 4294967295.
inline std::uint32_t zTruncToUInt32(double d)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(zTruncToInt64(d)));
}

// Rounds to float; beyond the float range gives the infinity of that sign.
inline float zRoundToFloat(double d)
{
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

/*
 * Reads a whole string of decimal digits as a 64-bit number and refuses everything else.
 */
#include "plug_pellan/_mox/panels/repository/plain_decimal.h"

#include <cerrno>
#include <cstdlib>

std::optional<std::uint64_t> parsePlainDecimal(const char* text)
{
    // strtoull alone would skip blanks and accept a sign, wrapping "-1" to a huge value.
    if (!text || *text < '0' || *text > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return value;
}

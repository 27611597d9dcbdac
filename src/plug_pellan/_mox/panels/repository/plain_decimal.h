#pragma once
// Numbers that travel in messages as plain decimals: the data list's entry
// handles, which the list and the repository plots both read.

#include <cstdint>
#include <optional>

// A plain unsigned decimal from a message: no sign, blank or overflow; nullopt otherwise.
std::optional<std::uint64_t> parsePlainDecimal(const char* text);

#pragma once

#include <cstddef>
#include <cstdint>

namespace xcore {

// Bob Jenkins' lookup2 hash (public domain, 1996) over `length` bytes of `key`,
// returning the final c word. Bytes are read as signed chars and sign-extended
// before they are shifted into place, so keys with bytes of 128 and above hash
// differently from the published unsigned form. Stored tables and the
// canonical start of thermodynamic cycles depend on this exact variant.
std::uint32_t lookup2(const void* key, std::size_t length, std::uint32_t initval);

} // namespace xcore

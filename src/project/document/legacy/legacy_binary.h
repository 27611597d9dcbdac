#pragma once
// Reader of the older binary project format (versions 20090629, 20110224,
// 20141021).

#include <cstdint>
#include <span>

#include "project/document/mec_codec.h"

namespace xcore::document {

// Reads from offset 56 on. All-or-nothing: a failure leaves one error after
// any notices and no document; no exception escapes.
void readLegacyBinary(std::span<const std::uint8_t> bytes, int swap, std::int32_t formatVersion,
                      MecReadResult& result);

}  // namespace xcore::document

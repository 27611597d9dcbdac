#pragma once
// Entry points of the readers of the older binary format and of the text
// format, to which MecCodec hands files it recognises as such.

#include <cstdint>
#include <span>
#include <string>

#include "project/document/mec_codec.h"

namespace xcore::document {

// Fills `result` (kind 1) from a file that does not begin with the signature.
void readTextProject(std::span<const std::uint8_t> bytes, MecReadResult& result);
// Fills `result` (kind 2) from an older binary file of the given format version.
void readOlderBinaryProject(std::span<const std::uint8_t> bytes, int swap, std::int32_t formatVersion,
                            MecReadResult& result);

}  // namespace xcore::document

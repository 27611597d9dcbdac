/*
 * Hands the raw bytes of a file to the text reader or the older binary reader, which fill the
 * caller's result.
 */
#include "project/document/legacy_readers.h"

#include "project/document/legacy/legacy_binary.h"
#include "project/document/text_format/text_reader.h"

namespace xcore::document {

void readTextProject(std::span<const std::uint8_t> bytes, MecReadResult& result) {
    readV1Text(std::span<const char>(reinterpret_cast<const char*>(bytes.data()), bytes.size()), result);
}

void readOlderBinaryProject(std::span<const std::uint8_t> bytes, int swap, std::int32_t formatVersion,
                            MecReadResult& result) {
    // Set first, so a reader that throws leaves it set.
    result.kind = 2;
    readLegacyBinary(bytes, swap, formatVersion, result);
}

}  // namespace xcore::document

#pragma once
// Reader of the text project format.

#include <span>

#include "project/document/mec_codec.h"

namespace xcore::document {

// Sets kind 1. On failure exactly one error and no document; nothing escapes.
void readV1Text(std::span<const char> bytes, MecReadResult& result);

}  // namespace xcore::document

#pragma once
// The table's packed block form lives with the binary-record primitives, so
// the base library's table writes and reads the very same bytes.

#include "primitives/packed_table.h"

namespace v2 {
namespace packed = ::xcore::packed;
}  // namespace v2

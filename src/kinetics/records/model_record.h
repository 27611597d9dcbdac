#pragma once
// The binary record of a whole kinetic model, as embedded in project files.

#include <optional>

#include "kinetics/model/system.h"
#include "primitives/binary_io.h"

namespace kinetics {

// The only record version written and read.
inline constexpr int System_BinaryVersion = 20260125;

// Appends the model record; always true.
bool saveBinary(xcore::MemSink& sink, const System& system);

// Reads one model record, byte-swapping every value when `swap` is set. Empty when the version
// is not ours or when the record is damaged: a count that the remaining bytes cannot hold, or a
// record that ends early, leaves the cursor's failure flag set and yields no model.
std::optional<System> loadBinary(xcore::MemCursor& cursor, bool swap);

}  // namespace kinetics

#pragma once
// The binary record of a parameter snapshot, as embedded in the fit-results record:
// an int32 entry count, then per entry the key (string), value (double), group (int32),
// fit flag (bool) and experiment (int32). There is no version field, and the mixing
// step is not stored: it is rebuilt on reading.

#include "kinetics/parameters/parameter_snapshot.h"
#include "primitives/binary_io.h"

namespace kinetics {

// Appends the record. Always true.
bool saveBinary(xcore::MemSink& sink, const ParameterSnapshot& snapshot);

// Replaces the snapshot's entries with the record at the cursor, byte-swapping every
// number when `swap` is set. Each entry's mixing step becomes the number of earlier entries
// with the same key and experiment (0 for every entry with a negative experiment), so the
// k-th entry of a key and experiment gets mixing step k.
// Returns false, leaving the snapshot exactly as it was, when the record is truncated or
// damaged: an entry count the remaining bytes cannot hold, or a record that ends early,
// leaves the cursor's failure flag set.
bool loadBinary(xcore::MemCursor& cursor, bool swap, ParameterSnapshot& snapshot);

}  // namespace kinetics

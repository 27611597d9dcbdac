#pragma once
// The binary record of a whole trace repository, as embedded in project files: every
// trace, collection, decomposition, spectral matrix and spectral collection, the three
// order vectors and the id counter.

#include "kinetics/data/trace_repository.h"
#include "primitives/binary_io.h"

namespace kinetics {

// Written by saveBinary and read by loadBinary.
inline constexpr int kRepositoryRecordVersion = 20261111;
// Older form without the creation order; read only.
inline constexpr int kRepositoryRecordVersionNoCreationOrder = 20260121;

// Appends the record. Entries of every map go out in ascending id order, so equal content
// gives equal bytes whatever the insertion history. Always returns true.
bool saveBinary(xcore::MemSink& sink, const TraceRepository& repository);

// Replaces the repository's content with the record at the cursor. Returns false, leaving the
// repository exactly as it was, for an unknown version and for a record that is truncated or
// damaged, such as an embedded trace of unknown version (the cursor's failure flag is then set).
// After a successful load `nextId` lies above every id stored in the six maps (or is the
// largest int32, where the repository stops handing out ids).
bool loadBinary(xcore::MemCursor& cursor, bool swap, TraceRepository& repository);

}  // namespace kinetics

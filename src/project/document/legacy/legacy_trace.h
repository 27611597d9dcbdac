#pragma once
// Trace records of the older binary format.

#include "kinetics/data/trace.h"
#include "kinetics/table/hash_table.h"
#include "project/document/legacy/legacy_reader.h"

namespace xcore::document {

// Reads one trace record; its property table (with "desc" for the oldest
// version) is moved into `tableOut` when given.
kinetics::Trace readTrace(LegacyReader& reader, v2::HashTable* tableOut = nullptr);

}  // namespace xcore::document

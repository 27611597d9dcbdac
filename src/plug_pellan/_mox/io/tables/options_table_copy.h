#pragma once
// The options table between the base library's table (the shell's) and the
// core's table (the project document's).

#include "kinetics/table/hash_table.h"
#include "oxulib/table/zhashtable.h"

namespace mox {

// Empties `to`, then copies every entry of `from` with its key bytes, value
// bytes and type code. An owned pointer keeps its type code but is not owned
// by the copy: `from` keeps the only hold, so no pointer is freed twice.
void copyOptionsTable(const ZHashTable& from, v2::HashTable& to);
void copyOptionsTable(v2::HashTable& from, ZHashTable& to);

}  // namespace mox

#pragma once
// View options read from the base library's table; the core's reader is with
// the record in the project library, which cannot see this table.

#include "project/document/view_options.h"

class ZHashTable;

namespace mox {

// Resets `options` to the defaults, then takes each key by its stored type
// (ViewOptions::putStored); other entries are ignored.
void viewOptionsFromHashTable(xcore::ViewOptions& options, const ZHashTable& table);

}  // namespace mox

#pragma once
// The account of the lines of a measured-data table: it follows the reading rules of the table
// and of the traces built from it; it changes none of them.

#include "kinetics/data/trace_import.h"
#include "plug_pellan/_mox/core/import_line_account_text.h"
#include "plug_pellan/_mox/panels/data_import/import_mapping.h"

namespace mox {

// The account of a surveyed table under the names and time offset of `mapping`.
ImportLineAccount importLineAccount(const kinetics::ImportTable& table, const ImportMapping& mapping);

}  // namespace mox

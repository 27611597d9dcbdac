#pragma once
// Model record of the older binary format.

#include <vector>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/table/hash_table.h"
#include "project/document/legacy/legacy_reader.h"

namespace xcore::document {

// Reads the record into the given empty model and appends one metadata table
// per experiment, in file order. Old data references read and change the
// repository's traces (their "scale" is applied once).
void readSystem(LegacyReader& reader, kinetics::System& model, kinetics::TraceRepository& repository,
                std::vector<v2::HashTable>& experimentTables);

// Puts one blank on each side of every "+" and "=", eating the blanks and
// tabs around it.
std::string spaceReactionOperators(const std::string& text);

}  // namespace xcore::document

#pragma once
// Steps that follow the sections of an older binary file: decompositions the
// older format kept only as collections, and known-spectra projections.

#include <vector>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/table/hash_table.h"

namespace xcore::document {

// experimentTables[i] is the metadata table experiment i was read from.
void rebuildDecompositions(kinetics::System& model, kinetics::TraceRepository& repository,
                           std::vector<v2::HashTable>& experimentTables);

void projectKnownSpectra(kinetics::System& model, const kinetics::TraceRepository& repository);

}  // namespace xcore::document

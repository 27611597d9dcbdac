#pragma once
// Matrix blocks of the older binary format.

#include <cstddef>
#include <vector>

#include "project/document/legacy/legacy_reader.h"

namespace xcore::document {

// Reads one block. Values of a known element type and size are widened to
// doubles and the outputs set; other blocks are skipped, outputs untouched.
void readMatrix(LegacyReader& reader, std::vector<double>& values, std::size_t& rows, std::size_t& columns);

}  // namespace xcore::document

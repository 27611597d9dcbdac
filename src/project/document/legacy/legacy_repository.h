#pragma once
// Repository section of the older binary format.

#include "kinetics/data/trace_repository.h"
#include "project/document/legacy/legacy_reader.h"

namespace xcore::document {

// Reads the record into an empty repository; spectra stored as traces against
// wavelength become spectral matrices and collections.
void readRepository(LegacyReader& reader, kinetics::TraceRepository& repository);

}  // namespace xcore::document

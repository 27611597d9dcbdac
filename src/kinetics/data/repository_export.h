#pragma once
// Tab-separated text files of repository data. Numbers are the shortest text that reads
// back as the same double (xcore::formatRoundTrip), whatever the process locale is.

#include <string>

#include "kinetics/data/trace_repository.h"

namespace kinetics::repo {

// One time column, then one column per row of every member trace ("NaN" past a trace's
// last column). 0 on success, -1 when the collection is absent or the file cannot be
// written. A collection without existing traces gives an empty file and 0.
int exportCollectionAsText(const TraceRepository& repo, int collectionId, const std::string& path,
                           bool withHeader);

// The first member matrix as one line per wavelength, one column per time. 0 on success,
// -1 when the collection is absent or empty, the file cannot be written, or the first
// matrix is missing or inconsistent.
int exportSpectralCollectionAsText(const TraceRepository& repo, int spectralCollectionId,
                                   const std::string& path, bool withHeader);

} // namespace kinetics::repo

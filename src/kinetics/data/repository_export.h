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

// Members that are single spectra on one wavelength axis (component spectra, decomposition
// vectors; a spectrum kept along the time axis, as self-modelled components are, counts with
// its times as wavelengths) side by side: one line per wavelength, the wavelength and then
// each member's value, in member order. 0 on success, -1 when the collection is absent or
// empty, a member is missing, inconsistent, holds more than one spectrum or another
// wavelength axis, or the file cannot be written; nothing is written when a member is refused.
int exportSpectraSideBySideAsText(const TraceRepository& repo, int spectralCollectionId, const std::string& path);

} // namespace kinetics::repo

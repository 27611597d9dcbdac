#pragma once
// Truncated singular value decomposition of measured spectra (LAPACK dgesdd_),
// its reconstruction, and the spectral matrix of an imported table.

#include <vector>

#include "kinetics/data/absorbance_records.h"

namespace spectra {

// values: rows x cols, column-major. Keeps at most config.maxComponents
// components and stops at the first singular value strictly below
// config.cutoff. The result always describes the input itself (a wide input
// is decomposed as its transpose and the factors swapped back). Failures come
// back in `error` with componentCount 0 and no factors. Reentrant: every
// LAPACK buffer belongs to the call.
SvdDecompResult decomposeSvd(const std::vector<double>& values, int rows, int cols,
                             const SvdDecompConfig& config);

// rows x cols column-major sum of the leading components (all kept ones when
// components is not in 1..componentCount-1); empty for a failed or malformed
// result.
std::vector<double> reconstructFromSvd(const SvdDecompResult& result, int components);

// values: rows x cols, row-major. With rowsAreTimes the rows are times,
// otherwise wavelengths. Values past the end of the input stay 0.
SpectralMatrix importRowMajorMatrix(const std::vector<double>& values, int rows, int cols,
                                    const std::vector<double>& wavelengthAxis,
                                    const std::vector<double>& timeAxis, bool rowsAreTimes);

} // namespace spectra

/*
 * Copies a solver result, its axes and the settings used into one record, leaving the result
 * itself unchanged.
 */
#include "spectra/svd_decomposition_result.h"

#include <algorithm>

namespace spectra {

// The record has no place filled from result.error, so a caller that needs the failure text must
// take it from the result.
SvdDecomposition SvdDecomposition::fromSolverResult(const SvdDecompResult& result, int sourceId,
                                                    const std::vector<double>& times,
                                                    const std::vector<double>& wavelengths,
                                                    const SvdDecompConfig& config)
{
    SvdDecomposition d;
    d.id = -1;
    d.sourceId = sourceId;
    d.u = result.u;
    d.singularValues = result.singularValues;
    d.vt = result.vt;
    d.rows = result.rows;
    d.cols = result.cols;
    d.componentCount = result.componentCount;
    d.times = times;
    d.wavelengths = wavelengths;
    // A failed result may carry a negative count; it keeps no components.
    d.selected.assign(static_cast<std::size_t>(std::max(result.componentCount, 0)), true);
    // Kept with the factors so the record tells which limits produced its component count.
    d.maxComponents = config.maxComponents;
    d.cutoff = config.cutoff;
    return d;
}

} // namespace spectra

#pragma once
// Settings and raw result of the singular value decomposition of measured spectra,
// and the step that turns a result into the stored repository record.

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/spectral_records.h"

namespace spectra {

struct SvdDecompConfig {
    // Most components kept.
    std::int32_t maxComponents = 10;
    // A singular value below it ends the kept components.
    double cutoff = 0.01;
};

struct SvdDecompResult {
    // rows x componentCount, column-major.
    std::vector<double> u;
    // Kept singular values, descending.
    std::vector<double> singularValues;
    // componentCount x cols, column-major with leading dimension componentCount.
    std::vector<double> vt;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    // 0 on failure.
    std::int32_t componentCount = 0;
    // Empty on success.
    std::string error;
};

} // namespace spectra

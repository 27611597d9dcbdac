#pragma once
// Least-squares weights that explain each measured SVD time vector as a sum of
// simulated courses sampled at the same times.

#include <cstdint>
#include <vector>

namespace spectra {

// Passed to the amplitude and known-spectra solvers, which truncate with the
// decomposition's default threshold and do not read it.
struct SVDSolverConfig {
    bool flag = false;
    double threshold = 1e-12;
};

struct AmplitudeSolverInput {
    // One row per simulated course, value t at sample t.
    std::vector<std::vector<double>> simulatedRows;
    // One row per SVD time vector to be explained.
    std::vector<std::vector<double>> measuredRows;
    // Only the sample count is used.
    std::vector<double> times;
    // Indices into simulatedRows left out of the solve.
    std::vector<std::int32_t> excludedRows;
};

struct AmplitudeCoefficients {
    // Row s: the coefficients of the kept simulated rows (ascending) for measured row s.
    std::vector<std::vector<double>> coefficients;
};

// Minimum-norm least squares through the SVD of the samples x kept-rows design
// matrix (default threshold). Empty coefficients for empty input, every row
// excluded, or a used row shorter than the sample count.
AmplitudeCoefficients solveAmplitudeCoefficients(const AmplitudeSolverInput& input, const SVDSolverConfig& config);

AmplitudeSolverInput buildAmplitudeSolverInput(const std::vector<std::vector<double>>& simulatedRows,
                                               const std::vector<std::vector<double>>& measuredRows,
                                               const std::vector<double>& times,
                                               const std::vector<std::int32_t>& excludedRows);

} // namespace spectra

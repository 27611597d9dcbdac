/*
 * Fits every measured row as a weighted sum of the simulated rows that are not excluded. The kept
 * rows become the columns of one samples by K matrix and the measured rows the columns of the
 * right-hand side, so a single decomposition serves them all. Input is checked before a matrix is
 * built, and input that cannot be used gives an empty result without an error text.
 */
#include "spectra/amplitudes/amplitude_coefficients.h"

#include <algorithm>
#include <cstddef>

#include "nr3/containers.h"
#include "nr3/svd.h"

namespace spectra {

AmplitudeCoefficients solveAmplitudeCoefficients(const AmplitudeSolverInput& input, const SVDSolverConfig&)
{
    if (input.measuredRows.empty() || input.simulatedRows.empty() || input.times.empty())
        return {};
    // Coefficient k belongs to simulated row kept[k]: with four rows and row 1 excluded, kept is
    // 0, 2, 3 and coefficient 1 weighs row 2.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < input.simulatedRows.size(); ++i)
        if (std::find(input.excludedRows.begin(), input.excludedRows.end(), std::int32_t(i)) ==
            input.excludedRows.end())
            kept.push_back(i);
    if (kept.empty())
        return {};
    const std::size_t T = input.times.size();
    // A row shorter than the samples cannot be solved: nothing rather than a read past it.
    for (std::size_t i : kept)
        if (input.simulatedRows[i].size() < T)
            return {};
    for (const std::vector<double>& row : input.measuredRows)
        if (row.size() < T)
            return {};

    const int t = int(T);
    const int K = int(kept.size());
    const int S = int(input.measuredRows.size());
    NRmatrix<double> a(t, K);
    NRmatrix<double> b(t, S);
    for (int i = 0; i < t; ++i) {
        for (int k = 0; k < K; ++k)
            a[i][k] = input.simulatedRows[kept[std::size_t(k)]][std::size_t(i)];
        for (int s = 0; s < S; ++s)
            b[i][s] = input.measuredRows[std::size_t(s)][std::size_t(i)];
    }
    SVD svd(a);
    NRmatrix<double> x(K, S);
    // The negative threshold selects the decomposition's default cut-off; singular values below it
    // are dropped, so nearly dependent courses do not get huge opposing weights.
    svd.solve(b, x, -1.0);

    AmplitudeCoefficients result;
    result.coefficients.assign(std::size_t(S), std::vector<double>(std::size_t(K)));
    for (int s = 0; s < S; ++s)
        for (int k = 0; k < K; ++k)
            result.coefficients[std::size_t(s)][std::size_t(k)] = x[k][s];
    return result;
}

AmplitudeSolverInput buildAmplitudeSolverInput(const std::vector<std::vector<double>>& simulatedRows,
                                               const std::vector<std::vector<double>>& measuredRows,
                                               const std::vector<double>& times,
                                               const std::vector<std::int32_t>& excludedRows)
{
    return AmplitudeSolverInput{simulatedRows, measuredRows, times, excludedRows};
}

} // namespace spectra

/*
 * Expresses known spectra in the basis of an SVD's left vectors. buildProjectionInput copies the
 * stored basis components and reads each usable trace on the decomposition's axis;
 * solveKnownSpectraProjection then brings the spectra onto that axis as columns of one right-hand
 * side and solves them together. Empty entries stay in the input lists but get no column, so
 * indices ties each result row to its place in the list, and getCoefficients looks it up there.
 */
#include "spectra/amplitudes/known_spectra_projection.h"

#include <algorithm>
#include <cstddef>

#include "kinetics/data/trace.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/system.h"
#include "nr3/containers.h"
#include "nr3/svd.h"

namespace spectra {

namespace {

// Piecewise linear on ascending positions, constant beyond the ends; a point
// that is not a number takes the last value.
double interpolate(const std::vector<double>& positions, const std::vector<double>& values, double x)
{
    // Needs at least one position and as many values as positions; the solver below checks both
    // before it calls.
    const std::size_t last = positions.size() - 1;
    if (x <= positions[0])
        return values[0];
    if (x >= positions[last])
        return values[last];
    // The first position at or above x ends the segment, so its start lies strictly below x and
    // the divisor is not zero, even with repeated positions. Between 400 and 410 with values 1 and
    // 3, x = 404 gives 1 + 2 * 4 / 10 = 1.8.
    for (std::size_t j = 1; j <= last; ++j)
        if (x <= positions[j])
            return values[j - 1] + (values[j] - values[j - 1]) * (x - positions[j - 1]) / (positions[j] - positions[j - 1]);
    return values[last];
}

} // namespace

std::vector<double> KnownSpectraProjection::getCoefficients(std::int32_t position) const
{
    for (std::size_t r = 0; r < indices.size() && r < coefficients.size(); ++r)
        if (indices[r] == position)
            return coefficients[r];
    return {};
}

KnownSpectraProjectionInput buildProjectionInput(const kinetics::Experiment& experiment,
                                                 const SvdDecomposition& decomposition,
                                                 const std::vector<const kinetics::Trace*>& knownTraces)
{
    KnownSpectraProjectionInput in;
    in.axis = decomposition.times;
    const int transformed = kinetics::observablesTransformedCount(experiment, nullptr, nullptr);
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    const std::size_t K = std::size_t(std::max(0, std::min(transformed, decomposition.componentCount)));
    const std::size_t R = std::size_t(std::max(0, decomposition.rows));
    // Only the components actually stored are read.
    const std::size_t stored = R > 0 ? decomposition.u.size() / R : 0;
    in.basisSpectra.assign(R, std::vector<double>(std::min(K, stored)));
    // u is stored column by column: with R = 3, axis point 1 of component 2 is at 1 + 2 * 3 = 7.
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < in.basisSpectra[i].size(); ++j)
            in.basisSpectra[i][j] = decomposition.u[i + j * R];

    in.knownSpectra.resize(knownTraces.size());
    in.knownAxes.resize(knownTraces.size());
    for (std::size_t i = 0; i < knownTraces.size(); ++i) {
        const kinetics::Trace* trace = knownTraces[i];
        // A skipped trace leaves empty entries at its place, so the positions still match the
        // caller's list.
        if (trace == nullptr || trace->columnCount() == 0)
            continue;
        in.knownAxes[i] = in.axis;
        in.knownSpectra[i].reserve(in.axis.size());
        for (double a : in.axis)
            in.knownSpectra[i].push_back(trace->getElemSLERP(a, 0));
    }
    return in;
}

KnownSpectraProjection solveKnownSpectraProjection(const KnownSpectraProjectionInput& input, const SVDSolverConfig&)
{
    KnownSpectraProjection out;
    if (input.basisSpectra.empty()) {
        out.error = "No SVD basis spectra provided";
        return out;
    }
    if (input.knownSpectra.empty()) {
        out.success = true;
        return out;
    }
    // With spectra at positions 0 and 2 only, indices is 0, 2 and coefficient row 1 belongs to
    // position 2.
    for (std::size_t i = 0; i < input.knownSpectra.size(); ++i)
        if (!input.knownSpectra[i].empty())
            out.indices.push_back(std::int32_t(i));
    if (out.indices.empty()) {
        out.success = true;
        return out;
    }
    const std::size_t N = input.axis.size();
    const std::size_t K = input.basisSpectra[0].size();
    // The row count is tested first, since the loop below reads the first N rows without a check
    // of its own.
    bool usable = N > 0 && K > 0 && input.basisSpectra.size() >= N;
    for (std::size_t i = 0; usable && i < N; ++i)
        usable = input.basisSpectra[i].size() >= K;
    if (!usable) {
        out.error = "Empty basis spectra dimensions";
        return out;
    }

    const int n = int(N);
    const int k = int(K);
    const int P = int(out.indices.size());
    NRmatrix<double> a(n, k);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j)
            a[i][j] = input.basisSpectra[std::size_t(i)][std::size_t(j)];
    NRmatrix<double> b(n, P, 0.0);
    for (int r = 0; r < P; ++r) {
        const std::size_t pos = std::size_t(out.indices[std::size_t(r)]);
        const std::vector<double>& spectrum = input.knownSpectra[pos];
        const bool ownAxis = pos < input.knownAxes.size() && !input.knownAxes[pos].empty();
        if (ownAxis) {
            const std::vector<double>& positions = input.knownAxes[pos];
            if (positions.size() != spectrum.size())
                continue; // unreadable: an all-zero column
            for (int i = 0; i < n; ++i)
                b[i][r] = interpolate(positions, spectrum, input.axis[std::size_t(i)]);
        } else {
            // Without positions of its own, a spectrum is matched by index: values past the axis
            // are ignored and missing ones stay 0.
            const std::size_t used = std::min(N, spectrum.size());
            for (std::size_t i = 0; i < used; ++i)
                b[int(i)][r] = spectrum[i];
        }
    }
    SVD svd(a);
    NRmatrix<double> x(k, P);
    svd.solve(b, x, -1.0);
    out.coefficients.assign(std::size_t(P), std::vector<double>(K));
    for (int r = 0; r < P; ++r)
        for (int j = 0; j < k; ++j)
            out.coefficients[std::size_t(r)][std::size_t(j)] = x[j][r];
    out.success = true;
    return out;
}

} // namespace spectra

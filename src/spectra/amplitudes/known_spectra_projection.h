#pragma once
// Least-squares projection of known component spectra onto an SVD basis: one
// coefficient per basis component for each known spectrum.

#include <cstdint>
#include <string>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "spectra/amplitudes/amplitude_coefficients.h"

namespace kinetics {
struct Experiment;
class Trace;
}

namespace spectra {

struct KnownSpectraProjectionInput {
    // Row i: every basis component at axis point i.
    std::vector<std::vector<double>> basisSpectra;
    // One entry per candidate; an empty entry is no known spectrum.
    std::vector<std::vector<double>> knownSpectra;
    std::vector<double> axis;
    // Positions of knownSpectra[i]'s values; absent or empty: position by position.
    std::vector<std::vector<double>> knownAxes;
};

struct KnownSpectraProjection {
    // One row per projected spectrum, one value per basis component.
    std::vector<std::vector<double>> coefficients;
    // Position in knownSpectra of each row.
    std::vector<std::int32_t> indices;
    bool success = false;
    std::string error;

    // Copy of the row for that position, or empty.
    std::vector<double> getCoefficients(std::int32_t position) const;
};

// Basis rows from the decomposition's left vectors (as many components as the
// experiment has transformed observables, at most the kept count), the axis
// from its first axis, and each known trace's row 0 read on that axis.
KnownSpectraProjectionInput buildProjectionInput(const kinetics::Experiment& experiment,
                                                 const SvdDecomposition& decomposition,
                                                 const std::vector<const kinetics::Trace*>& knownTraces);

// Fails with "No SVD basis spectra provided" or "Empty basis spectra dimensions"
// (also when the axis is longer than the basis or a used basis row is short).
KnownSpectraProjection solveKnownSpectraProjection(const KnownSpectraProjectionInput& input,
                                                   const SVDSolverConfig& config);

} // namespace spectra

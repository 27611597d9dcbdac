#pragma once
// The one walk over a fit's residual positions: domain experiments in model
// order, each either one spectral block or the points of its fit observables
// inside the fit window. The data-point count, the objective, the
// finite-difference columns and the sensitivity rows all read rows from here,
// so they cannot disagree about a row.

#include <cstdint>
#include <span>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_domain.h"
#include "kinetics/data/trace.h"
#include "kinetics/model/system.h"

namespace fitting {

class FitSimulator;

struct ResidualBlock {
    std::int32_t experiment = -1;
    // -1 for a spectral block.
    std::int32_t observable = -1;
    // First residual position of the block.
    std::int32_t row = 0;
    // First measured point of an observable block (its fit range's start).
    std::int32_t first = 0;
    std::int32_t count = 0;
    // Spectral block: where its residuals start in the concatenated spectral
    // residuals of `spectralExperiments`.
    std::int32_t spectralOffset = 0;

    bool spectral() const { return observable < 0; }
};

struct ResidualLayout {
    std::vector<ResidualBlock> blocks;
    // Domain experiments solved together for spectral residuals, ascending
    // (only with spectraTotal3D on).
    std::vector<std::int32_t> spectralExperiments;
    std::int32_t rowCount = 0;
};

// A spectral experiment takes its positions only when one of its observables
// is fitted; its residuals still count for the offsets of later blocks.
ResidualLayout residualLayout(const FitSimulator& simulator, const FitConfig& config);

// The measured times of an observable block's points that `measured` holds: the
// block's points up to the trace's end, in the trace's (ascending) order.
std::span<const double> blockTimes(const kinetics::Trace& measured, const ResidualBlock& block);

// Row 0 of `count` measured columns from `first` on: read in place when the
// trace holds them all, else copied one by one.
struct MeasuredValues {
    const double* data = nullptr;
    std::size_t stride = 1;
    std::vector<double> copied;
    double operator[](std::size_t q) const { return data[q * stride]; }
};
MeasuredValues measuredValues(const kinetics::Trace& measured, std::size_t first, std::size_t count);

// The number of residuals of one evaluation of a fit over that domain.
int computeDataPointCountFromSystem(const kinetics::System& system, const FitDomain& domain,
                                    const FitConfig& config);

}  // namespace fitting

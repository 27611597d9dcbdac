// The residual walk and the data-point count on it.
#include "fitting/evaluation/residual_layout.h"

#include <algorithm>

#include "fitting/evaluation/fit_simulator.h"

namespace fitting {

namespace {

// Fixes which residual sits in which row, so that everything walking the layout agrees on the
// order. The walk goes by experiment, then observable, and gives each fitted range a block with
// its first row. A whole-spectrum experiment gets one block instead, pointing into the spectral
// solve's output. The data-point count is the row total of the same walk.
bool anyFitObservable(const FitSimulator& simulator, int experiment)
{
    const int n = simulator.observableCount(experiment);
    for (int o = 0; o < n; ++o)
        if (simulator.isFitObservable(experiment, o)) return true;
    return false;
}

}  // namespace

ResidualLayout residualLayout(const FitSimulator& simulator, const FitConfig& config)
{
    ResidualLayout layout;
    std::int32_t row = 0;
    std::int32_t spectralOffset = 0;
    const int experiments = simulator.experimentCount();
    for (int i = 0; i < experiments; ++i) {
        if (!simulator.domain().contains(i)) continue;
        if (config.spectraTotal3D && simulator.isSpectralFitExperiment(i)) {
            const int points = simulator.getSpectralDataPointCount(i);
            layout.spectralExperiments.push_back(i);
            // An experiment without a fitted observable gets no block, yet it stays in the list to
            // be solved, so its offset must still advance. If it has 200 points and comes first,
            // the next spectral block has row 0 but offset 200.
            if (anyFitObservable(simulator, i) && points > 0) {
                layout.blocks.push_back({i, -1, row, 0, points, spectralOffset});
                row += points;
            }
            spectralOffset += points;
            continue;
        }
        const int observables = simulator.observableCount(i);
        for (int k = 0; k < observables; ++k) {
            if (!simulator.isFitObservable(i, k)) continue;
            const auto [first, count] = simulator.computeFitDataRange(i, k);
            if (count <= 0) continue;
            layout.blocks.push_back({i, k, row, first, count, 0});
            row += count;
        }
    }
    layout.rowCount = row;
    return layout;
}

int computeDataPointCountFromSystem(const kinetics::System& system, const FitDomain& domain,
                                    const FitConfig& config)
{
    const FitSimulator simulator(system, system.repository, domain);
    return residualLayout(simulator, config).rowCount;
}

std::span<const double> blockTimes(const kinetics::Trace& measured, const ResidualBlock& block)
{
    const std::vector<double>& times = measured.time();
    if (block.first < 0 || block.count <= 0 || static_cast<std::size_t>(block.first) >= times.size()) return {};
    const std::size_t first = static_cast<std::size_t>(block.first);
    // Cut at the end of the trace: with 10 times, first 8 and count 5, two times are returned. The
    // caller must handle the other three rows.
    return {times.data() + first, std::min(times.size() - first, static_cast<std::size_t>(block.count))};
}

MeasuredValues measuredValues(const kinetics::Trace& measured, std::size_t first, std::size_t count)
{
    MeasuredValues out;
    const std::size_t stride = measured.rowCount();
    // Row 0 values lie `stride` apart: with 3 rows and first 2, reading starts at index 6, then 9.
    // If the storage is too short for that, the values are fetched one by one instead.
    if (stride > 0 && measured.data().size() >= (first + count) * stride) {
        out.data = measured.data().data() + first * stride;
        out.stride = stride;
        return out;
    }
    out.copied.reserve(count);
    for (std::size_t q = 0; q < count; ++q) out.copied.push_back(measured.getData(first + q, 0));
    out.data = out.copied.data();
    return out;
}

}  // namespace fitting

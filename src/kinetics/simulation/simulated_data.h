#pragma once
// Synthetic measured data: an experiment's simulated observables resampled on a
// regular (or the simulation's own) time grid, with optional noise and a constant
// sigma per point.

#include <string>
#include <vector>

#include "kinetics/simulation/simulation_state.h"
#include "kinetics/model/system.h"
#include "kinetics/data/trace.h"
#include "primitives/rng.h"

namespace kinetics {

struct FakeDataConfig {
    // Points per window; negative: the simulation's own time points.
    int pointCount = 0;
    // Standard deviation of the noise, and the sigma stored for every point.
    double sigma = 0.0;
    // Time skipped at the start of the sampled range.
    double deadTime = 0.0;
    bool logSpacing = false;
    // 0 Gaussian, 1 periodic plus Gaussian, anything else no noise.
    int noiseType = 0;
    // Sine cycles over the points of one window (noise type 1).
    double periodicCycles = 0.0;
    double periodicAmplitude = 0.0;
};

// One single-row trace per observable expression of the experiment, in order. The
// state must hold the experiment's simulation. The random source is reseeded for
// every observable.
std::vector<Trace> generateFakeMeasuredData(const Experiment& experiment, const ExperimentState& state,
                                            const std::vector<std::string>& speciesNames, xcore::Rng& rng,
                                            const FakeDataConfig& config);

}  // namespace kinetics

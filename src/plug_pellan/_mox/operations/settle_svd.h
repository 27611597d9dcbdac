#pragma once
// Solves the SVD amplitude coefficients of simulated spectral experiments.

#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace xcore::operations {

// Listed experiments (all for an empty list) that are not series members, have
// transformed observables and are not yet marked "svdCoefsUpdated" get their
// coefficients solved and the mark set; true when any was written.
bool settleSvdAmplitudes(kinetics::System& model, const kinetics::SimulationState& state,
                         const std::vector<int>& experiments);

}  // namespace xcore::operations

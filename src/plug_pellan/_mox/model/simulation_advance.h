#pragma once
// The settle step after simulation results were adopted: per-experiment SSE
// and normalisation label, SVD amplitude settling and the total SSE.

#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox {

struct SimulationAdvance {
    // Experiments that still need a simulation after this step.
    int pendingCount = 0;
    // Experiments not Current when the step began.
    int unsettledCount = 0;
    double totalSSE = 0.0;
    // Adopted experiments that became Current in this step.
    std::vector<bool> settled;
    // Experiments whose SSE and label were recomputed.
    std::vector<bool> sseUpdated;
};

SimulationAdvance advanceSimulationStates(kinetics::System& model, kinetics::SimulationState& state,
                                          const fitting::FitConfig& config);

// Sets one experiment's status; an index outside the state does nothing.
void setSimulationStatus(kinetics::SimulationState& state, int experiment, kinetics::ExperimentState::Status status);

// "None", "Sigma", ..., "MaxData"; "Invalid" for any other value.
std::string normalizeTypeToString(int type);

}  // namespace mox

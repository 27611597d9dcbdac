#pragma once
// Whether an experiment's simulation is a result at all: a rate constant that is no
// finite number or lies beyond what a rate cell takes (from a file or an older
// project), an integration that ended early, or simulated values that are not finite
// numbers make it a failed one, which plots and exports must not pass off as a curve.

#include <string>

#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox {

// The largest rate constant a rate cell takes.
inline constexpr double kLargestSimulatedRate = 1e15;

// Why the simulation of `experiment` failed ("the rate constant k+1 is nan"); empty
// when it is a result (or the experiment has not been simulated yet).
std::string simulationFailure(const kinetics::System& model, const kinetics::SimulationState& state, int experiment);

}  // namespace mox

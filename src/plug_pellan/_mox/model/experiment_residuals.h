#pragma once
// Residuals of the experiment plots: the measured points of an observable less
// the simulation at their times, as the sums of squares outside a fit take them
// (unweighted). Headless.

#include "kinetics/data/trace.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace mox {

// One row, one column per measured point (its time kept); empty when the experiment,
// its measured data for the observable or its simulation of it is missing.
kinetics::Trace observableResidualTrace(const kinetics::System& model, const kinetics::SimulationState& state,
                                        int experiment, int observable);

// Smallest and largest finite residual over every observable of every simulated
// experiment of the experiment's series; false when there is none.
bool seriesResidualRange(const kinetics::System& model, const kinetics::SimulationState& state, int experiment,
                         double& lo, double& hi);

}  // namespace mox

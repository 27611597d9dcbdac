#pragma once
// What a model-fit job hands back besides the statistics: the simulation at the
// fitted values. The job guards it with its own lock while a run writes it.

#include "fitting/evaluation/fit_simulator.h"
#include "fitting/results/fit_results.h"

namespace fitting {

struct FitOutcome {
    FitResults results;
    // One state per experiment of the model, per-mixing-step traces included.
    SimulationResults simulation;
};

}  // namespace fitting

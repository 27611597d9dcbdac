#pragma once
// The curves around each fitted curve when one fitted parameter moves down or up
// by its standard error, for the experiment plots (and, filled by the session,
// the curves of Varidome trial fits).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fitting/results/fit_results.h"
#include "kinetics/data/trace.h"
#include "kinetics/model/system.h"

namespace fitting {

struct ExperimentBoundaries {
    std::int32_t experimentIndex = 0;
    // Simulated observables, in simulation order.
    std::vector<kinetics::Trace> traces;
};

struct BoundaryTraceResult {
    // One per experiment of the model, in model order.
    std::vector<ExperimentBoundaries> experiments;
    // Parameter values of each simulated set; left empty here.
    std::vector<std::unordered_map<std::string, double>> trialValues;
};

// For every fitted record with a positive standard error: every experiment at
// max(0, value - error), then at value + error, the other parameters as the model
// has them. The given model is not changed.
BoundaryTraceResult computeBoundaryTraces(const kinetics::System& system, const FitResults& results);

}  // namespace fitting

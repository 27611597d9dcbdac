#pragma once
// Boundary search of one parameter: trial fits holding it at stepped values
// until chi2 / minChi2 leaves the tolerance, then an interior fill.

#include <string>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/varidome/trial_fit.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/model/system.h"

namespace fitting {

// How a boundary search steps and which trial fits it keeps; a Varidome run
// gives every parameter's search the same.
struct BoundarySearchRules {
    double searchMultiple = 1.25;
    int maxTrials = 100;
    int refinePasses = 0;
    // Other parameters must stay within these factors of their best-fit values;
    // otherwise below maxParameterValue.
    bool paramsInRange = false;
    double rangeMinFactor = 0.001;
    double rangeMaxFactor = 10.0;
    double maxParameterValue = 1e30;
    bool sampleInterior = true;
};

struct BoundarySpec {
    std::string param;
    double minValue = 0.0;
    double maxValue = 0.0;
    double tolerance = 0.0;
    BoundarySearchRules rules;
    int interiorSamples = 10;
};

// dataPoints < 0: counted here. scan: sample from the best fit to each user
// bound instead of searching for the tolerance limit.
BoundaryResults computeBoundary(const kinetics::System& system, const FitConfig& config, const BoundarySpec& search,
                                double minChi2, int dataPoints, bool scan, FitRunContext context);

// The same search over any trial runner.
BoundaryResults computeBoundaryWith(const kinetics::System& system, const BoundarySpec& search, double minChi2,
                                    bool scan, const FitRunContext& context, const TrialRunner& runTrial);

}  // namespace fitting

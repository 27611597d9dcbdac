#pragma once
// Trial lines just below a finished grid's low edges, and the chi2 range the
// trials of a Varidome analysis reached.

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/varidome/trial_fit.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/model/system.h"

namespace fitting {

// Appends N + 1 trials to param1Detail and N to param2Detail when both low
// edges of the grid were computed and cell (0, 0) is within the threshold.
// Grids of fewer than two steps per axis get no detail.
void computeLowerBoundDetail(const kinetics::System& system, const FitConfig& config, GridResults& grid,
                             double threshold, const BoundaryResults& boundary1, const BoundaryResults& boundary2,
                             int dataPoints, FitRunContext context);

void computeLowerBoundDetailWith(GridResults& grid, double threshold, const BoundaryResults& boundary1,
                                 const BoundaryResults& boundary2, const FitRunContext& context,
                                 const TrialRunner& runTrial);

struct Chi2Summary {
    double lowest = 0.0;
    double highest = 0.0;
    double lowestOrBaseline = 0.0;
};

// Over the valid boundary trials and the computed grid cells (status not 0),
// starting from the baseline minChi2.
Chi2Summary summarizeVaridomeChi2(const VaridomeResults& results);

}  // namespace fitting

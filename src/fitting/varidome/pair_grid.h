#pragma once
// Chi2 grid of one parameter pair: N x N cells over the ranges the two
// boundary searches found, grown best-first from the cell nearest the best
// fit and cut off at 20 x the best-fit chi2.

#include <functional>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_run_context.h"
#include "fitting/varidome/trial_fit.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/model/system.h"

namespace fitting {

struct GridSpec {
    std::string param1;  // rows
    std::string param2;  // columns
    int gridSteps = 10;
    int refinePasses = 0;
    // Widen each axis by the other parameter's boundary trials.
    bool crossRanges = false;
};

// Value of index k on an axis over [lo, hi] with n points, computed in single
// precision (index 0 on lo, n - 1 on hi up to float rounding).
double gridAxisValue(double lo, double hi, int n, int k);

// dataPoints < 0: counted here. progress (may be empty) is called after every computed cell.
void computeGridInto(GridResults& grid, const kinetics::System& system, const FitConfig& config,
                     const GridSpec& setup, const BoundaryResults& boundary1, const BoundaryResults& boundary2,
                     double minChi2, int dataPoints, const std::function<void()>& progress, FitRunContext context);

GridResults computeGrid(const kinetics::System& system, const FitConfig& config, const GridSpec& setup,
                        const BoundaryResults& boundary1, const BoundaryResults& boundary2, double minChi2,
                        int dataPoints, const std::function<void()>& progress, FitRunContext context);

// A grid's opening trials, which pool tasks may run side by side before the
// growth: the start cell's neighbours, each warm-started from the model's
// values, as the growth computes them while the start cell stays the best
// seed (the usual case).
std::vector<HeldParameters> gridOpeningTrials(const GridSpec& setup, const BoundaryResults& boundary1,
                                              const BoundaryResults& boundary2);
TrialRun runGridOpeningTrial(const kinetics::System& system, const FitConfig& config, const GridSpec& setup,
                             double minChi2, int dataPoints, const FitRunContext& context, const HeldParameters& held);
// The grid computeGrid gives, taking each trial it needs from `opening` when
// one ran from the same values and computing the others.
GridResults computeGridAfterOpening(std::vector<PrecomputedTrial> opening, const kinetics::System& system,
                                    const FitConfig& config, const GridSpec& setup,
                                    const BoundaryResults& boundary1, const BoundaryResults& boundary2,
                                    double minChi2, int dataPoints, const FitRunContext& context);

// The same growth over any trial runner.
void computeGridWith(GridResults& grid, const kinetics::System& system, const GridSpec& setup,
                     const BoundaryResults& boundary1, const BoundaryResults& boundary2, double minChi2,
                     const std::function<void()>& progress, const FitRunContext& context,
                     const TrialRunner& runTrial);

}  // namespace fitting

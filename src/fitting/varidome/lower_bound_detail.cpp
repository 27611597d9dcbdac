/*
 * Runs extra trial fits on two lines at 0.9 times a finished grid's low edges, one line per axis,
 * and appends them to the grid's detail lists without touching its cells. One entry point builds
 * the trial runner from the fit configuration and passes it to the other, which checks the grid
 * and runs the lines. The grid must therefore already hold its ranges, step count and cells.
 * Separately, boundary trials and grid cells are folded into one chi2 range.
 */
#include "fitting/varidome/lower_bound_detail.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fitting {

void computeLowerBoundDetailWith(GridResults& grid, double threshold, const BoundaryResults& boundary1,
                                 const BoundaryResults& boundary2, const FitRunContext& context,
                                 const TrialRunner& runTrial)
{
    const int n = grid.gridSteps;
    // One unbounded low side is accepted; only both together skip the detail.
    if (boundary1.unboundedLower && boundary2.unboundedLower) return;
    // One step per axis has no spacing to lay the lines out with.
    if (n < 2 || !(std::isfinite(threshold) && threshold > 0.0)) return;
    if (grid.cells.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) return;
    const auto chi2At = [&](int i, int j) { return grid.cells[static_cast<std::size_t>(i) * n + j].chi2; };
    const double corner = chi2At(0, 0);
    // Written as a negated test so that a NaN corner also returns.
    if (!(corner > 0.0 && corner <= threshold)) return;
    for (int k = 0; k < n; ++k) {
        if (!(chi2At(k, 0) > 0.0) || !(chi2At(0, k) > 0.0)) return;
    }

    grid.param1Detail.reserve(grid.param1Detail.size() + static_cast<std::size_t>(n) + 1);
    grid.param2Detail.reserve(grid.param2Detail.size() + static_cast<std::size_t>(n));
    const auto trial = [&](double x, double y) {
        return runTrial({{grid.param1, x}, {grid.param2, y}}, nullptr).result;
    };

    // With a param1Min of 2.0 the line sits at 1.8.
    const double x0 = 0.9 * grid.param1Min;
    for (int j = 0; j < n && !context.cancelled(); ++j) {
        const double y = (j * (grid.param2Max - grid.param2Min)) / (n - 1) + grid.param2Min;
        grid.param1Detail.push_back(trial(x0, y));
    }
    // The shared corner is run once and stored with the first line, which is why that list gets n
    // + 1 entries. A cancelled run leaves the lists shorter.
    if (!context.cancelled()) grid.param1Detail.push_back(trial(x0, 0.9 * grid.param2Min));
    const double y0 = 0.9 * grid.param2Min;
    for (int i = 0; i < n && !context.cancelled(); ++i) {
        const double x = (i * (grid.param1Max - grid.param1Min)) / (n - 1) + grid.param1Min;
        grid.param2Detail.push_back(trial(x, y0));
    }
}

void computeLowerBoundDetail(const kinetics::System& system, const FitConfig& config, GridResults& grid,
                             double threshold, const BoundaryResults& boundary1, const BoundaryResults& boundary2,
                             int dataPoints, FitRunContext context)
{
    if (dataPoints < 0) dataPoints = countFitDataPoints(system, config);
    // The detail trials are shown, never compared.
    const TrialRunner runner =
        makeTrialRunner(system, config, std::numeric_limits<double>::infinity(), 0, dataPoints, context);
    computeLowerBoundDetailWith(grid, threshold, boundary1, boundary2, context, runner);
}

Chi2Summary summarizeVaridomeChi2(const VaridomeResults& results)
{
    double lo = results.minChi2, hi = results.minChi2;
    for (const auto& [name, boundary] : results.boundaries) {
        for (const auto& t : boundary.trials) {
            if (!t.valid) continue;
            // The running value comes first in std::min and std::max, so a NaN chi2 compares false
            // and leaves the range as it was.
            lo = std::min(lo, t.chi2);
            hi = std::max(hi, t.chi2);
        }
    }
    for (const auto& g : results.grids) {
        for (const auto& c : g.cells) {
            if (c.status == 0) continue;
            lo = std::min(lo, c.chi2);
            hi = std::max(hi, c.chi2);
        }
    }
    return {lo, hi, std::min(lo, results.minChi2)};
}

}  // namespace fitting

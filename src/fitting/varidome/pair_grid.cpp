/*
 * Fills an n by n grid of chi2 over two held parameters, spreading outwards from the cell nearest
 * the best fit. Axis ranges come from the boundary searches' trials, and the start cell is filled
 * from the system's current values, so the system must hold the best fit on entry. Each further
 * cell is a trial fit started from the parameters of its lowest-chi2 computed neighbour that can
 * still seed. The start cell's neighbours can also be run ahead and replayed into the same fill,
 * which relies on both paths deriving ranges and start cell alike.
 */
#include "fitting/varidome/pair_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fitting/varidome/varidome_diagnostics.h"

namespace fitting {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A computed cell seeds its open neighbours while its chi2 stays below this
// multiple of minChi2.
constexpr double kSeedChi2Multiple = 20.0;

// Starts inverted, so the first value taken sets both ends; any tells an empty range from a filled
// one.
struct Range {
    double lo = kInf;
    double hi = -kInf;
    bool any = false;

    void take(double v)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
    }
};

// Trials count whether or not they are valid; only those lacking the parameter are passed over.
Range rangeOf(const BoundaryResults& boundary, const std::string& name)
{
    Range r;
    for (const auto& t : boundary.trials) {
        const auto it = t.params.find(name);
        if (it != t.params.end()) r.take(it->second);
    }
    return r;
}

// Index of the cell whose centre lies nearest to best, with cells reaching half a step either side
// of their centre. For lo 0, hi 10 and n 6 the step is 2, so best 4.7 gives floor(5.7 / 2) = 2,
// the cell centred on 4. Values outside the range go to the nearest end cell.
int startIndex(double lo, double hi, int n, double best)
{
    if (n == 1) return 0;
    const double d = (hi - lo) / (n - 1);
    if (d == 0.0) return 0;
    const double q = std::floor((best - (lo - d / 2)) / d);
    if (!(q >= 0.0)) return 0;  // negative or NaN
    // Clamped before the cast, since converting a double too large for int is undefined.
    return q >= n - 1 ? n - 1 : static_cast<int>(q);
}

// Zero, negative and NaN values stay out of the grid's chi2 range.
void takeChi2(GridResults& grid, double chi2)
{
    if (!(chi2 > 0.0)) return;
    grid.minChi2 = std::min(grid.minChi2, chi2);
    grid.maxChi2 = std::max(grid.maxChi2, chi2);
}

}  // namespace

// Centre of cell k, which works out as lo + k * d up to float rounding: lo 2, hi 10 and n 5 give
// edges 1 and 11, a step of 2 and centres 2, 4, 6, 8, 10. Needs n of at least 2, because n - 1 is
// a divisor. Changing the float arithmetic shifts the held values of the trials.
double gridAxisValue(double lo, double hi, int n, int k)
{
    const double d = (hi - lo) / (n - 1);
    const float a = static_cast<float>(lo - d / 2);
    const float b = static_cast<float>(hi + d / 2);
    const float step = (b - a) / static_cast<float>(n);
    const float value = a + (static_cast<float>(k) + 0.5f) * step;
    return static_cast<double>(value);
}

namespace {

// Axis ranges of a grid, from the boundaries' trials.
void setRanges(GridResults& grid, const GridSpec& setup, const BoundaryResults& boundary1,
               const BoundaryResults& boundary2)
{
    const Range r1 = rangeOf(boundary1, setup.param1);
    const Range r2 = rangeOf(boundary2, setup.param2);
    // The searched bounds stand in only when no trial carries the parameter.
    grid.param1Min = r1.any ? r1.lo : boundary1.lowerBound;
    grid.param1Max = r1.any ? r1.hi : boundary1.upperBound;
    grid.param2Min = r2.any ? r2.lo : boundary2.lowerBound;
    grid.param2Max = r2.any ? r2.hi : boundary2.upperBound;
    // Trials of the other parameter's search also carry values of this one. They can widen an axis
    // but never narrow it: 2 to 6 combined with 1.5 to 5 gives 1.5 to 6.
    if (setup.crossRanges) {
        const Range c1 = rangeOf(boundary2, setup.param1);
        if (c1.any) {
            grid.param1Min = std::min(grid.param1Min, c1.lo);
            grid.param1Max = std::max(grid.param1Max, c1.hi);
        }
        const Range c2 = rangeOf(boundary1, setup.param2);
        if (c2.any) {
            grid.param2Min = std::min(grid.param2Min, c2.lo);
            grid.param2Max = std::max(grid.param2Max, c2.hi);
        }
    }
}

// Row and column offsets read in pairs, walking once round a cell from (-1, -1). The order decides
// which open neighbour is computed first and how the opening trials are listed.
constexpr int kDi[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
constexpr int kDj[8] = {-1, 0, 1, 1, 1, 0, -1, -1};

HeldParameters heldAt(const GridResults& grid, int i, int j)
{
    const int n = grid.gridSteps;
    return {{grid.param1, gridAxisValue(grid.param1Min, grid.param1Max, n, i)},
            {grid.param2, gridAxisValue(grid.param2Min, grid.param2Max, n, j)}};
}

// Opening trials and the full fill both get their runner here, so they share threshold and refine
// passes.
TrialRunner gridTrialRunner(const kinetics::System& system, const FitConfig& config, const GridSpec& setup,
                            double minChi2, int dataPoints, const FitRunContext& context)
{
    if (dataPoints < 0) dataPoints = countFitDataPoints(system, config);
    // Cells below this chi2 may seed their neighbours.
    return makeTrialRunner(system, config, kSeedChi2Multiple * minChi2, setup.refinePasses, dataPoints, context);
}

}  // namespace

// Held values for the neighbours of the start cell: eight inside the grid, five on an edge and
// three in a corner. Ranges and start index are derived exactly as in computeGridWith, and must
// stay so for the trials to belong to the same cells.
std::vector<HeldParameters> gridOpeningTrials(const GridSpec& setup, const BoundaryResults& boundary1,
                                              const BoundaryResults& boundary2)
{
    const int n = setup.gridSteps;
    std::vector<HeldParameters> trials;
    if (n < 2) return trials;
    GridResults grid;
    grid.param1 = setup.param1;
    grid.param2 = setup.param2;
    grid.gridSteps = n;
    setRanges(grid, setup, boundary1, boundary2);
    const int si = startIndex(grid.param1Min, grid.param1Max, n, boundary1.bestFitValue);
    const int sj = startIndex(grid.param2Min, grid.param2Max, n, boundary2.bestFitValue);
    for (int k = 0; k < 8; ++k) {
        const int a = si + kDi[k], b = sj + kDj[k];
        if (a >= 0 && b >= 0 && a < n && b < n) trials.push_back(heldAt(grid, a, b));
    }
    return trials;
}

// Starts from the system's current parameters, the same source as the start cell's snapshot in the
// fill.
TrialRun runGridOpeningTrial(const kinetics::System& system, const FitConfig& config, const GridSpec& setup,
                             double minChi2, int dataPoints, const FitRunContext& context, const HeldParameters& held)
{
    const kinetics::ParameterSnapshot start = kinetics::saveParameters(system);
    return gridTrialRunner(system, config, setup, minChi2, dataPoints, context)(held, &start);
}

// Runs the ordinary fill with a runner that is given the opening trials and the parameters they
// started from. The system must not have changed since those trials ran. No progress is reported.
GridResults computeGridAfterOpening(std::vector<PrecomputedTrial> opening, const kinetics::System& system,
                                    const FitConfig& config, const GridSpec& setup,
                                    const BoundaryResults& boundary1, const BoundaryResults& boundary2,
                                    double minChi2, int dataPoints, const FitRunContext& context)
{
    GridResults grid;
    const TrialRunner runner =
        replayingTrialRunner(std::move(opening), kinetics::saveParameters(system),
                             gridTrialRunner(system, config, setup, minChi2, dataPoints, context));
    computeGridWith(grid, system, setup, boundary1, boundary2, minChi2, {}, context, runner);
    return grid;
}

// Works in the caller's grid, replacing its ranges, cells and chi2 range but leaving the detail
// lists alone. After a cancel, cells not reached keep their default result.
void computeGridWith(GridResults& grid, const kinetics::System& system, const GridSpec& setup,
                     const BoundaryResults& boundary1, const BoundaryResults& boundary2, double minChi2,
                     const std::function<void()>& progress, const FitRunContext& context,
                     const TrialRunner& runTrial)
{
    const int n = setup.gridSteps;
    grid.param1 = setup.param1;
    grid.param2 = setup.param2;
    grid.gridSteps = n;
    setRanges(grid, setup, boundary1, boundary2);

    // A negative n must not reach the cast, where it would become a huge size.
    grid.cells.assign(n > 0 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n) : 0, TrialFitResult{});
    grid.minChi2 = kInf;
    grid.maxChi2 = 0.0;
    if (n < 1) {
        grid.minChi2 = grid.maxChi2 = 0.0;
        return;
    }
    const auto at = [n](int i, int j) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + j; };
    // Kept apart from the cell's status, so a trial that failed still counts as computed and is
    // not run again.
    std::vector<char> computed(grid.cells.size(), 0);
    std::vector<kinetics::ParameterSnapshot> snapshots(grid.cells.size());

    const int si = startIndex(grid.param1Min, grid.param1Max, n, boundary1.bestFitValue);
    const int sj = startIndex(grid.param2Min, grid.param2Max, n, boundary2.bestFitValue);
    {
        // The start cell costs no trial. It holds the best-fit values themselves, which need not
        // coincide with the cell's centre.
        TrialFitResult& start = grid.cells[at(si, sj)];
        start.chi2 = minChi2;
        for (const auto& [name, value] : varidomeParameterValues(system)) start.params[name] = value;
        start.status = 1;
        start.valid = true;
        computed[at(si, sj)] = 1;
        snapshots[at(si, sj)] = kinetics::saveParameters(system);
        takeChi2(grid, minChi2);
    }
    const auto fmtNum = [](double v) { return std::isnan(v) ? std::string("nan") : formatParityDouble(v); };
    if (context.traceCallback) {
        context.traceCallback("G1", "GRID_SETUP",
                              {{"param1", setup.param1},
                               {"param2", setup.param2},
                               {"resolution", std::to_string(n)},
                               {"seedI", std::to_string(si)},
                               {"seedJ", std::to_string(sj)},
                               {"seedChi2", fmtNum(minChi2)},
                               {"minP1", fmtNum(grid.param1Min)},
                               {"maxP1", fmtNum(grid.param1Max)},
                               {"minP2", fmtNum(grid.param2Min)},
                               {"maxP2", fmtNum(grid.param2Max)},
                               {"threshold20x", fmtNum(kSeedChi2Multiple * minChi2)}});
    }
    const double threshold = kSeedChi2Multiple * minChi2;

    const auto firstOpenNeighbour = [&](int i, int j, int& ni, int& nj) {
        for (int k = 0; k < 8; ++k) {
            const int a = i + kDi[k], b = j + kDj[k];
            if (a < 0 || b < 0 || a >= n || b >= n || computed[at(a, b)]) continue;
            ni = a, nj = b;
            return true;
        }
        return false;
    };

    // Each pass rescans the grid and computes one cell, so at most n * n - 1 trials run. The seed
    // is the computed cell with the lowest chi2 that still has an open neighbour; on a tie the
    // first in row order wins.
    while (!context.cancelled()) {
        int pi = -1, pj = -1, ni = -1, nj = -1;
        double parentChi2 = kInf;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (!computed[at(i, j)]) continue;
                const double c = grid.cells[at(i, j)].chi2;
                // With minChi2 1.5 the threshold is 30: a cell at 29 may seed, one at 30 may not.
                // Zero, negative and NaN results never seed, so the fill does not spread from
                // them.
                if (!(c > 0.0 && c < threshold)) continue;
                int a, b;
                if (!firstOpenNeighbour(i, j, a, b)) continue;
                if (pi < 0 || c < parentChi2) {
                    pi = i, pj = j, ni = a, nj = b;
                    parentChi2 = c;
                }
            }
        }
        if (pi < 0) break;
        if (context.cellCallback) context.cellCallback(pi, pj, ni, nj, 1);
        // The pointer stays valid during the trial because the snapshot vector keeps its size
        // throughout the loop.
        TrialRun run = runTrial(heldAt(grid, ni, nj), &snapshots[at(pi, pj)]);
        grid.cells[at(ni, nj)] = std::move(run.result);
        computed[at(ni, nj)] = 1;
        snapshots[at(ni, nj)] = std::move(run.snapshot);
        takeChi2(grid, grid.cells[at(ni, nj)].chi2);
        if (progress) progress();
    }

    // Without a single positive chi2 the minimum is still infinite, and both ends become zero.
    if (!std::isfinite(grid.minChi2)) grid.minChi2 = grid.maxChi2 = 0.0;
    if (context.traceCallback) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double c = grid.cells[at(i, j)].chi2;
                context.traceCallback("G2", "GRID_CELL",
                                      {{"param1", setup.param1},
                                       {"param2", setup.param2},
                                       {"i", std::to_string(i)},
                                       {"j", std::to_string(j)},
                                       {"chi2", c <= 0.0 ? std::string("NC") : fmtNum(c)}});
            }
        }
    }
}

// The grid belongs to the caller, so progress can read the cells finished so far.
void computeGridInto(GridResults& grid, const kinetics::System& system, const FitConfig& config,
                     const GridSpec& setup, const BoundaryResults& boundary1, const BoundaryResults& boundary2,
                     double minChi2, int dataPoints, const std::function<void()>& progress, FitRunContext context)
{
    const TrialRunner runner = gridTrialRunner(system, config, setup, minChi2, dataPoints, context);
    computeGridWith(grid, system, setup, boundary1, boundary2, minChi2, progress, context, runner);
}

// The grid is local until returned, so progress can only signal that another cell is done.
GridResults computeGrid(const kinetics::System& system, const FitConfig& config, const GridSpec& setup,
                        const BoundaryResults& boundary1, const BoundaryResults& boundary2, double minChi2,
                        int dataPoints, const std::function<void()>& progress, FitRunContext context)
{
    GridResults grid;
    computeGridInto(grid, system, config, setup, boundary1, boundary2, minChi2, dataPoints, progress,
                    std::move(context));
    return grid;
}

}  // namespace fitting

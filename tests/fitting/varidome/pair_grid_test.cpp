/*
 * Checks the two-parameter chi2 grid, the detail lines below its low edges and the chi2 summary
 * against surfaces whose values are known exactly. boundary() and gridSetup() supply the ranges,
 * best values and step count; computeGridWith() then grows cells outward from the one nearest the
 * best fit and asks the runner of a FakeTrials for the chi2 of a neighbour. The fake logs the held
 * values in call order, so the tests can compare trial counts and sequence as well as the filled
 * cells. A FakeTrials must outlive the runner taken from it, because the runner writes into its
 * logs.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fake_trials.h"
#include "fitting/varidome/lower_bound_detail.h"
#include "fitting/varidome/pair_grid.h"

namespace fitting {
namespace {

using vdtest::FakeTrials;
using vdtest::held;

// Baseline chi2 for the grids. A cell becomes a parent while its chi2 is below twenty times this,
// that is below 40.
constexpr double kGridMin = 2.0;

// Argument order is best, low, high. The three trials carry the same chi2, so neither end looks
// better than the best fit, and each names just its own parameter, not the partner in the pair.
BoundaryResults boundary(const std::string& name, double best, double lo, double hi)
{
    BoundaryResults b;
    b.name = name;
    b.bestFitValue = best;
    b.lowerBound = lo;
    b.upperBound = hi;
    for (double v : {best, lo, hi}) {
        TrialFitResult t;
        t.chi2 = kGridMin;
        t.params[name] = v;
        t.valid = true;
        b.trials.push_back(t);
    }
    return b;
}

// k+1 runs along the rows and k-1 along the columns. n counts the values on an axis, so the grid
// has n * n cells, stored at row * n + column.
GridSpec gridSetup(int n)
{
    GridSpec s;
    s.param1 = "k+1";
    s.param2 = "k-1";
    s.gridSteps = n;
    return s;
}

TEST(PairGrid, AxisValuesInSinglePrecision)
{
    // lo + k d within float rounding; the ends land on lo and hi.
    for (auto [lo, hi, n] : {std::tuple{1.0, 3.0, 5}, std::tuple{0.001, 0.1, 10}, std::tuple{-2.0, 7.5, 4}}) {
        // n values leave n - 1 gaps: 1 to 3 in 5 values is a step of 0.5.
        const double d = (hi - lo) / (n - 1);
        for (int k = 0; k < n; ++k) {
            const double v = gridAxisValue(lo, hi, n, k);
            // The margin scales with the larger end; 4e-7 is a little over three float epsilons.
            EXPECT_NEAR(v, lo + k * d, 4e-7 * std::max(std::fabs(hi), std::fabs(lo)));
            EXPECT_EQ(v, static_cast<double>(static_cast<float>(v)));  // a float widened
        }
    }
    // Equal ends give a step of 0, and the last index must still return the end exactly.
    EXPECT_EQ(gridAxisValue(2.0, 2.0, 2, 1), 2.0);
}

TEST(PairGrid, GrowsOverTheRegionBelowTwentyTimesMinChi2)
{
    const kinetics::System model = vdtest::twoRateModel(2.0, 0.5);
    // chi2 = m (1 + dx^2 + dy^2) with dx, dy in grid steps from the best cell (2, 2):
    // cells with dx^2 + dy^2 < 19 are parents; on a 5 x 5 grid every cell is computed.
    FakeTrials f;
    f.chi2 = [](const HeldParameters& h) {
        // Dividing by the grid steps, (3 - 1) / 4 = 0.5 and (1 - 0) / 4 = 0.25, turns held values
        // into whole cell offsets, so the chi2 of a cell can be worked out by hand.
        const double dx = (held(h, "k+1") - 2.0) / 0.5, dy = (held(h, "k-1") - 0.5) / 0.25;
        return kGridMin * (1 + dx * dx + dy * dy);
    };
    std::vector<std::array<int, 5>> cells;
    FitRunContext ctx;
    ctx.cellCallback = [&](int a, int b, int c, int d, int e) { cells.push_back({a, b, c, d, e}); };
    int progress = 0;
    GridResults g;
    computeGridWith(g, model, gridSetup(5), boundary("k+1", 2.0, 1.0, 3.0), boundary("k-1", 0.5, 0.0, 1.0), kGridMin,
                    [&] { ++progress; }, ctx, f.runner());
    // 25 cells less the start cell, which takes the known best fit and needs no trial.
    EXPECT_EQ(f.calls.size(), 24u);
    EXPECT_EQ(progress, 24);
    ASSERT_EQ(cells.size(), 24u);
    // The first expansion is from the start cell to its up-left neighbour.
    EXPECT_EQ(cells[0], (std::array<int, 5>{2, 2, 1, 1, 1}));
    EXPECT_EQ(g.param1Min, 1.0);
    EXPECT_EQ(g.param2Max, 1.0);
    // Start cell is the best fit; every other cell holds its trial.
    EXPECT_EQ(g.cells[2 * 5 + 2].chi2, kGridMin);
    EXPECT_EQ(g.cells[2 * 5 + 2].status, 1);
    EXPECT_EQ(g.minChi2, kGridMin);
    // A corner is two steps off on both axes: 2 * (1 + 4 + 4) = 18, still below 40.
    EXPECT_NEAR(g.maxChi2, kGridMin * 9, 1e-5);
    for (const auto& c : g.cells) EXPECT_TRUE(c.valid);
    // Each trial warm-starts from its parent.
    for (bool w : f.warm) EXPECT_TRUE(w);

    // Cut-off: with chi2 = m (1 + 2 r^2) on a 9 x 9 grid, only cells with r^2 < 9.5 are
    // expanded, so the corners stay empty.
    FakeTrials h;
    h.chi2 = [](const HeldParameters& p) {
        const double dx = (held(p, "k+1") - 2.0) / 0.5, dy = (held(p, "k-1") - 0.5) / 0.25;
        return kGridMin * (1 + 2 * (dx * dx + dy * dy));
    };
    GridResults big;
    // Nine values over these wider ranges keep the steps at 0.5 and 0.25, and the start moves to
    // cell (4, 4).
    computeGridWith(big, model, gridSetup(9), boundary("k+1", 2.0, 0.0, 4.0), boundary("k-1", 0.5, -0.5, 1.5), kGridMin,
                    {}, {}, h.runner());
    // The corner's neighbour closest to the start, (1, 1), lies 3 and 3 steps away: chi2 = 2 * (1
    // + 2 * 18) = 74, not below 40. The other two are further off, so no parent reaches (0, 0).
    EXPECT_EQ(big.cells[0].status, 0);
    EXPECT_FALSE(big.cells[0].valid);
    // 80 trials would mean that all cells but the start were computed.
    EXPECT_LT(h.calls.size(), 80u);
}

TEST(PairGrid, OpeningTrialsReplayIntoTheSameGrid)
{
    const kinetics::System model = vdtest::twoRateModel(2.0, 0.5);
    const auto bowl = [](const HeldParameters& h) {
        const double dx = (held(h, "k+1") - 2.0) / 0.5, dy = (held(h, "k-1") - 0.5) / 0.25;
        return kGridMin * (1 + dx * dx + dy * dy);
    };
    const BoundaryResults b1 = boundary("k+1", 2.0, 1.0, 3.0), b2 = boundary("k-1", 0.5, 0.0, 1.0);
    FakeTrials plain;
    plain.chi2 = bowl;
    GridResults expected;
    computeGridWith(expected, model, gridSetup(5), b1, b2, kGridMin, {}, {}, plain.runner());

    // The start cell (2, 2) is the best: the growth asks first for its eight
    // neighbours, exactly the opening trials.
    const std::vector<HeldParameters> opening = gridOpeningTrials(gridSetup(5), b1, b2);
    ASSERT_EQ(opening.size(), 8u);
    // The comparison is exact in order, names and values, so gridOpeningTrials() has to arrive at
    // the same axis values as the grid's growth.
    EXPECT_EQ(std::vector<HeldParameters>(plain.calls.begin(), plain.calls.begin() + 8), opening);
    // From a corner start only three neighbours exist.
    EXPECT_EQ(gridOpeningTrials(gridSetup(5), boundary("k+1", 1.0, 1.0, 3.0), boundary("k-1", 0.0, 0.0, 1.0)).size(),
              3u);

    FakeTrials ahead;
    ahead.chi2 = bowl;
    std::vector<PrecomputedTrial> ready;
    // The stored runs are made without a warm start. That changes nothing here, as the fake's chi2
    // depends on the held values alone.
    for (const HeldParameters& h : opening) ready.push_back({h, ahead.runner()(h, nullptr)});
    // The model's rates, 2.0 and 0.5, are also the values of the start cell, so this snapshot
    // equals the warm start of the first eight trials.
    const kinetics::ParameterSnapshot start = kinetics::saveParameters(model);
    // Replayed from the start cell's own values the opening trials are not run
    // again; from values one bit off every trial runs.
    kinetics::ParameterSnapshot off = start;
    ASSERT_FALSE(off.entries.empty());
    // The smallest possible upward change of one value, to show that the warm start is matched
    // without a tolerance.
    off.entries[0].value = std::nextafter(off.entries[0].value, 1e300);
    // 24 trials less the 8 stored ones leaves 16; with no match the full 24 run.
    for (const auto& [warm, runs] : {std::pair{start, 16u}, std::pair{off, 24u}}) {
        FakeTrials rest;
        rest.chi2 = bowl;
        GridResults g;
        computeGridWith(g, model, gridSetup(5), b1, b2, kGridMin, {}, {},
                        replayingTrialRunner(ready, warm, rest.runner()));
        EXPECT_EQ(rest.calls.size(), runs);
        ASSERT_EQ(g.cells.size(), expected.cells.size());
        for (std::size_t k = 0; k < g.cells.size(); ++k) {
            // Whether replayed or run, a cell must agree exactly with the grid grown without
            // stored trials.
            EXPECT_EQ(g.cells[k].chi2, expected.cells[k].chi2) << k;
            EXPECT_EQ(g.cells[k].params, expected.cells[k].params) << k;
        }
    }
}

TEST(PairGrid, EdgeCases)
{
    const kinetics::System model = vdtest::twoRateModel(2.0, 0.5);
    std::atomic<bool> cancel{true};
    // One row of the table. expectedTrials counts runner calls, startRow and startColumn give the
    // cell that takes the best fit, and expectedNc counts the G2 traces ending in NC.
    struct Case {
        const char* what;
        int n;
        BoundaryResults b1, b2;
        double minChi2;
        bool cancelled;
        std::function<double(const HeldParameters&)> chi2;
        std::size_t expectedTrials;
        int startRow, startColumn;
        int expectedNc;
    };
    // Moves the best value alone, so it can lie outside the range from lowerBound to upperBound.
    const auto withBest = [](BoundaryResults b, double best) {
        b.bestFitValue = best;
        return b;
    };
    // A flat 3.0 is below 40, so growth goes on until the grid is full. A flat 0 stops it, as such
    // a cell is no parent.
    const auto one = [](const HeldParameters&) { return 3.0; };
    const auto zero = [](const HeldParameters&) { return 0.0; };
    // Growth that fills the grid takes n * n - 1 trials: 3 for n = 2, 15 for n = 4. A best value
    // of 9 on 1 to 3 goes to the last row, and -5 on 0 to 1 to column 0. With zero chi2 the 8
    // neighbours run but still count as NC, hence 24. With minimum 0 the limit is 20 * 0 = 0, so
    // no trial runs and the start cell is NC too.
    const Case cases[] = {
        {"one step", 1, boundary("k+1", 2, 1, 3), boundary("k-1", .5, 0, 1), kGridMin, false, one, 0, 0, 0, 0},
        {"degenerate", 2, boundary("k+1", 2, 2, 2), boundary("k-1", .5, .5, .5), kGridMin, false, one, 3, 0, 0, 0},
        {"best outside", 4, withBest(boundary("k+1", 2, 1, 3), 9), withBest(boundary("k-1", .5, 0, 1), -5), kGridMin,
         false, one, 15, 3, 0, 0},
        {"zero chi2", 5, boundary("k+1", 2, 1, 3), boundary("k-1", .5, 0, 1), kGridMin, false, zero, 8, 2, 2, 24},
        {"no threshold", 5, boundary("k+1", 2, 1, 3), boundary("k-1", .5, 0, 1), 0.0, false, one, 0, 2, 2, 25},
        {"cancelled", 5, boundary("k+1", 2, 1, 3), boundary("k-1", .5, 0, 1), kGridMin, true, one, 0, 2, 2, 24},
    };
    for (const Case& c : cases) {
        FakeTrials f;
        f.chi2 = c.chi2;
        FitRunContext ctx;
        // The flag is set before the first trial, so growth must end without a runner call while
        // the start cell is still filled in.
        if (c.cancelled) ctx.cancelFlag = &cancel;
        int nc = 0;
        ctx.traceCallback = [&](const std::string& id, const std::string&, const FitRunContext::TraceFields& fields) {
            if (id == "G2" && fields.back().second == "NC") ++nc;
        };
        GridResults g;
        computeGridWith(g, model, gridSetup(c.n), c.b1, c.b2, c.minChi2, {}, ctx, f.runner());
        EXPECT_EQ(f.calls.size(), c.expectedTrials) << c.what;
        ASSERT_EQ(g.cells.size(), static_cast<std::size_t>(c.n * c.n)) << c.what;
        EXPECT_EQ(g.cells[static_cast<std::size_t>(c.startRow * c.n + c.startColumn)].status, 1) << c.what;
        EXPECT_EQ(nc, c.expectedNc) << c.what;
    }

    // Every trial returning chi2 0: the start cell's neighbours in the fixed order.
    FakeTrials f;
    f.chi2 = zero;
    GridResults g;
    computeGridWith(g, model, gridSetup(5), boundary("k+1", 2, 1, 3), boundary("k-1", .5, 0, 1), kGridMin, {}, {},
                    f.runner());
    const double x[5] = {1, 1.5, 2, 2.5, 3}, y[5] = {0, .25, .5, .75, 1};
    // Row and column pairs, clockwise from up-left around (2, 2).
    const int order[8][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(held(f.calls[static_cast<std::size_t>(k)], "k+1"), x[order[k][0]], 1e-6);
        EXPECT_NEAR(held(f.calls[static_cast<std::size_t>(k)], "k-1"), y[order[k][1]], 1e-6);
    }
    EXPECT_EQ(g.minChi2, kGridMin);  // cells with chi2 0 do not count
    EXPECT_EQ(g.maxChi2, kGridMin);
}

TEST(LowerBoundDetail, LinesBelowTheLowEdges)
{
    // Grid with all cells computed and at 2.5, under the 4.0 threshold used below, so that a skip
    // case can break one condition at a time.
    const auto filledGrid = [](int n) {
        GridResults g;
        g.param1 = "k+1";
        g.param2 = "k-1";
        g.gridSteps = n;
        g.param1Min = 1.0, g.param1Max = 3.0;
        g.param2Min = -0.5, g.param2Max = 1.5;
        g.cells.assign(static_cast<std::size_t>(n * n), TrialFitResult{});
        for (auto& c : g.cells) c.chi2 = 2.5, c.status = 1;
        return g;
    };
    // closed is the side marked as having no lower bound; open keeps the default.
    BoundaryResults open, closed;
    closed.unboundedLower = true;

    {
        FakeTrials f;
        // 9.0 is above the threshold of 4.0, yet both lines run to their ends: a high detail trial
        // does not cut them short.
        f.chi2 = [](const HeldParameters&) { return 9.0; };
        GridResults g = filledGrid(3);
        computeLowerBoundDetailWith(g, 4.0, closed, open, {}, f.runner());
        // Three points for the three k-1 values plus the corner; the second line has just its
        // three k+1 values.
        ASSERT_EQ(g.param1Detail.size(), 4u);
        ASSERT_EQ(g.param2Detail.size(), 3u);
        // First line: x = 0.9 * 1, y over -0.5, 0.5, 1.5; then the corner; second line:
        // y = 0.9 * -0.5 (above the low end) with x over 1, 2, 3. All cold starts.
        const double expected[7][2] = {{0.9, -0.5}, {0.9, 0.5}, {0.9, 1.5}, {0.9, -0.45}, {1, -0.45}, {2, -0.45}, {3, -0.45}};
        ASSERT_EQ(f.calls.size(), 7u);
        for (int k = 0; k < 7; ++k) {
            // Unlike the grid axis, these values must not pass through float: that would shift 0.9
            // by about 2e-8, far more than EXPECT_DOUBLE_EQ allows.
            EXPECT_DOUBLE_EQ(held(f.calls[static_cast<std::size_t>(k)], "k+1"), expected[k][0]) << k;
            EXPECT_DOUBLE_EQ(held(f.calls[static_cast<std::size_t>(k)], "k-1"), expected[k][1]) << k;
            EXPECT_FALSE(f.warm[static_cast<std::size_t>(k)]);
        }
        EXPECT_EQ(g.param1Detail[0].chi2, 9.0);
    }

    // A condition under which no detail trial may run. emptyCell is a cell index, or -1 for none.
    struct Skip {
        const char* what;
        int n;
        double threshold;
        bool bothClosed;
        int emptyCell;
        double cornerChi2;
    };
    // In a 3 x 3 grid index 2 is row 0, column 2 and index 6 is row 2, column 0, so a single gap
    // at the far end of an edge is enough to skip both lines. Ordered comparisons with the NaN
    // threshold are false.
    const Skip skips[] = {
        {"both unbounded", 3, 4.0, true, -1, 2.5}, {"uncomputed first row", 3, 4.0, false, 2, 2.5},
        {"uncomputed first column", 3, 4.0, false, 6, 2.5}, {"corner above threshold", 3, 4.0, false, -1, 4.5},
        {"one step", 1, 4.0, false, -1, 2.5}, {"bad threshold", 3, std::nan(""), false, -1, 2.5},
    };
    for (const Skip& s : skips) {
        FakeTrials f;
        f.chi2 = [](const HeldParameters&) { return 1.0; };
        GridResults g = filledGrid(s.n);
        if (s.emptyCell >= 0) g.cells[static_cast<std::size_t>(s.emptyCell)] = TrialFitResult{};
        g.cells[0].chi2 = s.cornerChi2;
        computeLowerBoundDetailWith(g, s.threshold, closed, s.bothClosed ? closed : open, {}, f.runner());
        EXPECT_TRUE(f.calls.empty()) << s.what;
    }
}

TEST(LowerBoundDetail, Chi2Summary)
{
    // With no trials and no grids, the three figures fall back to minChi2.
    VaridomeResults r;
    r.minChi2 = 5.0;
    Chi2Summary s = summarizeVaridomeChi2(r);
    EXPECT_EQ(s.lowest, 5.0);
    EXPECT_EQ(s.highest, 5.0);
    EXPECT_EQ(s.lowestOrBaseline, 5.0);

    TrialFitResult scanSample;
    scanSample.chi2 = 1.0;  // valid false: ignored
    TrialFitResult trial;
    trial.chi2 = 4.0;
    trial.valid = true;
    r.boundaries["a"].trials = {scanSample, trial};
    GridResults g;
    TrialFitResult uncomputed;
    uncomputed.chi2 = 0.5;  // status 0: ignored
    TrialFitResult cell;
    cell.chi2 = 30.0;
    // A grid cell counts by its status, even with valid unset as here, while a boundary trial
    // needs valid.
    cell.status = 7;
    g.cells = {uncomputed, cell};
    g.param1Detail = {trial};
    // Lower than the counted values, yet the lowest stays 4.0: this detail point does not enter
    // the summary.
    g.param1Detail[0].chi2 = 0.1;
    r.grids.push_back(g);
    s = summarizeVaridomeChi2(r);
    EXPECT_EQ(s.lowest, 4.0);
    EXPECT_EQ(s.highest, 30.0);
    EXPECT_EQ(s.lowestOrBaseline, 4.0);
}

}  // namespace
}  // namespace fitting

/*
 * Pins down the numbers that lay out and scale plots: the grid cells that panels occupy, and the
 * axis ranges for stored traces, spectral matrices and simulated experiments. Grid slots come back
 * as postfix texts, so a small evaluator turns them into rectangles that can be compared. The
 * repository tests fill a TraceRepository, call the range functions with ids and compare limits,
 * border and validity. The experiment tests go through PlotModel, which pairs a model with its
 * simulation state so that flags and samples can be set by hand before a range is computed.
 */
#include "plug_pellan/_mox/model/plot_ranges.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "kinetics/data/repository_operations.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "support/special_values.h"

namespace mox {
namespace {

// ---- Plot grid ----

// The manual layout's postfix texts over the parent's W and H.
double evalPostfix(const std::string& text, double W, double H)
{
    // Operands wait on a stack until an operator combines the top two: with W = 600, "W 2 / 0 *"
    // goes from 600 and 2 to 300, then to 0. Malformed text throws instead of returning a number,
    // which fails the calling test.
    std::vector<double> stack;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        if (token == "W" || token == "H") {
            stack.push_back(token == "W" ? W : H);
            continue;
        }
        if (token.size() == 1 && std::string("+-*/").find(token[0]) != std::string::npos) {
            if (stack.size() < 2) throw std::runtime_error("stack underflow in '" + text + "'");
            // The right operand is on top and comes off first; the reference to the left one is
            // taken after the pop and receives the result in place, which keeps subtraction and
            // division in the written order.
            const double b = stack.back();
            stack.pop_back();
            double& a = stack.back();
            switch (token[0]) {
            case '+': a += b; break;
            case '-': a -= b; break;
            case '*': a *= b; break;
            default: a /= b; break;
            }
            continue;
        }
        stack.push_back(std::stod(token));
    }
    if (stack.size() != 1) throw std::runtime_error("unbalanced '" + text + "'");
    return stack.back();
}

// A panel in the parent's units, with x and y at its lower left corner; y grows upwards, as the
// top row ends at H.
struct Rect {
    double x, y, w, h;
};

Rect slotRect(int count, int slot, double W, double H)
{
    const PlotGridSlot s = plotGridSlot(count, slot);
    return {evalPostfix(s.x, W, H), evalPostfix(s.y, W, H), evalPostfix(s.w, W, H), evalPostfix(s.h, W, H)};
}

TEST(PlotRanges, GridShapeIsNearSquareAndHoldsEveryPanel)
{
    // count: cols x rows
    const std::vector<std::array<int, 3>> cases = {
        {1, 1, 1}, {2, 1, 2}, {3, 2, 2},  {4, 2, 2},  {5, 2, 3},  {6, 2, 3},  {7, 3, 3},  {8, 3, 3},
        {9, 3, 3}, {10, 3, 4}, {11, 3, 4}, {12, 3, 4}, {13, 4, 4}, {14, 4, 4}, {15, 4, 4}, {16, 4, 4},
    };
    // The table agrees with the square root rounded to the nearest column count and rows rounded
    // up: 5 panels give 2.24, so 2 columns, and 5 / 2 needs 3 rows.
    for (const auto& [count, cols, rows] : cases) {
        const PlotGridShape g = plotGridShape(count);
        EXPECT_EQ(g.cols, cols) << count;
        EXPECT_EQ(g.rows, rows) << count;
        EXPECT_GE(g.cols * g.rows, count);
    }
    EXPECT_EQ(plotGridShape(0).cols, 1);
    EXPECT_EQ(plotGridShape(0).rows, 1);
}

TEST(PlotRanges, GridSlotsTileTheAreaRowByRowFromTheTopLeft)
{
    const double W = 1000.0, H = 700.0;
    for (int count = 1; count <= 16; ++count) {
        const PlotGridShape g = plotGridShape(count);
        // All cells are visited, not just those in use: 5 panels take a 2 x 3 grid, so slot 5 is
        // tested although no panel fills it.
        const int cells = g.cols * g.rows;
        double area = 0.0;
        std::vector<Rect> rects;
        for (int k = 0; k < cells; ++k) {
            const Rect r = slotRect(count, k, W, H);
            EXPECT_GE(r.x, -1e-9) << count << " slot " << k;
            EXPECT_GE(r.y, -1e-9) << count << " slot " << k;
            EXPECT_LE(r.x + r.w, W + 1e-9) << count << " slot " << k;
            EXPECT_LE(r.y + r.h, H + 1e-9) << count << " slot " << k;
            for (const Rect& o : rects) {
                // Lengths of the shared span on each axis. Two cells overlap only if both are
                // positive; neighbours sharing an edge have 0 on one axis, and the tolerance
                // absorbs rounding.
                const double ox = std::min(r.x + r.w, o.x + o.w) - std::max(r.x, o.x);
                const double oy = std::min(r.y + r.h, o.y + o.h) - std::max(r.y, o.y);
                EXPECT_FALSE(ox > 1e-9 && oy > 1e-9) << count << " slot " << k << " overlaps";
            }
            rects.push_back(r);
            area += r.w * r.h;
        }
        // With no overlaps and nothing outside the parent, a total equal to W x H leaves no room
        // for gaps.
        EXPECT_NEAR(area, W * H, 1e-6) << count;
        // Slot 0 is the top-left cell; the next slot sits to its right, or below when one column.
        EXPECT_NEAR(rects[0].x, 0.0, 1e-9);
        EXPECT_NEAR(rects[0].y + rects[0].h, H, 1e-9);
        if (count > 1) {
            if (g.cols > 1) {
                EXPECT_GT(rects[1].x, rects[0].x);
            } else {
                EXPECT_LT(rects[1].y, rects[0].y);
            }
        }
    }

    // Five panels, 2 x 3: the fifth sits in the bottom-left cell.
    const PlotGridSlot s = plotGridSlot(5, 4);
    EXPECT_EQ(s.x, "W 2 / 0 *");
    // Slot 4 is column 4 % 2 = 0 and row 4 / 2 = 2. With H = 900 this reads 900 - 300 - 300 x 2 =
    // 0, the bottom edge.
    EXPECT_EQ(s.y, "H H 3 / - H 3 / 2 * -");
    EXPECT_EQ(s.w, "W 2 /");
    EXPECT_EQ(s.h, "H 3 /");
    const Rect r = slotRect(5, 4, 600.0, 900.0);
    EXPECT_DOUBLE_EQ(r.x, 0.0);
    EXPECT_DOUBLE_EQ(r.y, 0.0);
    EXPECT_DOUBLE_EQ(r.w, 300.0);
    EXPECT_DOUBLE_EQ(r.h, 300.0);
}

// ---- Repository plots ----

kinetics::Trace makeTrace(const std::vector<double>& times, const std::vector<double>& values)
{
    kinetics::Trace t(1, times.size());
    for (std::size_t i = 0; i < times.size(); ++i) t.addColumn(times[i], {values[i]});
    return t;
}

TEST(PlotRanges, TraceRangesPadTheRightAndStartNearZeroRangesAtZero)
{
    struct Case {
        const char* what;
        std::vector<std::vector<double>> times;  // one trace per entry, values 2 4 6 ...
        // A start between 0 and 0.15 of the span is pulled to 0, and the right end gains half of
        // span / point count: 10 to 60 adds 50 / 2 / 2 = 12.5, hence 72.5, while 10 / 50 = 0.2
        // keeps the start.
        float x0, x1;
        // The log10 of the smallest time, rounded down to a tenth: 0.5 gives -0.301 and so -0.4, 3
        // gives 0.477 and so 0.4. A smallest time of 0 or below has no logarithm and gets -3.
        double exponent;
    };
    const std::vector<Case> cases = {
        // 10 / 100 = 0.1 < 0.15; two points: half a spacing = 100 / 4.
        {"from 10 over 100", {{10.0, 110.0}}, 0.0f, 135.0f, 1.0},
        {"from 10 over 50", {{10.0, 60.0}}, 10.0f, 72.5f, 1.0},
        // 0.5 / 2 = 0.25: kept.
        {"minimum 0.5", {{0.5, 1.5, 2.5}}, 0.5f, 2.5f + 2.0f / 6.0f, -0.4},
        {"data before zero are kept", {{-5.0, 10.0}}, -5.0f, 13.75f, -3.0},
        {"starting at zero", {{0.0, 4.0}}, 0.0f, 5.0f, -3.0},
        // xmax = xmin + 1, plus half a unit.
        {"one point each, near zero", {{0.1}, {0.1}}, 0.0f, 1.6f, -1.0},
        {"one point each", {{3.0}, {3.0}}, 3.0f, 4.5f, 0.4},
    };
    for (const Case& c : cases) {
        kinetics::TraceRepository repo;
        std::vector<int> ids;
        for (const auto& times : c.times) {
            std::vector<double> values;
            for (std::size_t i = 0; i < times.size(); ++i) values.push_back(2.0 * static_cast<double>(i + 1));
            ids.push_back(repo.add(makeTrace(times, values)));
        }
        const PlotDims d = computePlotDimsFromTraces(repo, ids, 2);
        ASSERT_TRUE(d.valid) << c.what;
        EXPECT_FLOAT_EQ(d.x0, c.x0) << c.what;
        EXPECT_FLOAT_EQ(d.x1, c.x1) << c.what;
        EXPECT_NEAR(d.minLogscaleExponent, c.exponent, 1e-12) << c.what;
    }
}

TEST(PlotRanges, TraceValueRangesGetAFivePercentBorderAndNeverCollapse)
{
    struct Case {
        const char* what;
        std::vector<double> values;
        // The border is 5 % of the value range and is added on both sides: 1 to 3 gives 0.1. Equal
        // values are first widened upwards by a tenth of their size, so -2 becomes -2 to -1.8 with
        // border 0.01; zeros are widened to 0.1.
        float y0, y1, border;
    };
    const std::vector<Case> cases = {
        {"spread", {1.0, 3.0}, 0.9f, 3.1f, 0.1f},
        {"all equal, positive: 1.1 v", {2.0, 2.0}, 1.99f, 2.21f, 0.01f},
        {"all equal, negative: stays above v", {-2.0, -2.0}, -2.01f, -1.79f, 0.01f},
        {"all zero", {0.0, 0.0}, -0.005f, 0.105f, 0.005f},
        {"NaN samples skipped", {1.0, kNaN, 3.0}, 0.9f, 3.1f, 0.1f},
    };
    for (const Case& c : cases) {
        kinetics::TraceRepository repo;
        std::vector<double> times;
        for (std::size_t i = 0; i < c.values.size(); ++i) times.push_back(static_cast<double>(i));
        const int id = repo.add(makeTrace(times, c.values));
        const PlotDims d = computePlotDimsFromTraces(repo, {id}, 2);
        ASSERT_TRUE(d.valid) << c.what;
        EXPECT_NEAR(d.y0, c.y0, 1e-6) << c.what;
        EXPECT_NEAR(d.y1, c.y1, 1e-6) << c.what;
        EXPECT_NEAR(d.yBorder, c.border, 1e-6) << c.what;
    }
}

TEST(PlotRanges, TracesWithNonFiniteSamplesOrNothingToDrawAreLeftOut)
{
    kinetics::TraceRepository repo;
    const int good = repo.add(makeTrace({0.0, 10.0}, {1.0, 3.0}));
    // One infinite value or time drops the whole trace, not only that sample; otherwise its finite
    // time or value range would still count.
    const int infinite = repo.add(makeTrace({0.0, 50.0}, {1.0, kInf}));
    const int badTime = repo.add(makeTrace({0.0, kInf}, {1.0, 2.0}));
    kinetics::Trace hidden = makeTrace({0.0, 500.0}, {-100.0, 100.0});
    hidden.properties().intProperties["plot"] = 0;
    const int hiddenId = repo.add(std::move(hidden));

    // The id 999 is unknown and is passed over. What remains is the good trace alone: 10 + 10 / 4
    // = 12.5 on the right.
    const PlotDims d = computePlotDimsFromTraces(repo, {good, infinite, badTime, hiddenId, 999}, 2);
    ASSERT_TRUE(d.valid);
    EXPECT_FLOAT_EQ(d.x0, 0.0f);
    EXPECT_FLOAT_EQ(d.x1, 12.5f);
    EXPECT_FLOAT_EQ(d.y0, 0.9f);
    EXPECT_FLOAT_EQ(d.y1, 3.1f);

    EXPECT_FALSE(computePlotDimsFromTraces(repo, {}, 2).valid);
    EXPECT_FALSE(computePlotDimsFromTraces(repo, {infinite, hiddenId}, 2).valid);
}

kinetics::Trace makeSpectrumTrace(const std::vector<double>& times, const std::vector<double>& rowCoordinates)
{
    // One row per coordinate and one column per time; each sample equals its column's time, so all
    // rows are identical.
    kinetics::Trace t(rowCoordinates.size(), times.size());
    for (double time : times) t.addColumn(time, std::vector<double>(rowCoordinates.size(), time));
    t.rowCoordinates() = rowCoordinates;
    return t;
}

TEST(PlotRanges, ThreeDimensionalRangesTakeRowCoordinatesAndFrames)
{
    kinetics::TraceRepository repo;
    const int a = repo.add(makeSpectrumTrace({1.0, 2.0}, {400.0, 500.0, 600.0}));
    const int b = repo.add(makeSpectrumTrace({1.0, 3.0}, {450.0, 700.0}));
    // The unknown id comes first to show that the frame count is taken from the first trace found:
    // a has 3 rows, b only 2.
    PlotDims d = computePlotDimsFromTraces(repo, {999, a, b}, 3);
    ASSERT_TRUE(d.valid);
    // The row-coordinate range always includes 0.
    EXPECT_FLOAT_EQ(d.z0, 0.0f);
    EXPECT_FLOAT_EQ(d.z1, 700.0f);
    EXPECT_EQ(d.numFrames, 3);
    // In three dimensions the exponent stays at -3, although the smallest time 1 would give 0 by
    // the 2D rule.
    EXPECT_DOUBLE_EQ(d.minLogscaleExponent, -3.0);

    // Collection: frames come from the collection's own first member, ranges from the source.
    const int own = kinetics::repo::createCollection(repo, "own", {b, a}, {{"dimensions", 3}}, {}, {});
    const int source = kinetics::repo::createCollection(repo, "observed", {a}, {}, {}, {});
    d = computePlotDimsFromData(repo, own, source);
    ASSERT_TRUE(d.valid);
    // b leads the collection and has 2 rows; z and x come from a alone, with 2 + 1 / 4 = 2.25 on
    // the right.
    EXPECT_EQ(d.numFrames, 2);
    EXPECT_FLOAT_EQ(d.z1, 600.0f);
    EXPECT_FLOAT_EQ(d.x1, 2.25f);
}

TEST(PlotRanges, CollectionFlagsAndUnknownIds)
{
    kinetics::TraceRepository repo;
    const int t1 = repo.add(makeTrace({10.0, 110.0}, {1.0, 2.0}));
    const int t2 = repo.add(makeTrace({20.0, 30.0}, {-1.0, 4.0}));
    // Only t2 carries a factor: scaled, its -1 to 4 becomes -10 to 40, and 5 % of 50 adds 2.5 at
    // each end.
    repo.get(t2)->properties().doubleProperties["singularValue"] = 10.0;

    struct Case {
        const char* what;
        // The two flags without padding also skip the pull to 0, so x keeps the data's own 10 to
        // 110; unflagged, 10 / 100 = 0.1 gives 0 and 110 + 25 gives 135.
        kinetics::repo::IntMetadata flags;
        float x0, x1, y0, y1;
    };
    const std::vector<Case> cases = {
        {"plain", {}, 0.0f, 135.0f, -1.25f, 4.25f},
        {"log x: no padding", {{"logX", 1}}, 10.0f, 110.0f, -1.25f, 4.25f},
        {"versus wavelength: no padding", {{"vsWavelength", 1}}, 10.0f, 110.0f, -1.25f, 4.25f},
        {"singular-value scale", {{"plotSingularValueScale", 1}}, 0.0f, 135.0f, -12.5f, 42.5f},
    };
    for (const Case& c : cases) {
        const int id = kinetics::repo::createCollection(repo, c.what, {t1, t2}, c.flags, {}, {});
        const PlotDims d = computePlotDimsFromData(repo, id, -1);
        ASSERT_TRUE(d.valid) << c.what;
        EXPECT_FLOAT_EQ(d.x0, c.x0) << c.what;
        EXPECT_FLOAT_EQ(d.x1, c.x1) << c.what;
        EXPECT_FLOAT_EQ(d.y0, c.y0) << c.what;
        EXPECT_FLOAT_EQ(d.y1, c.y1) << c.what;
        // 2D: the exponent comes from the smallest time, 10.
        EXPECT_NEAR(d.minLogscaleExponent, 1.0, 1e-12) << c.what;
    }
    // A plot switched to the singular-value scale gets the scaled ranges too.
    const int plain = kinetics::repo::createCollection(repo, "switched", {t1, t2}, {}, {}, {});
    const PlotDims scaled = computePlotDimsFromData(repo, plain, -1, true);
    EXPECT_FLOAT_EQ(scaled.y0, -12.5f);
    EXPECT_FLOAT_EQ(scaled.y1, 42.5f);
    EXPECT_FALSE(computePlotDimsFromData(repo, 12345, -1).valid);
    const int empty = kinetics::repo::createEmptyCollection(repo, "empty");
    EXPECT_FALSE(computePlotDimsFromData(repo, empty, -1).valid);
}

TEST(PlotRanges, SpectralCollectionsSpanTheirMatrices)
{
    kinetics::TraceRepository repo;
    // 2 times x 3 wavelengths, time-major; a NaN value is skipped.
    const int m1 = kinetics::repo::createSpectralMatrix(repo, {1.0, 2.0, kNaN, 4.0, 5.0, 6.0}, {0.5, 2.5},
                                                        {300.0, 400.0, 500.0}, {}, {}, {});
    // A single sample outside the first matrix in time, wavelength and value, so the union has to
    // take limits from both.
    const int m2 = kinetics::repo::createSpectralMatrix(repo, {-1.0}, {10.0}, {250.0}, {}, {}, {});
    // Two times by one wavelength need two values but only one is stored, so the matrix is left
    // out; its 1e9 entries would show in the limits if it were not.
    spectra::SpectralMatrix broken;
    broken.values = {1e9};
    broken.times = {1e9, 2e9};
    broken.wavelengths = {1.0};
    broken.timeCount = 2;
    broken.wavelengthCount = 1;
    const int m3 = repo.addSpectralMatrix(broken);
    spectra::SpectralCollection c;
    c.matrixIds = {m1, m2, m3};
    const int id = repo.addSpectralCollection(c);

    PlotDims d = computePlotDimsFromData(repo, id, -1);
    ASSERT_TRUE(d.valid);
    // Time is neither padded nor pulled to 0 here, though 0.5 is small against the span of 9.5.
    // Values run from -1 to 6, and 5 % of 7 adds 0.35.
    EXPECT_FLOAT_EQ(d.x0, 0.5f);
    EXPECT_FLOAT_EQ(d.x1, 10.0f);
    EXPECT_FLOAT_EQ(d.z0, 250.0f);
    EXPECT_FLOAT_EQ(d.z1, 500.0f);
    EXPECT_FLOAT_EQ(d.y0, -1.35f);
    EXPECT_FLOAT_EQ(d.y1, 6.35f);
    EXPECT_DOUBLE_EQ(d.minLogscaleExponent, -3.0);

    spectra::SpectralCollection none;
    // Unlike an empty trace collection, a spectral one without matrices is valid and gets unit
    // ranges, with a border of 0.05 on the value axis.
    d = computePlotDimsFromData(repo, repo.addSpectralCollection(none), -1);
    ASSERT_TRUE(d.valid);
    EXPECT_FLOAT_EQ(d.x0, 0.0f);
    EXPECT_FLOAT_EQ(d.x1, 1.0f);
    EXPECT_FLOAT_EQ(d.y0, -0.05f);
    EXPECT_FLOAT_EQ(d.y1, 1.05f);
}

TEST(PlotRanges, SpectraAlongTheTimeAxisSpanTheirAxisAsWavelengths)
{
    // Self-modelled components: each spectrum's wavelengths in `times`, one placeholder
    // wavelength 0. Drawn flat, they lie over 400..600, not over that one wavelength.
    kinetics::TraceRepository repo;
    const std::vector<int> ids = kinetics::repo::createComponentSpectra(
        repo, {{0.1, 0.9, 0.2}, {-0.3, 0.4, 1.2}}, {400.0, 500.0, 600.0}, {}, {});
    spectra::SpectralCollection flat;
    flat.matrixIds = {ids.begin(), ids.end()};
    PlotDims d = computePlotDimsFromData(repo, repo.addSpectralCollection(flat), -1);
    ASSERT_TRUE(d.valid);
    EXPECT_FLOAT_EQ(d.z0, 400.0f);
    EXPECT_FLOAT_EQ(d.z1, 600.0f);
    EXPECT_FLOAT_EQ(d.y0, -0.3f - 0.075f);
    EXPECT_FLOAT_EQ(d.y1, 1.2f + 0.075f);

    // A 3D collection keeps times on x and wavelengths on z, whatever the shape.
    spectra::SpectralCollection cube = flat;
    cube.intMetadata["dimensions"] = 3;
    d = computePlotDimsFromData(repo, repo.addSpectralCollection(cube), -1);
    ASSERT_TRUE(d.valid);
    EXPECT_FLOAT_EQ(d.x0, 400.0f);
    EXPECT_FLOAT_EQ(d.x1, 600.0f);
    // The lone placeholder wavelength 0 spans nothing, so the axis is widened by one unit to 0 to
    // 1.
    EXPECT_FLOAT_EQ(d.z0, 0.0f);
    EXPECT_FLOAT_EQ(d.z1, 1.0f);
}

// ---- Experiment plots ----

const std::vector<std::vector<double>> kOneSecond = {{1.0}};

// Experiments with one observable "A" each, plotted, simulated over their durations.
struct PlotModel {
    kinetics::System model;
    kinetics::SimulationState state;

    // The outer list has one entry per experiment, the inner one a duration per mixing step: {1,
    // 3} is one experiment with two steps.
    explicit PlotModel(const std::vector<std::vector<double>>& durations, const char* reactions = "A = B")
        : model(kinetics::simtest::makeModel(reactions, durations, {"A"}))
    {
        state = kinetics::SimulationState::create(model);
        for (kinetics::Experiment& e : model.experiments) e.metadata.plottedObservables = {{0, true}};
    }
    // Replaces the experiment's observables with one row sampled every 0.1, whatever its duration.
    // Omitted derivatives become 0; a given list must be at least as long as values, as it is read
    // by the same index.
    void simulate(int experiment, const std::vector<double>& values, const std::vector<double>& derivatives = {})
    {
        kinetics::Trace& obs = state.experiments[static_cast<std::size_t>(experiment)].observables;
        obs = kinetics::Trace(1, values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            obs.addColumn(0.1 * static_cast<double>(i), {values[i]}, {derivatives.empty() ? 0.0 : derivatives[i]});
    }
};

// A reconstruction within 0.005 of data near 0.8: its residual view spans the residuals (with
// the usual 5 % border), the data view and the x and z ranges stay the observed data's.
TEST(PlotRanges, ResidualViewValueRangeFollowsTheResiduals)
{
    kinetics::TraceRepository repo;
    const std::vector<double> times{0.0, 1.0, 2.0}, waves{400.0, 500.0};
    const std::vector<double> observed{0.80, 0.81, 0.79, 0.82, 0.78, 0.80};
    const std::vector<double> offsets{0.005, -0.003, 0.001, -0.005, 0.002, 0.0};
    std::vector<double> reconstructed(observed.size());
    double lo = 1.0, hi = -1.0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        reconstructed[i] = observed[i] + offsets[i];
        // Taken from the stored numbers, not from offsets, because adding and subtracting again
        // can change the last digits.
        lo = std::min(lo, reconstructed[i] - observed[i]);
        hi = std::max(hi, reconstructed[i] - observed[i]);
    }
    const int obs = kinetics::repo::createSpectralMatrix(repo, observed, times, waves, {}, {}, {});
    const int rec = kinetics::repo::createSpectralMatrix(repo, reconstructed, times, waves, {}, {}, {});
    spectra::SpectralCollection source;
    source.matrixIds = {obs};
    source.intMetadata["dimensions"] = 3;
    const int sourceId = repo.addSpectralCollection(source);
    spectra::SpectralCollection fit;
    fit.matrixIds = {rec};
    // observedSpectraId names the matrix to subtract; the residual is reconstructed minus
    // observed, here -0.005 to 0.005.
    fit.intMetadata = {{"dimensions", 3}, {"reconstructed", 1}, {"observedSpectraId", obs}};
    const int fitId = repo.addSpectralCollection(fit);

    const std::optional<ValueRange> r = residualValueRange(repo, fitId);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->lo, lo, 1e-12);
    EXPECT_NEAR(r->hi, hi, 1e-12);

    // The last argument selects the residual view. The two calls differ in nothing else, so their
    // x and z limits can be compared directly.
    const PlotDims data = computePlotDimsFromData(repo, fitId, sourceId, false, false);
    const PlotDims residual = computePlotDimsFromData(repo, fitId, sourceId, false, true);
    ASSERT_TRUE(data.valid && residual.valid);
    EXPECT_GT(data.y0, 0.7f);
    const float border = 0.05f * static_cast<float>(hi - lo);
    EXPECT_NEAR(residual.y0, lo - border, 1e-6);
    EXPECT_NEAR(residual.y1, hi + border, 1e-6);
    EXPECT_FLOAT_EQ(residual.yBorder, border);
    for (const auto& [a, b] : {std::pair{data.x0, residual.x0}, {data.x1, residual.x1}, {data.z0, residual.z0},
                               {data.z1, residual.z1}})
        EXPECT_FLOAT_EQ(a, b);

    // The same for a trace collection whose rows are wavelengths.
    const int obsTrace = repo.add(makeSpectrumTrace({0.0, 1.0}, {400.0, 500.0}));
    kinetics::Trace shifted = *repo.get(obsTrace);
    for (std::size_t j = 0; j < 2; ++j)
        for (std::size_t k = 0; k < 2; ++k) shifted.setData(j, k, shifted.getData(j, k) + (j == k ? 0.004 : -0.002));
    const int recTrace = repo.add(shifted);
    const int traces = kinetics::repo::createCollection(repo, "recons", {recTrace},
                                                        {{"dimensions", 3}, {"observedSpectraId", obsTrace}}, {}, {});
    const std::optional<ValueRange> t = residualValueRange(repo, traces);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(t->lo, -0.002, 1e-12);
    EXPECT_NEAR(t->hi, 0.004, 1e-12);

    // Without observed spectra there is nothing of its own: the data's range stays.
    spectra::SpectralCollection orphan;
    orphan.matrixIds = {rec};
    orphan.intMetadata = {{"dimensions", 3}, {"observedSpectraId", 99999}};
    const int orphanId = repo.addSpectralCollection(orphan);
    EXPECT_FALSE(residualValueRange(repo, orphanId).has_value());
    EXPECT_FLOAT_EQ(computePlotDimsFromData(repo, orphanId, -1, false, true).y0,
                    computePlotDimsFromData(repo, orphanId, -1).y0);
}

TEST(PlotRanges, CombinedPlotsShareTheLongestDuration)
{
    PlotModel p({{2.0}, {5.0}, {9.0}, {7.0}, {1.0, 3.0}});
    // Experiments 0 and 1 share the larger of 2 and 5; the 9 and 7 that follow would win if their
    // experiments counted.
    p.model.experiments[0].metadata.plotCombined = true;
    p.model.experiments[1].metadata.plotCombined = true;
    p.model.experiments[2].masterId = p.model.experiments[0].id;  // series member: not listed
    p.model.experiments[3].metadata.expPlot = false;               // not plotted: not listed
    for (int e : {0, 1}) {
        const ExperimentPlotRange r = computeExperimentPlotRange(p.model, p.state, e, false);
        // x0 and x1 are fractions of scaleX, so a time axis runs from 0 to 1 and scaleX carries
        // the duration.
        EXPECT_DOUBLE_EQ(r.scaleX, 5.0) << e;
        EXPECT_DOUBLE_EQ(r.x0, 0.0) << e;
        EXPECT_DOUBLE_EQ(r.x1, 1.0) << e;
    }
    // Not combined: its own duration; a mixing-step domain takes that step only.
    EXPECT_DOUBLE_EQ(computeExperimentPlotRange(p.model, p.state, 3, false).scaleX, 7.0);
    // As created, the experiment spans both steps, 1 + 3 = 4; domain 1 then selects the second
    // step alone.
    EXPECT_DOUBLE_EQ(computeExperimentPlotRange(p.model, p.state, 4, false).scaleX, 4.0);
    p.model.experiments[4].mixstepDomain = 1;
    EXPECT_DOUBLE_EQ(computeExperimentPlotRange(p.model, p.state, 4, false).scaleX, 3.0);
    // No duration at all still gives a unit axis; an unknown index the default.
    p.model.experiments[3].mixsteps[0].duration = 0.0;
    EXPECT_DOUBLE_EQ(computeExperimentPlotRange(p.model, p.state, 3, false).scaleX, 1.0);
    EXPECT_DOUBLE_EQ(computeExperimentPlotRange(p.model, p.state, 17, false).scaleX, 1.0);
}

TEST(PlotRanges, TitrationAxesAreFiniteForAnyConcentrations)
{
    struct Case {
        const char* what;
        const char* reagent;
        double start, end;
        // A pH axis turns concentrations in uM into log10(1e6 / c), so 0.1 gives 7 and 100 gives 4
        // and the ends swap. A start or end of 0 or below has no logarithm, so the axis falls back
        // to the concentrations themselves. An interval with no width is widened: 20 to 20 becomes
        // 20 to 21.
        double lo, hi;  // visible x interval
    };
    const std::vector<Case> cases = {
        {"pH 0.1 to 100 uM", "pH", 0.1, 100.0, 4.0, 7.0},
        // log10(1e6 / 1e6) = 0 is not below -0.2: the axis starts at 0.
        {"pH up to 1 M", "pH", 0.1, 1e6, 0.0, 7.0},
        {"pH from 0: plain concentrations", "pH", 0.0, 100.0, 0.0, 100.0},
        {"pH from below 0: plain concentrations", "pH", -1.0, 100.0, -1.0, 100.0},
        {"pH ending at 0: plain concentrations", "pH", 0.5, 0.0, 0.5, 1.0},
        {"plain titration", "L", 2.0, 50.0, 2.0, 50.0},
        {"plain titration of one value", "L", 20.0, 20.0, 20.0, 21.0},
    };
    for (const Case& c : cases) {
        PlotModel p(kOneSecond, "E + pH = EpH\nE + L = EL");
        kinetics::Experiment& e = p.model.experiments[0];
        e.metadata.isEquilibrium = true;
        e.metadata.eqStart = c.start;
        e.metadata.eqEnd = c.end;
        e.seriesMixstep = 0;
        e.mixstepDomain = 0;
        e.seriesReagent = kinetics::simtest::speciesIndex(p.model, c.reagent);
        ASSERT_GE(e.seriesReagent, 0) << c.what;
        p.simulate(0, {1.0, 2.0});
        const ExperimentPlotRange r = computeExperimentPlotRange(p.model, p.state, 0, false);
        EXPECT_NEAR(r.x0 * r.scaleX, c.lo, 1e-5) << c.what;
        EXPECT_NEAR(r.x1 * r.scaleX, c.hi, 1e-5) << c.what;
    }

    // Before the series mixing step the axis is time; so it is without a simulation slot.
    PlotModel p({{1.0, 8.0}}, "E + pH = EpH");
    kinetics::Experiment& e = p.model.experiments[0];
    e.metadata.isEquilibrium = true;
    e.metadata.eqStart = 0.1;
    e.metadata.eqEnd = 100.0;
    e.seriesMixstep = 1;
    e.seriesReagent = kinetics::simtest::speciesIndex(p.model, "pH");
    e.mixstepDomain = 1;
    // An empty state has no slot for experiment 0, so the step's duration 8 is used although the
    // domain is the series step. With the slot filled, the scale becomes the pH at the start,
    // log10(1e6 / 0.1) = 7.
    EXPECT_DOUBLE_EQ(computeExperimentPlotRange(p.model, kinetics::SimulationState{}, 0, false).scaleX, 8.0);
    p.simulate(0, {1.0});
    EXPECT_DOUBLE_EQ(computeExperimentPlotRange(p.model, p.state, 0, false).scaleX, 7.0);
    e.mixstepDomain = 0;
    EXPECT_DOUBLE_EQ(computeExperimentPlotRange(p.model, p.state, 0, false).scaleX, 1.0);
}

TEST(PlotRanges, ExperimentValueRangesAreFiniteAndNeverCollapse)
{
    struct Case {
        const char* what;
        std::vector<double> values, derivatives;
        bool withDerivatives;
        // A flat range is widened by a fixed 0.1 with no border, so 5 becomes 5 to 5.1, unlike the
        // tenth of the value used for stored traces. Nothing but NaN samples reads like all zeros.
        // With derivatives, -1 to 3 gives a border of 4 x 0.04999995 = 0.1999998.
        double y0, y1, border;
    };
    const std::vector<Case> cases = {
        {"spread: margin 0.04999995 of the range", {1.0, 3.0}, {}, false, 0.9000001, 3.0999999, 0.0999999},
        {"all zero", {0.0, 0.0, 0.0}, {}, false, 0.0, 0.1, 0.0},
        {"all equal", {5.0, 5.0}, {}, false, 5.0, 5.1, 0.0},
        {"derivatives on request", {1.0, 3.0}, {-1.0, 0.0}, true, -1.1999998, 3.1999998, 0.1999998},
        {"derivatives not asked", {1.0, 3.0}, {-1.0, 0.0}, false, 0.9000001, 3.0999999, 0.0999999},
        {"NaN samples skipped", {1.0, kNaN, 3.0}, {}, false, 0.9000001, 3.0999999, 0.0999999},
        {"only NaN", {kNaN, kNaN}, {}, false, 0.0, 0.1, 0.0},
    };
    for (const Case& c : cases) {
        PlotModel p(kOneSecond);
        p.simulate(0, c.values, c.derivatives);
        const ExperimentPlotRange r = computeExperimentPlotRange(p.model, p.state, 0, c.withDerivatives);
        EXPECT_NEAR(r.y0, c.y0, 1e-6) << c.what;
        EXPECT_NEAR(r.y1, c.y1, 1e-6) << c.what;
        EXPECT_NEAR(r.yBorder, c.border, 1e-6) << c.what;
    }

    // An infinite sample leaves a finite, non-empty range.
    PlotModel p(kOneSecond);
    p.simulate(0, {1.0, kInf, 3.0});
    const ExperimentPlotRange r = computeExperimentPlotRange(p.model, p.state, 0, false);
    EXPECT_TRUE(std::isfinite(r.y0) && std::isfinite(r.y1) && std::isfinite(r.yBorder));
    EXPECT_LT(r.y0, r.y1);
}

TEST(PlotRanges, CombinedValueRangesSpanEveryListedExperiment)
{
    PlotModel p({{1.0}, {1.0}, {1.0}});
    p.simulate(0, {1.0, 2.0});
    p.simulate(1, {-3.0, 0.0});
    p.simulate(2, {100.0});
    // Only experiment 0 has the flag, yet experiment 1 is counted too, because the flag on the one
    // asked about brings in the listed experiments. Experiment 2 is not plotted, so its 100 stays
    // out.
    p.model.experiments[0].metadata.plotCombined = true;
    p.model.experiments[2].metadata.expPlot = false;
    const ExperimentPlotRange r = computeExperimentPlotRange(p.model, p.state, 0, false);
    // -3 .. 2, margin 5 * 0.04999995.
    EXPECT_NEAR(r.y0, -3.25, 1e-5);
    EXPECT_NEAR(r.y1, 2.25, 1e-5);
    // An unplotted observable's -3 does not count; the experiment with nothing plotted reads as 0.
    p.model.experiments[1].metadata.plottedObservables = {{0, false}};
    // The range is now 0 to 2, and 2 x 0.04999995 moves the lower limit to about -0.1.
    EXPECT_NEAR(computeExperimentPlotRange(p.model, p.state, 0, false).y0, -0.1, 1e-5);
}

}  // namespace
}  // namespace mox

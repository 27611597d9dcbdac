/*
 * Checks the solver that recovers component spectra from concentration profiles and observed
 * spectra, with and without a non-negativity constraint. The synthetic data are products of known
 * profiles and bands, so the true spectra are available for comparison; noisy data are judged by
 * optimality conditions instead. Spectra are solved from targetSpectra, whereas residuals compare
 * the full reconstruction with observedSpectra, and several tests change only one of the two.
 * Further tests cover the simultaneous solve over several experiments, its validation order, and
 * the builder that creates the solver input from an experiment.
 */
#include "spectra/components/component_spectra.h"
#include "spectra/components/simultaneous_spectra.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"

namespace {

using Rows = std::vector<std::vector<double>>;
using spectra::ComponentSpectraResult;
using spectra::ComponentSpectraSolverConfig;
using spectra::ComponentSpectraSolverInput;

// A -> B with rate k: A = exp(-k t), B = 1 - exp(-k t); two non-negative bands.
struct TwoSpecies {
    std::vector<double> times;
    std::vector<double> wavelengths;
    Rows a, b;       // profiles, one value per row
    // One-row matrices, so they can serve directly as knownSpectra.
    Rows specA, specB;
    // Noise-free: profile times spectrum, summed over both species.
    Rows observed;
};

// Times run evenly from 0 to 5, so nt must be at least 2: with 1 the step divides zero by zero and
// the time becomes NaN. Wavelengths start at 400 in steps of 10; the default 25 points reach 640
// and cover both band centres, 450 and 590, while the small grids in some tests see only the edge
// of the second band.
TwoSpecies twoSpecies(int nt = 30, int nw = 25, double k = 0.8, double scaleA = 1.0)
{
    TwoSpecies s;
    const std::size_t W = static_cast<std::size_t>(nw);
    std::vector<double> sa(W), sb(W);
    for (int w = 0; w < nw; ++w) {
        const double x = 400.0 + 10.0 * w;
        s.wavelengths.push_back(x);
        sa[std::size_t(w)] = scaleA * std::exp(-0.5 * std::pow((x - 450.0) / 30.0, 2));
        sb[std::size_t(w)] = 0.7 * std::exp(-0.5 * std::pow((x - 590.0) / 40.0, 2));
    }
    s.specA = {sa};
    s.specB = {sb};
    for (int i = 0; i < nt; ++i) {
        const double t = 5.0 * i / (nt - 1);
        const double ca = std::exp(-k * t);
        s.times.push_back(t);
        s.a.push_back({ca});
        s.b.push_back({1.0 - ca});
        std::vector<double> row(W);
        for (int w = 0; w < nw; ++w)
            row[std::size_t(w)] = ca * sa[std::size_t(w)] + (1.0 - ca) * sb[std::size_t(w)];
        s.observed.push_back(row);
    }
    return s;
}

// Puts the columns of y to the right of those of x, row by row. y must have at least as many rows
// as x.
Rows joinColumns(const Rows& x, const Rows& y)
{
    Rows out = x;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].insert(out[i].end(), y[i].begin(), y[i].end());
    return out;
}

// With nothing known, target and observed data are the same; the concentration columns follow the
// order of observableNames.
ComponentSpectraSolverInput bothSolved(const TwoSpecies& s)
{
    ComponentSpectraSolverInput in;
    in.observableNames = {"A", "B"};
    in.concentrations = joinColumns(s.a, s.b);
    in.targetSpectra = s.observed;
    in.observedSpectra = s.observed;
    in.times = s.times;
    in.wavelengths = s.wavelengths;
    return in;
}

// A known: its contribution leaves the target and comes back in the reconstruction.
ComponentSpectraSolverInput aKnown(const TwoSpecies& s)
{
    ComponentSpectraSolverInput in = bothSolved(s);
    in.concentrations = s.b;
    in.knownConcentrations = s.a;
    in.knownSpectra = s.specA;
    // The subtraction belongs to the caller. observedSpectra stays complete, because the solver
    // adds the known part back before it takes residuals; reducing both would leave A's
    // contribution in the residuals.
    for (std::size_t i = 0; i < in.targetSpectra.size(); ++i)
        for (std::size_t w = 0; w < in.targetSpectra[i].size(); ++w)
            in.targetSpectra[i][w] -= s.a[i][0] * s.specA[0][w];
    return in;
}

// The size assertions keep the loops in range. A failed one leaves only this helper and the
// calling test goes on, so what has to identify the case.
void expectRowsNear(const Rows& got, const Rows& want, double tol, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size()) << what;
        for (std::size_t j = 0; j < got[i].size(); ++j)
            EXPECT_NEAR(got[i][j], want[i][j], tol) << what << " (" << i << ", " << j << ")";
    }
}

// Varies the sign constraint and the residual sign; the two flags between them stay fixed for all
// tests here.
ComponentSpectraSolverConfig mode(bool allowNegative, bool observedMinusCalculated = false)
{
    return {allowNegative, true, false, observedMinusCalculated};
}

// The true bands are positive everywhere, so the constraint does not bind on noise-free data and
// both modes must reach the same spectra.
TEST(ComponentSpectra, BothModesRecoverTheTrueSpectra)
{
    const TwoSpecies s = twoSpecies();
    for (bool allowNegative : {true, false}) {
        const std::string name = allowNegative ? "unconstrained" : "non-negative";
        const ComponentSpectraResult r = spectra::solveComponentSpectra(bothSolved(s), mode(allowNegative));
        ASSERT_TRUE(r.error.empty()) << r.error;
        expectRowsNear(r.spectra, {s.specA[0], s.specB[0]}, 1e-10, name);
        EXPECT_EQ(r.residuals.size(), s.times.size() * s.wavelengths.size());
        EXPECT_LT(r.sumOfSquares, 1e-20) << name;
        // Offsets are filled only when several inputs are solved together.
        EXPECT_TRUE(r.residualOffsets.empty());

        const ComponentSpectraResult k = spectra::solveComponentSpectra(aKnown(s), mode(allowNegative));
        ASSERT_TRUE(k.error.empty()) << k.error;
        // The known spectrum comes first.
        expectRowsNear(k.spectra, {s.specA[0], s.specB[0]}, 1e-10, name + " with A known");
        EXPECT_LT(k.sumOfSquares, 1e-20) << name;
    }
}

TEST(ComponentSpectra, ResidualSignSolveRowsAndTrace)
{
    TwoSpecies s = twoSpecies(10, 4);
    s.observed[3][2] += 0.25; // a disturbance the spectra cannot explain
    ComponentSpectraSolverInput in = bothSolved(s);
    const ComponentSpectraResult up = spectra::solveComponentSpectra(in, mode(true, false));
    const ComponentSpectraResult down = spectra::solveComponentSpectra(in, mode(true, true));
    ASSERT_EQ(up.residuals.size(), 40u);
    // Residuals are stored row by row: time row i and wavelength w are at i * 4 + w, so the
    // disturbed point [3][2] is entry 14. Flipping the sign is exact in floating point, which
    // allows equality here and for the sum of squares.
    for (std::size_t i = 0; i < up.residuals.size(); ++i)
        EXPECT_EQ(down.residuals[i], -up.residuals[i]);
    EXPECT_EQ(up.sumOfSquares, down.sumOfSquares);
    EXPECT_GT(up.sumOfSquares, 0.0);
    // Reconstructed minus observed: the disturbed point is below the reconstruction.
    EXPECT_LT(up.residuals[3 * 4 + 2], 0.0);

    // Spectra from the first three rows, residuals over all ten; the disturbance at
    // row 3 does not reach the spectra.
    in.solveRowCount = 3;
    const ComponentSpectraResult lead = spectra::solveComponentSpectra(in, mode(true));
    expectRowsNear(lead.spectra, {s.specA[0], s.specB[0]}, 1e-10, "first three rows");
    EXPECT_EQ(lead.residuals.size(), 40u);
    EXPECT_NEAR(lead.residuals[3 * 4 + 2], -0.25, 1e-10);
    // Both 0 and a count beyond the ten rows mean that all rows are solved.
    for (std::uint64_t all : {0u, 25u}) {
        in.solveRowCount = all;
        EXPECT_EQ(spectra::solveComponentSpectra(in, mode(true)).spectra, up.spectra);
    }

    const kinetics::Trace t = spectra::reconstructSpectraTrace(in, up);
    ASSERT_EQ(t.rowCount(), 10u);
    ASSERT_EQ(t.columnCount(), 4u);
    EXPECT_EQ(t.rowCoordinates(), s.times);
    EXPECT_EQ(t.time(), s.wavelengths);
    // getData takes the column (wavelength) first, then the row (time). The residuals in up are
    // reconstructed minus observed, so observed plus residual gives back the reconstruction.
    EXPECT_NEAR(t.getData(2, 3), s.observed[3][2] + up.residuals[3 * 4 + 2], 1e-14);
    // With nine times for ten rows the axis no longer fits, and the trace comes back empty.
    in.times.pop_back();
    EXPECT_EQ(spectra::reconstructSpectraTrace(in, up).rowCount(), 0u);
}

TEST(ComponentSpectra, ErrorTextsAndEdgeInputs)
{
    const TwoSpecies s = twoSpecies(6, 3);
    const ComponentSpectraSolverInput good = bothSolved(s);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(ComponentSpectraSolverInput&);
        std::string error;
    };
    // Each edit breaks one property of a valid input of six rows and three wavelengths. Extra
    // observed rows are an error because there is no reconstruction to compare them with; fewer
    // observed rows would be accepted.
    const Case cases[] = {
        {"no target", [](ComponentSpectraSolverInput& in) { in.targetSpectra.clear(); }, "No observed spectra data"},
        {"empty first concentration row", [](ComponentSpectraSolverInput& in) { in.concentrations[0].clear(); },
         "Failed to create concentration matrix"},
        {"empty first target row", [](ComponentSpectraSolverInput& in) { in.targetSpectra[0].clear(); },
         "Failed to create observed spectra matrix"},
        {"short later row", [](ComponentSpectraSolverInput& in) { in.concentrations[4].pop_back(); },
         "Matrix rows differ in length"},
        {"short observed row", [](ComponentSpectraSolverInput& in) { in.observedSpectra[5].pop_back(); },
         "Matrix rows differ in length"},
        {"row counts differ", [](ComponentSpectraSolverInput& in) { in.targetSpectra.pop_back(); },
         "Concentration and target spectra row counts differ"},
        {"observed larger", [](ComponentSpectraSolverInput& in) { in.observedSpectra.push_back({1, 2, 3}); },
         "Observed spectra larger than the reconstruction"},
    };
    for (const Case& c : cases) {
        ComponentSpectraSolverInput in = good;
        c.edit(in);
        for (bool allowNegative : {true, false}) {
            const ComponentSpectraResult r = spectra::solveComponentSpectra(in, mode(allowNegative));
            EXPECT_EQ(r.error, c.error) << c.name;
            // An error leaves no partial result, not even when only the observed data are bad and
            // the spectra could have been solved.
            EXPECT_TRUE(r.spectra.empty() && r.residuals.empty() && r.sumOfSquares == 0.0) << c.name;
        }
    }

    // Every component known: the known spectra come back unchanged.
    ComponentSpectraSolverInput known = good;
    // Without concentration columns there is nothing to solve, and no residuals are computed
    // although target and observed data are present.
    known.concentrations.clear();
    known.knownSpectra = {{1, 2, 3}, {4, 5, 6}};
    const ComponentSpectraResult r = spectra::solveComponentSpectra(known, mode(false));
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.spectra, known.knownSpectra);
    EXPECT_TRUE(r.residuals.empty());

    // A NaN in the observed data reaches its residual and the sum only.
    ComponentSpectraSolverInput nan = good;
    // Only the observed copy is changed; the target that feeds the solve stays finite. Row 1,
    // column 1 of three wavelengths is residual 1 * 3 + 1 = 4.
    nan.observedSpectra[1][1] = NAN;
    const ComponentSpectraResult n = spectra::solveComponentSpectra(nan, mode(true));
    EXPECT_TRUE(std::isnan(n.residuals[4]));
    EXPECT_FALSE(std::isnan(n.residuals[3]));
    EXPECT_TRUE(std::isnan(n.sumOfSquares));
}

TEST(ComponentSpectra, ReconstructAndResidualShapes)
{
    // The first call has two concentration columns for three spectra, the second no rows, the
    // third rows of unequal length. In all three the product is undefined and the result is empty.
    EXPECT_TRUE(spectra::reconstructSpectra({{1, 2}}, {{1}, {2}, {3}}).empty());
    EXPECT_TRUE(spectra::reconstructSpectra({}, {{1}}).empty());
    EXPECT_TRUE(spectra::reconstructSpectra({{1, 2}, {1}}, {{1}, {2}}).empty());
    // First row: 1 * {1, 0, 2} + 2 * {3, 1, 0} = {7, 2, 2}. The second row has weights 0 and 1 and
    // returns the second spectrum.
    EXPECT_EQ(spectra::reconstructSpectra({{1, 2}, {0, 1}}, {{1, 0, 2}, {3, 1, 0}}), (Rows{{7, 2, 2}, {3, 1, 0}}));
    // With the flag false the residual is reconstruction minus observation: 2 - 1 = 1 and 4 - 2 =
    // 2, so the sum of squares is 1 + 4 = 5.
    const spectra::SpectralResiduals r = spectra::computeSpectralResiduals({{1, 2}}, {{2, 4}}, false);
    EXPECT_EQ(r.residuals, (std::vector<double>{1, 2}));
    EXPECT_EQ(r.sumOfSquares, 5.0);
    EXPECT_TRUE(spectra::computeSpectralResiduals({{1, 2}}, {}, true).residuals.empty());
    // A reconstruction that does not cover the observed shape is not read past.
    EXPECT_TRUE(spectra::computeSpectralResiduals({{1, 2}, {3, 4}}, {{1, 2}}, true).residuals.empty());
}

// Kuhn-Tucker conditions of min |Q s - y| subject to s >= 0, per wavelength.
void expectKuhnTucker(const Rows& q, const Rows& y, const Rows& s)
{
    // m rows, n components and k wavelengths. Each wavelength is a separate problem, so its
    // conditions can be checked on their own. Both matrices need at least one row.
    const std::size_t m = q.size(), n = q[0].size(), k = y[0].size();
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t c = 0; c < n; ++c) {
            ASSERT_GE(s[c][j], 0.0);
            double g = 0.0; // d/ds_c of half the squared norm
            for (std::size_t i = 0; i < m; ++i) {
                double r = -y[i][j];
                for (std::size_t d = 0; d < n; ++d)
                    r += q[i][d] * s[d][j];
                g += q[i][c] * r;
            }
            // A positive value is free to move, so its gradient must vanish at the minimum. A
            // value held at zero may have a positive gradient, since going lower is forbidden, but
            // a negative one would mean that raising it still improves the fit. The tolerance 1e-9
            // allows for rounding.
            if (s[c][j] > 0.0)
                EXPECT_NEAR(g, 0.0, 1e-9) << "wavelength " << j << " component " << c;
            else
                EXPECT_GE(g, -1e-9) << "wavelength " << j << " component " << c;
        }
}

TEST(ComponentSpectra, NonNegativeModeMeetsKuhnTucker)
{
    TwoSpecies s = twoSpecies(40, 30);
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    // The noise goes in before bothSolved() copies the data, so target and observed spectra both
    // carry it.
    for (auto& row : s.observed)
        for (double& v : row)
            v += noise(gen);
    // A third, nearly collinear profile makes constraints bind.
    ComponentSpectraSolverInput in = bothSolved(s);
    for (std::size_t i = 0; i < in.concentrations.size(); ++i)
        in.concentrations[i].push_back(0.5 * s.a[i][0] + 0.1 * s.times[i]);
    in.observableNames.push_back("C");
    const ComponentSpectraResult r = spectra::solveComponentSpectra(in, mode(false));
    ASSERT_TRUE(r.error.empty());
    int zeros = 0;
    // Counts exact zeros, as the solver is expected to return bound values as 0.0 and not as tiny
    // numbers.
    for (const auto& row : r.spectra)
        for (double v : row)
            zeros += v == 0.0;
    // Without a bound value the check below would only see the zero-gradient branch, and the test
    // would say nothing about the constraint.
    EXPECT_GT(zeros, 0);
    expectKuhnTucker(in.concentrations, in.targetSpectra, r.spectra);
    // The unconstrained mode goes negative somewhere on the same data.
    double lowest = 0.0;
    // The loop binds to a data member of the returned object, which keeps the whole temporary
    // alive until the loop ends. An accessor returning a reference would not do that.
    for (const auto& row : spectra::solveComponentSpectra(in, mode(true)).spectra)
        for (double v : row)
            lowest = std::min(lowest, v);
    EXPECT_LT(lowest, 0.0);
}

TEST(SimultaneousSpectra, SharedSpectraAcrossExperiments)
{
    // Two experiments at different rates share the spectra; a third has A known.
    const TwoSpecies s1 = twoSpecies(12, 8, 0.8);
    const TwoSpecies s2 = twoSpecies(9, 8, 2.5);
    for (bool allowNegative : {true, false}) {
        const ComponentSpectraResult r =
            spectra::solveComponentSpectraSimultaneous({bothSolved(s1), bothSolved(s2)}, mode(allowNegative));
        ASSERT_TRUE(r.error.empty()) << r.error;
        expectRowsNear(r.spectra, {s1.specA[0], s1.specB[0]}, 1e-10, "shared");
        // Offsets give the start of each input's residuals: 12 * 8 = 96 values for the first, then
        // 9 * 8 = 72 for the second.
        EXPECT_EQ(r.residualOffsets, (std::vector<std::int32_t>{0, 96}));
        EXPECT_EQ(r.residuals.size(), 96u + 72u);
        EXPECT_LT(r.sumOfSquares, 1e-20);
    }

    // One input: exactly the single-experiment result.
    const ComponentSpectraResult one = spectra::solveComponentSpectraSimultaneous({aKnown(s1)}, mode(true));
    // A lone input follows the single-experiment conventions: the known spectrum is placed first
    // and the offsets stay empty, unlike the results for several inputs.
    const ComponentSpectraResult single = spectra::solveComponentSpectra(aKnown(s1), mode(true));
    EXPECT_EQ(one.spectra, single.spectra);
    EXPECT_EQ(one.residuals, single.residuals);
    EXPECT_TRUE(one.residualOffsets.empty());

    // Known A everywhere, only B solved; the middle input has every component known.
    ComponentSpectraSolverInput allKnown = aKnown(s2);
    allKnown.concentrations.clear();
    const ComponentSpectraResult k =
        spectra::solveComponentSpectraSimultaneous({aKnown(s1), allKnown, aKnown(s2)}, mode(false));
    ASSERT_TRUE(k.error.empty()) << k.error;
    // Only B is returned; the shared known spectrum is not put in front when several inputs are
    // solved.
    expectRowsNear(k.spectra, {s1.specB[0]}, 1e-10, "known A");
    // The middle input has nothing to solve and adds no residuals, but it keeps its entry: its
    // range is 96 to 96, so offsets still line up with the inputs.
    EXPECT_EQ(k.residualOffsets, (std::vector<std::int32_t>{0, 96, 96}));
    EXPECT_EQ(k.residuals.size(), 96u + 72u);
}

TEST(SimultaneousSpectra, SolveRowCountsPerInput)
{
    TwoSpecies s1 = twoSpecies(12, 5, 0.8);
    TwoSpecies s2 = twoSpecies(10, 5, 2.0);
    // Rows past each input's own count are disturbed: they must not reach the spectra.
    s1.observed[8][1] += 1.0;
    s2.observed[5][3] += 1.0;
    ComponentSpectraSolverInput in1 = bothSolved(s1), in2 = bothSolved(s2);
    // Row 8 of the first input and row 5 of the second are the first rows beyond these counts,
    // which tests the limit exactly. Each count applies to its own input, before the rows are
    // stacked.
    in1.solveRowCount = 8;
    in2.solveRowCount = 5;
    const ComponentSpectraResult r = spectra::solveComponentSpectraSimultaneous({in1, in2}, mode(true));
    ASSERT_TRUE(r.error.empty());
    expectRowsNear(r.spectra, {s1.specA[0], s1.specB[0]}, 1e-10, "leading rows");
    EXPECT_NEAR(r.residuals[8 * 5 + 1], -1.0, 1e-10);
    // The second input starts after 12 * 5 = 60 residuals, so its row 5, column 3 is entry 60 + 28
    // = 88. The undisturbed spectra leave the added 1.0 as a residual of -1.0.
    EXPECT_NEAR(r.residuals[60 + 5 * 5 + 3], -1.0, 1e-10);
}

TEST(SimultaneousSpectra, ValidationAndErrors)
{
    const TwoSpecies s = twoSpecies(5, 4);
    const ComponentSpectraSolverInput base = bothSolved(s);
    // Returns a changed copy, so base stays valid for the other variants.
    auto with = [&](auto edit) {
        ComponentSpectraSolverInput in = base;
        edit(in);
        return in;
    };
    const auto reordered = with([](auto& in) { in.observableNames = {"B", "A"}; });
    const auto fewer = with([](auto& in) { in.wavelengths.pop_back(); });
    const auto known = with([](auto& in) { in.knownSpectra = {{1, 1, 1, 1}}; });
    const auto wider = with([](auto& in) {
        for (auto& row : in.concentrations)
            row.push_back(1.0);
    });
    const auto noSolve = with([](auto& in) { in.concentrations.clear(); });
    const auto ragged = with([](auto& in) { in.targetSpectra[2].pop_back(); });
    struct Case {
        const char* name;
        std::vector<ComponentSpectraSolverInput> inputs;
        std::string error;
    };
    // The differing input is often placed last, so a check that compares only the first two would
    // miss it. Differing widths and ragged rows pass the comparison of names, wavelengths and
    // known spectra and fail later, when the matrices are built and stacked.
    const Case cases[] = {
        {"none", {}, "No input data"},
        {"names", {base, base, reordered}, "Observable names differ between experiments"},
        // Names are checked over all inputs before wavelength counts.
        {"names before wavelengths", {base, fewer, reordered}, "Observable names differ between experiments"},
        {"wavelengths", {base, base, fewer}, "Wavelength count differs between experiments"},
        {"known", {known, base}, "Known spectra configuration differs between experiments"},
        {"all known", {noSolve, noSolve}, "All spectra are known, nothing to solve"},
        {"widths", {base, wider}, "Failed to concatenate matrices"},
        {"ragged", {base, ragged}, "Matrix rows differ in length"},
    };
    for (const Case& c : cases) {
        const ComponentSpectraResult r = spectra::solveComponentSpectraSimultaneous(c.inputs, mode(false));
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_TRUE(r.spectra.empty() && r.residuals.empty() && r.residualOffsets.empty()) << c.name;
    }
    // An empty text means that the inputs fit together.
    EXPECT_TRUE(spectra::validateForSimultaneousFit({base, base, base}).empty());
    // A single all-known input is no error.
    EXPECT_TRUE(spectra::solveComponentSpectraSimultaneous({noSolve}, mode(false)).error.empty());
}

TEST(ComponentSpectra, InputFromExperiment)
{
    // Observables A, B (known spectrum), C (not plotted), D (no plot flag) and a transformed one.
    kinetics::Experiment e;
    e.observables = {"A", "B", "C", "D", "(A)*svd_111"};
    // Only indices with a true flag are taken: D, index 3, has no entry and is left out. Index 4
    // is flagged but is a transformed observable, which is left out too.
    e.metadata.plottedObservables = {{0, true}, {1, true}, {2, false}, {4, true}};
    // Only a non-negative id marks a known spectrum here: B with 7 is known, while A with -1 is
    // still to be solved.
    e.metadata.observableSpectraIds = {{1, 7}, {0, -1}};
    kinetics::ExperimentState state;
    state.observables = kinetics::Trace(5);
    // The simulation covers times 0 to 5, with A = t and B = 2t.
    for (int c = 0; c <= 10; ++c) {
        const double t = 0.5 * c;
        state.observables.addColumn(t, {t, 2 * t, 3 * t, 4 * t, 5 * t});
    }
    state.observables.polyFit();
    spectra::SpectralMatrix m;
    // Time 7 lies beyond the simulated range and NaN is not a time, so both rows must be dropped
    // together with their values 5 to 8.
    m.times = {1.0, 2.0, 7.0, NAN};
    m.wavelengths = {400, 500};
    m.timeCount = 4;
    m.wavelengthCount = 2;
    // Stored time by time, two wavelengths each: {1, 2} belongs to time 1 and {3, 4} to time 2.
    m.values = {1, 2, 3, 4, 5, 6, 7, 8};

    const ComponentSpectraSolverInput in = spectra::buildInputFromExperiment(e, state, m);
    EXPECT_EQ(in.observableNames, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(in.times, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(in.wavelengths, m.wavelengths);
    expectRowsNear(in.concentrations, {{1.0}, {2.0}}, 1e-12, "A");
    expectRowsNear(in.knownConcentrations, {{2.0}, {4.0}}, 1e-12, "B");
    EXPECT_EQ(in.observedSpectra, (Rows{{1, 2}, {3, 4}}));
    // The builder separates B's concentrations but neither subtracts B's contribution nor supplies
    // its spectrum. Target and observed data are therefore still equal, and whoever adds the known
    // spectrum must also reduce the target, as aKnown() does.
    EXPECT_EQ(in.targetSpectra, in.observedSpectra);
    EXPECT_TRUE(in.knownSpectra.empty());
    // Zero means that all remaining rows are used for the solve.
    EXPECT_EQ(in.solveRowCount, 0u);
}

} // namespace

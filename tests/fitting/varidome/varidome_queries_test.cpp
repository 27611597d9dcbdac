#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fitting/parameters/fit_parameter.h"
#include "fitting/varidome/varidome_queries.h"

namespace fitting {
namespace {

TrialFitResult queryTrial(double chi2, std::vector<std::pair<std::string, double>> params)
{
    TrialFitResult t;
    t.chi2 = chi2;
    for (auto& [k, v] : params) t.params[k] = v;
    t.valid = true;
    return t;
}

TEST(VaridomeQueries, StatusPairsAndNames)
{
    VaridomeResults r;
    r.paramNames = {"k1", "k2", "k3"};
    EXPECT_EQ(pairCount(r), 3);
    std::string a, b;
    ASSERT_TRUE(paramNamesForPairIndex(r, 2, a, b));
    EXPECT_EQ(a + "," + b, "k2,k3");
    EXPECT_FALSE(paramNamesForPairIndex(r, 3, a, b));
    EXPECT_FALSE(paramNamesForPairIndex(r, -1, a, b));
    r.grids.resize(1);
    r.grids[0].param1 = "k3", r.grids[0].param2 = "k1";
    EXPECT_EQ(pairCount(r), 1);
    ASSERT_TRUE(paramNamesForPairIndex(r, 0, a, b));
    EXPECT_EQ(a + "," + b, "k3,k1");
    EXPECT_FALSE(paramNamesForPairIndex(r, 1, a, b));

    r.status = 4;
    r.cancelled = true;
    EXPECT_EQ(varidomeStatusKind(r, false), 0);
    r.cancelled = false;
    EXPECT_EQ(varidomeStatusKind(r, false), 1);
    EXPECT_EQ(varidomeStatusKind(r, true), 0);
    r.status = 2;
    EXPECT_EQ(varidomeStatusKind(r, false), 3);

    EXPECT_EQ(resolveRateNameFallback(r, 1), "k2");
    EXPECT_EQ(resolveRateNameFallback(r, 3004), "k+4_Vo");
    EXPECT_EQ(resolveRateNameFallback(r, 1012), "k+12");
    EXPECT_EQ(resolveRateNameFallback(r, 2004), "");
    EXPECT_EQ(paramNameAtIndex(r, 3), "");
}

TEST(VaridomeQueries, TrialListsAndThresholds)
{
    VaridomeResults r;
    r.minChi2 = 2.0;
    r.chi2Threshold = 2.2;
    r.paramNames = {"a", "b"};
    r.boundaries["a"].trials = {queryTrial(2.0, {{"a", 1}}), queryTrial(std::nan(""), {{"a", 2}}), queryTrial(3.0, {{"a", 3}})};
    r.boundaries["b"].trials = {queryTrial(2.5, {{"b", 4}})};
    r.grids.resize(1);
    r.grids[0].cells = {queryTrial(2.4, {}), TrialFitResult{}};
    r.grids[0].param1Detail = {queryTrial(0.1, {})};

    // chi2 <= cutoff, NaN never; uncomputed cells (chi2 0) pass; detail lists never count.
    EXPECT_EQ(getTrialsWithinThreshold(r, 2.5).size(), 4u);
    EXPECT_EQ(boundaryTrialsWithinThreshold(r, 0.5).size(), 1u);  // only the uncomputed cell
    EXPECT_EQ(boundaryTrialsWithinThreshold(r, -1).size(), 5u);   // cutoff replaced by +inf
    // 1/t > chi2/minChi2 with t = 0.8: below 2.5.
    EXPECT_EQ(scatterPlotTrials(r, 0.8).size(), 1u);
    // D = 1 * 2.2: kept when 1.2 > chi2 / 2.2, that is chi2 < 2.64.
    const TrialList norm = normalizedPlotTrials(r, 1.0, 1.2);
    EXPECT_EQ(norm.size(), 2u);
    double ratio = 0;
    EXPECT_TRUE(isNormalizedPlotTrial(r, r.boundaries["a"].trials[0], 0.0, 1.01, &ratio));
    EXPECT_DOUBLE_EQ(ratio, 1.0);  // a = 0 falls back to minChi2

    EXPECT_EQ(effectiveNormalizationScale(r, "a", norm), 1.0);
    EXPECT_EQ(effectiveNormalizationScale(r, "zz", norm), 1.0);
    r.normalizationScales["zz"] = 7.0;
    EXPECT_EQ(effectiveNormalizationScale(r, "zz", norm), 7.0);
    EXPECT_EQ(collectNormalizedPlotParamNames(r, norm, {"b"}), (std::vector<std::string>{"b", "a"}));
}

TEST(VaridomeQueries, CurveAndOneDimensionalBounds)
{
    VaridomeResults r;
    r.paramNames = {"a", "flat"};
    r.boundaries["a"].trials = {queryTrial(2.0, {{"a", 5}}), queryTrial(2.1, {{"a", 3}}), queryTrial(2.9, {{"a", 1}}),
                                queryTrial(2.05, {{"a", 8}}), queryTrial(2.2, {{"a", 8}})};
    r.boundaries["flat"].trials = {queryTrial(2.0, {{"flat", 4}}), queryTrial(3.0, {{"flat", 4}})};
    for (double m : {0.0, -1.0, std::numeric_limits<double>::infinity()}) EXPECT_FALSE(curveBounds(r, "a", m));
    const auto cb = curveBounds(r, "a", 1.1);  // chi2 <= 2.2
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->min, 3);
    EXPECT_EQ(cb->max, 8);
    EXPECT_EQ(cb->minTrial, &r.boundaries["a"].trials[1]);
    EXPECT_EQ(cb->maxTrial, &r.boundaries["a"].trials[3]);  // first holder of the maximum
    r.boundaries["zero"].trials = {queryTrial(0.0, {{"zero", 1}})};
    EXPECT_FALSE(curveBounds(r, "zero", 2.0));

    const PlotBounds b = compute1DPlotBounds(r, 0);
    EXPECT_TRUE(b.valid);
    EXPECT_DOUBLE_EQ(b.xMin, 0.95);
    EXPECT_DOUBLE_EQ(b.xMax, 8.4);
    EXPECT_DOUBLE_EQ(b.yMin, 0.9 * 2.0 / 2.9);
    EXPECT_DOUBLE_EQ(b.yMax, 1.05);
    const PlotBounds flat = compute1DPlotBounds(r, 1);
    EXPECT_FALSE(flat.valid);
    EXPECT_EQ(flat.xMin, 0.0);
    EXPECT_EQ(flat.xMax, 0.0);
}

// A profile chi2(k) = m (1 + ((k - 1.5) / w)^2) crossing the threshold 1.2 m at
// 1.431: k+1's own search stopped at 1.45 and 1.55, while the k-1 search and the
// grid found fits within the threshold further out. The bounds take them in and
// stay within the profile's crossings; fits that failed or were never computed
// count for nothing, however low their chi2.
TEST(VaridomeQueries, BoundsTakeInEveryFitOfTheRunWithinTheThreshold)
{
    const double m = 0.02;
    const double w = (1.5 - 1.431) / std::sqrt(0.2);
    const auto profile = [&](double k) { return m * (1.0 + std::pow((k - 1.5) / w, 2)); };
    const double lowerCrossing = 1.5 - w * std::sqrt(0.2);
    const double upperCrossing = 1.5 + w * std::sqrt(0.2);

    VaridomeResults r;
    r.paramNames = {"k+1", "k-1"};
    r.minChi2 = m;
    r.boundaries["k+1"].bestFitValue = 1.5;
    r.boundaries["k+1"].trials = {queryTrial(m, {{"k+1", 1.5}, {"k-1", 0.3}}),
                                  queryTrial(profile(1.45), {{"k+1", 1.45}, {"k-1", 0.29}}),
                                  queryTrial(profile(1.55), {{"k+1", 1.55}, {"k-1", 0.31}})};
    // The other search: k+1 free, so each fit lies on or above the profile.
    r.boundaries["k-1"].trials = {queryTrial(m, {{"k+1", 1.5}, {"k-1", 0.3}}),
                                  queryTrial(m / 0.859, {{"k+1", 1.4422}, {"k-1", 0.27}}),
                                  queryTrial(1.18 * m, {{"k+1", 1.565}, {"k-1", 0.33}}),
                                  queryTrial(1.5 * m, {{"k+1", 1.40}, {"k-1", 0.25}})};
    GridResults g;
    g.param1 = "k+1";
    g.param2 = "k-1";
    TrialFitResult cell = queryTrial(1.19 * m, {{"k+1", 1.445}, {"k-1", 0.28}});
    cell.status = 1;
    TrialFitResult failed = queryTrial(0.5 * m, {{"k+1", 1.2}, {"k-1", 0.2}});
    failed.status = 7;
    TrialFitResult uncomputed;
    uncomputed.params = {{"k+1", 1.0}};
    g.cells = {cell, failed, uncomputed};
    r.grids.push_back(g);

    const auto cb = curveBounds(r, "k+1", 1.2);
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->min, 1.4422);
    EXPECT_EQ(cb->max, 1.565);
    EXPECT_GE(cb->min, lowerCrossing);
    EXPECT_LE(cb->max, upperCrossing);
    // No fit of the run within the threshold lies outside them.
    for (const auto& [name, boundary] : r.boundaries)
        for (const TrialFitResult& t : boundary.trials)
            if (t.chi2 <= 1.2 * m) {
                EXPECT_GE(t.params.at("k+1"), cb->min);
                EXPECT_LE(t.params.at("k+1"), cb->max);
            }
    EXPECT_EQ(varidomeBoundText(cb->min, 1.5), "1.442");
    EXPECT_EQ(varidomeBoundText(cb->max, 1.5), "1.565");
    // A parameter without a search of its own has no bounds, whatever other fits hold.
    EXPECT_FALSE(curveBounds(r, "obs", 1.2));
}

TEST(VaridomeQueries, BoundTextsKeepDigitsEnoughToTellThemFromTheFit)
{
    struct Case {
        double bound, best;
        const char* text;
    };
    for (const Case& c : {Case{456.78, 500.0, "456.8"}, Case{1.4422, 1.45, "1.442"}, Case{1.44996, 1.45, "1.44996"},
                          Case{1.4501, 1.45, "1.4501"}, Case{1234567.0, 1.0e6, "1.235e+06"}, Case{2.0, 1.0, "2"},
                          Case{1.45, 1.45, "1.45"}}) {
        EXPECT_EQ(varidomeBoundText(c.bound, c.best), c.text) << c.bound;
    }
}

TEST(VaridomeQueries, SearchRangeAndBoundsThatOnlyReachIt)
{
    // As a run sets up a search: factors times the best fit, 1 for a best fit
    // that is not positive, the user's bounds in place of both.
    const UserParamBounds user{0.2, 7.0};
    struct RangeCase {
        double best;
        const UserParamBounds* user;
        double min, max;
    };
    for (const RangeCase& c : {RangeCase{53.4, nullptr, 0.0534, 534.0}, RangeCase{0.0, nullptr, 0.001, 10.0},
                               RangeCase{-2.0, nullptr, 0.001, 10.0},
                               RangeCase{std::nan(""), nullptr, 0.001, 10.0}, RangeCase{53.4, &user, 0.2, 7.0}}) {
        const SearchRange range = boundarySearchRange(c.best, 0.001, 10.0, c.user);
        EXPECT_DOUBLE_EQ(range.min, c.min) << c.best;
        EXPECT_DOUBLE_EQ(range.max, c.max) << c.best;
    }

    VaridomeResults r;
    r.boundaries["k-1"].bestFitValue = 53.4;
    SearchLimits limits;
    limits.minFactor = 0.001;
    limits.maxFactor = 10.0;
    struct EndCase {
        double min, max;
        bool lower, upper;
    };
    // 0.0534 and 534 as a stored setting gives them back, and bounds a hair inside.
    for (const EndCase& c : {EndCase{0.001 * 53.4, 10.0 * 53.4, true, true}, EndCase{0.0534, 534.0, true, true},
                             EndCase{0.0534 * (1 + 1e-6), 534.0 * (1 - 1e-6), false, false},
                             EndCase{1.0, 534.0, false, true}}) {
        const BoundsAtSearchLimit ends = curveBoundsAtSearchLimit(r, "k-1", CurveBounds{c.min, c.max}, limits);
        EXPECT_EQ(ends.lower, c.lower) << c.min;
        EXPECT_EQ(ends.upper, c.upper) << c.max;
    }
    // Limits not known (no factors, no user bounds for the name): nothing is marked.
    const BoundsAtSearchLimit unknown = curveBoundsAtSearchLimit(r, "k-1", CurveBounds{0.001, 10.0}, SearchLimits{});
    EXPECT_FALSE(unknown.lower || unknown.upper);
    // A parameter with user bounds uses them whatever the factors.
    limits.userBounds["k-1"] = {0.5, 60.0};
    const BoundsAtSearchLimit userEnds = curveBoundsAtSearchLimit(r, "k-1", CurveBounds{0.5, 534.0}, limits);
    EXPECT_TRUE(userEnds.lower);
    EXPECT_FALSE(userEnds.upper);
}

TEST(VaridomeQueries, TwoDimensionalAndNormalisedBounds)
{
    VaridomeResults r;
    r.paramNames = {"a", "b"};
    UserParamBoundsMap user{{"a", {1.0, 2.0}}};
    PlotBounds u = compute2DPlotBounds(r, 0, &user, true);
    EXPECT_TRUE(u.valid);
    EXPECT_EQ(u.xMin, 1.0);
    EXPECT_EQ(u.xMax, 2.0);
    EXPECT_EQ(u.yMin, 0.0);
    EXPECT_EQ(u.yMax, 0.0);

    // No boundaries: around the defaults 0.1 and 0.01.
    PlotBounds d = compute2DPlotBounds(r, 0, &user, false);
    EXPECT_DOUBLE_EQ(d.xMin, 0.96 * 0.02);
    EXPECT_DOUBLE_EQ(d.yMax, 1.02 * 0.05);

    r.boundaries["a"].trials = {queryTrial(1, {{"a", 2}, {"b", 5}}), queryTrial(1, {{"a", 4}, {"b", 5}})};
    PlotBounds t = compute2DPlotBounds(r, 0, nullptr, false);
    EXPECT_DOUBLE_EQ(t.xMin, 0.96 * 2);
    EXPECT_DOUBLE_EQ(t.xMax, 1.02 * 4);
    EXPECT_DOUBLE_EQ(t.yMin, 0.96 * 5);
    EXPECT_DOUBLE_EQ(t.yMax, 1.02 * 5.01);  // equal ends widened by 0.01

    r.minChi2 = 1.0;
    PlotBounds n = computeNormalizedPlotBounds(r, "a", 0.0, 2.0, true);
    EXPECT_TRUE(n.valid);
    EXPECT_DOUBLE_EQ(n.xMin, 0.98 * 2);
    EXPECT_DOUBLE_EQ(n.xMax, 1.02 * 4);
    EXPECT_EQ(n.yMin, -0.1);
    EXPECT_FALSE(computeNormalizedPlotBounds(r, "none", 0.0, 2.0, true).valid);
    EXPECT_EQ(computeNormalizedPlotBounds(r, "none", 0.0, 2.0, false).xMin, -0.1);
}

TEST(VaridomeQueries, MergeKeepsLowestChi2AndFirstOnTies)
{
    GridResults g;
    g.param1 = "x";
    g.param2 = "y";
    g.gridSteps = 3;
    g.param1Min = 0, g.param1Max = 2;
    g.param2Min = 0, g.param2Max = 2;
    g.cells = {queryTrial(5, {{"x", 0.1}, {"y", 0.1}}), queryTrial(5, {{"x", 0.2}, {"y", 0.2}})};
    BoundaryResults b1;
    b1.trials = {queryTrial(4, {{"x", 1.9}, {"y", 1.2}}), queryTrial(3, {{"x", 2.2}, {"y", 0.9}}), queryTrial(1, {{"x", 1.0}})};
    BoundaryResults b2;
    b2.trials = {queryTrial(9, {{"x", std::nan("")}, {"y", 1.9}}), queryTrial(8, {{"x", 1.5}, {"y", 1e300}})};
    const auto m = mergeGridWithBoundaries(g, &b1, &b2);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_TRUE(m[0][0].filled);
    EXPECT_EQ(m[0][0].x, 0.1);  // equal chi2: the first placed stays
    EXPECT_EQ(m[2][1].chi2, 3);  // lower chi2 replaces
    EXPECT_EQ(m[2][1].x, 2.2);
    EXPECT_FALSE(m[1][1].filled);  // a queryTrial without y is skipped
    EXPECT_EQ(m[1][1].chi2, 1e100);
    // An index that is NaN or beyond 32 bits goes to 0.
    EXPECT_EQ(m[0][2].chi2, 9);
    EXPECT_EQ(m[2][0].chi2, 8);
}

TEST(VaridomeQueries, NormalizedPlotParameterNamesNeedForwardRates)
{
    const auto param = [](std::string name, ConstraintType c, kinetics::ParameterKind kind) {
        FitParameter p;
        p.name = std::move(name);
        p.constraint = c;
        p.kind = kind;
        return p;
    };
    using K = kinetics::ParameterKind;
    const std::vector<FitParameter> params = {
        param("k+1", ConstraintType::Positive, K::RateConstant), param("k-1", ConstraintType::Positive, K::RateConstant),
        param("k+2", ConstraintType::Free, K::RateConstant), param("k+3_Vo", ConstraintType::Bounded, K::VoltageCoefficient),
        param("k+4_Vx", ConstraintType::Bounded, K::VoltageCoefficient), param("k+5", ConstraintType::Bounded, K::RateConstant)};
    EXPECT_EQ(normalizedPlotParameterNames({"k+5", "k-1", "k+2", "k+3_Vo", "k+4_Vx", "k+1", "k+9"}, params),
              (std::vector<std::string>{"k+5", "k+3_Vo", "k+1"}));
}


// The 1D and 2D plot ranges hold every trial value whatever its sign: a
// charge may be fitted negative or be held at 0 while the other varies. The
// ranges of negative values once ran inward from their ends (0.96 of a
// negative value is above it), so the points of a pair of negative charges
// fell outside their map and it showed blank.
TEST(VaridomeQueries, PlotRangesHoldValuesOfEitherSign)
{
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> values;  // (z+1, z-1) of each trial
    };
    const Case cases[] = {
        {"both negative", {{-0.26, -0.14}, {-0.25, -0.12}, {-0.255, -0.13}}},
        {"across zero", {{-0.02, 0.1}, {0.03, -0.05}}},
        {"one held at 0", {{0.0, 0.12}, {0.0, 0.14}}},
        {"positive", {{0.25, 0.12}, {0.26, 0.14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VaridomeResults r;
        r.paramNames = {"z+1", "z-1"};
        for (const auto& [z1, z2] : c.values) {
            r.boundaries["z+1"].trials.push_back(queryTrial(1, {{"z+1", z1}, {"z-1", z2}}));
            r.boundaries["z-1"].trials.push_back(queryTrial(1, {{"z+1", z1}, {"z-1", z2}}));
        }
        const PlotBounds map = compute2DPlotBounds(r, 0, nullptr, false);
        ASSERT_TRUE(map.valid);
        EXPECT_LT(map.xMin, map.xMax);
        EXPECT_LT(map.yMin, map.yMax);
        for (const auto& [z1, z2] : c.values) {
            EXPECT_TRUE(map.xMin <= z1 && z1 <= map.xMax) << z1 << " in " << map.xMin << " .. " << map.xMax;
            EXPECT_TRUE(map.yMin <= z2 && z2 <= map.yMax) << z2 << " in " << map.yMin << " .. " << map.yMax;
        }
        const PlotBounds profile = compute1DPlotBounds(r, 1);
        ASSERT_TRUE(profile.valid);
        for (const auto& [z1, z2] : c.values)
            EXPECT_TRUE(profile.xMin <= z2 && z2 <= profile.xMax) << z2 << " in " << profile.xMin << " .. "
                                                                  << profile.xMax;
    }
}
}  // namespace
}  // namespace fitting

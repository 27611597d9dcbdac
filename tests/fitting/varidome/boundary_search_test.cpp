#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fitting/varidome/boundary_search.h"
#include "fake_trials.h"

namespace fitting {
namespace {

using vdtest::FakeTrials;
using vdtest::held;

constexpr double kBest = 2.0;
constexpr double kMin = 4.0;

struct Records {
    std::vector<std::string> events;
    std::vector<FitRunContext::TraceFields> fields;
    FitRunContext::TraceCallback callback()
    {
        return [this](const std::string& id, const std::string& event, const FitRunContext::TraceFields& f) {
            events.push_back(id + "/" + event);
            fields.push_back(f);
        };
    }
    int count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
};

BoundarySpec searchSettings()
{
    BoundarySpec s;
    s.param = "k+1";
    s.minValue = 0.001 * kBest;
    s.maxValue = 10 * kBest;
    s.tolerance = 1.5;
    s.rules.searchMultiple = 1.25;
    s.rules.maxTrials = 100;
    s.rules.sampleInterior = false;
    s.interiorSamples = 10;
    return s;
}

// chi2 = m (1 + ((v - b) / w)^2): inside the tolerance T for |v - b| < w sqrt(T - 1).
FakeTrials parabola(double w)
{
    FakeTrials f;
    f.chi2 = [w](const HeldParameters& h) {
        const double d = (held(h, "k+1") - kBest) / w;
        return kMin * (1 + d * d);
    };
    return f;
}

TEST(BoundarySearch, BracketsTheClosedFormInterval)
{
    const kinetics::System model = vdtest::twoRateModel(kBest, 0.5);
    ASSERT_EQ(model.parameters[0].name, "k+1");
    for (double w : {0.3, 1.0, 1.7}) {
        FakeTrials f = parabola(w);
        BoundarySpec s = searchSettings();
        s.rules.sampleInterior = true;
        Records rec;
        FitRunContext ctx;
        ctx.traceCallback = rec.callback();
        const BoundaryResults b = computeBoundaryWith(model, s, kMin, false, ctx, f.runner());
        const double L = kBest - w * std::sqrt(0.5), U = kBest + w * std::sqrt(0.5);
        EXPECT_EQ(b.bestFitValue, kBest);
        EXPECT_LE(L, b.lowerBound) << w;
        EXPECT_LT(b.lowerBound, L / 0.9) << w;
        EXPECT_LT(U / 1.1, b.upperBound) << w;
        EXPECT_LE(b.upperBound, U) << w;
        EXPECT_FALSE(b.unboundedLower || b.unboundedUpper);
        // Best-fit entry first, every kept trial inside the region and valid.
        ASSERT_GE(b.trials.size(), 3u);
        EXPECT_EQ(b.trials[0].chi2, kMin);
        EXPECT_EQ(b.trials[0].params.at("k+1"), kBest);
        for (const auto& t : b.trials) {
            EXPECT_TRUE(t.valid);
            EXPECT_LT(t.chi2 / kMin, 1.5 + 1e-12);
        }
        // The first trial is warm-started from the best fit.
        EXPECT_TRUE(f.warm[0]);
        ASSERT_EQ(rec.events.front(), "B0/BOUNDARY_SETUP");
        EXPECT_EQ(rec.fields.front()[1], (std::pair<std::string, std::string>{"bestFitValue", "2"}));
        EXPECT_EQ(rec.count("B1/BOUNDARY_TRIAL"), static_cast<int>(f.calls.size()));
        EXPECT_EQ(rec.count("B2/BOUNDARY_SUMMARY"), 1);
        EXPECT_GE(rec.count("B2/BOUNDARY_XRANGE"), 2);  // at least k+1 and k-1
    }
}

TEST(BoundarySearch, TraceRecordOfATrial)
{
    const kinetics::System model = vdtest::twoRateModel(kBest, 0.5);
    FakeTrials f = parabola(2.0);
    BoundarySpec s = searchSettings();
    s.rules.maxTrials = 1;
    s.rules.searchMultiple = 2.0;
    Records rec;
    FitRunContext ctx;
    ctx.traceCallback = rec.callback();
    computeBoundaryWith(model, s, kMin, false, ctx, f.runner());
    ASSERT_GE(rec.fields.size(), 2u);
    // Lower side, first step: v = 2 / 2 = 1, chi2 = 4 (1 + 1/4), ratio 1.25.
    const FitRunContext::TraceFields expected = {
        {"param", "k+1"}, {"direction", "lower"}, {"trialValue", "1"},
        {"chi2", "5"}, {"ratio", "1.25"}, {"mode", "exponential"},
        {"seedSource", "bestFit"}, {"stopReason", "fitReturnValue:3"}, {"paramsInRange", "0"},
        {"accepted", "1"}, {"decision", "accepted"}};
    EXPECT_EQ(rec.fields[1], expected);
}

TEST(BoundarySearch, EdgeCases)
{
    const kinetics::System model = vdtest::twoRateModel(kBest, 0.5);
    const kinetics::System zeroModel = vdtest::twoRateModel(0.0, 0.5);
    std::atomic<bool> cancel{true};

    {  // Cancelled before the call: only the best-fit entry; scan mode keeps the user bounds.
        FakeTrials f = parabola(1.0);
        FitRunContext ctx;
        ctx.cancelFlag = &cancel;
        BoundarySpec s = searchSettings();
        s.rules.sampleInterior = true;
        const BoundaryResults b = computeBoundaryWith(model, s, kMin, false, ctx, f.runner());
        EXPECT_EQ(b.trials.size(), 1u);
        EXPECT_EQ(b.lowerBound, kBest);
        EXPECT_EQ(b.upperBound, kBest);
        const BoundaryResults scan = computeBoundaryWith(model, s, kMin, true, ctx, f.runner());
        EXPECT_EQ(scan.lowerBound, s.minValue);
        EXPECT_EQ(scan.upperBound, s.maxValue);
        EXPECT_TRUE(f.calls.empty());
    }
    {  // maxTrials 0: no directional trials.
        FakeTrials f = parabola(1.0);
        BoundarySpec s = searchSettings();
        s.rules.maxTrials = 0;
        computeBoundaryWith(model, s, kMin, false, {}, f.runner());
        EXPECT_TRUE(f.calls.empty());
    }
    {  // Best-fit value 0: candidates start at 1e-9 times the factor.
        FakeTrials f;
        f.chi2 = [](const HeldParameters&) { return 2 * kMin; };
        BoundarySpec s = searchSettings();
        s.minValue = 0.0;
        s.rules.maxTrials = 1;
        const BoundaryResults b = computeBoundaryWith(zeroModel, s, kMin, false, {}, f.runner());
        ASSERT_EQ(f.calls.size(), 2u);
        EXPECT_DOUBLE_EQ(held(f.calls[0], "k+1"), 1e-9 / 1.25);
        EXPECT_DOUBLE_EQ(held(f.calls[1], "k+1"), 1e-9 * 1.25);
        EXPECT_EQ(b.bestFitValue, 0.0);
    }
    {  // Flat surface: first lower candidate clamped to the bound and accepted ends the side;
       // the upper side needs a third entry before its bound test holds.
        FakeTrials f;
        f.chi2 = [](const HeldParameters&) { return kMin; };
        BoundarySpec s = searchSettings();
        s.minValue = 1.9;
        s.maxValue = 2.1;
        const BoundaryResults b = computeBoundaryWith(model, s, kMin, false, {}, f.runner());
        EXPECT_TRUE(b.unboundedLower);
        EXPECT_TRUE(b.unboundedUpper);
        EXPECT_EQ(b.lowerBound, 1.9);
        EXPECT_EQ(b.upperBound, 2.1);
        ASSERT_EQ(f.calls.size(), 2u);  // 1.9, then 2.1 (n = 3 after it)
        EXPECT_EQ(b.trials.size(), 3u);

        FakeTrials g;  // same, but the lower side rejects everything
        g.chi2 = [](const HeldParameters& h) { return held(h, "k+1") < kBest ? 10 * kMin : kMin; };
        s.rules.maxTrials = 5;
        const BoundaryResults c = computeBoundaryWith(model, s, kMin, false, {}, g.runner());
        EXPECT_FALSE(c.unboundedLower);
        EXPECT_EQ(c.lowerBound, kBest);
        EXPECT_TRUE(c.unboundedUpper);
        int atUpperBound = 0;
        for (const auto& h : g.calls) atUpperBound += held(h, "k+1") == 2.1;
        EXPECT_EQ(atUpperBound, 2);  // the first accepted trial at the bound does not set the flag
    }
}

TEST(BoundarySearch, FailuresEndASide)
{
    const kinetics::System model = vdtest::twoRateModel(kBest, 0.5);
    struct Case {
        const char* what;
        std::function<int(const HeldParameters&, int)> status;
        bool upper;
        int expectedCalls;
    };
    const Case cases[] = {
        // Ten numeric failures in a row: the tenth ends the side.
        {"numeric", [](const HeldParameters& h, int) { return held(h, "k+1") < kBest ? 7 : 1; }, false, 10},
        // Abort and unsupported end a side at once.
        {"aborted", [](const HeldParameters& h, int) { return held(h, "k+1") < kBest ? 6 : 1; }, false, 1},
        {"unsupported", [](const HeldParameters& h, int) { return held(h, "k+1") < kBest ? 9 : 1; }, false, 1},
        // Upper side with the lower side aborted at once: two failures, one accepted trial
        // (which resets the count), then ten more failures.
        {"reset", [](const HeldParameters&, int call) { return call == 0 ? 6 : call == 3 ? 1 : 7; }, true, 13},
    };
    for (const Case& c : cases) {
        FakeTrials f;
        f.chi2 = [](const HeldParameters&) { return kMin; };
        f.status = c.status;
        BoundarySpec s = searchSettings();
        s.rules.maxTrials = 40;
        s.maxValue = kBest * 1.5;
        computeBoundaryWith(model, s, kMin, false, {}, f.runner());
        int onSide = 0;
        for (const auto& h : f.calls) onSide += c.upper ? held(h, "k+1") > kBest : held(h, "k+1") < kBest;
        EXPECT_EQ(onSide, c.expectedCalls) << c.what;
    }
}

TEST(BoundarySearch, RangeCheckRejects)
{
    const kinetics::System model = vdtest::twoRateModel(kBest, 0.5);
    FakeTrials f;
    f.chi2 = [](const HeldParameters&) { return kMin; };
    // k-1 runs away as k+1 moves up.
    f.extra = [](const HeldParameters& h) {
        return std::vector<std::pair<std::string, double>>{{"k-1", held(h, "k+1") > 2.4 ? 100.0 : 0.5}};
    };
    BoundarySpec s = searchSettings();
    s.rules.maxTrials = 30;
    Records rec;
    FitRunContext ctx;
    ctx.traceCallback = rec.callback();
    for (bool relative : {true, false}) {
        s.rules.paramsInRange = relative;
        s.rules.maxParameterValue = 50.0;
        const BoundaryResults b = computeBoundaryWith(model, s, kMin, false, ctx, f.runner());
        EXPECT_LE(b.upperBound, 2.4) << relative;
        EXPECT_GT(b.upperBound, 2.4 / 1.1) << relative;
    }
    bool sawRange = false;
    for (const auto& fields : rec.fields)
        for (const auto& [k, v] : fields) sawRange |= k == "decision" && v == "range";
    EXPECT_TRUE(sawRange);
}

TEST(BoundarySearch, ScanSamplesAreNotValidAndEnd)
{
    const kinetics::System model = vdtest::twoRateModel(kBest, 0.5);
    FakeTrials f = parabola(1.0);
    BoundarySpec s = searchSettings();
    s.minValue = 1.0;
    s.maxValue = 3.0;
    const BoundaryResults b = computeBoundaryWith(model, s, kMin, true, {}, f.runner());
    EXPECT_EQ(b.lowerBound, 1.0);
    EXPECT_EQ(b.upperBound, 3.0);
    EXPECT_FALSE(b.unboundedLower || b.unboundedUpper);
    // 2 -> 1.6 -> 1.28 -> 1.024 -> 1.0 (bound); 2 -> 2.5 -> 3.0 (bound).
    ASSERT_EQ(b.trials.size(), 1u + 4u + 2u);
    EXPECT_TRUE(b.trials[0].valid);
    for (std::size_t i = 1; i < b.trials.size(); ++i) EXPECT_FALSE(b.trials[i].valid);
    EXPECT_EQ(b.trials[4].params.at("k+1"), 1.0);
    EXPECT_EQ(b.trials[6].params.at("k+1"), 3.0);

    // A best-fit value of 0 never reaches a bound: each side stops after maxTrials.
    const kinetics::System zeroModel = vdtest::twoRateModel(0.0, 0.5);
    FakeTrials g = parabola(1.0);
    s.rules.maxTrials = 7;
    s.minValue = -1.0;
    computeBoundaryWith(zeroModel, s, kMin, true, {}, g.runner());
    EXPECT_EQ(g.calls.size(), 14u);
}

TEST(BoundarySearch, InteriorFillSamplesEmptyBins)
{
    const kinetics::System model = vdtest::twoRateModel(kBest, 0.5);
    FakeTrials g;
    g.chi2 = [](const HeldParameters&) { return kMin; };
    g.status = [](const HeldParameters& h, int) { return std::fabs(held(h, "k+1") - 2.75) < 1e-12 ? 7 : 1; };
    BoundarySpec s = searchSettings();
    s.minValue = 1.0;
    s.maxValue = 4.0;
    s.rules.searchMultiple = 2.0;
    s.rules.sampleInterior = true;
    s.interiorSamples = 6;
    const BoundaryResults c = computeBoundaryWith(model, s, kMin, true, {}, g.runner());
    // Scan: 1 (in range), 1 (bound); 4 (in range), 4 (bound). Six bins of width
    // (3 + 1e-4) / 6 from 1 hold 1 (bin 0), the best fit 2 (bin 1, just below its
    // upper edge) and 4 (bin 5): bins 2, 3, 4 are sampled at their centres.
    ASSERT_EQ(g.calls.size(), 4u + 3u);
    EXPECT_DOUBLE_EQ(held(g.calls[4], "k+1"), 2.25);
    EXPECT_DOUBLE_EQ(held(g.calls[5], "k+1"), 2.75);
    EXPECT_DOUBLE_EQ(held(g.calls[6], "k+1"), 3.25);
    // The numeric failure at 2.75 is not kept; the interior trials count as valid.
    ASSERT_EQ(c.trials.size(), 1u + 4u + 2u);
    EXPECT_TRUE(c.trials.back().valid);
}

}  // namespace
}  // namespace fitting

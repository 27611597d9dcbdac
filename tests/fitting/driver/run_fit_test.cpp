#include "fitting/driver/run_fit.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/config/fit_run_context.h"
#include "fitting/driver/fit_outcome.h"
#include "fitting/solve/first_order_fixture.h"

namespace {

using fitting::FitConfig;
using fitting::FitResults;
using fitting::FitRunContext;
using fitting::solvetest::FirstOrder;
using Reason = FitResults::StopReason;
using Clock = std::chrono::steady_clock;

struct SolverCase {
    int solver;
    double relativeTolerance;
};

class RunFitRecovers : public ::testing::TestWithParam<SolverCase> {};

// Noise-free data: the fit must land on the true constant, and the caller's model
// must keep its start value.
TEST_P(RunFitRecovers, TrueRateConstantWithoutTouchingTheModel)
{
    FirstOrder f;
    FitConfig config = FirstOrder::config(GetParam().solver);
    fitting::FitOutcome outcome;
    FitRunContext ctx;
    ctx.outcome = &outcome;
    const FitResults r = fitting::runFit(config, f.model, std::nullopt, ctx);
    SCOPED_TRACE(r.stopReasonDetail);
    EXPECT_TRUE(r.stopReason == Reason::Converged || r.stopReason == Reason::SmallGradient ||
                r.stopReason == Reason::SmallStep || r.stopReason == Reason::SmallResidual)
        << static_cast<int>(r.stopReason);
    EXPECT_NEAR(FirstOrder::fittedK(r), 0.5, 0.5 * GetParam().relativeTolerance);
    EXPECT_DOUBLE_EQ(f.modelK(), 0.3);
    EXPECT_GT(r.iterations, 0);
    EXPECT_GT(r.funcEvals, 0);
    // The published simulation and the per-experiment products.
    ASSERT_EQ(r.experimentSSE.count(0), 1u);
    EXPECT_LT(r.experimentSSE.at(0), 1e-10);
    ASSERT_EQ(r.fitTraces.count(f.model.experiments[0].id), 1u);
    ASSERT_EQ(outcome.simulation.states.size(), 1u);
    EXPECT_EQ(r.fastReport.has_value(), GetParam().solver == 2);
    if (r.fastReport) {
        EXPECT_EQ(r.fastReport->mode, "fast");
        ASSERT_EQ(r.fastReport->accuracies.size(), 1u);
        EXPECT_GE(r.fastReport->accuracies[0], 1e-8);
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, RunFitRecovers,
                         ::testing::Values(SolverCase{0, 1e-6}, SolverCase{1, 1e-6}, SolverCase{2, 1e-3}),
                         [](const auto& info) {
                             return std::string(info.param.solver == 0   ? "Classic"
                                                : info.param.solver == 1 ? "Modern"
                                                                         : "Fast");
                         });

// On data with 1 % scatter the native simulator is accurate enough: Fast keeps
// its own solution, which agrees with Modern's well inside one standard error.
TEST(RunFit, FastKeepsItsSolutionOnNoisyData)
{
    fitting::solvetest::FirstOrderOptions o;
    o.offsets = {0.01, -0.012, 0.004, -0.008, 0.011, -0.003, 0.0, 0.009, -0.01};
    FirstOrder f(o);
    const FitResults modern = fitting::runFit(FirstOrder::config(1), f.model, std::nullopt, {});
    const FitResults fast = fitting::runFit(FirstOrder::config(2), f.model, std::nullopt, {});
    ASSERT_TRUE(fast.fastReport.has_value());
    EXPECT_FALSE(fast.fastReport->refined) << fast.stopReasonDetail;
    EXPECT_LT(fast.fastReport->chi2RelativeDifference, 0.05);
    EXPECT_LE(fast.fastReport->parameterOffset, 0.01);
    const FitResults::ParameterResult* k = modern.parameterByName("k+1");
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(k->errorAvailable);
    EXPECT_NEAR(FirstOrder::fittedK(fast), k->value, 0.1 * k->error);
    EXPECT_NEAR(k->value, 0.5, 3.0 * k->error);
    // The offsets' sum of squares bounds chi2 from above (it is chi2 at the truth).
    double atTruth = 0.0;
    for (int j = 0; j < 21; ++j) atTruth += std::pow(o.offsets[static_cast<std::size_t>(j) % o.offsets.size()], 2);
    EXPECT_GT(modern.chi2, 0.0);
    EXPECT_LE(modern.chi2, atTruth);
    EXPECT_NEAR(fast.chi2, modern.chi2, 1e-3 * modern.chi2);
}

// One trace of 60 000 points with 1 % scatter. At the accuracy one tenth of the
// noise asks for, the native error would move k by several tenths of its (now
// small) standard error, and the check would hand the fit to Modern; the
// accuracy finer by the root of the point count keeps Fast at Modern's minimum
// on its own.
fitting::solvetest::FirstOrderOptions longScatteredTrace()
{
    fitting::solvetest::FirstOrderOptions o;
    o.points = 60000;
    std::mt19937 rng(7);
    std::normal_distribution<double> scatter(0.0, 0.01);
    for (int j = 0; j < 997; ++j) o.offsets.push_back(scatter(rng));
    return o;
}

TEST(RunFit, FastKeepsItsSolutionOnALongTrace)
{
    FirstOrder f(longScatteredTrace());
    const FitResults modern = fitting::runFit(FirstOrder::config(1), f.model, std::nullopt, {});
    const FitResults fast = fitting::runFit(FirstOrder::config(2), f.model, std::nullopt, {});
    ASSERT_TRUE(fast.fastReport.has_value());
    EXPECT_FALSE(fast.fastReport->refined) << fast.stopReasonDetail;
    EXPECT_LE(fast.fastReport->parameterOffset, 0.01);
    const FitResults::ParameterResult* k = modern.parameterByName("k+1");
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(k->errorAvailable);
    EXPECT_NEAR(FirstOrder::fittedK(fast), k->value, 0.1 * k->error);
    EXPECT_NEAR(fast.chi2, modern.chi2, 1e-3 * modern.chi2);
}

// A native accuracy far too coarse for the data (set by the caller, so neither
// estimated nor tightened): the closing check with the standard simulator sees
// Fast's point away from the minimum and refines the fit with Modern, which
// ends where Modern alone ends.
TEST(RunFit, FastTooCoarseIsRefinedWithModern)
{
    FirstOrder f(longScatteredTrace());
    const FitResults modern = fitting::runFit(FirstOrder::config(1), f.model, std::nullopt, {});
    FitConfig coarse = FirstOrder::config(2);
    coarse.fastAccuracy = {0.01};
    const FitResults fast = fitting::runFit(coarse, f.model, std::nullopt, {});
    ASSERT_TRUE(fast.fastReport.has_value());
    EXPECT_TRUE(fast.fastReport->refined);
    EXPECT_GT(fast.fastReport->parameterOffset, 0.01);
    EXPECT_EQ(fast.stopReasonDetail.rfind("Fast accuracy check failed (parameters off by ", 0), 0u)
        << fast.stopReasonDetail;
    EXPECT_NEAR(FirstOrder::fittedK(fast), FirstOrder::fittedK(modern), 1e-6 * FirstOrder::fittedK(modern));
    EXPECT_NEAR(fast.chi2, modern.chi2, 1e-9 * modern.chi2);
}

// C = D beside A = B starts empty, so its two constants have no influence on the
// measured B: the fit reports them undetermined (NaN), and k+1 keeps the error of the
// closed form, s / sqrt(sum (dB/dk)^2) with dB/dk = t exp(-k t) and s^2 the residual
// sum of squares over n - 1 at the fitted k.
TEST(RunFit, ConstantsWithoutInfluenceOnTheDataAreUndetermined)
{
    fitting::solvetest::FirstOrderOptions o;
    o.reactions = "A = B\nC = D";
    o.offsets = {0.01, -0.012, 0.004, -0.008, 0.011, -0.003, 0.0, 0.009, -0.01};
    FirstOrder f(o);
    for (const int solver : {0, 1}) {
        SCOPED_TRACE(solver);
        const FitResults r = fitting::runFit(FirstOrder::config(solver), f.model, std::nullopt, {});
        ASSERT_TRUE(r.acceptableAsModelFit()) << r.stopReasonDetail;
        const double k = FirstOrder::fittedK(r);
        double sensitivity = 0.0, squares = 0.0;
        for (int j = 0; j < o.points; ++j) {
            const double t = o.duration * j / (o.points - 1);
            const double offset = o.offsets[static_cast<std::size_t>(j) % o.offsets.size()];
            const double measured = fitting::solvetest::productB(o.trueK, t) + offset;
            sensitivity += std::pow(t * std::exp(-k * t), 2);
            squares += std::pow(measured - fitting::solvetest::productB(k, t), 2);
        }
        const double expected = std::sqrt(squares / (o.points - 1)) / std::sqrt(sensitivity);
        const FitResults::ParameterResult* k1 = r.parameterByName("k+1");
        ASSERT_NE(k1, nullptr);
        EXPECT_TRUE(k1->errorAvailable);
        EXPECT_NEAR(k1->error, expected, 1e-3 * expected);
        for (const char* name : {"k+2", "k-2"}) {
            const FitResults::ParameterResult* blind = r.parameterByName(name);
            ASSERT_NE(blind, nullptr) << name;
            EXPECT_TRUE(blind->wasFit) << name;
            EXPECT_FALSE(blind->errorAvailable) << name;
            EXPECT_TRUE(std::isnan(blind->error)) << name << " " << blind->error;
        }
    }
}

TEST(RunFit, AllParametersFixedIsRefusedWithoutSolving)
{
    FirstOrder f;
    FitConfig config = FirstOrder::config(1);
    config.fixedParameters["k+1"] = 0.3;
    const FitResults r = fitting::runFit(config, f.model, std::nullopt, {});
    EXPECT_EQ(r.stopReason, Reason::NumericalError);
    EXPECT_EQ(r.stopReasonDetail, "No parameters to fit");
    EXPECT_EQ(r.iterations, 0);
}

// One abort checker serves the cancel flag and the time limit; the detail tells
// which of the two ended the fit. `startedAgo` moves the pass's start into the
// past, so a limit can pass without waiting for it.
struct AbortCase {
    const char* name;
    double maxFitTime;
    double startedAgo;
    bool cancel;
    Reason reason;
    // Unknown: the fit must run to its end.
    const char* detail;
};

class RunFitAbort : public ::testing::TestWithParam<AbortCase> {};

TEST_P(RunFitAbort, DetailNamesTheCause)
{
    const AbortCase& c = GetParam();
    FirstOrder f;
    FitConfig config = FirstOrder::config(1);
    config.maxFitTime = c.maxFitTime;
    std::atomic<bool> flag{c.cancel};
    FitRunContext ctx;
    ctx.cancelFlag = &flag;
    const auto start = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(c.startedAgo));
    const FitResults r = fitting::runSinglePassFit(config, f.model, std::nullopt, start, ctx);
    if (c.reason == Reason::UserAborted) {
        EXPECT_EQ(r.stopReason, c.reason) << r.stopReasonDetail;
        EXPECT_EQ(r.stopReasonDetail, c.detail);
        // Stopped before the first step: the results keep the start value.
        EXPECT_DOUBLE_EQ(FirstOrder::fittedK(r), 0.3);
        EXPECT_TRUE(r.experimentSSE.empty());
    } else {
        EXPECT_NE(r.stopReason, Reason::UserAborted) << r.stopReasonDetail;
        EXPECT_NEAR(FirstOrder::fittedK(r), 0.5, 1e-6);
    }
    EXPECT_DOUBLE_EQ(f.modelK(), 0.3);
    EXPECT_GE(r.elapsedSeconds, c.startedAgo);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RunFitAbort,
    ::testing::Values(AbortCase{"DefaultLimitPassed", 30.0, 31.0, false, Reason::UserAborted,
                                "time limit: Mox_fitMaxFitTime = 30 s"},
                      AbortCase{"FractionalLimit", 2.5, 3.0, false, Reason::UserAborted,
                                "time limit: Mox_fitMaxFitTime = 2.5 s"},
                      AbortCase{"CancelBeatsAPassedLimit", 30.0, 31.0, true, Reason::UserAborted, "cancelled"},
                      AbortCase{"CancelWithinTheLimit", 30.0, 0.0, true, Reason::UserAborted, "cancelled"},
                      AbortCase{"CancelWithoutLimit", 0.0, 0.0, true, Reason::UserAborted, "cancelled"},
                      AbortCase{"NoLimitNeverTimesOut", 0.0, 1e6, false, Reason::Unknown, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunFit, ExplicitStartValuesReplaceTheModels)
{
    FirstOrder f;
    FitConfig config = FirstOrder::config(1);
    std::atomic<bool> cancelled{true};
    FitRunContext ctx;
    ctx.cancelFlag = &cancelled;
    FitResults seed = fitting::runFit(config, f.model, std::nullopt, ctx);
    for (FitResults::ParameterResult& p : seed.parameters)
        if (p.name == "k+1") p.value = 0.45;
    const FitResults r =
        fitting::runFit(config, f.model, kinetics::ParameterSnapshot::from(seed), ctx);
    EXPECT_EQ(r.stopReasonDetail, "cancelled");
    EXPECT_DOUBLE_EQ(FirstOrder::fittedK(r), 0.45);
}

TEST(RunFit, AnchorBySseWithoutScalingFactorsRunsOnePass)
{
    FirstOrder f;
    FitConfig config = FirstOrder::config(1);
    const FitResults single = fitting::runFit(config, f.model, std::nullopt, {});
    config.scalingStrategy = 2;
    const FitResults anchored = fitting::runFit(config, f.model, std::nullopt, {});
    EXPECT_EQ(anchored.iterations, single.iterations);
    EXPECT_EQ(anchored.funcEvals, single.funcEvals);
    EXPECT_DOUBLE_EQ(FirstOrder::fittedK(anchored), FirstOrder::fittedK(single));
}

struct FastLabelCase {
    const char* name;
    int solver;
    Reason reason;
    FitResults::KktStatus kkt;
    bool refined;
    Reason expected;
};

class LabelFastStop : public ::testing::TestWithParam<FastLabelCase> {};

TEST_P(LabelFastStop, OnlyAnUnconfirmedFastConvergenceIsRelabelled)
{
    const FastLabelCase& c = GetParam();
    FitConfig config;
    config.solver = c.solver;
    FitResults r;
    r.stopReason = c.reason;
    r.stopReasonDetail = "before";
    r.kkt.status = c.kkt;
    if (c.solver == 2) {
        r.fastReport.emplace();
        r.fastReport->refined = c.refined;
    }
    fitting::labelFastStop(config, r);
    EXPECT_EQ(r.stopReason, c.expected);
    if (c.expected == c.reason)
        EXPECT_EQ(r.stopReasonDetail, "before");
    else
        EXPECT_EQ(r.stopReasonDetail, "Stopped: Fast's chi2 reduction test; not at a verified minimum (KKT " +
                                          FitResults::kktStatusString(c.kkt) + ")");
}

using K = FitResults::KktStatus;
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelFastStop,
    ::testing::Values(FastLabelCase{"NearStationary", 2, Reason::Converged, K::NearStationary, false, Reason::SmallStep},
                      FastLabelCase{"UnknownVerdict", 2, Reason::Converged, K::Unknown, false, Reason::SmallStep},
                      FastLabelCase{"Confirmed", 2, Reason::Converged, K::Converged, false, Reason::Converged},
                      FastLabelCase{"RefinedWithModern", 2, Reason::Converged, K::NearStationary, true,
                                    Reason::Converged},
                      FastLabelCase{"NotAConvergence", 2, Reason::MaxIterations, K::NotStationary, false,
                                    Reason::MaxIterations},
                      FastLabelCase{"ModernSolver", 1, Reason::Converged, K::NearStationary, false,
                                    Reason::Converged}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

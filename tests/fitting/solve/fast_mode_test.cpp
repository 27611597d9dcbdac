/*
 * Covers the accuracy control of Fast mode: estimating the data's noise, deriving and tightening
 * the simulation accuracies, checking a point against the standard simulator, and deciding whether
 * to refine. The rules are first tested alone on hand-made reports and lists. Later tests run them
 * on a one-rate problem, where a session holds the configuration and results and a thread state,
 * prepared from that session, holds the evaluation. The solve test depends on both being carried
 * from the first solve into the second.
 */
#include "fitting/solve/fast_mode.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/objective.h"
#include "fitting/results/fit_session.h"
#include "fitting/solve/first_order_fixture.h"
#include "fitting/solve/solve_fit.h"
#include "support/special_values.h"

namespace {

using fitting::FitConfig;
using fitting::FitResults;
using fitting::FitSession;
using fitting::solvetest::FirstOrder;
using fitting::solvetest::FirstOrderOptions;

struct TightenCase {
    // Becomes part of the test's name, so it must be unique in the list and consist of characters
    // that GoogleTest accepts there.
    const char* name;
    double current;
    double fresh;
    // False stands for a solve that ended without iterating; the accuracy then tightens even when
    // the fresh estimate alone would not call for it.
    bool iterated;
    double expected;
};

class TightenFastAccuracies : public ::testing::TestWithParam<TightenCase> {};

TEST_P(TightenFastAccuracies, FollowsTheNoiseDownToTheFloor)
{
    const TightenCase& c = GetParam();
    std::vector<double> accuracies = {c.current};
    const std::vector<double> fresh = {c.fresh};
    const bool changed = fitting::tightenFastAccuracies(accuracies, fresh, c.iterated);
    EXPECT_DOUBLE_EQ(accuracies[0], c.expected);
    // The exact comparison is intended: an accuracy that is kept must not be rewritten at all, and
    // the return value must be true just when the entry moved.
    EXPECT_EQ(changed, c.expected != c.current);
}

// After iterations a fresh estimate is taken only below half the current value: 3e-5 is under 5e-5
// and replaces 1e-4, while 6e-5 does not. Without iterations the smaller of the estimate and a
// tenth of the current value is taken, so 5e-5 gives 1e-5 and 2e-6 gives 2e-6. Neither step goes
// under 1e-8: a tenth of 5e-8 would be 5e-9 and is raised to the floor. A value already below the
// floor is left there rather than loosened.
INSTANTIATE_TEST_SUITE_P(
    Cases, TightenFastAccuracies,
    ::testing::Values(TightenCase{"BelowHalfIsTaken", 1e-4, 3e-5, true, 3e-5},
                      TightenCase{"AboveHalfIsKept", 1e-4, 6e-5, true, 1e-4},
                      TightenCase{"LooserIsKept", 1e-4, 1e-3, true, 1e-4},
                      TightenCase{"StillSolveGoesADecadeDown", 1e-4, 5e-5, false, 1e-5},
                      TightenCase{"StillSolveTakesASmallerEstimate", 1e-4, 2e-6, false, 2e-6},
                      TightenCase{"StillSolveWithALooserEstimate", 1e-4, 1e-3, false, 1e-5},
                      TightenCase{"FloorBoundsTheStep", 1e-4, 1e-12, true, 1e-8},
                      TightenCase{"FloorBoundsTheDecade", 5e-8, 1.0, false, 1e-8},
                      TightenCase{"AtTheFloorNeverMoves", 1e-8, 1e-12, false, 1e-8},
                      TightenCase{"BelowTheFloorNeverMoves", 5e-9, 1e-12, true, 5e-9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TightenFastAccuraciesLists, OnlyTheShorterListsLengthIsCompared)
{
    // The first entry equals its estimate and stays, the second drops to 1e-6, and the third has
    // no estimate and must stay untouched. One moved entry is enough for a true result.
    std::vector<double> accuracies = {1e-4, 1e-4, 1e-4};
    const std::vector<double> fresh = {1e-4, 1e-6};
    EXPECT_TRUE(fitting::tightenFastAccuracies(accuracies, fresh, true));
    EXPECT_EQ(accuracies, (std::vector<double>{1e-4, 1e-6, 1e-4}));
}

struct RefineCase {
    const char* name;
    double chi2Fast;
    double chi2Standard;
    // Goes into parameterOffset, which is on a squared scale: 0.04 is reported as 0.2 standard
    // errors.
    double shift;
    bool failed;
    bool aborted;
    // Empty when the Fast result stands and no refinement is wanted.
    std::optional<std::string> reason;
    double difference;
};

class FastRefinementReason : public ::testing::TestWithParam<RefineCase> {};

TEST_P(FastRefinementReason, RefinesOnlyWhenTheCheckDisagrees)
{
    const RefineCase& c = GetParam();
    FitResults::FastReport report;
    report.chi2Fast = c.chi2Fast;
    report.chi2Standard = c.chi2Standard;
    report.parameterOffset = c.shift;
    // These two are the same in every case, and show up only in the reason given for shifted
    // parameters.
    report.worstParameter = "k+1";
    report.worstParameterOffset = 0.15;
    // The call also writes chi2RelativeDifference into the report, so that field can be checked
    // only afterwards.
    EXPECT_EQ(fitting::fastRefinementReason(report, c.failed, c.aborted), c.reason);
    // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not confirm it.
    if (std::isnan(c.difference))
        EXPECT_TRUE(std::isnan(report.chi2RelativeDifference));
    else
        EXPECT_NEAR(report.chi2RelativeDifference, c.difference, 1e-12);
}

// The relative chi2 difference is (fast - standard) / standard: 1.03 against 1 gives 0.03 and
// stands, 1.06 gives 0.06 and refines. When both limits are exceeded, the shift supplies the
// reason. An abort suppresses refinement even with both over their limits, yet the difference is
// still filled in. NaN from the standard simulator asks for refinement unless the solve itself
// failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FastRefinementReason,
    ::testing::Values(
        RefineCase{"ThreePercentStands", 1.03, 1.0, 0.005, false, false, std::nullopt, 0.03},
        RefineCase{"SixPercentRefines", 1.06, 1.0, 0.005, false, false, "native vs standard chi2 differ by 6%", 0.06},
        RefineCase{"EqualChi2HasNoDifference", 2.0, 2.0, 0.0, false, false, std::nullopt, 0.0},
        RefineCase{"ShiftedParametersRefine", 1.0, 1.0, 0.04, false, false,
                   "parameters off by 0.2 standard errors; worst single parameter k+1 by 0.15", 0.0},
        RefineCase{"ShiftWinsOverChi2", 1.5, 1.0, 0.04, false, false,
                   "parameters off by 0.2 standard errors; worst single parameter k+1 by 0.15", 0.5},
        RefineCase{"UncheckablePointRefines", 1.0, kNaN, kNaN, false, false,
                   "the standard simulator could not check Fast's point", kNaN},
        RefineCase{"FailedSolveIsNotChecked", 1.0, kNaN, kNaN, true, false, std::nullopt, kNaN},
        RefineCase{"AbortNeverRefines", 1.06, 1.0, 0.5, false, true, std::nullopt, 0.06}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FastRefinedMessage, NamesReasonAndTheRefinedSolvesMessage)
{
    EXPECT_EQ(fitting::fastRefinedMessage("native vs standard chi2 differ by 6%", "Converged."),
              "Fast accuracy check failed (native vs standard chi2 differ by 6%); refined with Modern. Converged.");
}

TEST(FastReport, AccuraciesTolerancesAndLnFloorRates)
{
    FirstOrder f;
    FitConfig config = FirstOrder::config(2);
    config.fastLnRates = true;
    config.fastAccuracy = {1e-4};
    FitSession session(f.model, config, false);
    fitting::FastNoise noise;
    noise.noiseLevels = {0.02};
    noise.noiseEstimated = true;

    // With fastLnRates on, the fitting array holds the logarithm of the rate, so the test must
    // write ln(0.3) and not 0.3.
    session.params().fittingArray[0] = std::log(0.3);
    FitResults::FastReport r = fitting::fastReport(session, noise);
    EXPECT_EQ(r.mode, "fast");
    EXPECT_EQ(r.accuracies, std::vector<double>{1e-4});
    ASSERT_EQ(r.tolerances.size(), 1u);
    EXPECT_DOUBLE_EQ(r.tolerances[0], 1e-5);  // 0.1 * min(accuracy, 0.01)
    EXPECT_EQ(r.noise, std::vector<double>{0.02});
    EXPECT_TRUE(r.noiseEstimated);
    EXPECT_TRUE(r.floorRates.empty());
    // No check against the standard simulator has run here, so its chi2 must read as NaN rather
    // than as a plausible number.
    EXPECT_TRUE(std::isnan(r.chi2Standard));
    EXPECT_FALSE(r.refined);

    // Moves the same session to a tiny rate, which must now be listed by name; at 0.3 the list was
    // empty.
    session.params().fittingArray[0] = std::log(1e-15);
    EXPECT_EQ(fitting::fastReport(session, noise).floorRates, std::vector<std::string>{"k+1"});
}

// Every position of every length up to three blocks of four holds the
// smallest and the largest value once, among NaNs and plain values.
TEST(SimulatedRange, FindsTheExtremesAnywhereAndSkipsNaNs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t size = 1; size <= 12; ++size)
        for (std::size_t low = 0; low < size; ++low)
            for (std::size_t high = 0; high < size; ++high) {
                // One slot cannot hold both extremes, so size 1 contributes no check at all.
                if (low == high) continue;
                std::vector<double> v(size);
                // Positions 1, 4, 7 and 10 become NaN and the others lie between 0.5 and 0.61,
                // well inside -2 to 7. The extremes are written afterwards, so they may replace a
                // NaN but are never overwritten by one.
                for (std::size_t q = 0; q < size; ++q) v[q] = q % 3 == 1 ? nan : 0.5 + 0.01 * static_cast<double>(q);
                v[low] = -2.0;
                v[high] = 7.0;
                const auto [lo, hi] = fitting::simulatedRange(v);
                EXPECT_EQ(lo, -2.0) << size << " " << low << " " << high;
                EXPECT_EQ(hi, 7.0) << size << " " << low << " " << high;
            }
    // With no number to compare, the range stays inverted, at +inf and -inf, just as for an empty
    // input.
    const auto [lo, hi] = fitting::simulatedRange(std::vector<double>{nan, nan, nan, nan, nan});
    EXPECT_EQ(lo, inf);
    EXPECT_EQ(hi, -inf);
    const auto [none, nothing] = fitting::simulatedRange({});
    EXPECT_EQ(none, inf);
    EXPECT_EQ(nothing, -inf);
}

// The accuracy is a tenth of noise over the simulated range: from the data's
// own sigma when it is usable, else from successive residual differences
// (alternating +-d gives sqrt(2) d).
TEST(FastNoise, FromSigmaOrFromTheResiduals)
{
    const double d = 0.01;
    // The simulated range expected at k = 0.5, the same k that is handed to fastNoise below; the
    // expected accuracy divides by it.
    const double range = fitting::solvetest::productB(0.5, 10.0);
    struct Case {
        bool sigma;
        double noise;
        bool estimated;
    };
    for (const Case c : {Case{true, 0.02, false}, Case{false, std::sqrt(2.0) * d, true}}) {
        SCOPED_TRACE(c.sigma);
        FirstOrderOptions o;
        // Neighbouring residuals differ by 2d, and dividing by sqrt(2), as for a difference of two
        // independent errors, gives sqrt(2) d, about 0.0141.
        o.offsets = {d, -d};
        if (c.sigma) o.sigma = 0.02;
        FirstOrder f(o);
        FitConfig config = FirstOrder::config(2);
        // The data's sigma and the Sigma normalization are switched on together, so that the other
        // case has to estimate its noise.
        if (c.sigma) config.normalization = kinetics::normalizeType::Sigma;
        FitSession session(f.model, config, false);
        fitting::FitThreadState state = fitting::prepareForSolve(session, {});
        const std::vector<double> x = {0.5};
        const fitting::FastNoise noise = fitting::fastNoise(session, state, x);
        ASSERT_EQ(noise.tolerances.size(), 1u);
        EXPECT_EQ(noise.noiseEstimated, c.estimated);
        // Relative 1e-4: the native simulation runs at its starting accuracy.
        EXPECT_NEAR(noise.noiseLevels[0], c.noise, 1e-4 * c.noise);
        EXPECT_NEAR(noise.tolerances[0], 0.1 * c.noise / range, 1e-4 * 0.1 * c.noise / range);
    }
}

}  // namespace

namespace {

// The first Fast solve sets the accuracies from the noise (and may tighten
// them); a second solve on that configuration takes them as they are and keeps
// the first report's noise.
TEST(FastSolve, SecondSolveKeepsAccuraciesAndNoise)
{
    FirstOrderOptions o;
    o.offsets = {0.01, -0.012, 0.004, -0.008, 0.011, -0.003, 0.0, 0.009, -0.01};
    FirstOrder f(o);
    FitSession session(f.model, FirstOrder::config(2), false);
    fitting::FitThreadState state = fitting::prepareForSolve(session, {});
    const auto solver = fitting::selectSolver(session.config);
    const fitting::SolveReport first = fitting::solveFit(*solver, session, &state);
    ASSERT_FALSE(fitting::failed(first.stop)) << first.message;
    ASSERT_TRUE(session.results.fastReport.has_value());
    // A copy, because the second solve works on the same session; a reference would end up being
    // compared with itself.
    const std::vector<double> accuracies = session.config.fastAccuracy;
    ASSERT_EQ(accuracies.size(), 1u);
    EXPECT_GE(accuracies[0], fitting::kFastAccuracyFloor);
    EXPECT_LE(accuracies[0], 1e-2);
    EXPECT_EQ(session.results.fastReport->accuracies, accuracies);
    const std::vector<double> noise = session.results.fastReport->noise;

    // Solver, session and state are deliberately the same objects, so this solve starts from the
    // accuracies that the first one left in the configuration.
    const fitting::SolveReport second = fitting::solveFit(*solver, session, &state);
    ASSERT_FALSE(fitting::failed(second.stop)) << second.message;
    EXPECT_EQ(session.config.fastAccuracy, accuracies);
    ASSERT_TRUE(session.results.fastReport.has_value());
    EXPECT_EQ(session.results.fastReport->noise, noise);
}

}  // namespace

namespace {

// The check reads how far a point is from the standard simulator's minimum
// from the standard residuals there; along Fast's own Jacobian it finds the
// shift the standard Jacobian finds, to the native accuracy. Points near and
// away from the minimum (the data's k is 0.5), at two native accuracies.
TEST(FastCheck, NativeJacobianGivesTheStandardShift)
{
    FirstOrderOptions o;
    o.points = 400;
    o.offsets = {0.01, -0.012, 0.004, -0.008, 0.011, -0.003, 0.0, 0.009, -0.01};
    FirstOrder f(o);
    for (const double accuracy : {1e-3, 1e-5}) {
        FitConfig config = FirstOrder::config(2);
        config.fastAccuracy = {accuracy};
        FitSession session(f.model, config, false);
        fitting::FitThreadState state = fitting::prepareForSolve(session, {});
        const auto n = static_cast<std::size_t>(session.dataPointCount);
        for (const double k : {0.3, 0.499, 0.5005}) {
            SCOPED_TRACE(accuracy);
            SCOPED_TRACE(k);
            fitting::FitParameterVector& params = *session.paramVector;
            // The point has to be given in fitting space: ln(k) if this rate is fitted as a
            // logarithm, otherwise k.
            const std::vector<double> x = {params.lnRate(params.paramByFitIndex(0)) ? std::log(k) : k};
            std::vector<double> r(n), native(n);
            // The residuals in r are not read again; this evaluates the model at x before the
            // Jacobian is asked for there.
            ASSERT_EQ(fitting::funcModel(state, x.data(), r.data()), 0);
            ASSERT_EQ(fitting::jacModel(state, x.data(), native.data()), 0);
            FitResults::FastReport standard, fast;
            // Without a Jacobian argument this call supplies the reference shift; the next one is
            // handed Fast's own Jacobian for the same point.
            fitting::checkFastAccuracy(session, x, fitting::ProblemSpec{}, state, standard);
            fitting::checkFastAccuracy(session, x, fitting::ProblemSpec{}, state, fast, native);
            // An infinite reference would make the tolerance below infinite as well, and any
            // finite shift would then pass.
            ASSERT_TRUE(std::isfinite(standard.parameterOffset));
            EXPECT_NEAR(fast.parameterOffset, standard.parameterOffset, 1e-2 * standard.parameterOffset);
            // Exact equality holds because the standard chi2 depends on the point alone and not on
            // which Jacobian is passed.
            EXPECT_EQ(fast.chi2Standard, standard.chi2Standard);
            EXPECT_EQ(fast.worstParameter, standard.worstParameter);
        }
    }
}

}  // namespace

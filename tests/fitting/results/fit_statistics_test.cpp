/*
 * Compares the derived statistics with reference values and pins down the edge cases.
 * populateDerivedStatistics() reads chi2 and dof from a result, takes the number of fitted
 * parameters as an argument, and writes the probability and the chi2 limit factor back into the
 * same object. The remaining test covers free functions that scale errors and decide whether chi2
 * over dof is shown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fitting/results/fit_results.h"
#include "fitting/results/fit_statistics.h"

namespace fitting {
namespace {

FitResults withChi2(double chi2, int dof)
{
    FitResults r;
    r.chi2 = chi2;
    r.dof = dof;
    // These two start at 9.0 so that a later 0.0 proves they were overwritten and not merely left
    // at a default.
    r.aic = 9.0;
    r.reservedStatistic = 9.0;
    return r;
}

// References: scipy.stats chi2.sf(chi2, dof) and 1 + p/dof * f.ppf(0.95, p, dof).
// Degrees of freedom of 200 and more take the quadrature path of the incomplete
// gamma function, p = 7000 with dof = 8000 that of the incomplete beta function.
TEST(FitStatistics, GammaQMatchesTheChiSquareSurvivalFunction)
{
    struct Row {
        double chi2;
        int dof;
        double q;
    };
    const Row rows[] = {
        {0.5, 1, 0.47950012218695337},     {3.2, 4, 0.52493094678610408},
        {10, 10, 0.44049328506521257},     {25.5, 10, 0.0044741692423515269},
        {180, 150, 0.047824569143429398},  {320, 300, 0.20437381176567751},
        {1e4, 9998, 0.49247756416151861},  {260, 200, 0.0027504083673065179},
        {150, 301, 0.99999999999998823},   {0.001, 2, 0.99950012497916929},
        {60, 20, 7.1217508628155928e-06},  {199, 199, 0.48666782597231906},
        // An unweighted fit in uM: chi2 far below dof, where the quadrature's integral underflows.
        {0.006, 996, 1.0},                 {3.2e-6, 498, 1.0},
    };
    for (const Row& row : rows) {
        FitResults r = withChi2(row.chi2, row.dof);
        FitResults::populateDerivedStatistics(r, 0);
        // The tolerance is relative to the expected value, so a far tail such as 7.1e-06 must
        // match to about ten digits as well. A fixed tolerance would let small values pass almost
        // unchecked.
        EXPECT_NEAR(r.gammaQ, row.q, 1e-10 * row.q) << row.chi2 << " " << row.dof;
        // With no fitted parameter there is no F quantile to take, so the factor is 0.
        EXPECT_EQ(r.chi2LimitFactor, 0.0);
        EXPECT_EQ(r.aic, 0.0);
        EXPECT_EQ(r.reservedStatistic, 0.0);
    }
}

TEST(FitStatistics, Chi2LimitFactorMatchesTheFQuantile)
{
    struct Row {
        int p;
        int dof;
        double factor;
    };
    const Row rows[] = {
        {1, 10, 1.4964602743730715},  {2, 20, 1.3492828476735632},  {1, 1, 162.44763879758827},
        {3, 7, 2.862927742817635},    {5, 250, 1.0450026857071186}, {40, 19960, 1.0027947535057666},
        {10, 3000, 1.006112834796107}, {1, 100000, 1.0000384155181374}, {7000, 8000, 1.9089310791189262},
    };
    for (const Row& row : rows) {
        FitResults r = withChi2(1.0, row.dof);
        FitResults::populateDerivedStatistics(r, row.p);
        EXPECT_NEAR(r.chi2LimitFactor, row.factor, 1e-10 * row.factor) << row.p << " " << row.dof;
    }
    FitResults r = withChi2(1.0, 10);
    FitResults::populateDerivedStatistics(r, 1);
    // Works the first row by hand: the 95% F quantile for 1 and 10 degrees of freedom is about
    // 4.9646, and 1 + 4.9646 / 10 = 1.49646.
    EXPECT_NEAR(r.chi2LimitFactor, 1.49646, 5e-6);
}

TEST(FitStatistics, DegenerateInputsGiveZeroAndFinish)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double chi2;
        int dof;
        int p;
        double gammaQ;
        double factor;
    };
    // A perfect fit, chi2 = 0, gives probability 1. A dof of zero or less gives 0 for both values
    // even with three parameters, and so does a chi2 that is negative, infinite or NaN. The
    // comparisons are exact, so these must be plain results and not limits that a series happens
    // to approach.
    const Row rows[] = {
        {0.0, 10, 0, 1.0, 0.0}, {5.0, 0, 3, 0.0, 0.0},  {5.0, -4, 3, 0.0, 0.0},
        {inf, 10, 0, 0.0, 0.0}, {nan, 10, 0, 0.0, 0.0}, {-1.0, 10, 0, 0.0, 0.0},
        {-inf, 10, 0, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        FitResults r = withChi2(row.chi2, row.dof);
        FitResults::populateDerivedStatistics(r, row.p);
        EXPECT_EQ(r.gammaQ, row.gammaQ) << row.chi2 << " " << row.dof;
        EXPECT_EQ(r.chi2LimitFactor, row.factor);
    }
}

TEST(FitStatistics, ErrorScalesAndChi2OverDofSwitch)
{
    // The factor is sqrt(chi2 / dof), here sqrt(40 / 10) = 2, but it does not go below 1, so 5 /
    // 10 leaves errors as they are. A true third argument, or a dof that is not positive, also
    // gives 1.
    EXPECT_EQ(errorScaleFactor(40, 10, false), 2.0);
    EXPECT_EQ(errorScaleFactor(5, 10, false), 1.0);
    EXPECT_EQ(errorScaleFactor(40, 10, true), 1.0);
    EXPECT_EQ(errorScaleFactor(0, 0, false), 1.0);
    EXPECT_EQ(errorScaleFactor(10, -1, false), 1.0);
    // Follows the same rule without the switch: sqrt(90 / 10) = 3, while 1 / 10 and a dof of 0
    // both give 1.
    EXPECT_EQ(batchErrorScaleFactor(90, 10), 3.0);
    EXPECT_EQ(batchErrorScaleFactor(0, 0), 1.0);
    EXPECT_EQ(batchErrorScaleFactor(1, 10), 1.0);

    using kinetics::normalizeType;
    // A false last argument hides the value whatever the others are. Otherwise it is hidden when
    // the first argument is true and the normalization is None.
    EXPECT_FALSE(shouldShowChi2OverDof(true, normalizeType::None, true));
    EXPECT_TRUE(shouldShowChi2OverDof(true, normalizeType::SigmaAvg, true));
    EXPECT_TRUE(shouldShowChi2OverDof(false, normalizeType::None, true));
    EXPECT_FALSE(shouldShowChi2OverDof(false, normalizeType::Sigma, false));
    EXPECT_FALSE(shouldShowChi2OverDof(true, normalizeType::Sigma, false));
}

}  // namespace
}  // namespace fitting

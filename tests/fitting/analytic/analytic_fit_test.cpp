/*
 * Checks fitAnalytic and the helpers that pick its start values and default bounds, using small
 * in-memory data sets whose answers can be worked out by hand. The fit tests follow one path:
 * build x, y and a FitConfig, run the fit, assert the number of parameters, then compare values,
 * errors and chi2. The size assertion has to come first, because a refused fit returns an empty
 * parameter list and indexing it would be undefined. The line test and the reference test run
 * under solver settings 0 and 1, and the reference cases are read from a text file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/analytic/analytic_fit.h"
#include "fitting/analytic/analytic_functions.h"
#include "fitting/analytic/peer_fit_cases.h"

namespace fitting {
namespace {

using T = AnalyticType;
using Stop = FitResults::StopReason;
// Natural logarithm of 64. A rate of ln(64)/10 makes exp(-rate * x) equal 1/64 at x = 10 and 1/8
// at x = 5, which gives the exponential guess test simple fractions.
constexpr double kLn64 = 4.1588830833596715;

// Returns n evenly spaced points with both ends included, so the step is (to - from) / (n - 1);
// grid(0, 10, 21) steps by 0.5. It needs n >= 2, since n = 1 would compute 0/0 and yield NaN.
std::vector<double> grid(double from, double to, int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = from + (to - from) * i / (n - 1);
    return x;
}

// A refused fit is reported through the result and not by an exception. Inputs that break two
// rules at once fix which check speaks first, so reordering the checks in fitAnalytic can fail
// this test even if each check still works.
TEST(AnalyticFit, RefusalsComeBackAsNumericalErrorInOrder)
{
    const std::vector<double> x = {0, 1, 2};
    const std::vector<double> y = {0, 1, 1.5};
    FitConfig config;
    // Degree 0 is refused for Hill as well as for Polynomial, so the degree must be valid even for
    // a type whose formula has no degree.
    FitConfig degree0 = config;
    degree0.polynomialDegree = 0;
    const double start4[] = {1, 1, 1, 1};
    struct Case {
        const char* what;
        FitResults result;
        const char* text;
    };
    // The calls all run while this list is built; the loop below only inspects stored results. The
    // mask {false, false} fixes nothing, yet its two entries do not match the three Exp1
    // parameters, so length alone decides. The mask {false} comes with four start values where
    // three are needed: both are wrong, and the mask text must win.
    const std::vector<Case> cases = {
        {"null x", fitAnalytic(T::Exp1, nullptr, y.data(), 3, nullptr, config, nullptr, 0, true, {}, {}), "Invalid input"},
        {"no points", fitAnalytic(T::Exp1, x.data(), y.data(), 0, nullptr, config, nullptr, 0, true, {}, {}),
         "Invalid input"},
        {"negative count", fitAnalytic(T::Exp1, x.data(), y.data(), -2, nullptr, config, nullptr, 0, true, {}, {}),
         "Invalid input"},
        {"type none", fitAnalytic(T::None, x.data(), y.data(), 3, nullptr, config, nullptr, 0, true, {}, {}),
         "Unsupported analytic function type or polynomial degree"},
        {"polynomial degree 0",
         fitAnalytic(T::Polynomial, x.data(), y.data(), 3, nullptr, degree0, nullptr, 0, false, {}, {}),
         "Unsupported analytic function type or polynomial degree"},
        {"hill degree 0", fitAnalytic(T::Hill, x.data(), y.data(), 3, nullptr, degree0, nullptr, 0, true, {}, {}),
         "Unsupported analytic function type or polynomial degree"},
        {"mask without set bits",
         fitAnalytic(T::Exp1, x.data(), y.data(), 3, nullptr, config, nullptr, 0, true, {false, false}, {}),
         "fixedParams size mismatch"},
        {"mask before start count",
         fitAnalytic(T::Exp1, x.data(), y.data(), 3, nullptr, config, start4, 4, true, {false}, {}),
         "fixedParams size mismatch"},
        {"start count", fitAnalytic(T::Exp1, x.data(), y.data(), 3, nullptr, config, start4, 4, true, {}, {}),
         "initialParams size mismatch"},
        {"sigmas", fitAnalytic(T::Exp1, x.data(), y.data(), 3, nullptr, config, nullptr, 0, true, {}, {1, 1}),
         "sigmas size mismatch"},
        {"four free on three points",
         fitAnalytic(T::Hill, x.data(), y.data(), 3, nullptr, config, start4, 4, true, {}, {}),
         "More parameters than data points"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.stopReason, Stop::NumericalError) << c.what;
        EXPECT_EQ(c.result.stopReasonDetail, c.text) << c.what;
        // No start values or partial results leak out of a refusal: the list stays empty and chi2
        // stays 0.
        EXPECT_TRUE(c.result.parameters.empty()) << c.what;
        EXPECT_EQ(c.result.chi2, 0.0) << c.what;
    }
    // Three points and three free parameters (one of four fixed) are accepted.
    const FitResults accepted =
        fitAnalytic(T::Hill, x.data(), y.data(), 3, nullptr, config, start4, 4, true, {false, false, true, false}, {});
    EXPECT_NE(accepted.stopReasonDetail, "More parameters than data points");
    ASSERT_EQ(accepted.parameters.size(), 4u);
    // Index 2 is the masked one. It keeps its place in the list, returns its start value of 1
    // unchanged, and carries no error because nothing was estimated for it.
    EXPECT_FALSE(accepted.parameters[2].wasFit);
    EXPECT_EQ(accepted.parameters[2].value, 1.0);
    EXPECT_FALSE(accepted.parameters[2].errorAvailable);
}

TEST(AnalyticFitGuess, ExponentialAndLineGuessesRecoverExactData)
{
    // One exponential over 0..10: b1 = ln(64)/10, sampled at x = 10 * fudge and 0.
    const std::vector<double> x = grid(0, 10, 21);
    const double k = kLn64 / 10;
    std::vector<double> y;
    for (double v : x) y.push_back(2 * (1 - std::exp(-k * v)) + 1);
    // The fudge factor moves the point where the amplitude is read, not the rate. At 1.0 that is x
    // = 10 with y = 2 * 63/64 + 1 = 2.96875; at 0.5 it is x = 5 with y = 2 * 7/8 + 1 = 2.75. Both
    // lead back to amplitude 2, as (2.75 - 1) / (7/8) = 2, while g[1] must equal k in either case.
    for (double fudge : {1.0, 0.5}) {
        const auto g = guessAnalyticParams(T::Exp1, x.data(), y.data(), 21, 3, fudge);
        ASSERT_EQ(g.size(), 3u);
        EXPECT_NEAR(g[0], 2.0, 1e-12) << fudge;
        EXPECT_DOUBLE_EQ(g[1], k);
        EXPECT_NEAR(g[2], 1.0, 1e-12) << fudge;
    }
    std::vector<double> line;
    for (double v : x) line.push_back(-0.5 * v + 4);
    const auto l = guessInitialParams(T::Linear, x.data(), line.data(), 21);
    EXPECT_NEAR(l[0], -0.5, 1e-14);
    EXPECT_NEAR(l[1], 4.0, 1e-14);
}

TEST(AnalyticFitGuess, ShapeGuessesAndDegenerateData)
{
    // Hyperbola a x / (Kd + x): the half-rise point gives Kd = x_M * (1 - w) / w.
    const std::vector<double> x = {0, 1, 2, 4, 8};
    const std::vector<double> y = {0, 0.5, 1.1, 1.4, 1.6};
    const auto h = guessInitialParams(T::Hyperbola, x.data(), y.data(), 5);
    // Here x_M is 1, where y = 0.5, and w is that height as a fraction of the full rise of 1.6. So
    // w = 0.3125 and Kd = 0.6875 / 0.3125 = 2.2.
    const double w = 0.5 / 1.6;
    EXPECT_DOUBLE_EQ(h[0], 1.6);
    EXPECT_DOUBLE_EQ(h[1], 1 * (1 - w) / w);
    EXPECT_DOUBLE_EQ(h[2], 0.0);
    // Hill takes the same point x = 1 directly as its half-rise constant, with a start exponent of
    // 2 and the lowest y as offset.
    EXPECT_EQ(guessInitialParams(T::Hill, x.data(), y.data(), 5), (std::vector<double>{1.6, 1, 2, 0}));

    // Flat data and a zero-width x range never hand NaN or infinity to the solver.
    const std::vector<double> flat = {1, 1, 1, 1, 1};
    const std::vector<double> same = {2, 2, 2, 2, 2};
    // Types 1 to 17 are the complete valid range, so a new type needs this limit raised. Flat y
    // gives a zero rise and equal x values give a zero width, both of which would otherwise turn
    // up as divisors.
    for (int t = 1; t <= 17; ++t) {
        for (const auto* xs : {&x, &same}) {
            for (double v : guessInitialParams(static_cast<T>(t), xs->data(), flat.data(), 5)) {
                EXPECT_TRUE(std::isfinite(v)) << "type " << t;
            }
        }
    }
    double out[4] = {0, 0, 0, 0};
    // With zero points there is nothing to estimate from, so the caller's buffer is filled with
    // ones instead of being left at its zeros.
    guessInitialParams(T::Hill, x.data(), y.data(), 0, out, 4);
    for (double v : out) EXPECT_EQ(v, 1.0);
}

TEST(AnalyticFitBounds, DefaultBoundsFollowTheDataRanges)
{
    const std::vector<double> x = {1, 2, 3, 5};
    const std::vector<double> y = {0.5, 1.0, 2.0, 1.5};
    // The bounds scale with the data: g is 100 times the y range, and R is the x range, 5 - 1 = 4.
    // The vectors are compared exactly, so the implementation has to arrive at the same doubles.
    const double g = 150.0;  // 100 * (2 - 0.5)
    const double R = 4.0;
    const auto [lo, hi] = getDefaultBounds(T::Exp1Burst, x.data(), y.data(), 4);
    EXPECT_EQ(lo, (std::vector<double>{-g, 0, -g / R, 0.5 - g}));
    // The rate bound is the root of 100 / R, so 5 here, because it limits the stored value before
    // squaring. The slope is limited to 150 / 4 = 37.5, and the offset runs from -149.5 to 152.
    EXPECT_EQ(hi, (std::vector<double>{g, std::sqrt(100 / R), g / R, 2.0 + g}));
    const auto [hlo, hhi] = getDefaultBounds(T::Hill, x.data(), y.data(), 4);
    EXPECT_EQ(hlo, (std::vector<double>{-g, 0, -20, 0.5 - g}));
    // The half-rise constant is also bounded as a root; 500 is 100 times the largest x, 5. The
    // exponent limit of 20 is independent of the data.
    EXPECT_EQ(hhi, (std::vector<double>{g, std::sqrt(500.0), 20, 2.0 + g}));
    // Null data with a count of 0 is accepted and gives fixed bounds. The second lower bound is
    // slightly above zero, unlike the 0 used for the other squared constants tested here.
    const auto [mlo, mhi] = getDefaultBounds(T::MichaelisMenten, nullptr, nullptr, 0);
    EXPECT_EQ(mlo, (std::vector<double>{0, 1e-10}));
    EXPECT_EQ(mhi, (std::vector<double>{1000, 100}));
    double plo[4], phi[4];
    getDefaultBounds(T::Polynomial, x.data(), y.data(), 4, plo, phi, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plo[i], -1e15);
        EXPECT_EQ(phi[i], 1e15);
    }
}

// Under force positive a negative start of a squared constant enters as root 0:
// Hill with K' = 0 is the constant a + a0, fitted to the mean of the data.
TEST(AnalyticFit, NegativeStartOfASquaredConstantEntersAsZero)
{
    const std::vector<double> x = {0.5, 1, 2, 3};
    const std::vector<double> y = {1.0, 2.0, 2.5, 4.5};
    // The exponent is held at 2 and the constant at -4. Squaring -4 would give 16 and a curve that
    // varies with x; entering as 0 makes x^2 / (0 + x^2) = 1 at each point.
    const double start[] = {1, -4, 2, 0};
    const FitResults r = fitAnalytic(T::Hill, x.data(), y.data(), 4, nullptr, FitConfig{}, start, 4, true,
                                     {false, true, true, false}, {});
    ASSERT_EQ(r.parameters.size(), 4u) << r.stopReasonDetail;
    EXPECT_EQ(r.parameters[1].value, -4.0);  // a fixed parameter reports its start value
    EXPECT_FALSE(r.parameters[1].wasFit);
    EXPECT_EQ(r.parameters[1].initialValue, -4.0);
    // Only the sum of amplitude and offset is determined by a constant model, so the two are not
    // checked separately. The mean is 10 / 4 = 2.5, and the residuals -1.5, -0.5, 0 and 2 give
    // chi2 = 6.5.
    EXPECT_NEAR(r.parameters[0].value + r.parameters[3].value, 2.5, 1e-6);
    EXPECT_NEAR(r.chi2, 1.5 * 1.5 + 0.5 * 0.5 + 0 + 2 * 2, 1e-9);
}

// A straight line has the closed-form least-squares solution and errors.
TEST(AnalyticFit, LineMatchesClosedFormWithNMinusOneSigma)
{
    const std::vector<double> x = {0, 1, 2, 3, 4, 5};
    const std::vector<double> y = {0.9, 3.2, 4.8, 7.1, 9.2, 10.8};
    const double n = 6;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    // Determinant of the 2 x 2 normal matrix, 6 * 55 - 15 * 15 = 105. The diagonal of the inverse
    // is then n / det for the slope and sxx / det for the intercept, which the error checks below
    // use.
    const double det = n * sxx - sx * sx;
    const double b = (n * sxy - sx * sy) / det;
    const double a0 = (sxx * sy - sx * sxy) / det;
    double ssr = 0;
    for (std::size_t i = 0; i < x.size(); ++i) ssr += std::pow(y[i] - b * x[i] - a0, 2);
    // The divisor is n - 1 = 5, not n - p = 4, and the expected parameter errors inherit this
    // choice.
    const double sigma = std::sqrt(ssr / (n - 1));
    for (int solver : {0, 1}) {
        FitConfig config;
        config.solver = solver;
        const FitResults r = fitAnalytic(T::Linear, x.data(), y.data(), 6, nullptr, config, nullptr, 0, false, {}, {});
        ASSERT_EQ(r.parameters.size(), 2u) << r.stopReasonDetail;
        EXPECT_NE(r.stopReason, Stop::NumericalError) << r.stopReasonDetail;
        EXPECT_TRUE(r.errorsScaledBySigma);
        EXPECT_NEAR(r.chi2, ssr, 1e-9);
        EXPECT_NEAR(r.sigma, sigma, 1e-9);
        EXPECT_NEAR(r.parameters[0].value, b, 1e-7);
        EXPECT_NEAR(r.parameters[1].value, a0, 1e-7);
        EXPECT_NEAR(r.parameters[0].error, sigma * std::sqrt(n / det), 1e-7);
        EXPECT_NEAR(r.parameters[1].error, sigma * std::sqrt(sxx / det), 1e-7);
        EXPECT_EQ(r.parameters[0].name, "b");
        EXPECT_TRUE(r.parameters[0].wasFit);
        EXPECT_GT(r.funcEvals, 0);

        // Weights of 2: chi2 is 4 SSR, the errors are not scaled, sigma still comes from the unweighted SSR.
        const std::vector<double> w(6, 2.0);
        const FitResults rw = fitAnalytic(T::Linear, x.data(), y.data(), 6, w.data(), config, nullptr, 0, false, {}, {});
        ASSERT_EQ(rw.parameters.size(), 2u);
        EXPECT_FALSE(rw.errorsScaledBySigma);
        // A weight multiplies the residual before squaring, so a weight of 2 gives a factor of 4
        // in chi2. The normal matrix grows by 4 too, which halves the unscaled errors.
        EXPECT_NEAR(rw.chi2, 4 * ssr, 1e-9);
        EXPECT_NEAR(rw.sigma, sigma, 1e-9);
        EXPECT_NEAR(rw.parameters[0].value, b, 1e-7);
        EXPECT_NEAR(rw.parameters[0].error, std::sqrt(n / det) / 2, 1e-9);
        EXPECT_NEAR(rw.parameters[1].error, std::sqrt(sxx / det) / 2, 1e-9);
    }
}

// Every family against the reference package: the same data and start values.
TEST(AnalyticFit, AgreesWithReferenceFits)
{
    const auto cases = peer::loadPeerFitCases(std::string(PELLAN_TEST_DATA) + "/analytic_peer_fits.txt");
    // The exact count stops a truncated or partly read file from passing with fewer comparisons.
    // Adding cases to the file means updating it.
    ASSERT_EQ(cases.size(), 38u);
    for (int solver : {0, 1}) {
        for (const auto& c : cases) {
            FitConfig config;
            config.solver = solver;
            config.polynomialDegree = c.degree;
            const int n = static_cast<int>(c.x.size());
            const int p = static_cast<int>(c.value.size());
            const FitResults r = fitAnalytic(static_cast<T>(c.type), c.x.data(), c.y.data(), n, nullptr, config,
                                             c.start.data(), p, true, {}, c.sigma);
            const std::string what = c.name + (c.weighted ? " weighted" : "") + " solver " + std::to_string(solver);
            ASSERT_EQ(r.parameters.size(), c.value.size()) << what << ": " << r.stopReasonDetail;
            // Our unweighted errors use chi2/(n - 1) in place of chi2/(n - p).
            const double convert = c.weighted ? 1.0 : std::sqrt(double(n - p) / double(n - 1));
            EXPECT_NEAR(r.chi2, c.chi2, 1e-6 * c.chi2) << what;
            for (int i = 0; i < p; ++i) {
                const auto& got = r.parameters[static_cast<std::size_t>(i)];
                const double want = c.value[static_cast<std::size_t>(i)];
                const double err = c.error[static_cast<std::size_t>(i)] * convert;
                ASSERT_TRUE(got.errorAvailable) << what << " " << got.name;
                // Solver 0 is held to a relative 1e-6. Since that tolerance scales with the
                // expected value, an expected 0 would have to be matched exactly.
                if (solver == 0) {
                    EXPECT_NEAR(got.value, want, 1e-6 * std::fabs(want)) << what << " " << got.name;
                    EXPECT_NEAR(got.error, err, 1e-6 * err) << what << " " << got.name;
                } else {
                    // Solver 1 gets a tolerance measured in standard errors, 0.2 % of one, so
                    // poorly determined parameters may differ more in absolute terms.
                    EXPECT_NEAR(got.value, want, 0.002 * err) << what << " " << got.name;
                    EXPECT_NEAR(got.error, err, 1e-3 * err) << what << " " << got.name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace fitting

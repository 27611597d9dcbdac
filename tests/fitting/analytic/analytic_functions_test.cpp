/*
 * Checks the analytic model functions and their derivatives without running a fit. Closed forms
 * written out here act as an independent source for the values; once values are established,
 * derivatives are compared with finite differences of those same values. The span forms and
 * per-family functions are then compared with the single-point dispatchers. A value error can
 * therefore surface in several tests, and the closed-form test is the one to read first. The force
 * positive flag runs through them all: when set, certain parameters are stored as roots and
 * squared on use, so their sign has no effect on the value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting/analytic/analytic_functions.h"

namespace fitting {
namespace {

using T = AnalyticType;

// Closed forms written out from the function table, with the squared
// parameters already squared (s = square under force positive).
struct FormulaCase {
    T type;
    std::vector<double> p;
    std::function<double(double, const std::vector<double>&)> y;
};

// Within the derivative test a local bool of the same name hides this function.
double sq(double v) { return v * v; }

// Supplies one case per type, with parameters in the order evaluateAnalytic expects. Several
// stored roots are negative on purpose: a formula that forgot to square them would give a
// different value.
std::vector<FormulaCase> formulaCases()
{
    // Polynomial coefficients start at the first power and the constant comes last, so {0.5, -2,
    // 3, 4} means 4 + 0.5x - 2x^2 + 3x^3. The exponential families likewise list amplitude and
    // rate pairs first and end with the offset; the burst types put their linear slope just before
    // it.
    return {
        {T::Linear, {2, -1}, [](double x, auto& p) { return p[0] * x + p[1]; }},
        {T::Polynomial, {0.5, -2, 3, 4}, [](double x, auto& p) { return p[3] + p[0] * x + p[1] * x * x + p[2] * x * x * x; }},
        {T::Exp1, {2, -3, 1}, [](double x, auto& p) { return p[0] * (1 - std::exp(-sq(p[1]) * x)) + p[2]; }},
        {T::Exp2, {2, -0.5, 1, 0.7, 0.3},
         [](double x, auto& p) {
             return p[0] * (1 - std::exp(-sq(p[1]) * x)) + p[2] * (1 - std::exp(-sq(p[3]) * x)) + p[4];
         }},
        {T::Exp3, {1, 0.5, 2, -0.6, 3, 0.7, 5},
         [](double x, auto& p) {
             double y = p[6];
             for (int i = 0; i < 3; ++i) y += p[2 * i] * (1 - std::exp(-sq(p[2 * i + 1]) * x));
             return y;
         }},
        {T::Exp4, {1, 0.5, 2, -0.6, 3, 0.7, 4, -0.8, 5},
         [](double x, auto& p) {
             double y = p[8];
             for (int i = 0; i < 4; ++i) y += p[2 * i] * (1 - std::exp(-sq(p[2 * i + 1]) * x));
             return y;
         }},
        {T::Exp1Burst, {2, -0.9, 0.4, 1},
         [](double x, auto& p) { return p[0] * (1 - std::exp(-sq(p[1]) * x)) + p[2] * x + p[3]; }},
        {T::Exp2Burst, {2, -0.9, 1, 0.3, 0.4, 1},
         [](double x, auto& p) {
             return p[0] * (1 - std::exp(-sq(p[1]) * x)) + p[2] * (1 - std::exp(-sq(p[3]) * x)) + p[4] * x + p[5];
         }},
        {T::Exp3Burst, {1, 0.5, 2, -0.6, 3, 0.7, -0.25, 5},
         [](double x, auto& p) {
             double y = p[6] * x + p[7];
             for (int i = 0; i < 3; ++i) y += p[2 * i] * (1 - std::exp(-sq(p[2 * i + 1]) * x));
             return y;
         }},
        {T::Hyperbola, {3, -2, 0.5}, [](double x, auto& p) { return p[0] * x / (sq(p[1]) + x) + p[2]; }},
        {T::MichaelisMenten, {-2, 1.5}, [](double x, auto& p) { return sq(p[0]) * x / (sq(p[1]) + x); }},
        {T::Hyperbola2, {-1.2, 0.8},
         [](double x, auto& p) { return sq(p[0]) * x / (sq(p[0]) * x / sq(p[1]) + 1); }},
        {T::QuadraticBinding, {2, -0.7, 1.1, 0.2},
         [](double x, auto& p) {
             const double kd = sq(p[1]), E = sq(p[2]);
             // With kd, E and x not negative, S * S - 4 * E * x is at least (E - x)^2, so the root
             // stays real for these parameters and the closed form needs no guard.
             const double S = kd + E + x;
             return p[0] * (S - std::sqrt(S * S - 4 * E * x)) / (2 * E) + p[3];
         }},
        {T::Hill, {2, -1.3, 1.7, 0.1},
         [](double x, auto& p) { return p[0] * std::pow(x, p[2]) / (std::pow(sq(p[1]), p[2]) + std::pow(x, p[2])) + p[3]; }},
        {T::TwoSiteBinding, {2, 0.8, -1.4, 0.3},
         [](double x, auto& p) {
             // Parameters after the first constant are factors between successive products, not
             // separate constants. Here b1 = 0.64 and b2 = 0.64 * 1.96 = 1.2544.
             const double b1 = sq(p[1]), b2 = b1 * sq(p[2]);
             return p[0] * (b1 * x + b2 * x * x) / (1 + 2 * b1 * x + b2 * x * x) + p[3];
         }},
        {T::ThreeSiteBinding, {2, 0.8, -1.4, 0.6, 0.3},
         [](double x, auto& p) {
             const double b1 = sq(p[1]), b2 = b1 * sq(p[2]), b3 = b2 * sq(p[3]);
             // N is x times the derivative of D, divided by the number of sites, here 3. It shares
             // its leading term b3 * x^3 with D, so N / D tends to 1 at large x and p[0] is the
             // full amplitude.
             const double N = b1 * x + 2 * b2 * x * x + b3 * x * x * x;
             const double D = 1 + 3 * b1 * x + 3 * b2 * x * x + b3 * x * x * x;
             return p[0] * N / D + p[4];
         }},
        {T::FourSiteBinding, {2, 0.8, -1.4, 0.6, 1.1, 0.3},
         [](double x, auto& p) {
             const double b1 = sq(p[1]), b2 = b1 * sq(p[2]), b3 = b2 * sq(p[3]), b4 = b3 * sq(p[4]);
             // The same rule with four sites: x * D' / 4 turns the coefficients 4, 6, 4, 1 of D
             // into 1, 3, 3, 1.
             const double N = b1 * x + 3 * b2 * x * x + 3 * b3 * std::pow(x, 3) + b4 * std::pow(x, 4);
             const double D = 1 + 4 * b1 * x + 6 * b2 * x * x + 4 * b3 * std::pow(x, 3) + b4 * std::pow(x, 4);
             return p[0] * N / D + p[5];
         }},
    };
}

TEST(AnalyticFunctions, ValuesFollowTheClosedFormsUnderForcePositive)
{
    // One entry for each of the types 1 to 17; a type added without a closed form above would
    // otherwise go untested.
    ASSERT_EQ(formulaCases().size(), 17u);
    for (const FormulaCase& c : formulaCases()) {
        for (double x : {0.3, 1.0, 2.7}) {
            const double got = evaluateAnalytic(c.type, x, c.p.data(), true, 3);
            // The tolerance is absolute up to a magnitude of 1 and relative beyond it, so values
            // near zero do not demand impossible precision.
            EXPECT_NEAR(got, c.y(x, c.p), 1e-12 * std::max(1.0, std::fabs(got)))
                << "type " << static_cast<int>(c.type) << " x " << x;
        }
    }
}

TEST(AnalyticFunctions, DocumentedExamples)
{
    const double poly[] = {1, 2, 3, 4};
    // 4 + 1 * 2 + 2 * 4 + 3 * 8 = 38, with the last coefficient as the constant.
    EXPECT_DOUBLE_EQ(evaluateAnalytic(T::Polynomial, 2.0, poly, false, 3), 38.0);
    const double constant[] = {7.5};
    // Evaluation accepts degree 0 and returns the lone coefficient, whereas fitAnalytic refuses
    // that degree.
    EXPECT_DOUBLE_EQ(evaluateAnalytic(T::Polynomial, 3.0, constant, false, 0), 7.5);
    const double mm[] = {2, 1};
    // Both parameters are roots here: 2^2 * 1 / (1^2 + 1) = 2.
    EXPECT_DOUBLE_EQ(evaluateAnalytic(T::MichaelisMenten, 1.0, mm, true, 3), 2.0);

    const double exp1[] = {2, 3, 1};
    // At x = 0 the exponential term vanishes whatever the rate, which leaves the offset.
    EXPECT_DOUBLE_EQ(evaluateAnalytic(T::Exp1, 0.0, exp1, false, 3), 1.0);
    const double negRoot[] = {2, -3, 1};
    const double nine[] = {2, 9, 1};
    // A stored root of -3 with the flag set must behave as a plain rate of 9 with it cleared.
    EXPECT_DOUBLE_EQ(evaluateAnalytic(T::Exp1, 0.4, negRoot, true, 3), evaluateAnalytic(T::Exp1, 0.4, nine, false, 3));
}

TEST(AnalyticFunctions, NumericalGuards)
{
    // E = 0: the 2e-9 denominator keeps the value finite.
    const double noE[] = {1, 0.5, 0, 0};
    EXPECT_TRUE(std::isfinite(evaluateAnalytic(T::QuadraticBinding, 1.0, noE, false, 3)));
    // Negative discriminant: R = 1e-125 instead of NaN, so y = a*S/(2E) + a0 with S = 0.5.
    const double negDisc[] = {1, -1.5, 1, 0};
    EXPECT_DOUBLE_EQ(evaluateAnalytic(T::QuadraticBinding, 1.0, negDisc, false, 3), 0.25);

    // Hill at x = 0 with n = -1 uses (1e-12)^-1.
    const double hill[] = {2, 3, -1, 0.5};
    const double L = 1e12;
    // The zero x is replaced before the power is taken, so L is finite and dominates 3^-1; the
    // result is close to 2 + 0.5 = 2.5.
    EXPECT_NEAR(evaluateAnalytic(T::Hill, 0.0, hill, false, 3), 2 * L / (1.0 / 3.0 + L) + 0.5, 1e-12);
    // The derivative is not guarded: 0^-1 is infinite and the quotient is not a number.
    EXPECT_FALSE(std::isfinite(evaluateAnalyticDerivative(T::Hill, 0.0, hill, 0, false, 3)));
}

TEST(AnalyticFunctions, InvalidTypesThrowFromBothDispatchers)
{
    const double p[] = {1, 1, 1, 1};
    struct Case {
        int type;
        const char* text;
    };
    // These are the two values just outside the valid range 1 to 17, plus -1. Zero has its own
    // message, so the None check must not be merged into the general range check.
    for (const Case c : {Case{0, "analytic function type is None"}, Case{18, "analytic function type is invalid"},
                         Case{-1, "analytic function type is invalid"}}) {
        const auto type = static_cast<T>(c.type);
        for (int which = 0; which < 2; ++which) {
            try {
                if (which == 0) evaluateAnalytic(type, 1.0, p, false, 3);
                else evaluateAnalyticDerivative(type, 1.0, p, 0, false, 3);
                // Reached only if the call returns normally; an exception of another type leaves
                // the try block and also fails the test.
                ADD_FAILURE() << "no throw for type " << c.type;
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), c.text);
            }
        }
    }
}

// Every derivative against a central difference, at random points, with
// force positive on and off and with negative stored values of squared parameters.
TEST(AnalyticFunctions, DerivativesMatchCentralDifferences)
{
    // The fixed seed makes runs repeatable with one standard library. The distributions are
    // implementation-defined, so another library may test different points.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> mag(0.4, 1.6);
    std::uniform_real_distribution<double> xs(0.2, 2.5);
    std::bernoulli_distribution negative(0.5);
    for (int t = 1; t <= 17; ++t) {
        const auto type = static_cast<T>(t);
        const int count = analyticParamCount(type, 3);
        for (bool fp : {false, true}) {
            for (int trial = 0; trial < 6; ++trial) {
                std::vector<double> p(static_cast<std::size_t>(count));
                for (int i = 0; i < count; ++i) {
                    // Asks the library which parameters are squared, so the sign rule below
                    // follows its table. The && skips the random draw when force positive is off,
                    // so the two settings do not see the same points.
                    const bool sq = analyticSquaresRateParam(type, i);
                    // Rates stay positive unless squared; stored roots may be negative.
                    const bool neg = sq ? (fp && negative(rng)) : negative(rng);
                    p[static_cast<std::size_t>(i)] = (neg ? -1.0 : 1.0) * mag(rng);
                }
                // Overrides the sign drawn above: the exponent is always positive here, between
                // 0.8 and 3.2.
                if (type == T::Hill) p[2] = mag(rng) * 2.0;  // exponent
                const double x = xs(rng);
                for (int i = 0; i < count; ++i) {
                    // Magnitudes start at 0.4, far above the step, so a shifted parameter never
                    // crosses zero. The central difference error shrinks with h^2, about 1e-12,
                    // and rounding adds about 1e-10, both well within the 1e-6 tolerance.
                    const double h = 1e-6 * std::max(1.0, std::fabs(p[static_cast<std::size_t>(i)]));
                    std::vector<double> up = p, down = p;
                    up[static_cast<std::size_t>(i)] += h;
                    down[static_cast<std::size_t>(i)] -= h;
                    const double fd = (evaluateAnalytic(type, x, up.data(), fp, 3) -
                                       evaluateAnalytic(type, x, down.data(), fp, 3)) /
                                      (2 * h);
                    // The derivative is taken with respect to the stored value, so for a squared
                    // parameter it includes the factor 2 * p.
                    const double exact = evaluateAnalyticDerivative(type, x, p.data(), i, fp, 3);
                    EXPECT_NEAR(exact, fd, 1e-6 * std::max(1.0, std::fabs(fd)))
                        << "type " << t << " index " << i << " fp " << fp << " x " << x;
                }
                // An index just past either end gives 0 instead of an exception or a read outside
                // the array.
                EXPECT_EQ(evaluateAnalyticDerivative(type, x, p.data(), count, fp, 3), 0.0) << "type " << t;
                EXPECT_EQ(evaluateAnalyticDerivative(type, x, p.data(), -1, fp, 3), 0.0) << "type " << t;
            }
        }
    }
}

// By the chain rule d/ds f(s^2) = 2 * s * f'(s^2), which is 0 at s = 0. A solver therefore gets no
// gradient from a root that sits exactly at zero.
TEST(AnalyticFunctions, SquaredParameterAtZeroHasZeroDerivative)
{
    for (int t = 3; t <= 17; ++t) {
        const auto type = static_cast<T>(t);
        const int count = analyticParamCount(type, 3);
        for (int i = 0; i < count; ++i) {
            if (!analyticSquaresRateParam(type, i)) continue;
            // The other parameters stay at 0.8, so the zero must come from the factor 2 * s and
            // not from a vanished amplitude.
            std::vector<double> p(static_cast<std::size_t>(count), 0.8);
            p[static_cast<std::size_t>(i)] = 0.0;
            if (type == T::Hill) continue;  // K' = 0 sits at the log guard of the exponent's derivative
            EXPECT_EQ(evaluateAnalyticDerivative(type, 0.7, p.data(), i, true, 3), 0.0) << "type " << t << " index " << i;
        }
    }
}

TEST(AnalyticFunctions, SpanFormsFillAndCheckSizes)
{
    const std::vector<double> p = {2, 0.5, 1};
    const std::vector<double> x = {0.0, 1.0, 2.0};
    std::vector<double> out(3, -1.0);
    evaluateAnalyticBatch(T::Exp1, x, p, out, false, 3);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(out[i], evaluateAnalytic(T::Exp1, x[i], p.data(), false, 3));

    // The row is longer than the three parameters and prefilled with -1, so the checks below show
    // that surplus entries are zeroed and not left alone.
    std::vector<double> row(5, -1.0);
    evaluateAnalyticJacobianRow(T::Exp1, 1.5, p, row, true, 3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_DOUBLE_EQ(row[static_cast<std::size_t>(j)], evaluateAnalyticDerivative(T::Exp1, 1.5, p.data(), j, true, 3));
    }
    EXPECT_EQ(row[3], 0.0);
    EXPECT_EQ(row[4], 0.0);

    std::vector<double> shortOut(2);
    // Too few output slots or parameters are rejected with an exception, while the surplus row
    // entries above are accepted.
    EXPECT_THROW(evaluateAnalyticBatch(T::Exp1, x, p, shortOut, false, 3), std::invalid_argument);
    const std::vector<double> shortP = {2, 0.5};
    EXPECT_THROW(evaluateAnalyticBatch(T::Exp1, x, shortP, out, false, 3), std::invalid_argument);
    EXPECT_THROW(evaluateAnalyticJacobianRow(T::Exp1, 1.0, shortP, row, false, 3), std::invalid_argument);
}

TEST(AnalyticFunctions, PerFamilyFunctionsAgreeWithTheDispatcher)
{
    const double x = 0.9;
    const double p7[] = {1, -0.5, 2, 0.6, 3, 0.7, 0.2};
    EXPECT_DOUBLE_EQ(analytic::exp3(x, 1, -0.5, 2, 0.6, 3, 0.7, 0.2, true), evaluateAnalytic(T::Exp3, x, p7, true, 3));
    // The per-family derivative takes the parameter index right after x, then the parameters in
    // dispatcher order. Index 1 is the stored root -0.5, so the squared-rate path is compared as
    // well.
    EXPECT_DOUBLE_EQ(analytic::exp3_deriv(x, 1, 1, -0.5, 2, 0.6, 3, 0.7, 0.2, true),
                     evaluateAnalyticDerivative(T::Exp3, x, p7, 1, true, 3));
    const double burst[] = {2, 0.9, 0.4, 1};
    EXPECT_DOUBLE_EQ(analytic::burst1(x, 2, 0.9, 0.4, 1, true), evaluateAnalytic(T::Exp1Burst, x, burst, true, 3));
    // Index 2 is the slope of the linear term, whose derivative is x itself, free of the other
    // parameters.
    EXPECT_DOUBLE_EQ(analytic::burst1_deriv(x, 2, 2, 0.9, 0.4, 1, true), x);
    EXPECT_DOUBLE_EQ(analytic::linear(2.0, 3.0, 1.0), 7.0);
    EXPECT_DOUBLE_EQ(analytic::linear_deriv(2.0, 0, 3.0, 1.0), 2.0);
    EXPECT_DOUBLE_EQ(analytic::michaelis_menten(1.0, 2.0, 1.0, true), 2.0);
    const double hill[] = {2, 1.3, 1.7, 0.1};
    // Index 2 is the exponent, the derivative that involves logarithms. Force positive is off, so
    // 1.3 is used as it stands.
    EXPECT_DOUBLE_EQ(analytic::hill_deriv(x, 2, 2, 1.3, 1.7, 0.1, false),
                     evaluateAnalyticDerivative(T::Hill, x, hill, 2, false, 3));
}

}  // namespace
}  // namespace fitting

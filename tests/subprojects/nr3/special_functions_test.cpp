#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nr3/beta.h"
#include "nr3/gamma.h"
#include "support/special_values.h"

// Reference values below are 40-digit evaluations (regularised incomplete
// gamma and beta functions by hypergeometric series or adaptive quadrature),
// rounded to 20 digits.

namespace {

void expectRelative(double actual, double expected, double tolerance, const std::string& what)
{
    EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
        << what << ": " << actual << " vs " << expected;
}

TEST(SpecialFunctions, GammlnMatchesReferenceValues)
{
    const std::vector<std::pair<double, double>> cases = {
        {0.1, 2.2527126517342059599},         {0.5, 0.57236494292470008707},
        {3.7, 1.4280723266653879219},         {25.5, 56.389167643719946744},
        {1234.5, 7550.5509010778948957},
    };
    for (const auto& [x, expected] : cases)
        expectRelative(gammln(x), expected, 1e-14, "gammln " + std::to_string(x));
}

TEST(SpecialFunctions, GammqOnEveryBranch)
{
    struct Case {
        double a;
        double x;
        double q;
        double tolerance;  // the quadrature of large a is the less accurate branch
    };
    const std::vector<Case> cases = {
        {0.5, 0.1, 0.6547208460185770294, 1e-12},      // series
        {3, 2, 0.67667641618306345947, 1e-12},         // series
        {3, 10, 2.7693957155115759437e-3, 1e-12},      // continued fraction
        {3, 50, 2.5093035522010570357e-19, 1e-12},     // continued fraction, tiny tail
        {10, 9.5, 0.52182602223720741089, 1e-12},      // series
        {99.5, 90, 0.82914818065303626348, 1e-12},     // series just below the switch
        {99.5, 110, 0.14665853969135453269, 1e-12},    // continued fraction below the switch
        {150, 140, 0.79045637608139293365, 1e-9},      // quadrature
        {150, 165, 0.11253650959801158238, 1e-9},      // quadrature
        {1000, 1050, 5.8671111377318077098e-2, 1e-9},  // quadrature
        {5, 0.001, 0.99999999999999999167, 1e-15},
    };
    Gamma g;
    for (const Case& c : cases)
        expectRelative(g.gammq(c.a, c.x), c.q, c.tolerance,
                       "gammq(" + std::to_string(c.a) + ", " + std::to_string(c.x) + ")");
    expectRelative(g.gln, std::log(24.0), 1e-15, "ln Gamma(5) kept from the last call");
    EXPECT_EQ(g.gammq(2.5, 0.0), 1.0);
    // An overflowed chi2 ends at once, whatever branch a would take.
    for (const double a : {0.5, 5.0, 99.5, 150.0, 1e6})
        EXPECT_EQ(g.gammq(a, kInf), 0.0) << a;
}

// Q(a, x) by the two classical expansions, in long double and written out here:
// 1 - the power series of P below a + 1, the Legendre continued fraction above.
long double seriesOrFractionQ(long double a, long double x)
{
    const long double prefactor = std::exp(-x + a * std::log(x) - std::lgamma(a));
    if (x < a + 1) {
        long double term = 1 / a;
        long double sum = term;
        for (long double n = 1; std::fabs(term) > std::fabs(sum) * 1e-21L; ++n) {
            term *= x / (a + n);
            sum += term;
        }
        return 1 - sum * prefactor;
    }
    // Evaluated bottom-up from a depth far past convergence for these arguments.
    long double tail = 0;
    for (int n = 4000; n >= 1; --n) tail = n * (n - a) / (x + 2 * n + 1 - a - tail);
    return prefactor / (x + 1 - a - tail);
}

TEST(SpecialFunctions, GammqIsRightOverTheWholeRangeOfTheQuadrature)
{
    Gamma g;
    // Known values: a = 100 is the first to take the quadrature.
    EXPECT_NEAR(g.gammq(100, 100), 0.486701, 5e-7);
    EXPECT_NEAR(g.gammq(2.5, 1), 0.849145, 5e-7);
    // chi2 far below dof (an unweighted fit of a few hundred points): Q is 1,
    // not the -0.0 of an underflowed integral.
    for (const auto& [a, x] : {std::pair{498.0, 0.003}, {100.0, 1e-300}, {250.0, 1.0}, {1e5, 10.0}}) {
        EXPECT_EQ(g.gammq(a, x), 1.0) << a << " " << x;
        EXPECT_EQ(g.gammpapprox(a, x, 1), 0.0) << a << " " << x;
        EXPECT_FALSE(std::signbit(g.gammpapprox(a, x, 1))) << a << " " << x;
    }
    // chi2 far above: Q is 0 and P is 1, never -0.0.
    for (const auto& [a, x] : {std::pair{150.0, 1e4}, {498.0, 1e6}}) {
        EXPECT_EQ(g.gammq(a, x), 0.0) << a << " " << x;
        EXPECT_FALSE(std::signbit(g.gammq(a, x))) << a << " " << x;
        EXPECT_EQ(g.gammpapprox(a, x, 1), 1.0) << a << " " << x;
    }
    // Across both sides of the peak, against the expansions evaluated above.
    for (const double a : {100.0, 150.0, 498.0, 2500.0}) {
        for (const double f : {1e-3, 0.5, 0.8, 0.9, 0.97, 1.0, 1.03, 1.1, 1.25, 2.0}) {
            const double x = a * f;
            const double q = static_cast<double>(seriesOrFractionQ(a, x));
            const double got = g.gammq(a, x);
            EXPECT_NEAR(got, q, 1e-9 * q + 1e-14) << "Q(" << a << ", " << x << ")";
            EXPECT_NEAR(g.gammpapprox(a, x, 1), 1.0 - q, 1e-9 * (1.0 - q) + 1e-14) << "P(" << a << ", " << x << ")";
        }
    }
}

TEST(SpecialFunctions, BetaiOnEveryBranch)
{
    struct Case {
        double a;
        double b;
        double x;
        double value;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {2, 3, 0.4, 0.5248, 1e-12},
        {0.5, 0.5, 0.3, 0.36901011956554538276, 1e-12},
        {5, 10, 0.8, 0.9999539503104, 1e-12},  // symmetric branch, 1 - I_{1-x}(b, a)
        {100, 200, 0.3, 0.10884306564490983653, 1e-12},
        {4000, 5000, 0.44, 0.19813487504965687748, 1e-9},  // quadrature below the mean
        {4000, 5000, 0.445, 0.54254201848049511844, 1e-9},  // quadrature above the mean
        {4000, 5000, 0.46, 0.99848349037471578222, 1e-9},
    };
    Beta beta;
    for (const Case& c : cases)
        expectRelative(beta.betai(c.a, c.b, c.x), c.value, c.tolerance,
                       "betai(" + std::to_string(c.a) + ", " + std::to_string(c.b) + ", " + std::to_string(c.x) + ")");
    EXPECT_EQ(beta.betai(4000, 5000, 0.0), 0.0);
    EXPECT_EQ(beta.betai(4000, 5000, 1.0), 1.0);
    EXPECT_EQ(beta.betai(2, 3, 0.0), 0.0);
    EXPECT_EQ(beta.betai(2, 3, 1.0), 1.0);
}

TEST(SpecialFunctions, InvbetaiInvertsToReferenceValues)
{
    struct Case {
        double p;
        double a;
        double b;
        double x;
    };
    const std::vector<Case> cases = {
        {0.95, 0.5, 5, 0.3317564006709493178},   // a < 1: power-law start
        {0.3, 2, 3, 0.27238394207510534745},
        {0.05, 0.5, 0.5, 6.155829702431136905e-3},
        {0.99, 3, 40, 0.18547427960479157382},
        {0.5, 1, 1, 0.5},
    };
    Beta beta;
    for (const Case& c : cases)
        expectRelative(beta.invbetai(c.p, c.a, c.b), c.x, 1e-12, "invbetai p=" + std::to_string(c.p));
    EXPECT_EQ(beta.invbetai(0.0, 2, 3), 0.0);
    EXPECT_EQ(beta.invbetai(-0.5, 2, 3), 0.0);
    EXPECT_EQ(beta.invbetai(1.0, 2, 3), 1.0);
}

TEST(SpecialFunctions, FQuantilesToFullPrecision)
{
    struct Case {
        double nu1;
        double nu2;
        double f95;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {1, 10, 4.9646027437307143713, 1e-15},
        {2, 20, 3.4928284767356331512, 1e-15},
        // nu1 = 2 has the closed form (nu2 / 2) (0.05^(-2 / nu2) - 1).
        {2, 20, 10.0 * (std::pow(0.05, -0.1) - 1.0), 1e-15},
        {3, 7, 4.3468313999078180748, 1e-15},
        {10, 1000, 1.8401544028743605128, 1e-14},
    };
    for (const Case& c : cases) {
        Fdist f(c.nu1, c.nu2);
        expectRelative(f.invcdf(0.95), c.f95, c.tolerance,
                       "F_0.95(" + std::to_string(c.nu1) + ", " + std::to_string(c.nu2) + ")");
    }
    Fdist f(3, 7);
    EXPECT_NEAR(f.fac, 0.5 * (3 * std::log(3.0) + 7 * std::log(7.0)) + std::lgamma(5.0) - std::lgamma(1.5) - std::lgamma(3.5),
                1e-13);
}

TEST(SpecialFunctions, QuadratureRuleIsTheNegativeHalfOf36PointGaussLegendre)
{
    const auto& y = Gauleg18::y();
    const auto& w = Gauleg18::w();
    EXPECT_NEAR(y.front(), 0.0021695375159141994, 1e-13);
    EXPECT_NEAR(y.back(), 0.9569818015262914, 1e-13);
    EXPECT_NEAR(w.front(), 0.005565719664244557, 1e-13);
    EXPECT_NEAR(w.back(), 0.08598327567039482, 1e-13);
    // Half the rule integrates polynomials up to degree 71 over [-1, 0], i.e.
    // over y in [0, 1] with the symmetric half.
    double weights = 0.0;
    double evenMoment = 0.0;
    for (int j = 0; j < Gauleg18::ngau; ++j) {
        weights += w[size_t(j)];
        const double t = y[size_t(j)] - 1.0;
        evenMoment += w[size_t(j)] * std::pow(t, 10);
    }
    EXPECT_NEAR(weights, 1.0, 1e-15);
    EXPECT_NEAR(evenMoment, 1.0 / 11.0, 1e-15);
    for (int j = 1; j < Gauleg18::ngau; ++j)
        EXPECT_LT(y[size_t(j - 1)], y[size_t(j)]);
}

TEST(SpecialFunctions, BadArgumentsPrintAndThrow)
{
    struct Case {
        const char* message;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"bad arg in gammln", [] { gammln(0.0); }},
        {"bad arg in gammln", [] { gammln(-2.5); }},
        {"bad args in gammq", [] { Gamma().gammq(0.0, 1.0); }},
        {"bad args in gammq", [] { Gamma().gammq(2.0, -1.0); }},
        {"bad args in gammq", [] { Gamma().gammq(kNaN, 1.0); }},
        {"bad args in gammq", [] { Gamma().gammq(2.0, kNaN); }},
        {"Bad a or b in routine betai", [] { Beta().betai(0.0, 1.0, 0.5); }},
        {"Bad a or b in routine betai", [] { Beta().betai(1.0, -1.0, 0.5); }},
        {"Bad x in routine betai", [] { Beta().betai(1.0, 1.0, 1.5); }},
        {"Bad x in routine betai", [] { Beta().betai(1.0, 1.0, -0.1); }},
        {"bad nu1,nu2 in Fdist", [] { Fdist(0.0, 3.0); }},
        {"bad nu1,nu2 in Fdist", [] { Fdist(3.0, -1.0); }},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        int thrown = 0;
        try {
            c.call();
        } catch (int code) {
            thrown = code;
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(thrown, 1) << c.message;
        EXPECT_THAT(out, ::testing::StartsWith(std::string("ERROR: ") + c.message + "\n     in file "));
        EXPECT_THAT(out, ::testing::MatchesRegex(".* at line [0-9]+\n"));
    }
}

} // namespace

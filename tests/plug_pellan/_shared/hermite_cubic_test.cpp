/*
 * Checks the cubic Hermite routines on one interval, as a basis and as a spline, along with
 * bracketing, random number and even spacing helpers. The single-interval and basis tests feed in
 * the end values and slopes of one known cubic, so results can be held against p, its derivatives
 * and its antiderivative P. The spline test uses the shared tables kXn, kFn and kDn with reference
 * numbers instead. Arrays that the library returns belong to the caller and are released with
 * std::free.
 */
#include "plug_pellan/_shared/hermite_cubic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// p(x) = 2 - x + 0.5 x^2 + 0.75 x^3, its derivatives and antiderivative.
double p(double x) { return 2 - x + 0.5 * x * x + 0.75 * x * x * x; }
double dp(double x) { return -1 + x + 2.25 * x * x; }
double d2p(double x) { return 1 + 4.5 * x; }
// The constant of integration is left at zero because the tests use only differences P(b) - P(a).
double P(double x) { return 2 * x - 0.5 * x * x + x * x * x / 6 + 0.1875 * x * x * x * x; }

TEST(HermiteCubic, OneIntervalReproducesACubicInsideAndBeyond) {
    const double x1 = -0.5, x2 = 1.25;
    // The outer samples -2.0 and 3.0 lie outside [x1, x2], where the same cubic must simply
    // continue.
    const std::vector<double> xs = {-2.0, x1, 0.1, 0.9, x2, 3.0};
    const int n = static_cast<int>(xs.size());
    std::vector<double> f(n), d(n), s(n), t(n);
    hermite_cubic_value(x1, p(x1), dp(x1), x2, p(x2), dp(x2), n, xs.data(), f.data(), d.data(), s.data(), t.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(f[i], p(xs[i]), 1e-12) << xs[i];
        EXPECT_NEAR(d[i], dp(xs[i]), 1e-12) << xs[i];
        EXPECT_NEAR(s[i], d2p(xs[i]), 1e-12) << xs[i];
        EXPECT_NEAR(t[i], 4.5, 1e-12) << xs[i];
    }
    EXPECT_NEAR(hermite_cubic_integral(x1, p(x1), dp(x1), x2, p(x2), dp(x2)), P(x2) - P(x1), 1e-13);
    // Reversed limits must give the negated integral, equal limits give zero, and -1 to 2 passes
    // both ends of the interval.
    const double limits[][2] = {{0.0, 1.0}, {1.0, 0.0}, {-1.0, 2.0}, {0.3, 0.3}};
    for (const auto& ab : limits)
        EXPECT_NEAR(hermite_cubic_integrate(x1, p(x1), dp(x1), x2, p(x2), dp(x2), ab[0], ab[1]), P(ab[1]) - P(ab[0]),
                    1e-12);

    double c[4];
    hermite_cubic_to_power_cubic(x1, p(x1), dp(x1), x2, p(x2), dp(x2), &c[0], &c[1], &c[2], &c[3]);
    const double expected[4] = {2, -1, 0.5, 0.75};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[k], expected[k], 1e-13) << k;
    double f1, d1, f2, d2;
    power_cubic_to_hermite_cubic(2, -1, 0.5, 0.75, x1, x2, &f1, &d1, &f2, &d2);
    EXPECT_DOUBLE_EQ(f1, p(x1));
    EXPECT_DOUBLE_EQ(d1, dp(x1));
    EXPECT_DOUBLE_EQ(f2, p(x2));
    EXPECT_DOUBLE_EQ(d2, dp(x2));
}

TEST(HermiteCubic, LagrangeBasisCombinesToTheCubic) {
    const double x1 = 0.0, x2 = 1.0;
    // The four weights follow the order value at x1, slope at x1, value at x2, slope at x2. On a
    // unit interval the slopes count 1/12 and -1/12, so equal end slopes cancel.
    double* q = hermite_cubic_lagrange_integral(x1, x2);
    EXPECT_DOUBLE_EQ(q[0], 0.5);
    EXPECT_DOUBLE_EQ(q[1], 1.0 / 12);
    EXPECT_DOUBLE_EQ(q[2], 0.5);
    EXPECT_DOUBLE_EQ(q[3], -1.0 / 12);
    std::free(q);

    const double a = 2.0, b = 5.0;  // a wider interval, and limits beyond it
    const double w[4] = {p(a), dp(a), p(b), dp(b)};
    const double xs[3] = {1.0, 3.5, 6.0};
    double f[12], d[12], s[12], t[12];
    hermite_cubic_lagrange_value(a, b, 3, xs, f, d, s, t);
    for (int j = 0; j < 3; ++j) {
        double vf = 0, vd = 0, vs = 0, vt = 0;
        for (int k = 0; k < 4; ++k) {
            // Each sample owns four consecutive basis entries, so sample j starts at 4 * j;
            // weighting them by the end data in w rebuilds the cubic.
            vf += w[k] * f[4 * j + k];
            vd += w[k] * d[4 * j + k];
            vs += w[k] * s[4 * j + k];
            vt += w[k] * t[4 * j + k];
        }
        EXPECT_NEAR(vf, p(xs[j]), 1e-10);
        EXPECT_NEAR(vd, dp(xs[j]), 1e-10);
        EXPECT_NEAR(vs, d2p(xs[j]), 1e-10);
        EXPECT_NEAR(vt, 4.5, 1e-10);
    }
    double* qi = hermite_cubic_lagrange_integrate(a, b, 1.0, 6.0);
    double v = 0;
    for (int k = 0; k < 4; ++k) v += w[k] * qi[k];
    std::free(qi);
    EXPECT_NEAR(v, P(6.0) - P(1.0), 1e-10);
}

// Nodes, values and derivatives of a spline that is not one cubic; the
// reference numbers are those of an independent cubic Hermite interpolant.
const double kXn[] = {0.0, 0.5, 1.5, 2.0};
const double kFn[] = {1.0, -0.5, 2.0, 0.25};
const double kDn[] = {0.0, 3.0, -1.0, 2.0};

TEST(HermiteCubic, SplineAgreesWithAnIndependentInterpolant) {
    const double xs[] = {-0.5, 0.2, 1.1, 1.9, 2.6};
    const double f[] = {-9.5, 0.328, 1.552, 0.288, 18.082};
    const double d[] = {51.0, -5.28, 2.76, -2.44, 68.96};
    const double s[] = {-156.0, -4.8, -5.8, 34.8, 169.2};
    // The third derivative is constant within an interval. The samples at -0.5 and 2.6 repeat the
    // 216 and 192 of the end intervals, because points outside the nodes use the nearest end
    // cubic.
    const double t[] = {216.0, 216.0, -18.0, 192.0, 192.0};
    double vf[5], vd[5], vs[5], vt[5];
    hermite_cubic_spline_value(4, kXn, kFn, kDn, 5, xs, vf, vd, vs, vt);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(vf[i], f[i], 1e-12) << xs[i];
        EXPECT_NEAR(vd[i], d[i], 1e-12) << xs[i];
        EXPECT_NEAR(vs[i], s[i], 1e-11) << xs[i];
        EXPECT_NEAR(vt[i], t[i], 1e-11) << xs[i];
    }
    const double a[] = {0.0, 0.2, 1.7, -0.5, 0.7};
    const double b[] = {2.0, 1.7, 0.2, 2.6, 0.7};
    // The first entry is the sum over the three intervals, 0.0625 + 1.083333 + 0.5 = 1.645833;
    // swapping the limits 0.2 and 1.7 only flips the sign.
    const double q[] = {1.6458333333333333, 1.3322333333333332, -1.3322333333333332, 4.074133333333337, 0.0};
    double* r = hermite_cubic_spline_integrate(4, kXn, kFn, kDn, 5, a, b);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(r[i], q[i], 1e-13) << i;
    std::free(r);

    const double whole = hermite_cubic_spline_integral(4, kXn, kFn, kDn);
    EXPECT_NEAR(whole, q[0], 1e-14);
    double* w = hermite_cubic_spline_quad_rule(4, kXn);
    double sum = 0;
    // The rule interleaves its weights: w[2 * i] goes with the value at node i and w[2 * i + 1]
    // with the slope there.
    for (int i = 0; i < 4; ++i) sum += w[2 * i] * kFn[i] + w[2 * i + 1] * kDn[i];
    std::free(w);
    EXPECT_NEAR(sum, whole, 1e-14);
    // A single node spans no interval, so the integral is zero, whereas evaluating such a spline
    // throws, as the bracketing test checks.
    EXPECT_EQ(hermite_cubic_spline_integral(1, kXn, kFn, kDn), 0.0);
}

TEST(HermiteCubic, BracketWithWarmStarts) {
    const double t[] = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        double x;
        int guess;
        int left;
    };
    // Eight nodes make intervals 0 to 6. Guesses of -1 and 7 are outside that range and must still
    // work, and x beyond the nodes is clamped, so 9.0 gives 6.
    const Case cases[] = {
        {2.5, -1, 2}, {3.5, 7, 3}, {-1.0, 5, 0}, {9.0, 1, 6}, {0.5, 1, 0},  {0.5, 4, 0},
        {3.5, 4, 3},  {1.5, 5, 1}, {5.5, 4, 5},  {6.5, 0, 6}, {4.5, 0, 4}, {2.0, 2, 2},
    };
    for (const Case& c : cases) {
        int left = c.guess;
        r8vec_bracket3(8, t, c.x, &left);
        EXPECT_EQ(left, c.left) << c.x << " from " << c.guess;
    }
    int left = 0;
    EXPECT_THROW(r8vec_bracket3(1, t, 0.5, &left), std::invalid_argument);
    double f = 0;
    EXPECT_THROW(hermite_cubic_spline_value(1, kXn, kFn, kDn, 1, t, &f, &f, &f, &f), std::invalid_argument);
}

TEST(HermiteCubic, UniformGeneratorIsTheMinimalStandard) {
    int seed = 12345;
    // The reference needs 64 bits because the product with 16807 can exceed an int before the
    // remainder is taken. The first step gives 12345 * 16807 = 207482415, or about 0.0966 after
    // scaling.
    std::int64_t ref = 12345;
    for (int i = 0; i < 1000; ++i) {
        const double u = r8_uniform_01(&seed);
        ref = ref * 16807 % 2147483647;
        ASSERT_EQ(seed, ref);
        ASSERT_EQ(u, static_cast<double>(ref) * 4.656612875e-10);
    }
    // Zero is a fixed point of the recurrence: the scalar call returns 0 and leaves the seed
    // alone, while the vector call below refuses it.
    int zero = 0;
    EXPECT_EQ(r8_uniform_01(&zero), 0.0);
    EXPECT_EQ(zero, 0);
    int s1 = 7, s2 = 7;
    double* v = r8vec_uniform_01_new(3, &s1);
    // Filling a vector must consume the seed just as repeated scalar calls do, so both seeds also
    // end equal.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], r8_uniform_01(&s2));
    EXPECT_EQ(s1, s2);
    std::free(v);
    EXPECT_THROW(r8vec_uniform_01_new(3, &zero), std::invalid_argument);

    // One point has no spacing to divide by and lands on the midpoint, (2 + 4) / 2 = 3; with more
    // points both ends are included.
    double* e = r8vec_even_new(1, 2.0, 4.0);
    EXPECT_EQ(e[0], 3.0);
    std::free(e);
    e = r8vec_even_new(3, 2.0, 4.0);
    EXPECT_EQ(e[1], 3.0);
    EXPECT_EQ(e[2], 4.0);
    std::free(e);
    EXPECT_EQ(r8_abs(-2.5), 2.5);
}

}  // namespace

/*
 * Checks a solver for least squares with non-negative unknowns, and the rotation, reflection and
 * sign helpers beside it. The routines take their arguments by pointer and expect column-major
 * matrices with a leading dimension, so solve() converts a problem written by rows and gathers the
 * outputs in a Result. The solver is measured against fixed solutions, a closed form for one
 * column, and the optimality conditions on random problems. The helpers are called directly with
 * small inputs worked out by hand.
 */
#include "plug_pellan/_shared/nnls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Result {
    std::vector<double> x, w;
    std::vector<int> index;
    double rnorm = -1;
    int mode = 0;
};

// A is given row by row (m x n); it is stored column-major with leading dimension mda.
Result solve(const std::vector<double>& rows, int m, int n, std::vector<double> b, int mda = -1) {
    if (mda < 0) mda = m;
    std::vector<double> a(static_cast<std::size_t>(mda) * n, 0.0), zz(m);
    // With mda = 4 and m = 3, entry (1, 2) goes to 2 * 4 + 1 = 9; the fourth slot of a column is
    // padding and stays 0.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a[j * mda + i] = rows[i * n + j];
    Result r;
    // Neither a solution value nor an index can be -7, so an output left unwritten stands out.
    r.x.assign(n, -7.0);
    r.w.assign(n, -7.0);
    r.index.assign(n, -7);
    nnls_(a.data(), &mda, &m, &n, b.data(), r.x.data(), &r.rnorm, r.w.data(), zz.data(), r.index.data(), &r.mode);
    return r;
}

TEST(Nnls, FixedProblemsAgreeWithAnIndependentSolver) {
    // Reference solutions of an independent active-set NNLS (scipy).
    struct Case {
        int m, n;
        std::vector<double> a, b, x;
        double rnorm;
    };
    const Case cases[] = {
        {4, 3, {1, 2, 0, 3, -1, 1, 0, 1, 4, 2, 2, 2}, {1, -2, 3, 0.5}, {0.0, 0.565217391304348, 0.3354037267080744},
         2.4574010408918605},
        {5, 3, {0.5, 1.0, -1.0, 1.5, -0.5, 2.0, -1.0, 2.0, 0.5, 2.0, 0.0, 1.0, 0.3, -1.2, 0.7},
         {-1.0, 2.0, 0.5, -0.3, 1.1}, {0.0, 0.0, 0.8486646884272998}, 1.302166649164325},
    };
    for (const Case& c : cases) {
        const Result r = solve(c.a, c.m, c.n, c.b);
        EXPECT_EQ(r.mode, 1);
        for (int j = 0; j < c.n; ++j) EXPECT_NEAR(r.x[j], c.x[j], 1e-14) << j;
        EXPECT_NEAR(r.rnorm, c.rnorm, 1e-14);
    }
}

TEST(Nnls, OneColumnHasAClosedForm) {
    const Result up = solve({1, 2, 2}, 3, 1, {1, 1, 1});
    // For one column a, x = a.b / a.a = 5 / 9, and the squared residual is b.b - 25 / 9 = 3 - 25 /
    // 9.
    EXPECT_NEAR(up.x[0], 5.0 / 9.0, 1e-15);
    EXPECT_NEAR(up.rnorm, std::sqrt(3.0 - 25.0 / 9.0), 1e-15);
    // Here a.b = -3, so the unconstrained solution is negative and the bound holds x at 0. The
    // residual is then b itself, with norm sqrt(2).
    const Result down = solve({1, 2, 2}, 3, 1, {-1, 0, -1});
    EXPECT_EQ(down.x[0], 0.0);
    EXPECT_NEAR(down.rnorm, std::sqrt(2.0), 1e-15);
    EXPECT_LE(down.w[0], 0.0);
}

TEST(Nnls, BadDimensionsWriteNothing) {
    for (const int mda : {3, 2}) {
        const int m = mda == 3 ? 0 : 3;  // m = 0, or a leading dimension short of m
        std::vector<double> a(6, 1.0), b(3, 1.0), zz(3);
        double x = -7, w = -7, rnorm = -7;
        int index = -7, mode = 0, n = 1;
        nnls_(a.data(), &mda, &m, &n, b.data(), &x, &rnorm, &w, zz.data(), &index, &mode);
        // Mode 2 reports bad dimensions, and the -7 values must survive, so the check has to come
        // before the outputs are touched.
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(x, -7);
        EXPECT_EQ(rnorm, -7);
        EXPECT_EQ(index, -7);
    }
}

TEST(Nnls, MeetsTheKuhnTuckerConditionsOnRandomProblems) {
    // The fixed seed repeats the same sequence of problems, so a reported trial number can be run
    // again.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> size(1, 8);
    for (int trial = 0; trial < 1000; ++trial) {
        // The leading dimension exceeds m by 0, 1 or 2 in turn, and m may be smaller than n.
        const int m = size(rng), n = size(rng), mda = m + trial % 3;
        std::vector<double> rows(m * n), b(m);
        for (double& v : rows) v = u(rng);
        for (double& v : b) v = u(rng);
        const Result r = solve(rows, m, n, b, mda);
        ASSERT_EQ(r.mode, 1) << trial;
        // The residual is rebuilt from the untouched rows and b, because solve() hands the solver
        // copies.
        std::vector<double> res(b);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) res[i] -= rows[i * n + j] * r.x[j];
        double norm = 0;
        for (double v : res) norm += v * v;
        EXPECT_NEAR(r.rnorm, std::sqrt(norm), 1e-12) << trial;
        for (int j = 0; j < n; ++j) {
            double g = 0;  // A^T (b - A x)
            for (int i = 0; i < m; ++i) g += rows[i * n + j] * res[i];
            ASSERT_GE(r.x[j], 0.0) << trial;
            // A positive x[j] must sit where the gradient vanishes. At x[j] = 0 a positive g would
            // mean that raising x[j] still shortens the residual.
            if (r.x[j] > 0) EXPECT_NEAR(g, 0.0, 1e-10) << trial << " column " << j;
            else EXPECT_LE(g, 1e-10) << trial << " column " << j;
        }
    }
}

TEST(Nnls, GivensAndSign) {
    struct Case {
        double a, b, c, s, sig;
    };
    // sig is never negative in these cases, so c carries the sign of a: (-4, 3) gives c = -0.8 and
    // sig = 5. The pair (0, 0) has the fixed answer c = 0, s = 1.
    const Case cases[] = {{3, 4, 0.6, 0.8, 5}, {0, 0, 0, 1, 0}, {-4, 3, -0.8, 0.6, 5}, {0, -2, 0, -1, 2}};
    for (const Case& k : cases) {
        double a = k.a, b = k.b, c = 9, s = 9, sig = 9;
        EXPECT_EQ(g1_(&a, &b, &c, &s, &sig), 0);
        EXPECT_NEAR(c, k.c, 1e-15);
        EXPECT_NEAR(s, k.s, 1e-15);
        EXPECT_NEAR(sig, k.sig, 1e-15);
        if (sig != 0) {  // the rotation maps (a, b) to (sig, 0)
            EXPECT_NEAR(c * k.a + s * k.b, sig, 1e-14);
            EXPECT_NEAR(-s * k.a + c * k.b, 0.0, 1e-14);
        }
    }
    double a = 2.0, nz = -0.0, neg = -1.0;
    // Negative zero counts as non-negative here, unlike with std::copysign, which would return -2.
    EXPECT_EQ(d_sign(&a, &nz), 2.0);
    EXPECT_EQ(d_sign(&a, &neg), -2.0);
    EXPECT_EQ(diff_(&a, &neg), 3.0);
}

TEST(Nnls, HouseholderZeroesTheTail) {
    // Build from u = (3, 0, 4) at pivot 1, elements 2..3, then apply it to u itself.
    double u[3] = {3, 0, 4}, c[3] = {3, 0, 4}, up = 0;
    // Positions count from 1. Mode 1 builds the reflection, and ncv = 0 means that there is no
    // vector to apply it to yet.
    int mode = 1, lpivot = 1, l1 = 2, iue = 1, ice = 1, ncv = 0;
    const int m = 3, icv = 3;
    h12_(&mode, &lpivot, &l1, &m, u, &iue, &up, c, &ice, &icv, &ncv);
    // The length of (3, 0, 4) is 5; the sign of the new pivot is left open.
    EXPECT_NEAR(std::fabs(u[0]), 5.0, 1e-15);
    // Mode 2 applies the reflection kept in u and up, so it must follow the mode 1 call with both
    // unchanged.
    mode = 2;
    ncv = 1;
    h12_(&mode, &lpivot, &l1, &m, u, &iue, &up, c, &ice, &icv, &ncv);
    EXPECT_NEAR(c[0], u[0], 1e-15);
    EXPECT_NEAR(c[1], 0.0, 1e-15);
    EXPECT_NEAR(c[2], 0.0, 1e-15);
}

}  // namespace

/*
 * Checks the stiff integrator against a closed form, a reference solution and the core's
 * Rosenbrock solver, whose recorded points it must match exactly. The make and makeCore helpers
 * build both solvers from the same Problem, so only the code under test can differ. The calls
 * return 0 to go on, 2 when the end is reached, 3 when the step gets too small and 4 at the step
 * limit. Small problems made for the purpose then bring about the failures.
 */
#include "oxulib/ode/zintegrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "xcore/ode/rosenbrock_solver.h"

namespace {

// ---- problems, in the callback layout (dfdy[j * n + i] = df_i/dy_j) --------

int decayDerivs(double, double* y, double* dydx, void*) {
    dydx[0] = -y[0];
    return 0;
}
int decayJacobian(double, double*, double* dfdy, double* dfdx, void*) {
    dfdy[0] = -1.0;
    dfdx[0] = 0.0;
    return 0;
}

// The three rates add up to zero, so y[0] + y[1] + y[2] keeps its starting value of 1, which a
// test uses as a check. Constants from 0.04 to 3e7 make the system stiff.
int robertsonDerivs(double, double* y, double* d, void*) {
    d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    d[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
    d[2] = 3e7 * y[1] * y[1];
    return 0;
}
int robertsonJacobian(double, double* y, double* j, double* dfdx, void*) {
    // Column-major: column c holds the derivatives by y_c.
    j[0] = -0.04, j[1] = 0.04, j[2] = 0.0;
    // Column 1, the derivatives by y[1]. The term 3e7 * y[1]^2 gives 6e7 * y[1], and each column
    // adds up to zero like the rates themselves.
    j[3] = 1e4 * y[2], j[4] = -1e4 * y[2] - 6e7 * y[1], j[5] = 6e7 * y[1];
    j[6] = 1e4 * y[1], j[7] = -1e4 * y[1], j[8] = 0.0;
    dfdx[0] = dfdx[1] = dfdx[2] = 0.0;
    return 0;
}

// Non-autonomous, so that the df/dx terms of the stages are exercised.
int forcedDerivs(double x, double* y, double* d, void*) {
    // y[0] is drawn towards cos(x) at a rate of 50. The derivative by x alone is that of 50 *
    // cos(x), hence the -50 * sin(x) in the Jacobian function.
    d[0] = -50.0 * (y[0] - std::cos(x));
    d[1] = y[0] - y[1];
    return 0;
}
int forcedJacobian(double x, double*, double* j, double* dfdx, void*) {
    // Stored by column: j[1] is the derivative of d[0] 's neighbour d[1] by y[0], and j[2] that of
    // d[0] by y[1]. Swapping the two would still run but with a wrong matrix.
    j[0] = -50.0, j[1] = 1.0, j[2] = 0.0, j[3] = -1.0;
    dfdx[0] = -50.0 * std::sin(x);
    dfdx[1] = 0.0;
    return 0;
}

int nanDerivs(double, double* y, double* d, void*) {
    // The slope is 1 until y passes 1.5. From y = 1 at x = 0 the solution gets there at x = 0.5,
    // and a step that evaluates beyond it meets NaN.
    d[0] = y[0] > 1.5 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
    return 0;
}
int zeroJacobian(double, double*, double* dfdy, double* dfdx, void*) {
    dfdy[0] = 0.0;
    dfdx[0] = 0.0;
    return 0;
}

struct Problem {
    const char* name;
    int n;
    std::vector<double> y0;
    double x2;
    double tol;
    double h;
    ZIntegratorDerivs f;
    ZIntegratorJacobian j;
};

// Tests pick entries by position, 0 for decay and 1 for robertson, so a new problem belongs at the
// end.
std::vector<Problem> problems() {
    return {
        {"decay", 1, {1.0}, 1.0, 1e-8, 1e-3, decayDerivs, decayJacobian},
        {"robertson", 3, {1.0, 0.0, 0.0}, 40.0, 1e-8, 1e-6, robertsonDerivs, robertsonJacobian},
        {"forced", 2, {0.0, 0.0}, 3.0, 1e-6, 1e-2, forcedDerivs, forcedJacobian},
    };
}

// The one tolerance serves as both the absolute and the relative one, as in makeCore. With save 0
// no points are recorded.
ZIntegratorRosenbrockStifflyStable make(const Problem& p, int save = 1) {
    return ZIntegratorRosenbrockStifflyStable(p.n, p.y0.data(), 0.0, p.x2, p.tol, p.tol, p.h, 0.0, save, p.f, p.j,
                                              nullptr, 0);
}

// The core's solver on the same problem; its callbacks share the Jacobian layout.
xcore::RosenbrockSolver makeCore(const Problem& p) {
    xcore::OdeSolverConfig c;
    c.n = p.n;
    c.t0 = 0.0;
    c.t1 = p.x2;
    c.atol = p.tol;
    c.rtol = p.tol;
    c.h0 = p.h;
    c.keepOutput = true;
    // The function pointer is captured by value, so the solver does not depend on p staying alive
    // for its callbacks.
    c.rhs = [f = p.f](double t, double* y, double* d) { f(t, y, d, nullptr); };
    c.jacobian = [j = p.j](double t, double* y, double* dfdy, double* dfdt) { j(t, y, dfdy, dfdt, nullptr); };
    return xcore::RosenbrockSolver(c, p.y0.data());
}

void expectSameRecords(const ZIntegrator& z, const xcore::RosenbrockSolver& s) {
    ASSERT_EQ(z.outCount, s.outCount);
    for (int i = 0; i < z.outCount; ++i) {
        // ASSERT_EQ compares doubles exactly, with no tolerance. States are stored one record
        // after another, so component k of record i is at i * n + k.
        ASSERT_EQ(z.outX[i], s.outTimes[i]) << "record " << i;
        for (int k = 0; k < z.n; ++k) {
            ASSERT_EQ(z.outY[i * z.n + k], s.outStates[i * z.n + k]) << "record " << i;
            ASSERT_EQ(z.outDydx[i * z.n + k], s.outDerivatives[i * z.n + k]) << "record " << i;
        }
    }
}

TEST(ZIntegrator, DecayMatchesTheClosedForm) {
    const Problem p = problems()[0];
    auto z = make(p);
    EXPECT_EQ(z.integrate(), 2);
    // Exact equality holds because the last step is cut to land on the end.
    EXPECT_EQ(z.x, 1.0);
    EXPECT_LT(std::fabs(z.y[0] - std::exp(-1.0)), 1e-7);
    EXPECT_EQ(z.status, 0);
}

TEST(ZIntegrator, RobertsonAgreesWithAnIndependentStiffSolver) {
    // Radau IIA (scipy) at rtol 1e-12.
    const double ref[3] = {0.7158270687194062, 9.185534764557791e-06, 0.28416374574583003};
    Problem p = problems()[1];
    auto z = make(p, 0);
    ASSERT_EQ(z.integrate(), 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(z.y[k], ref[k], 1e-6) << k;
    EXPECT_NEAR(z.y[0] + z.y[1] + z.y[2], 1.0, 1e-12);
    EXPECT_EQ(z.outCount, 0);
    EXPECT_EQ(z.outAlloc, 0);
}

// Every driver gives the core solver's points bit for bit.
TEST(ZIntegrator, DriversGiveTheCoreSolversPoints) {
    for (const Problem& p : problems()) {
        SCOPED_TRACE(p.name);
        {
            auto z = make(p);
            auto s = makeCore(p);
            EXPECT_EQ(z.integrate(), s.integrate());
            expectSameRecords(z, s);
        }
        {
            auto z = make(p);
            auto s = makeCore(p);
            int rz = 0, rs = 0;
            do {
                // Both solvers advance in turn, so a differing return code shows up at the step
                // where it first occurs.
                rz = z.evolve();
                rs = s.evolve();
                ASSERT_EQ(rz, rs);
            } while (rz == 0);
            EXPECT_EQ(rz, 2);
            expectSameRecords(z, s);
        }
        {
            auto z = make(p);
            auto s = makeCore(p);
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(z.step(p.x2 / 4), 0);
                ASSERT_EQ(s.step(p.x2 / 4), 0);
            }
            expectSameRecords(z, s);
            // Each step() adds one record, at its end; the starting point is not recorded as it is
            // by evolve().
            EXPECT_EQ(z.outCount, 4);
        }
    }
}

TEST(ZIntegrator, FirstEvolveOnlyRecordsAndTheLastStepLandsOnTheEnd) {
    const Problem p = problems()[0];
    auto z = make(p);
    EXPECT_EQ(z.evolve(), 0);
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.outCount, 1);
    // The first call evaluates the derivative at the start, -y = -1, and records it without moving
    // x.
    EXPECT_EQ(z.dydx[0], -1.0);
    EXPECT_EQ(z.firstCall, 0);
    int r = 0;
    while ((r = z.evolve()) == 0) {
    }
    EXPECT_EQ(r, 2);
    EXPECT_EQ(z.x, 1.0);
    EXPECT_EQ(z.outX[z.outCount - 1], 1.0);
    EXPECT_EQ(z.evolve(), 2);
}

TEST(ZIntegrator, RecordCapacityGrowsFrom128To512) {
    const Problem p = problems()[0];
    ZIntegratorRosenbrockStifflyStable z(1, p.y0.data(), 0.0, 1.0, 1e-8, 1e-8, 1e-3, 0.0, 1, decayDerivs,
                                         decayJacobian, nullptr, 0);
    EXPECT_EQ(z.outAlloc, 0);
    z.outAdd();
    EXPECT_EQ(z.outAlloc, 128);
    // The count starts at 1 because one record is already there. Record 128 fills the space
    // exactly, and the next one makes it grow fourfold to 512.
    for (int i = 1; i < 128; ++i) z.outAdd();
    EXPECT_EQ(z.outAlloc, 128);
    z.outAdd();
    EXPECT_EQ(z.outAlloc, 512);
    EXPECT_EQ(z.outCount, 129);
    z.saveOutput = 0;
    z.outAdd();
    EXPECT_EQ(z.outCount, 129);
}

TEST(ZIntegrator, FailuresKeepTheLastAcceptedPoint) {
    // A NaN error norm rejects and ends in an underflow.
    const double y0 = 1.0;
    ZIntegratorRosenbrockStifflyStable nan(1, &y0, 0.0, 10.0, 1e-6, 1e-6, 0.1, 0.0, 1, nanDerivs, zeroJacobian,
                                           nullptr, 0);
    EXPECT_EQ(nan.integrate(), 3);
    EXPECT_EQ(nan.status, 3);
    EXPECT_LE(nan.y[0], 1.5);
    // Rejected attempts leave no trace: the last record is the point at which the integrator
    // stopped.
    EXPECT_EQ(nan.outX[nan.outCount - 1], nan.x);

    // An end before the start: no clipping, no end test; only the step limit stops it.
    ZIntegratorRosenbrockStifflyStable back(1, &y0, 0.0, -1.0, 1e-6, 1e-6, 1e-3, 0.0, 0, decayDerivs,
                                            decayJacobian, nullptr, 0);
    // The step stays positive, so x moves away from -1 and would never meet the end. The limit is
    // set low to end the run quickly.
    back.maxSteps = 20;
    EXPECT_EQ(back.integrate(), 4);
    EXPECT_EQ(back.status, 4);
    EXPECT_GT(back.x, 0.0);
    // Reaching the limit ends integrate(), but a later evolve() still reports 0, the code for
    // going on.
    EXPECT_EQ(back.evolve(), 0);
}

int fourY(double, double* y, double* d, void*) {
    d[0] = 4.0 * y[0];
    return 0;
}
int fourJacobian(double, double*, double* dfdy, double* dfdx, void*) {
    dfdy[0] = 4.0;
    dfdx[0] = 0.0;
    return 0;
}

TEST(ZIntegrator, ZeroRowOfTheStageMatrixRaisesTheDecompositionError) {
    // 1/(gamma h) - J = 4 - 4 with h = 1.
    const double y0 = 1.0;
    // The derivative of 4y is 4, and the first step of 1 makes 1/(gamma h) equal to 4 as well,
    // which means a gamma of 0.25. Another first step would not give a zero matrix here.
    ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, 2.0, 1e-6, 1e-6, 1.0, 0.0, 0, fourY, fourJacobian, nullptr, 0);
    // Anything printed on the way to the throw is kept out of the test output. The exception is a
    // plain int, and the point must be unchanged after it.
    testing::internal::CaptureStdout();
    EXPECT_THROW(z.integrate(), int);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y[0], 1.0);
}

TEST(ZIntegrator, IntegrateAtTheEndReportsTheEnd) {
    const Problem p = problems()[0];
    auto z = make(p);
    ASSERT_EQ(z.integrate(), 2);
    const double y = z.y[0];
    // Already at the end, the call reports 2 again and leaves y as it is.
    EXPECT_EQ(z.integrate(), 2);
    EXPECT_EQ(z.y[0], y);
    // step() moves the end; integrate() then runs on to it.
    EXPECT_EQ(z.step(0.0), 0);
    z.x2 = 2.0;
    EXPECT_EQ(z.integrate(), 2);
    EXPECT_NEAR(z.y[0], std::exp(-2.0), 1e-7);
}

}  // namespace

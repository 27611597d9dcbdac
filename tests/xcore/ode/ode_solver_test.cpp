/*
 * Tests the stepping frame of OdeSolver without a real integration method. ScriptedSolver supplies
 * a stepper whose proposals, failures and landing point are set by the test, and unitSlope
 * supplies y' = 1, so sequences can be worked out by hand. The first evolve() reports the starting
 * point and later calls take one step each, while step() and integrate() run on their own to an
 * end. The codes seen here are 0 to go on, 2 at the end, 3 for a failed or too small step, 4 for
 * the step limit and 5 for an interrupt.
 */
#include "xcore/ode/ode_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

using xcore::OdeSolver;
using xcore::OdeSolverConfig;

// Explicit Euler with a scripted step proposal: lets the frame's own step
// control be checked against hand-computed sequences.
class ScriptedSolver : public OdeSolver {
 public:
  using OdeSolver::OdeSolver;

  std::vector<double> tried;                                 // step sizes attempted
  std::function<double(double)> propose = [](double h) { return h; };
  int failOnAttempt = -1;                                    // 0-based
  double shortfall = 0.0;                                    // lands this much short

  // Uses the dydt the frame has prepared and does not call the right-hand side itself. A scripted
  // failure returns before y and t change, but after h is recorded, so failed attempts count in
  // tried. With a shortfall only t lands short; y still gets the full h.
  int stepper(double& hNext) override {
    tried.push_back(h);
    if (static_cast<int>(tried.size()) - 1 == failOnAttempt) return 3;
    for (int i = 0; i < n; ++i) y[i] += h * dydt[i];
    t = t + h - shortfall;
    hNext = propose(h);
    return 0;
  }
};

// One equation with slope 1, so from a zero start y equals the time elapsed. The Jacobian is zero
// to match. Tests change the other settings on the returned copy.
OdeSolverConfig unitSlope(double t0, double t1, double h0) {
  OdeSolverConfig c;
  c.n = 1;
  c.t0 = t0;
  c.t1 = t1;
  c.h0 = h0;
  c.atol = c.rtol = 1e-6;
  c.rhs = [](double, double*, double* d) { d[0] = 1.0; };
  c.jacobian = [](double, double*, double* j, double* dt) { j[0] = 0.0; dt[0] = 0.0; };
  return c;
}

const double kZero[1] = {0.0};

TEST(OdeSolver, EmptyIntervalEndsBeforeReportingStart) {
  OdeSolverConfig c = unitSlope(1.0, 1.0, 0.1);
  c.keepOutput = true;
  ScriptedSolver s(c, kZero);
  // The end check comes before the starting report, so nothing is recorded and firstCall stays
  // set.
  EXPECT_EQ(s.evolve(), 2);
  EXPECT_EQ(s.outCount, 0);
  EXPECT_TRUE(s.firstCall);
}

TEST(OdeSolver, FirstEvolveReportsTheStartingPoint) {
  OdeSolverConfig c = unitSlope(0.0, 1.0, 0.25);
  c.keepOutput = true;
  ScriptedSolver s(c, kZero);
  // The derivative stays zero until the first evolve() evaluates it.
  EXPECT_EQ(s.dydt[0], 0.0);
  EXPECT_EQ(s.evolve(), 0);
  EXPECT_TRUE(s.tried.empty());
  EXPECT_FALSE(s.firstCall);
  EXPECT_EQ(s.dydt[0], 1.0);
  ASSERT_EQ(s.outCount, 1);
  EXPECT_EQ(s.outTimes[0], 0.0);
  // Four steps of 0.25 land on the end; the call after that reports it.
  int taken = 0;
  while (s.evolve() == 0) ++taken;
  // Multiples of 0.25 are exact in binary, so t can be compared with 1.0 exactly. The five
  // recorded points are the start and four steps.
  EXPECT_EQ(taken, 4);
  EXPECT_EQ(s.t, 1.0);
  EXPECT_EQ(s.outCount, 5);
  EXPECT_EQ(s.evolve(), 2);
}

TEST(OdeSolver, LastStepIsShortenedOnlyWithinTheMargin) {
  struct Case {
    double h0;
    double expected;
  };
  // 0.99995 would leave a sliver of 0.00005 and is stretched to 1; 0.9999 leaves 0.0001 and is
  // taken as it is; 2.0 would overshoot and is cut to 1.
  for (const Case& k : {Case{0.99995, 1.0}, Case{0.9999, 0.9999}, Case{2.0, 1.0}}) {
    ScriptedSolver s(unitSlope(0.0, 1.0, k.h0), kZero);
    s.evolve();
    EXPECT_EQ(s.evolve(), 0);
    ASSERT_EQ(s.tried.size(), 1u);
    EXPECT_EQ(s.tried[0], k.expected) << "h0 " << k.h0;
  }
}

TEST(OdeSolver, EvolveRespectsHmax) {
  OdeSolverConfig c = unitSlope(0.0, 1.0, 1.0);
  c.hmax = 0.1;
  ScriptedSolver s(c, kZero);
  // Both the initial step of 1.0 and every tenfold proposal exceed hmax, so the cap must apply to
  // each.
  s.propose = [](double h) { return 10 * h; };
  while (s.evolve() == 0) {
  }
  EXPECT_EQ(s.t, 1.0);
  ASSERT_GE(s.tried.size(), 10u);
  for (double h : s.tried) EXPECT_LE(h, 0.1 + 1e-15);  // the last one is 1 - t
}

TEST(OdeSolver, InterruptIsPolledEvery256Calls) {
  // The end is far enough away that no run here reaches it before a poll.
  OdeSolverConfig c = unitSlope(0.0, 1e9, 1.0);
  int calls = 0;
  c.interrupt = [&calls] {
    ++calls;
    return true;
  };
  ScriptedSolver s(c, kZero);
  EXPECT_EQ(s.evolve(), 0);  // the starting point does not poll
  for (int i = 0; i < 255; ++i) ASSERT_EQ(s.evolve(), 0) << "poll " << i + 1;
  EXPECT_EQ(calls, 0);
  const double tBefore = s.t;
  // The 256th counted call asks the callback and returns before stepping. t and status stay as
  // they were, so the solver can simply be continued.
  EXPECT_EQ(s.evolve(), 5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.t, tBefore);
  EXPECT_EQ(s.status, 0);
  // The count starts again: another 255 pass.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(s.evolve(), 0);
  EXPECT_EQ(s.evolve(), 5);

  // interrupted() polls the same counter; it is false without a callback.
  ScriptedSolver q(c, kZero);
  for (int i = 0; i < 255; ++i) EXPECT_FALSE(q.interrupted());
  EXPECT_TRUE(q.interrupted());
  ScriptedSolver none(unitSlope(0.0, 1.0, 0.1), kZero);
  for (int i = 0; i < 300; ++i) ASSERT_FALSE(none.interrupted());
}

TEST(OdeSolver, StepAdvancesExactlyByDt) {
  OdeSolverConfig c = unitSlope(2.0, 3.0, 0.2);
  c.keepOutput = true;
  ScriptedSolver s(c, kZero);
  // The end becomes t + dt, here 2.0 + 0.5, in place of the configured 3.0. Only the point reached
  // is recorded, not the start.
  EXPECT_EQ(s.step(0.5), 0);
  EXPECT_EQ(s.t1, 2.5);
  EXPECT_EQ(s.t, 2.5);
  EXPECT_NEAR(s.y[0], 0.5, 1e-15);
  ASSERT_EQ(s.tried.size(), 3u);  // 0.2, 0.2 and the rest of about 0.1
  EXPECT_NEAR(s.tried[2], 0.1, 1e-15);
  ASSERT_EQ(s.outCount, 1);
  EXPECT_EQ(s.outTimes[0], 2.5);

  // A zero or negative dt succeeds without a step, yet still records the current point.
  for (double dt : {0.0, -1.0}) {
    ScriptedSolver z(c, kZero);
    EXPECT_EQ(z.step(dt), 0);
    EXPECT_TRUE(z.tried.empty());
    EXPECT_EQ(z.t, 2.0);
    ASSERT_EQ(z.outCount, 1);
    EXPECT_EQ(z.outTimes[0], 2.0);
  }
}

TEST(OdeSolver, StepIgnoresHmaxAndStopsOnFailures) {
  OdeSolverConfig c = unitSlope(0.0, 1.0, 1.0);
  c.hmax = 0.1;
  ScriptedSolver s(c, kZero);
  EXPECT_EQ(s.step(1.0), 0);
  EXPECT_EQ(s.tried, (std::vector<double>{1.0}));

  ScriptedSolver failing(unitSlope(0.0, 1.0, 0.25), kZero);
  // Attempt 0 lands on 0.25 and attempt 1 fails, so step() stops there and passes on the stepper's
  // code.
  failing.failOnAttempt = 1;
  EXPECT_EQ(failing.step(1.0), 3);
  EXPECT_EQ(failing.status, 3);
  EXPECT_EQ(failing.t, 0.25);
}

TEST(OdeSolver, TinyProposedStepIsUnderflow) {
  struct Case {
    double proposal;
    int expected;
  };
  // 2^-50 is about 8.9e-16. The bound itself still counts as underflow; the next double above it
  // passes.
  const double limit = std::ldexp(1.0, -50);
  for (const Case& k : {Case{1e-16, 3}, Case{limit, 3}, Case{-limit, 3}, Case{std::nextafter(limit, 1.0), 0}}) {
    ScriptedSolver s(unitSlope(0.0, 10.0, 0.5), kZero);
    s.propose = [&](double) { return k.proposal; };
    s.evolve();
    EXPECT_EQ(s.evolve(), k.expected) << k.proposal;
    EXPECT_EQ(s.t, 0.5);  // the step itself was taken
    EXPECT_EQ(s.status, k.expected);
  }
  // In step() too.
  ScriptedSolver s(unitSlope(0.0, 10.0, 0.5), kZero);
  s.propose = [](double) { return 1e-16; };
  EXPECT_EQ(s.step(2.0), 3);
  EXPECT_EQ(s.t, 0.5);
}

TEST(OdeSolver, FailedStepperLeavesStateAlone) {
  OdeSolverConfig c = unitSlope(0.0, 1.0, 0.25);
  c.keepOutput = true;
  ScriptedSolver s(c, kZero);
  // Reporting the start is not an attempt, so the failure falls on the third evolve(). It records
  // nothing, which leaves two points.
  s.failOnAttempt = 1;
  s.evolve();
  EXPECT_EQ(s.evolve(), 0);
  EXPECT_EQ(s.evolve(), 3);
  EXPECT_EQ(s.status, 3);
  EXPECT_EQ(s.t, 0.25);
  EXPECT_EQ(s.outCount, 2);
}

TEST(OdeSolver, LandingWithinRoundingOfTheEndSnapsToIt) {
  ScriptedSolver s(unitSlope(0.0, 1.0, 1.0), kZero);
  // 100 epsilon is about 2.2e-14, so 4e-15 is taken as rounding and 1e-13 below is not.
  s.shortfall = 4e-15;  // below 100 epsilon of t1
  s.evolve();
  EXPECT_EQ(s.evolve(), 0);
  EXPECT_EQ(s.t, 1.0);
  EXPECT_EQ(s.evolve(), 2);

  ScriptedSolver far(unitSlope(0.0, 1.0, 1.0), kZero);
  far.shortfall = 1e-13;  // not rounding: another step follows
  far.evolve();
  EXPECT_EQ(far.evolve(), 0);
  EXPECT_EQ(far.t, 1.0 - 1e-13);
}

TEST(OdeSolver, DerivativesFollowOwnerWritesBetweenSteps) {
  OdeSolverConfig c = unitSlope(0.0, 10.0, 0.5);
  c.rhs = [](double, double* y, double* d) { d[0] = -y[0]; };
  const double y0[1] = {1.0};
  ScriptedSolver s(c, y0);
  s.evolve();
  s.evolve();
  EXPECT_EQ(s.y[0], 0.5);
  s.y[0] = 4.0;  // e.g. a fixed reagent reset by the owner
  s.evolve();
  // The derivative must be taken afresh from 4: 4 + 0.5 * -4 = 2. One kept from y = 0.5 would give
  // 3.75.
  EXPECT_EQ(s.y[0], 2.0);  // Euler from the written state
}

TEST(OdeSolver, HistoryGrowsGeometrically) {
  OdeSolverConfig c = unitSlope(0.0, 1000.0, 1.0);
  c.keepOutput = true;
  ScriptedSolver s(c, kZero);
  // The start and 127 steps fill the first 128 places exactly; the next point makes the capacity
  // four times as large. The arrays are sized to capacity, so only the first outCount entries hold
  // points.
  for (int i = 0; i < 128; ++i) s.evolve();
  EXPECT_EQ(s.outCount, 128);
  EXPECT_EQ(s.outCapacity, 128);
  s.evolve();
  EXPECT_EQ(s.outCount, 129);
  EXPECT_EQ(s.outCapacity, 512);
  EXPECT_EQ(s.outTimes.size(), 512u);
  for (int k = 0; k < s.outCount; ++k) {
    EXPECT_EQ(s.outTimes[k], k);
    EXPECT_EQ(s.outStates[k], k);
    EXPECT_EQ(s.outDerivatives[k], 1.0);
  }
  ScriptedSolver off(unitSlope(0.0, 10.0, 1.0), kZero);
  while (off.evolve() == 0) {
  }
  EXPECT_EQ(off.outCount, 0);
  EXPECT_TRUE(off.outTimes.empty());
}

TEST(OdeSolver, IntegrateRecordsEveryPointAndReportsWhyItStopped) {
  OdeSolverConfig c = unitSlope(0.0, 1.0, 0.25);
  c.keepOutput = true;
  c.hmax = 0.01;  // not applied by integrate
  c.interrupt = [] { return true; };  // not polled by integrate
  ScriptedSolver s(c, kZero);
  EXPECT_EQ(s.integrate(), 2);
  EXPECT_EQ(s.outCount, 5);
  EXPECT_EQ(s.outTimes[0], 0.0);
  EXPECT_EQ(s.outDerivatives[0], 1.0);
  EXPECT_EQ(s.t, 1.0);

  OdeSolverConfig many = unitSlope(0.0, 1000.0, 1.0);
  many.interrupt = c.interrupt;
  ScriptedSolver long_(many, kZero);
  // Well over 256 steps, so a poll would have shown.
  EXPECT_EQ(long_.integrate(), 2);  // 1000 steps, never interrupted

  OdeSolverConfig limited = unitSlope(0.0, 1.0, 0.1);
  limited.maxSteps = 3;
  ScriptedSolver l(limited, kZero);
  // Three steps of 0.1 use up the limit long before the end at 1.0.
  EXPECT_EQ(l.integrate(), 4);
  EXPECT_EQ(l.tried.size(), 3u);

  ScriptedSolver f(unitSlope(0.0, 1.0, 0.1), kZero);
  f.failOnAttempt = 2;
  EXPECT_EQ(f.integrate(), 3);

  ScriptedSolver u(unitSlope(0.0, 1.0, 0.1), kZero);
  u.propose = [](double) { return 1e-17; };
  EXPECT_EQ(u.integrate(), 3);
}

TEST(OdeSolver, MovedSolverKeepsItsCallbacksAndState) {
  int rhsCalls = 0;
  OdeSolverConfig c = unitSlope(0.0, 1.0, 0.25);
  // The callback refers to the local counter, which therefore has to outlive each solver holding
  // it. Every evolve() here costs one call, so the totals also show that moving evaluates nothing
  // again.
  c.rhs = [&rhsCalls](double, double*, double* d) {
    ++rhsCalls;
    d[0] = 1.0;
  };
  ScriptedSolver a(c, kZero);
  a.evolve();
  a.evolve();
  ScriptedSolver b(std::move(a));
  EXPECT_EQ(b.t, 0.25);
  EXPECT_EQ(b.evolve(), 0);
  EXPECT_EQ(b.t, 0.5);
  EXPECT_EQ(rhsCalls, 3);
  ScriptedSolver d(unitSlope(5.0, 6.0, 0.1), kZero);
  // Assignment replaces the target's own interval of 5 to 6 along with its callbacks.
  d = std::move(b);
  EXPECT_EQ(d.t, 0.5);
  EXPECT_EQ(d.t1, 1.0);
  EXPECT_EQ(d.evolve(), 0);
  EXPECT_EQ(rhsCalls, 4);
}

}  // namespace

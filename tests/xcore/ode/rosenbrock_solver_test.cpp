#include "xcore/ode/rosenbrock_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using xcore::OdeSolverConfig;
using xcore::RosenbrockSolver;

OdeSolverConfig makeConfig(int n, double t1, double atol, double rtol, double h0) {
  OdeSolverConfig c;
  c.n = n;
  c.t0 = 0.0;
  c.t1 = t1;
  c.atol = atol;
  c.rtol = rtol;
  c.h0 = h0;
  return c;
}

// Runs evolve() to the end; returns the final status.
int runToEnd(RosenbrockSolver& s, int* steps = nullptr) {
  int status = 0;
  int taken = -1;  // the first call only reports the start
  while ((status = s.evolve()) == 0) ++taken;
  if (steps) *steps = taken;
  return status;
}

// Smooth, nonlinear, non-autonomous, with a closed form:
// u = 1/(1+t^2), v = exp(sin t), w = u v.
void smoothRhs(double t, double* y, double* d) {
  d[0] = -2 * t * y[0] * y[0];
  d[1] = y[1] * std::cos(t);
  d[2] = y[2] * (std::cos(t) - 2 * t * y[0]);
}
void smoothJacobian(double t, double* y, double* j, double* dt) {
  std::fill(j, j + 9, 0.0);
  j[0 * 3 + 0] = -4 * t * y[0];     // df0/dy0
  j[1 * 3 + 1] = std::cos(t);       // df1/dy1
  j[0 * 3 + 2] = -2 * t * y[2];     // df2/dy0: transposed layout
  j[2 * 3 + 2] = std::cos(t) - 2 * t * y[0];
  dt[0] = -2 * y[0] * y[0];
  dt[1] = -y[1] * std::sin(t);
  dt[2] = y[2] * (-std::sin(t) - 2 * y[0]);
}
std::vector<double> smoothExact(double t) {
  const double u = 1 / (1 + t * t), v = std::exp(std::sin(t));
  return {u, v, u * v};
}

OdeSolverConfig smoothConfig(double t1, double tol) {
  OdeSolverConfig c = makeConfig(3, t1, tol, tol, 1e-3);
  c.rhs = smoothRhs;
  c.jacobian = smoothJacobian;
  return c;
}

// Fixed steps: huge tolerances accept every attempt, and each step is taken
// by calling the stepper directly with the chosen size.
double fixedStepError(int steps, double t1) {
  OdeSolverConfig c = smoothConfig(t1, 1e30);
  const std::vector<double> y0 = smoothExact(0.0);
  RosenbrockSolver s(c, y0.data());
  const double h = t1 / steps;
  for (int i = 0; i < steps; ++i) {
    s.rhs(s.t, s.y.data(), s.dydt.data());
    s.h = h;
    double hNext = 0;
    EXPECT_EQ(s.stepper(hNext), 0);
  }
  const std::vector<double> exact = smoothExact(s.t);
  double err = 0;
  for (int i = 0; i < 3; ++i) err = std::max(err, std::fabs(s.y[i] - exact[i]));
  return err;
}

TEST(RosenbrockSolver, FixedStepGlobalErrorIsFourthOrder) {
  std::vector<double> errors;
  for (int steps : {40, 80, 160, 320}) errors.push_back(fixedStepError(steps, 2.0));
  // Still slightly pre-asymptotic at 40 steps; the last refinement is close.
  for (std::size_t k = 1; k < errors.size(); ++k) {
    const double order = std::log2(errors[k - 1] / errors[k]);
    EXPECT_NEAR(order, 4.0, 0.3) << "refinement " << k << " errors " << errors[k - 1] << " " << errors[k];
    if (k + 1 == errors.size()) {
      EXPECT_NEAR(order, 4.0, 0.1);
    }
  }
  EXPECT_LT(errors.back(), 1e-10);
}

TEST(RosenbrockSolver, EmbeddedEstimateIsThirdOrder) {
  // The local error estimate of one step from t = 0.5 scales as h^4.
  std::vector<double> est;
  for (double h : {0.1, 0.05, 0.025}) {
    const std::vector<double> y0 = smoothExact(0.5);
    OdeSolverConfig c = smoothConfig(10, 1e30);
    c.t0 = 0.5;
    RosenbrockSolver s(c, y0.data());
    s.rhs(s.t, s.y.data(), s.dydt.data());
    s.h = h;
    double hNext = 0;
    ASSERT_EQ(s.stepper(hNext), 0);
    double m = 0;
    for (double e : s.impl->yErr) m = std::max(m, std::fabs(e));
    est.push_back(m);
  }
  for (std::size_t k = 1; k < est.size(); ++k) EXPECT_NEAR(std::log2(est[k - 1] / est[k]), 4.0, 0.35);
}

TEST(RosenbrockSolver, AdaptiveRunMeetsTolerance) {
  for (double tol : {1e-4, 1e-7, 1e-10}) {
    OdeSolverConfig c = smoothConfig(5.0, tol);
    const std::vector<double> y0 = smoothExact(0.0);
    RosenbrockSolver s(c, y0.data());
    ASSERT_EQ(runToEnd(s), 2);
    EXPECT_EQ(s.t, 5.0);
    const std::vector<double> exact = smoothExact(5.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.y[i], exact[i], 20 * tol * (1 + std::fabs(exact[i]))) << tol;
  }
}

TEST(RosenbrockSolver, ConstantStateGrowsStepsSixfold) {
  OdeSolverConfig c = makeConfig(2, 1e9, 1e-8, 1e-8, 1e-3);
  c.rhs = [](double, double*, double* d) { d[0] = d[1] = 0.0; };
  c.jacobian = [](double, double*, double* j, double* dt) {
    std::fill(j, j + 4, 0.0);
    dt[0] = dt[1] = 0.0;
  };
  const double y0[2] = {1.0, -3.0};
  RosenbrockSolver s(c, y0);
  s.evolve();
  double h = s.h;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(s.evolve(), 0);
    EXPECT_NEAR(s.h / h, 6.0, 1e-12);
    h = s.h;
  }
  EXPECT_EQ(s.y[0], 1.0);
  EXPECT_EQ(s.y[1], -3.0);
}

// f is 0 before a wall at t = 1 and huge behind it, so every attempt whose
// stage points cross the wall is rejected (cut by the full factor 5) and
// every other is exact (err = 0, growth 6 unless just after a rejection).
struct WallRun {
  std::vector<double> stepTaken, hNext;
  std::vector<int> attempts;
};

// One species; f is 0 up to the wall at t = 1 and `height` behind it. The
// counters, when given, count the callback calls.
OdeSolverConfig wallConfig(double t0, double h0, double height, int* rhsCalls, int* jacCalls) {
  OdeSolverConfig c = makeConfig(1, t0 + 99.0, 1e-6, 1e-6, h0);
  c.t0 = t0;
  c.rhs = [=](double t, double*, double* d) {
    if (rhsCalls) ++*rhsCalls;
    d[0] = t <= 1.0 ? 0.0 : height;
  };
  c.jacobian = [=](double, double*, double* j, double* dt) {
    if (jacCalls) ++*jacCalls;
    j[0] = 0.0;
    dt[0] = 0.0;
  };
  return c;
}

WallRun runAgainstWall(int evolves) {
  int rhsCalls = 0, jacCalls = 0;
  const double y0[1] = {0.0};
  RosenbrockSolver s(wallConfig(0.0, 10.0, 1e10, &rhsCalls, &jacCalls), y0);
  s.evolve();
  WallRun r;
  for (int i = 0; i < evolves; ++i) {
    const double t = s.t;
    rhsCalls = jacCalls = 0;
    EXPECT_EQ(s.evolve(), 0);
    EXPECT_EQ(jacCalls, 1);  // one Jacobian per step, not per attempt
    r.stepTaken.push_back(s.t - t);
    r.hNext.push_back(s.h);
    r.attempts.push_back((rhsCalls - 2) / 5);  // frame + accepted point, 5 per attempt
  }
  return r;
}

TEST(RosenbrockSolver, StepControlFollowsKnownSequence) {
  const WallRun r = runAgainstWall(4);
  // 10 and 2 cross the wall; 0.4 is accepted but may not grow after the
  // rejections; the next 0.4 grows sixfold to 2.4, which crosses the wall at
  // t = 0.8 as does 0.48; 0.096 is accepted without growth, then grows to 0.576.
  const std::vector<int> attempts = {3, 1, 3, 1};
  const std::vector<double> taken = {0.4, 0.4, 0.096, 0.096};
  const std::vector<double> next = {0.4, 2.4, 0.096, 0.576};
  EXPECT_EQ(r.attempts, attempts);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(r.stepTaken[i], taken[i], 1e-14) << i;
    EXPECT_NEAR(r.hNext[i], next[i], 1e-14) << i;
  }
}

TEST(RosenbrockSolver, ControllerUsesPredictiveFactorFromSecondStep) {
  // On a smooth problem with moderate tolerance, compare each proposal to
  // the controller's rule using the step's error norm (recomputed from the
  // embedded estimate).
  OdeSolverConfig c = smoothConfig(3.0, 1e-5);
  c.h0 = 0.05;
  const std::vector<double> y0 = smoothExact(0.0);
  RosenbrockSolver s(c, y0.data());
  s.evolve();
  const auto clamp = [](double f) { return std::min(6.0, std::max(0.2, 1.0 / f)); };  // growth limits
  double hOld = 0, errOld = 0;
  int predictiveWins = 0;
  for (int step = 0; step < 12; ++step) {
    const std::vector<double> yBefore = s.y;
    const double t = s.t;
    ASSERT_EQ(s.evolve(), 0);
    if (s.impl->reject) FAIL() << "unexpected rejection";
    const double h = s.impl->hOld;
    EXPECT_NEAR(s.t - t, h, 1e-15);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      const double e = s.impl->yErr[i] / (c.atol + c.rtol * std::max(std::fabs(yBefore[i]), std::fabs(s.y[i])));
      sum += e * e;
    }
    const double err = std::sqrt(sum / 3);
    const double grow = clamp(std::pow(err, 0.25) / 0.9);
    double expected = h * grow;
    if (step > 0) {
      const double growPred = clamp((hOld / h) * std::pow(err * err / errOld, 0.25) / 0.9);
      if (growPred < grow) ++predictiveWins;
      expected = h * std::min(grow, growPred);
    }
    EXPECT_NEAR(s.h, expected, 1e-9 * expected) << "step " << step;
    EXPECT_EQ(s.impl->errOld, std::max(0.01, err));
    hOld = h;
    errOld = std::max(0.01, err);
  }
  EXPECT_GT(predictiveWins, 0);
}

TEST(RosenbrockSolver, StiffStepSizesStayWithinGrowthAndCutLimits) {
  // Van der Pol, stiff: many rejections. Attempt sizes are read off the
  // stage times passed to the right-hand side (stage 5 runs at t + h).
  const double eps = 1e-6;
  std::vector<double> calls;
  OdeSolverConfig c = makeConfig(2, 2.0, 1e-6, 1e-6, 1e-6);
  c.rhs = [&](double t, double* y, double* d) {
    calls.push_back(t);
    d[0] = y[1];
    d[1] = ((1 - y[0] * y[0]) * y[1] - y[0]) / eps;
  };
  c.jacobian = [&](double, double* y, double* j, double* dt) {
    j[0] = 0;                                // df0/dy0
    j[1] = (-2 * y[0] * y[1] - 1) / eps;     // df1/dy0
    j[2] = 1;                                // df0/dy1
    j[3] = (1 - y[0] * y[0]) / eps;          // df1/dy1
    dt[0] = dt[1] = 0;
  };
  const double y0[2] = {2.0, 0.0};
  RosenbrockSolver s(c, y0);
  s.evolve();
  std::vector<double> attempts;
  std::vector<bool> accepted;
  int rejected = 0;
  while (true) {
    const double t = s.t;
    calls.clear();
    const int status = s.evolve();
    if (status != 0) {
      ASSERT_EQ(status, 2);
      break;
    }
    const int n = (static_cast<int>(calls.size()) - 2) / 5;
    for (int a = 0; a < n; ++a) {
      attempts.push_back(calls[1 + 5 * a + 3] - t);
      accepted.push_back(a == n - 1);
    }
    rejected += n - 1;
  }
  EXPECT_GT(rejected, 5);
  // The final attempt may be shortened to land on the end.
  for (std::size_t k = 1; k + 1 < attempts.size(); ++k) {
    const double ratio = attempts[k] / attempts[k - 1];
    EXPECT_LE(ratio, 6.0 * (1 + 1e-9)) << k;
    EXPECT_GE(ratio, 0.2 * (1 - 1e-9)) << k;
    if (!accepted[k - 1]) {
      EXPECT_LT(ratio, 1.0) << "a rejection must cut the step";
    }
    if (accepted[k - 1] && k >= 2 && !accepted[k - 2]) {
      EXPECT_LE(ratio, 1.0 + 1e-9) << "no growth right after a rejection";
    }
  }
  EXPECT_NEAR(s.y[0], 1.706167732170483, 1e-4);
  EXPECT_NEAR(s.y[1], -0.8928097010247975, 1e-4);
}

TEST(RosenbrockSolver, StiffLinearSystemTakesLongSteps) {
  // Eigenvalues -1 and -1e6 (u = y0 + y1 decays slowly, v = y0 - y1 fast).
  OdeSolverConfig c = makeConfig(2, 10.0, 1e-10, 1e-6, 1e-8);
  c.rhs = [](double, double* y, double* d) {
    const double u = y[0] + y[1], v = y[0] - y[1];
    d[0] = 0.5 * (-u - 1e6 * v);
    d[1] = 0.5 * (-u + 1e6 * v);
  };
  c.jacobian = [](double, double*, double* j, double* dt) {
    j[0] = 0.5 * (-1 - 1e6);
    j[1] = 0.5 * (-1 + 1e6);
    j[2] = 0.5 * (-1 + 1e6);
    j[3] = 0.5 * (-1 - 1e6);
    dt[0] = dt[1] = 0;
  };
  const double y0[2] = {2.0, 0.0};  // u = 2, v = 2
  RosenbrockSolver s(c, y0);
  int steps = 0;
  ASSERT_EQ(runToEnd(s, &steps), 2);
  EXPECT_LT(steps, 150);
  double longest = 0;
  // Re-run with a history to find the longest step.
  c.keepOutput = true;
  RosenbrockSolver h(c, y0);
  runToEnd(h);
  for (int k = 1; k < h.outCount; ++k) longest = std::max(longest, h.outTimes[k] - h.outTimes[k - 1]);
  EXPECT_GT(longest, 0.1);
  const double u = 2 * std::exp(-10.0);
  EXPECT_NEAR(s.y[0], 0.5 * u, 1e-5 * u + 1e-10);
  EXPECT_NEAR(s.y[1], 0.5 * u, 1e-5 * u + 1e-10);
}

OdeSolverConfig robertson(double t1) {
  OdeSolverConfig c = makeConfig(3, t1, 1e-14, 1e-8, 1e-8);
  c.rhs = [](double, double* y, double* d) {
    d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    d[2] = 3e7 * y[1] * y[1];
    d[1] = -d[0] - d[2];
  };
  c.jacobian = [](double, double* y, double* j, double* dt) {
    // Row i: derivatives with respect to y_i.
    j[0] = -0.04;
    j[1] = 0.04;
    j[2] = 0;
    j[3] = 1e4 * y[2];
    j[4] = -1e4 * y[2] - 6e7 * y[1];
    j[5] = 6e7 * y[1];
    j[6] = 1e4 * y[1];
    j[7] = -1e4 * y[1];
    j[8] = 0;
    dt[0] = dt[1] = dt[2] = 0;
  };
  return c;
}

TEST(RosenbrockSolver, RobertsonMatchesReferenceSolutions) {
  struct Ref {
    double t, y0, y1, y2;
  };
  for (const Ref& r : {Ref{40.0, 0.7158270687193e0, 0.9185534764557e-5, 0.2841637457960e0},
                       Ref{1e11, 0.2083340149701255e-7, 0.8333360770334713e-13, 0.9999999791665050}}) {
    const double y0[3] = {1, 0, 0};
    RosenbrockSolver s(robertson(r.t), y0);
    ASSERT_EQ(runToEnd(s), 2);
    EXPECT_NEAR(s.y[0], r.y0, 1e-6 * r.y0) << r.t;
    EXPECT_NEAR(s.y[1], r.y1, 1e-5 * r.y1) << r.t;
    EXPECT_NEAR(s.y[2], r.y2, 1e-7 * r.y2) << r.t;
    EXPECT_NEAR(s.y[0] + s.y[1] + s.y[2], 1.0, 1e-12);
  }
}

// Mass-action schemes as plain right-hand sides against their closed forms.
struct Scheme {
  const char* name;
  int n;
  std::vector<double> y0;
  std::function<void(double*, double*)> f;
  std::function<void(double*, double*)> jac;  // transposed layout
  std::function<std::vector<double>(double)> exact;
};

std::vector<Scheme> closedFormSchemes() {
  std::vector<Scheme> out;
  {
    const double k = 3.0;
    out.push_back({"A->B", 2, {1.0, 0.0},
                   [k](double* y, double* d) { d[0] = -k * y[0]; d[1] = k * y[0]; },
                   [k](double*, double* j) { j[0] = -k; j[1] = k; j[2] = 0; j[3] = 0; },
                   [k](double t) { return std::vector<double>{std::exp(-k * t), 1 - std::exp(-k * t)}; }});
  }
  {
    const double kf = 2.0, kr = 0.5, a0 = 1.0, b0 = 0.2;
    out.push_back({"A=B", 2, {a0, b0},
                   [=](double* y, double* d) {
                     const double r = kf * y[0] - kr * y[1];
                     d[0] = -r;
                     d[1] = r;
                   },
                   [=](double*, double* j) { j[0] = -kf; j[1] = kf; j[2] = kr; j[3] = -kr; },
                   [=](double t) {
                     const double s = kf + kr;
                     const double a = (kr * (a0 + b0) + (kf * a0 - kr * b0) * std::exp(-s * t)) / s;
                     return std::vector<double>{a, a0 + b0 - a};
                   }});
  }
  {
    const double k1 = 1.0, k2 = 1e3;  // stiff: B is a fast intermediate
    out.push_back({"A->B->C", 3, {1.0, 0.0, 0.0},
                   [=](double* y, double* d) {
                     d[0] = -k1 * y[0];
                     d[1] = k1 * y[0] - k2 * y[1];
                     d[2] = k2 * y[1];
                   },
                   [=](double*, double* j) {
                     std::fill(j, j + 9, 0.0);
                     j[0] = -k1;
                     j[1] = k1;
                     j[4] = -k2;
                     j[5] = k2;
                   },
                   [=](double t) {
                     const double a = std::exp(-k1 * t);
                     const double b = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
                     return std::vector<double>{a, b, 1 - a - b};
                   }});
  }
  return out;
}

TEST(RosenbrockSolver, ClosedFormKineticsMatchWithinTolerance) {
  const double rtol = 1e-8, atol = 1e-12;
  for (const Scheme& sc : closedFormSchemes()) {
    OdeSolverConfig c = makeConfig(sc.n, 10.0, atol, rtol, 1e-6);
    c.rhs = [&sc](double, double* y, double* d) { sc.f(y, d); };
    c.jacobian = [&sc](double, double* y, double* j, double* dt) {
      sc.jac(y, j);
      std::fill(dt, dt + sc.n, 0.0);
    };
    RosenbrockSolver s(c, sc.y0.data());
    s.evolve();
    for (double t : {0.001, 0.01, 0.1, 0.5, 1.0, 2.0, 5.0}) {
      ASSERT_EQ(s.step(t - s.t), 0) << sc.name;
      EXPECT_EQ(s.t, s.t1);
      const std::vector<double> e = sc.exact(s.t);
      for (int i = 0; i < sc.n; ++i)
        EXPECT_NEAR(s.y[i], e[i], 10 * (rtol * std::fabs(e[i]) + atol)) << sc.name << " t=" << t << " i=" << i;
    }
  }
}

TEST(RosenbrockSolver, UnderflowLeavesTheLastAcceptedPoint) {
  // NaN in the state: the error is NaN and the step fails at once.
  {
    OdeSolverConfig c = makeConfig(1, 1.0, 1e-6, 1e-6, 0.1);
    c.rhs = [](double, double* y, double* d) { d[0] = -y[0]; };
    c.jacobian = [](double, double*, double* j, double* dt) { j[0] = -1; dt[0] = 0; };
    const double y0[1] = {std::numeric_limits<double>::quiet_NaN()};
    RosenbrockSolver s(c, y0);
    s.evolve();
    EXPECT_EQ(s.evolve(), 3);
    EXPECT_EQ(s.status, 3);
    EXPECT_EQ(s.t, 0.0);
  }
  // A wall right at the current time: every attempt crosses it until the
  // step falls below |t| times the double epsilon.
  {
    int jac = 0;
    // Huge behind the wall, so that even the tiniest step crossing it fails.
    const OdeSolverConfig c = wallConfig(1.0, 1.0, 1e30, nullptr, &jac);
    const double y0[1] = {5.0};
    RosenbrockSolver s(c, y0);
    s.evolve();
    double hNext = -7.0;
    s.rhs(s.t, s.y.data(), s.dydt.data());
    EXPECT_EQ(s.stepper(hNext), 3);
    EXPECT_EQ(hNext, -7.0);
    EXPECT_EQ(s.t, 1.0);
    EXPECT_EQ(s.y[0], 5.0);
    EXPECT_EQ(s.dydt[0], 0.0);
    EXPECT_EQ(s.impl->reject, 1);
    EXPECT_EQ(jac, 1);
  }
}

TEST(RosenbrockSolver, MovedSolverContinues) {
  OdeSolverConfig c = smoothConfig(1.0, 1e-8);
  const std::vector<double> y0 = smoothExact(0.0);
  RosenbrockSolver a(c, y0.data());
  a.evolve();
  a.evolve();
  RosenbrockSolver b(std::move(a));
  ASSERT_EQ(runToEnd(b), 2);
  const std::vector<double> e = smoothExact(1.0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b.y[i], e[i], 1e-6);
}

}  // namespace

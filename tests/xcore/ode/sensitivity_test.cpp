#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "xcore/ode/rosenbrock_solver.h"
#include "xcore/ode/sensitivity.h"

namespace {

using xcore::OdeSolverConfig;
using xcore::RosenbrockSolver;
using xcore::SensitivityFuncs;

// 2A -> B with rate k a^2 (f = (-2k a^2, k a^2)); one parameter, k.
// Closed form: a = a0 / (1 + 2 k a0 t), da/dk = -2 a0^2 t / (1 + 2 k a0 t)^2.
constexpr double kRate = 1.5;
constexpr double kA0 = 2.0;

OdeSolverConfig dimerConfig(double t1, double atol, double rtol) {
  OdeSolverConfig c;
  c.n = 2;
  c.t1 = t1;
  c.atol = atol;
  c.rtol = rtol;
  c.h0 = 1e-4;
  c.rhs = [](double, double* y, double* d) {
    const double r = kRate * y[0] * y[0];
    d[0] = -2 * r;
    d[1] = r;
  };
  c.jacobian = [](double, double* y, double* j, double* dt) {
    j[0] = -4 * kRate * y[0];  // d f_A / d a
    j[1] = 2 * kRate * y[0];   // d f_B / d a
    j[2] = j[3] = 0;
    dt[0] = dt[1] = 0;
  };
  return c;
}

SensitivityFuncs dimerFuncs() {
  SensitivityFuncs f;
  f.count = 1;
  f.rhs = [](const double* y, const double* S, double* out) {
    out[0] = -4 * kRate * y[0] * S[0] - 2 * y[0] * y[0];
    out[1] = 2 * kRate * y[0] * S[0] + y[0] * y[0];
  };
  f.rhsDy = [](const double* y, const double* S, const double* v, double* out) {
    out[0] = (-4 * kRate * S[0] - 4 * y[0]) * v[0];
    out[1] = (2 * kRate * S[0] + 2 * y[0]) * v[0];
  };
  return f;
}

double exactA(double t) { return kA0 / (1 + 2 * kRate * kA0 * t); }
double exactSA(double t) {
  const double q = 1 + 2 * kRate * kA0 * t;
  return -2 * kA0 * kA0 * t / (q * q);
}

const double kY0[2] = {kA0, 0.0};
const double kS0[2] = {0.0, 0.0};

double fixedStepSensError(int steps, double t1) {
  RosenbrockSolver s(dimerConfig(t1, 1e30, 1e30), kY0);
  s.enableSensitivities(dimerFuncs(), kS0);
  for (int i = 0; i < steps; ++i) {
    s.rhs(s.t, s.y.data(), s.dydt.data());
    s.h = t1 / steps;
    double hNext = 0;
    EXPECT_EQ(s.stepper(hNext), 0);
  }
  const double* S = s.sensitivities();
  return std::max(std::fabs(S[0] - exactSA(s.t)), std::fabs(S[1] + 0.5 * exactSA(s.t)));
}

TEST(Sensitivities, FixedStepErrorIsFourthOrder) {
  std::vector<double> errors;
  for (int steps : {40, 80, 160}) errors.push_back(fixedStepSensError(steps, 1.0));
  for (std::size_t k = 1; k < errors.size(); ++k)
    EXPECT_NEAR(std::log2(errors[k - 1] / errors[k]), 4.0, 0.3) << errors[k - 1] << " " << errors[k];
}

TEST(Sensitivities, AdaptiveRunMatchesClosedForm) {
  const double tol = 1e-8;
  RosenbrockSolver s(dimerConfig(5.0, tol, tol), kY0);
  SensitivityFuncs f = dimerFuncs();
  f.parameterAtol = {tol};
  s.enableSensitivities(f, kS0);
  s.evolve();
  for (double t : {0.1, 1.0, 5.0}) {
    ASSERT_EQ(s.step(t - s.t), 0);
    const double* S = s.sensitivities();
    EXPECT_NEAR(s.y[0], exactA(s.t), 10 * tol);
    EXPECT_NEAR(S[0], exactSA(s.t), 10 * tol) << t;
    EXPECT_NEAR(S[1], -0.5 * exactSA(s.t), 10 * tol) << t;
  }
}

std::vector<double> acceptedTimes(RosenbrockSolver& s) {
  std::vector<double> times;
  while (s.evolve() == 0) times.push_back(s.t);
  return times;
}

TEST(Sensitivities, WithoutTolerancesTheStepsAreUnchanged) {
  RosenbrockSolver plain(dimerConfig(3.0, 1e-6, 1e-6), kY0);
  RosenbrockSolver carried(dimerConfig(3.0, 1e-6, 1e-6), kY0);
  carried.enableSensitivities(dimerFuncs(), kS0);
  EXPECT_EQ(acceptedTimes(plain), acceptedTimes(carried));
  EXPECT_EQ(plain.y, carried.y);
  EXPECT_NEAR(carried.sensitivities()[0], exactSA(3.0), 1e-4);
}

// The dimer's sensitivity system for `count` independent columns.
SensitivityFuncs dimerColumns(int count) {
  const SensitivityFuncs one = dimerFuncs();
  SensitivityFuncs f;
  f.count = count;
  f.rhs = [one, count](const double* y, const double* S, double* out) {
    for (int p = 0; p < count; ++p) one.rhs(y, S + 2 * p, out + 2 * p);
  };
  f.rhsDy = [one, count](const double* y, const double* S, const double* v, double* out) {
    for (int p = 0; p < count; ++p) one.rhsDy(y, S + 2 * p, v, out + 2 * p);
  };
  return f;
}

TEST(Sensitivities, ColumnsDoNotDependOnHowManyRideAlong) {
  // Without tolerances the columns are independent: each column of a wide set
  // (below and past the counts the stage loops unroll for) equals the same
  // column carried alone, bit for bit.
  for (int count : {9, 17}) {
    std::vector<double> initial(static_cast<std::size_t>(2 * count));
    for (int p = 0; p < count; ++p) {
      initial[static_cast<std::size_t>(2 * p)] = 0.1 * p;
      initial[static_cast<std::size_t>(2 * p + 1)] = -0.05 * p;
    }
    RosenbrockSolver wide(dimerConfig(2.0, 1e-7, 1e-7), kY0);
    wide.enableSensitivities(dimerColumns(count), initial.data());
    acceptedTimes(wide);
    for (int p = 0; p < count; ++p) {
      RosenbrockSolver alone(dimerConfig(2.0, 1e-7, 1e-7), kY0);
      alone.enableSensitivities(dimerFuncs(), initial.data() + 2 * p);
      acceptedTimes(alone);
      ASSERT_EQ(alone.t, wide.t);
      for (int i = 0; i < 2; ++i)
        EXPECT_EQ(alone.sensitivities()[i], wide.sensitivities()[2 * p + i]) << count << " column " << p;
    }
  }
}

TEST(Sensitivities, SensitivityErrorCanRejectSteps) {
  // The same state tolerance with and without sensitivity error control:
  // the sensitivities change faster than the state early on and then drive
  // the step size.
  RosenbrockSolver loose(dimerConfig(3.0, 1e-3, 1e-3), kY0);
  loose.enableSensitivities(dimerFuncs(), kS0);
  RosenbrockSolver tight(dimerConfig(3.0, 1e-3, 1e-3), kY0);
  SensitivityFuncs f = dimerFuncs();
  f.parameterAtol = {1e-9};
  tight.enableSensitivities(f, kS0);
  const std::size_t looseSteps = acceptedTimes(loose).size();
  const std::size_t tightSteps = acceptedTimes(tight).size();
  EXPECT_GT(tightSteps, looseSteps + 2);
  const double errLoose = std::fabs(loose.sensitivities()[0] - exactSA(3.0));
  const double errTight = std::fabs(tight.sensitivities()[0] - exactSA(3.0));
  EXPECT_LT(errTight, errLoose);
  EXPECT_LT(errTight, 10 * 1e-3 * std::fabs(exactSA(3.0)));
}

TEST(Sensitivities, EnablingAndOwnerWrites) {
  RosenbrockSolver s(dimerConfig(1.0, 1e-8, 1e-8), kY0);
  EXPECT_EQ(s.sensitivities(), nullptr);

  SensitivityFuncs bad = dimerFuncs();
  bad.parameterAtol = {1e-6, 1e-6};
  EXPECT_THROW(s.enableSensitivities(bad, kS0), std::invalid_argument);
  EXPECT_EQ(s.sensitivities(), nullptr);

  const double initial[2] = {0.25, -0.5};
  s.enableSensitivities(dimerFuncs(), initial);
  ASSERT_NE(s.sensitivities(), nullptr);
  EXPECT_EQ(s.sensitivities()[0], 0.25);
  EXPECT_EQ(s.sensitivities()[1], -0.5);
  // A second call replaces the first set.
  s.enableSensitivities(dimerFuncs(), kS0);
  EXPECT_EQ(s.sensitivities()[0], 0.0);

  // B does not feed back into anything: a value written for it is carried
  // unchanged plus its own increments.
  s.evolve();
  s.evolve();
  const double before = s.sensitivities()[1];
  s.sensitivities()[1] = before + 100.0;
  s.evolve();
  s.evolve();
  RosenbrockSolver ref(dimerConfig(1.0, 1e-8, 1e-8), kY0);
  ref.enableSensitivities(dimerFuncs(), kS0);
  for (int i = 0; i < 4; ++i) ref.evolve();
  EXPECT_EQ(ref.t, s.t);
  EXPECT_NEAR(s.sensitivities()[1] - ref.sensitivities()[1], 100.0, 1e-12);
  EXPECT_EQ(s.sensitivities()[0], ref.sensitivities()[0]);
}

TEST(Sensitivities, ErrorNormUsesParameterTolerances) {
  // The stage increments do not depend on the tolerances: take them from a
  // run without sensitivity control, predict the scaled norm of the last
  // increment, and read it back from the first step's proposal of a run in
  // which the sensitivities alone control the step (state atol is huge).
  const double h = 0.05, rtol = 1e-7;
  RosenbrockSolver a(dimerConfig(1.0, 1e30, rtol), kY0);
  a.enableSensitivities(dimerFuncs(), kS0);
  a.rhs(a.t, a.y.data(), a.dydt.data());
  a.h = h;
  double hNext = 0;
  ASSERT_EQ(a.stepper(hNext), 0);
  const RosenbrockSolver::Sens& sa = *a.impl->sens;  // S is the new value, sNew the old after the swap
  const double tol = 4 * std::max(std::fabs(sa.ks[5][0]), std::fabs(sa.ks[5][1]));
  double sum = 0;
  for (int i = 0; i < 2; ++i) {
    const double e = sa.ks[5][i] / (std::max(std::fabs(sa.S[i]), std::fabs(sa.sNew[i])) * rtol + tol);
    sum += e * e;
  }
  const double predicted = std::sqrt(sum / 2);
  ASSERT_GT(predicted, 0.05);
  ASSERT_LT(predicted, 1.0);

  RosenbrockSolver b(dimerConfig(1.0, 1e30, rtol), kY0);
  SensitivityFuncs f = dimerFuncs();
  f.parameterAtol = {tol};
  b.enableSensitivities(f, kS0);
  b.rhs(b.t, b.y.data(), b.dydt.data());
  b.h = h;
  ASSERT_EQ(b.stepper(hNext), 0);
  EXPECT_NEAR(hNext, h / (std::pow(predicted, 0.25) / 0.9), 1e-12);
  EXPECT_EQ(b.impl->errOld, std::max(0.01, predicted));
  EXPECT_EQ(b.sensitivities()[0], a.sensitivities()[0]);

  // An eighth of the tolerance pushes the norm above 1: rejected.
  RosenbrockSolver c(dimerConfig(1.0, 1e30, rtol), kY0);
  f.parameterAtol = {tol / 8};
  c.enableSensitivities(f, kS0);
  c.rhs(c.t, c.y.data(), c.dydt.data());
  c.h = h;
  ASSERT_EQ(c.stepper(hNext), 0);
  EXPECT_LT(c.t, h);  // the first attempt was rejected
}

}  // namespace

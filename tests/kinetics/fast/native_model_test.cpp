#include "kinetics/fast/native_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kinetics/fast/native_test_support.h"

namespace {

using kinetics::Reaction;
using xcore::fast::NativeModel;
using native_test::rx;

NativeModel buildOrDie(const std::vector<Reaction>& reactions, int n, const std::vector<int>& fixed = {}) {
  auto model = NativeModel::build(reactions, n, fixed);
  EXPECT_TRUE(model.has_value());
  return model.value_or(NativeModel{});
}

// A + B -> C, C -> A + B, A + A -> D, nothing -> B, D -> nothing, A + C -> C + C.
std::vector<Reaction> mixedMechanism() {
  return {rx(0, 1, 2, -1), rx(2, -1, 0, 1), rx(0, 0, 3, -1), rx(-1, -1, 1, -1), rx(3, -1, -1, -1), rx(0, 2, 2, 2)};
}

const std::vector<double> kMixedRates = {2.0, 0.5, 3.0, 0.7, 1.3, 0.9};
const std::vector<double> kMixedState = {0.8, 1.7, 0.3, 0.45};

// Written out by hand from the reaction list above.
std::vector<double> handRhs(const std::vector<double>& k, const std::vector<double>& y) {
  const double A = y[0], B = y[1], C = y[2], D = y[3];
  const double r0 = k[0] * A * B, r1 = k[1] * C, r2 = k[2] * A * A, r3 = k[3], r4 = k[4] * D, r5 = k[5] * A * C;
  return {-r0 + r1 - 2 * r2 - r5, -r0 + r1 + r3, r0 - r1 + r5, r2 - r4};
}

std::vector<double> handJacobian(const std::vector<double>& k, const std::vector<double>& y) {
  const double A = y[0], B = y[1], C = y[2];
  // Rows: species; columns: d/dA, d/dB, d/dC, d/dD.
  return {-k[0] * B - 4 * k[2] * A - k[5] * C, -k[0] * A, k[1] - k[5] * A, 0,
          -k[0] * B,                          -k[0] * A, k[1],            0,
          k[0] * B + k[5] * C,                k[0] * A,  -k[1] + k[5] * A, 0,
          2 * k[2] * A,                       0,         0,               -k[4]};
}

// d ydot / d k, N x R with the reaction as the slow index.
std::vector<double> handRateJacobian(const std::vector<double>& y) {
  const double A = y[0], B = y[1], C = y[2], D = y[3];
  return {-A * B, -A * B, A * B, 0,  // k0
          C, C, -C, 0,               // k1
          -2 * A * A, 0, 0, A * A,   // k2
          0, 1, 0, 0,                // k3
          0, 0, 0, -D,               // k4
          -A * C, 0, A * C, 0};      // k5
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol * (1 + std::fabs(want[i]))) << what << " entry " << i;
}

TEST(NativeModel, BuildRefusesOutOfRangeInput) {
  const std::vector<Reaction> ok = {rx(0, -1, 1, -1)};
  EXPECT_FALSE(NativeModel::build(ok, 0, {}).has_value());
  EXPECT_FALSE(NativeModel::build(ok, 33, {}).has_value());
  EXPECT_TRUE(NativeModel::build(ok, 32, {}).has_value());
  EXPECT_TRUE(NativeModel::build({}, 1, {}).has_value());
  for (const Reaction& bad : {rx(-2, -1, 1, -1), rx(0, 2, -1, -1), rx(0, -1, 2, -1), rx(0, -1, -1, -3)})
    EXPECT_FALSE(NativeModel::build(std::vector<Reaction>{bad}, 2, {}).has_value());
  // The link field is not examined.
  EXPECT_TRUE(NativeModel::build(std::vector<Reaction>{Reaction{0, -1, 1, -1, 999}}, 2, {}).has_value());
}

TEST(NativeModel, TermsFollowTheReactionSlots) {
  struct Expected {
    int species;  // for reading the table
    int factor0, factor1, reaction;
    double coefficient;
  };
  // 0: A + A -> B; 1: nothing + B -> A (reactant in the second slot); 2: nothing -> C + C.
  const std::vector<Reaction> reactions = {rx(0, 0, 1, -1), rx(-1, 1, 0, -1), rx(-1, -1, 2, 2)};
  NativeModel m = buildOrDie(reactions, 3);
  const int U = 3;
  // Within a species consumption terms precede production terms, whatever the reaction order.
  const std::vector<Expected> want = {
      {0, 0, 0, 0, -2.0}, {0, 1, U, 1, 1.0},  // A
      {1, 1, U, 1, -1.0}, {1, 0, 0, 0, 1.0},  // B: used by 1, made by 0
      {2, U, U, 2, 2.0},
  };
  ASSERT_EQ(m.termOffsets, (std::vector<int>{0, 2, 4, 5}));
  ASSERT_EQ(m.terms.size(), want.size());
  for (std::size_t j = 0; j < want.size(); ++j) {
    const NativeModel::Term& t = m.terms[j];
    EXPECT_EQ(t.factor0, want[j].factor0) << j;
    EXPECT_EQ(t.factor1, want[j].factor1) << j;
    EXPECT_EQ(t.reaction, want[j].reaction) << j;
    EXPECT_EQ(t.coefficient, want[j].coefficient) << j;
  }
  EXPECT_EQ(m.rates, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(m.unitValue, 1.0);

  m.setRates(std::vector<double>{1.5, 2.0, 0.25, 99.0});  // extra values are ignored
  EXPECT_EQ(m.rates, (std::vector<double>{1.5, 2.0, 0.25}));
  const std::vector<double> y = {0.5, 3.0, 7.0};
  std::vector<double> dydt(3), jac(9);
  m.rhs(y.data(), dydt.data());
  EXPECT_DOUBLE_EQ(dydt[0], -2 * 1.5 * 0.25 + 2.0 * 3.0);
  EXPECT_DOUBLE_EQ(dydt[1], 1.5 * 0.25 - 2.0 * 3.0);
  EXPECT_DOUBLE_EQ(dydt[2], 2 * 0.25);  // constant source counted twice
  m.jacobian(y.data(), jac.data());
  EXPECT_DOUBLE_EQ(jac[0], -4 * 1.5 * 0.5);
  EXPECT_DOUBLE_EQ(jac[1], 2.0);
  EXPECT_EQ(jac[6], 0.0);
  EXPECT_EQ(jac[7], 0.0);
  EXPECT_EQ(jac[8], 0.0);
}

TEST(NativeModel, EvaluationsMatchHandWrittenMassAction) {
  NativeModel m = buildOrDie(mixedMechanism(), 4);
  m.setRates(kMixedRates);
  std::vector<double> dydt(4), jac(16), rj(4 * 6), lrj(4 * 6);
  m.rhs(kMixedState.data(), dydt.data());
  expectNear(dydt, handRhs(kMixedRates, kMixedState), 1e-14, "rhs");
  m.jacobian(kMixedState.data(), jac.data());
  expectNear(jac, handJacobian(kMixedRates, kMixedState), 1e-14, "jacobian");
  m.rateJacobian(kMixedState.data(), rj.data());
  expectNear(rj, handRateJacobian(kMixedState), 1e-14, "rateJacobian");
  m.logRateJacobian(kMixedState.data(), lrj.data());
  for (int r = 0; r < 6; ++r)
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(lrj[i + 4 * r], rj[i + 4 * r] * kMixedRates[r]);

  // Central differences of rhs: in y for the Jacobian, in k for the rate Jacobian.
  const double d = 1e-6;
  for (int m2 = 0; m2 < 4; ++m2) {
    std::vector<double> up = kMixedState, down = kMixedState, fu(4), fd(4);
    up[m2] += d;
    down[m2] -= d;
    m.rhs(up.data(), fu.data());
    m.rhs(down.data(), fd.data());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(jac[i * 4 + m2], (fu[i] - fd[i]) / (2 * d), 1e-8);
  }
  for (int r = 0; r < 6; ++r) {
    std::vector<double> kp = kMixedRates, km = kMixedRates, fu(4), fd(4);
    kp[r] += d;
    km[r] -= d;
    m.setRates(kp);
    m.rhs(kMixedState.data(), fu.data());
    m.setRates(km);
    m.rhs(kMixedState.data(), fd.data());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rj[i + 4 * r], (fu[i] - fd[i]) / (2 * d), 1e-8);
  }
}

TEST(NativeModel, SensitivityRightHandSides) {
  NativeModel m = buildOrDie(mixedMechanism(), 4);
  m.setRates(kMixedRates);
  const int P = 3;
  // Column 0 <- k2, column 2 <- k5, column 1 names no reaction; k0 still shapes J s.
  const std::vector<int> reactionColumn = {-1, -1, 0, -1, -1, 2};
  std::vector<double> s(4 * P);
  for (std::size_t e = 0; e < s.size(); ++e) s[e] = 0.1 * static_cast<double>(e) - 0.4;

  const std::vector<double> J = handJacobian(kMixedRates, kMixedState);
  const std::vector<double> F = handRateJacobian(kMixedState);
  std::vector<double> want(4 * P, 0.0);
  for (int i = 0; i < 4; ++i)
    for (int p = 0; p < P; ++p) {
      for (int j = 0; j < 4; ++j) want[i * P + p] += J[i * 4 + j] * s[j * P + p];
      for (int r = 0; r < 6; ++r)
        if (reactionColumn[r] == p) want[i * P + p] += F[i + 4 * r];
    }
  std::vector<double> out(4 * P);
  m.sensitivityRhs(kMixedState.data(), s.data(), P, reactionColumn, out.data());
  expectNear(out, want, 1e-14, "sensitivityRhs");

  // Directional derivative along dy against central differences of sensitivityRhs.
  const std::vector<double> dy = {0.3, -0.2, 0.5, 0.1};
  std::vector<double> dOut(4 * P), up(4 * P), down(4 * P);
  m.sensitivityRhsDy(kMixedState.data(), s.data(), dy.data(), P, reactionColumn, dOut.data());
  const double h = 1e-6;
  std::vector<double> yu = kMixedState, yd = kMixedState;
  for (int i = 0; i < 4; ++i) {
    yu[i] += h * dy[i];
    yd[i] -= h * dy[i];
  }
  m.sensitivityRhs(yu.data(), s.data(), P, reactionColumn, up.data());
  m.sensitivityRhs(yd.data(), s.data(), P, reactionColumn, down.data());
  for (int e = 0; e < 4 * P; ++e) EXPECT_NEAR(dOut[e], (up[e] - down[e]) / (2 * h), 1e-8) << e;

  const std::vector<double> zero(4, 0.0);
  m.sensitivityRhsDy(kMixedState.data(), s.data(), zero.data(), P, reactionColumn, dOut.data());
  for (double v : dOut) EXPECT_EQ(v, 0.0);
}

TEST(NativeModel, HeldSpeciesAndZeroRates) {
  // B held (flag 7 counts as held); the span is shorter than N, so D is free.
  NativeModel m = buildOrDie(mixedMechanism(), 4, {0, 7, 0});
  EXPECT_EQ(m.termOffsets[2] - m.termOffsets[1], 0);
  m.setRates(kMixedRates);
  std::vector<double> dydt(4), jac(16);
  m.rhs(kMixedState.data(), dydt.data());
  const std::vector<double> full = handRhs(kMixedRates, kMixedState);
  EXPECT_EQ(dydt[1], 0.0);
  for (int i : {0, 2, 3}) EXPECT_NEAR(dydt[i], full[i], 1e-14);
  m.jacobian(kMixedState.data(), jac.data());
  for (int j = 0; j < 4; ++j) EXPECT_EQ(jac[4 + j], 0.0);
  EXPECT_NE(jac[0 * 4 + 1], 0.0);  // B still acts as a reactant of A

  // Zero rate constants: no dynamics, but the rate Jacobian does not depend on them.
  m.setRates(std::vector<double>(6, 0.0));
  m.rhs(kMixedState.data(), dydt.data());
  m.jacobian(kMixedState.data(), jac.data());
  for (double v : dydt) EXPECT_EQ(v, 0.0);
  for (double v : jac) EXPECT_EQ(v, 0.0);
  std::vector<double> rj(24), lrj(24);
  m.rateJacobian(kMixedState.data(), rj.data());
  EXPECT_NEAR(rj[0], -kMixedState[0] * kMixedState[1], 1e-15);
  m.logRateJacobian(kMixedState.data(), lrj.data());
  for (double v : lrj) EXPECT_EQ(v, 0.0);

  NativeModel empty = buildOrDie({}, 3);
  EXPECT_EQ(empty.termOffsets, (std::vector<int>{0, 0, 0, 0}));
  empty.rhs(kMixedState.data(), dydt.data());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dydt[i], 0.0);
}

}  // namespace

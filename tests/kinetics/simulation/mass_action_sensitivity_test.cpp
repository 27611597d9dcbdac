#include "kinetics/simulation/mass_action_sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "xcore/ode/rosenbrock_solver.h"

namespace {

using kinetics::MassActionSensitivity;
using kinetics::Reaction;
using kinetics::System;

System makeSystem(std::vector<std::string> species, std::vector<Reaction> reactions) {
  System s;
  s.species = std::move(species);
  s.reactions = std::move(reactions);
  return s;
}

Reaction rx(int r0, int r1, int p0, int p1) {
  Reaction r;
  r.reactant0 = r0;
  r.reactant1 = r1;
  r.product0 = p0;
  r.product1 = p1;
  return r;
}

std::vector<double> callRhs(const MassActionSensitivity& m, std::vector<double> y, std::vector<double> S) {
  std::vector<double> out(S.size(), -99.0);
  m.rhs(y.data(), S.data(), out.data());
  return out;
}

std::vector<double> callRhsDy(const MassActionSensitivity& m, std::vector<double> y, std::vector<double> S,
                              std::vector<double> v) {
  std::vector<double> out(S.size(), -99.0);
  m.rhsDy(y.data(), S.data(), v.data(), out.data());
  return out;
}

TEST(MassActionSensitivity, FirstOrderReactionSplitsIntoDirectAndLinearParts) {
  const double k = 2.5;
  const System sys = makeSystem({"A", "B"}, {rx(0, -1, 1, -1), rx(1, -1, 0, -1)});
  const std::vector<double> rates = {k, 0.0};
  const MassActionSensitivity m(sys, {}, rates, {0});
  EXPECT_EQ(m.speciesCount, 2);
  ASSERT_EQ(m.rxns.size(), 2u);
  EXPECT_EQ(m.rxnOfReaction, (std::vector<int>{0, 1}));

  EXPECT_EQ(callRhs(m, {1, 0}, {0, 0}), (std::vector<double>{-1, 1}));                 // direct only
  EXPECT_EQ(callRhs(m, {0, 0}, {0.5, 0.25}), (std::vector<double>{-k * 0.5, k * 0.5}));  // linear only
  // Unimolecular rates are linear in y: only the direct term has a y-derivative.
  EXPECT_EQ(callRhsDy(m, {1, 1}, {3, 4}, {0.5, 7}), (std::vector<double>{-0.5, 0.5}));

  const xcore::SensitivityFuncs f = m.funcs();
  EXPECT_EQ(f.count, 1);
  EXPECT_TRUE(f.parameterAtol.empty());
  std::vector<double> y = {1, 0}, S = {0, 0}, out(2);
  f.rhs(y.data(), S.data(), out.data());
  EXPECT_EQ(out, (std::vector<double>{-1, 1}));
}

TEST(MassActionSensitivity, TermsSkipCatalystsAndFixedSpecies) {
  // A + E -> B + E; B -> C with C fixed; C -> C (no change at all).
  const System sys = makeSystem({"A", "E", "B", "C"},
                                {rx(0, 1, 2, 1), rx(2, -1, 3, -1), rx(3, -1, 3, -1), rx(-1, -1, 0, 0)});
  const std::vector<double> rates = {1.0, 2.0, 3.0, 4.0};
  const MassActionSensitivity m(sys, {0, 0, 0, 1}, rates, {0, 1, 3});
  ASSERT_EQ(m.rxnOfReaction, (std::vector<int>{0, 1, -1, 2}));
  ASSERT_EQ(m.terms.size(), 4u);
  EXPECT_EQ(m.terms[0].species, 0);  // A -1
  EXPECT_EQ(m.terms[0].coefficient, -1.0);
  EXPECT_EQ(m.terms[1].species, 2);  // B +1, E has no term
  EXPECT_EQ(m.terms[2].species, 2);  // B -1, fixed C has no term
  EXPECT_EQ(m.terms[2].coefficient, -1.0);
  EXPECT_EQ(m.terms[3].species, 0);  // zero-order source 2A
  EXPECT_EQ(m.terms[3].coefficient, 2.0);
  EXPECT_EQ(m.rxns[2].termBegin, 3);
  EXPECT_EQ(m.rxns[2].termEnd, 4);

  // Sensitivities of E and C never change.
  const std::vector<double> y = {0.3, 0.7, 0.2, 5.0};
  const std::vector<double> S = {0.1, 0.2, 0.3, 0.4, 1, 2, 3, 4, -1, -2, -3, -4};
  const std::vector<double> out = callRhs(m, y, S);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(out[p * 4 + 1], 0.0);
    EXPECT_EQ(out[p * 4 + 3], 0.0);
  }
  // Parameter 2 is the zero-order source: direct term 1 x 2 on A.
  // Linear part for every p from A + E: k (S_A E + S_E A).
  const double lin0 = 1.0 * (S[0] * y[1] + S[1] * y[0]);
  const double linB0 = 2.0 * S[2];
  EXPECT_NEAR(out[0], -lin0 - y[0] * y[1], 1e-15);
  EXPECT_NEAR(out[2], lin0 - linB0 + y[0] * y[1], 1e-15);
  const double lin2 = 1.0 * (S[8] * y[1] + S[9] * y[0]);
  EXPECT_NEAR(out[8], -lin2 + 2.0, 1e-15);
}

TEST(MassActionSensitivity, DimerisationDerivativeAlongDirection) {
  // 2A -> B: rate k a^2.
  const double k = 3.0, a = 0.4, s = 0.7;
  const System sys = makeSystem({"A", "B"}, {rx(0, 0, 1, -1)});
  const std::vector<double> rates = {k};
  const MassActionSensitivity none(sys, {}, rates, {-1});
  EXPECT_EQ(callRhsDy(none, {a, 0}, {s, 0}, {1, 0}), (std::vector<double>{-4 * k * s, 2 * k * s}));
  // A parameter without direct term gets only the linear part.
  EXPECT_EQ(callRhs(none, {a, 0}, {s, 0}), (std::vector<double>{-2 * (2 * k * a * s), 2 * k * a * s}));

  const MassActionSensitivity own(sys, {}, rates, {0});
  const std::vector<double> d = callRhsDy(own, {a, 0}, {s, 0}, {1, 0});
  EXPECT_NEAR(d[0], -4 * k * s - 2 * (2 * a), 1e-15);
  EXPECT_NEAR(d[1], 2 * k * s + 2 * a, 1e-15);

  // rhsDy is the directional derivative of rhs: compare with a difference quotient.
  const std::vector<double> y = {a, 0.1}, S = {s, -0.2}, v = {0.3, -0.6};
  const double eps = 1e-6;
  std::vector<double> yp = y, ym = y;
  for (int i = 0; i < 2; ++i) {
    yp[i] += eps * v[i];
    ym[i] -= eps * v[i];
  }
  const std::vector<double> fp = callRhs(own, yp, S), fm = callRhs(own, ym, S), dd = callRhsDy(own, y, S, v);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(dd[i], (fp[i] - fm[i]) / (2 * eps), 1e-8);
}

TEST(MassActionSensitivity, ConsecutiveReactionsMatchClosedFormDerivatives) {
  // A -> B -> C (reverse reactions with rate 0), parameters k1 and k2.
  const double k1 = 1.0, k2 = 3.0;
  const System sys = makeSystem({"A", "B", "C"}, {rx(0, -1, 1, -1), rx(1, -1, 0, -1), rx(1, -1, 2, -1), rx(2, -1, 1, -1)});
  const std::vector<double> rates = {k1, 0.0, k2, 0.0};
  const MassActionSensitivity m(sys, {}, rates, {0, 2});

  xcore::OdeSolverConfig c;
  c.n = 3;
  c.t1 = 4.0;
  c.atol = 1e-12;
  c.rtol = 1e-9;
  c.h0 = 1e-6;
  c.rhs = [&](double, double* y, double* d) {
    d[0] = -k1 * y[0];
    d[1] = k1 * y[0] - k2 * y[1];
    d[2] = k2 * y[1];
  };
  c.jacobian = [&](double, double*, double* j, double* dt) {
    std::fill(j, j + 9, 0.0);
    j[0] = -k1;
    j[1] = k1;
    j[4] = -k2;
    j[5] = k2;
    std::fill(dt, dt + 3, 0.0);
  };
  const double y0[3] = {1, 0, 0};
  const double s0[6] = {0, 0, 0, 0, 0, 0};
  xcore::RosenbrockSolver s(c, y0);
  xcore::SensitivityFuncs f = m.funcs();
  f.parameterAtol = {1e-12, 1e-12};
  s.enableSensitivities(f, s0);
  s.evolve();
  for (double t : {0.2, 1.0, 4.0}) {
    ASSERT_EQ(s.step(t - s.t), 0);
    const double e1 = std::exp(-k1 * t), e2 = std::exp(-k2 * t), q = k2 - k1;
    const double dA1 = -t * e1;
    const double dB1 = k2 / (q * q) * (e1 - e2) - k1 / q * t * e1;
    const double dB2 = -k1 / (q * q) * (e1 - e2) + k1 / q * t * e2;
    const double expected[6] = {dA1, dB1, -dA1 - dB1, 0.0, dB2, -dB2};
    const double* S = s.sensitivities();
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(S[i], expected[i], 1e-7) << "t=" << t << " entry " << i;
  }
}

}  // namespace

namespace {

// Mass-action derivatives written out directly: f_j = sum over reactions of
// (net change of j) * k * y[r0] * y[r1], a missing reactant counting 1.
std::vector<double> massActionRates(const System& sys, const std::vector<double>& k, const std::vector<double>& y) {
  std::vector<double> f(y.size(), 0.0);
  for (std::size_t i = 0; i < sys.reactions.size(); ++i) {
    const Reaction& r = sys.reactions[i];
    double rate = k[i];
    if (r.reactant0 >= 0) rate *= y[r.reactant0];
    if (r.reactant1 >= 0) rate *= y[r.reactant1];
    for (int s : {r.reactant0, r.reactant1})
      if (s >= 0) f[s] -= rate;
    for (int s : {r.product0, r.product1})
      if (s >= 0) f[s] += rate;
  }
  return f;
}

}  // namespace

TEST(MassActionSensitivity, MixedNetworkMatchesDifferencesOfTheRates) {
  // A + B -> C, 2A -> B, a source of A, C -> A, a reaction whose only
  // reactant sits in the second slot, and several parameters at once (one
  // without a direct term) so that every column is checked; also more
  // parameters than the counts the loops unroll for.
  const System sys = makeSystem({"A", "B", "C"}, {rx(0, 1, 2, -1), rx(0, 0, 1, -1), rx(-1, -1, 0, -1),
                                                  rx(2, -1, 0, -1), rx(-1, 1, 2, -1)});
  const std::vector<double> k = {1.7, 0.6, 0.25, 2.3, 0.9};
  std::vector<int> many(17);
  for (std::size_t p = 0; p < many.size(); ++p) many[p] = static_cast<int>(p % 6) - 1;
  for (const std::vector<int>& params : {std::vector<int>{0, 1, 2, -1, 3, 4}, many}) {
    const MassActionSensitivity m(sys, {}, k, params);
    const std::size_t n = 3, P = params.size();
    const std::vector<double> y = {0.8, 0.35, 0.5};
    std::vector<double> S(P * n), v = {0.4, -0.7, 0.2};
    for (std::size_t e = 0; e < S.size(); ++e) S[e] = std::sin(1.0 + 0.7 * static_cast<double>(e));

    const double eps = 1e-6;
    const auto shifted = [](std::vector<double> base, const double* dir, double h) {
      for (std::size_t i = 0; i < base.size(); ++i) base[i] += h * dir[i];
      return base;
    };
    // rhs_p = J S_p + df/dk_p, each part as a central difference of the rates.
    const auto expectedRhs = [&](const std::vector<double>& at) {
      std::vector<double> out(P * n);
      for (std::size_t p = 0; p < P; ++p) {
        const double* Sp = S.data() + p * n;
        const std::vector<double> fp = massActionRates(sys, k, shifted(at, Sp, eps));
        const std::vector<double> fm = massActionRates(sys, k, shifted(at, Sp, -eps));
        std::vector<double> kp = k, km = k;
        if (params[p] >= 0) {
          kp[static_cast<std::size_t>(params[p])] += eps;
          km[static_cast<std::size_t>(params[p])] -= eps;
        }
        const std::vector<double> gp = massActionRates(sys, kp, at), gm = massActionRates(sys, km, at);
        for (std::size_t i = 0; i < n; ++i) out[p * n + i] = (fp[i] - fm[i] + gp[i] - gm[i]) / (2 * eps);
      }
      return out;
    };
    const std::vector<double> got = callRhs(m, y, S), want = expectedRhs(y);
    for (std::size_t e = 0; e < got.size(); ++e) EXPECT_NEAR(got[e], want[e], 1e-8) << "entry " << e;

    // rhsDy against a difference of those rhs values along v.
    const std::vector<double> dy = callRhsDy(m, y, S, v);
    const std::vector<double> up = expectedRhs(shifted(y, v.data(), 1e-4));
    const std::vector<double> down = expectedRhs(shifted(y, v.data(), -1e-4));
    for (std::size_t e = 0; e < dy.size(); ++e) EXPECT_NEAR(dy[e], (up[e] - down[e]) / 2e-4, 1e-5) << "entry " << e;
  }
}

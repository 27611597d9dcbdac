/*
 * Checks the equilibrium solver against closed forms, long native integrations and finite
 * differences. The helpers solve() and sens() wrap the two solver calls with prefilled buffers, so
 * a test can tell what was written or refused. A certified network with a long enough end time
 * should be answered by Newton; otherwise integration steps in, either as a coarse start for
 * Newton or as the answer itself, and the outcome names the issue. The solver keeps its reductions
 * and model rates between calls, so tests that count or inspect them depend on call order. Smaller
 * tests cover the LU helper, the endpoint cache and the enum texts.
 */
#include "kinetics/fast/equilibrium_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "kinetics/fast/equilibrium_networks.h"

#include "kinetics/fast/equilibrium_lu.h"
#include "support/special_values.h"

namespace xcore::fast {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of the enums; failures then show the text instead of a raw value.
void PrintTo(EquilibriumPath p, std::ostream* os) { *os << toString(p); }
void PrintTo(EquilibriumIssue i, std::ostream* os) { *os << toString(i); }
}  // namespace xcore::fast

namespace {

using kinetics::Reaction;
using xcore::fast::EquilibriumCache;
using xcore::fast::EquilibriumHint;
using xcore::fast::EquilibriumIssue;
using xcore::fast::EquilibriumOutcome;
using xcore::fast::EquilibriumPath;
using xcore::fast::EquilibriumSolver;
using xcore::fast::NativeSensitivity;
using xcore::fast::NativeStatus;
using xcore::fast::NativeTolerance;
using xcore::fast::NativeTrajectory;

using equilibrium_test::addPair;
using equilibrium_test::rx;

// The check is non-fatal and the result is dereferenced right after it, so net must be one that
// build accepts. Refusals are tested by calling build directly.
EquilibriumSolver makeSolver(const std::vector<Reaction>& net, int n, std::vector<int> fixed = {}) {
  auto solver = EquilibriumSolver::build(net, n, fixed);
  EXPECT_TRUE(solver.has_value());
  return std::move(*solver);
}

// What one solve() call produced: the outcome, the end state per species and the trajectory, which
// has time points only if the native integration gave the answer.
struct Solved {
  EquilibriumOutcome outcome;
  std::vector<double> out;
  NativeTrajectory trajectory;
};

// Used by each solve() call. Where the answer comes from integration, the tests compare to about
// 1e-8 or 1e-9; the reference in integrated() runs with 1e-13.
const NativeTolerance kTight{1e-10, 1e-10, true, 1e-4, true, 0};

// Solves from time 0 to t1. A default hint means no cached root and no earlier integration; fixed
// holds the step flags, which add to those given at build.
Solved solve(EquilibriumSolver& solver, const std::vector<double>& rates, const std::vector<double>& conc,
             double t1, EquilibriumHint hint = {}, const std::vector<int>& fixed = {}) {
  Solved s;
  // No expected concentration is negative, so an entry the solver left unwritten shows up as -1.
  s.out.assign(solver.speciesCount, -1.0);
  s.trajectory.species = 7;  // stale content must be reset
  s.trajectory.times = {1.0};
  s.outcome = solver.solve(rates, conc, fixed, 0.0, t1, kTight, hint, s.out, s.trajectory);
  return s;
}

// The end state of a long, tight native integration.
std::vector<double> integrated(const EquilibriumSolver& solver, const std::vector<double>& rates,
                               const std::vector<double>& conc, double t1) {
  // A copy, so that setting the rates here leaves the solver's own model as the test left it.
  auto model = solver.model;
  model.setRates(rates);
  NativeTrajectory tr;
  const auto result = xcore::fast::integrateMixstep(model, conc, 0.0, t1, NativeTolerance{1e-13, 1e-13, true, 1e-6, true, 0},
                                                    {}, tr);
  EXPECT_EQ(result.status, NativeStatus::Done);
  // The states are stored one after another, speciesCount values each, so the last speciesCount
  // values are the end state.
  return {tr.concentrations.end() - solver.speciesCount, tr.concentrations.end()};
}

// d equilibrium / d parameter, N x P species-major; empty when refused.
std::vector<double> sens(EquilibriumSolver& solver, const std::vector<double>& rates, const std::vector<double>& conc,
                         const std::vector<double>& eq, std::vector<int> columns, std::vector<double> initial,
                         const std::vector<int>& fixed = {}) {
  // initial has the same layout as the result: with P columns, species i and column p sit at i * P
  // + p.
  NativeSensitivity request{std::move(columns), std::move(initial)};
  // NaN compares unequal to everything, so an entry that is accepted but never written fails its
  // check.
  std::vector<double> out(solver.speciesCount * request.columnReaction.size(), kNaN);
  if (!solver.sensitivities(rates, conc, fixed, eq, request, out)) return {};
  return out;
}

// True for plain, warm and coarse-started Newton alike, for tests that do not pin which of them
// answers.
bool isNewtonPath(EquilibriumPath p) { return p != EquilibriumPath::NativeIntegration; }

TEST(EquilibriumSolverBuild, RefusesWhatTheModelRefuses) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EXPECT_FALSE(EquilibriumSolver::build(net, 0, {}).has_value());
  EXPECT_FALSE(EquilibriumSolver::build(net, 33, {}).has_value());
  EXPECT_FALSE(EquilibriumSolver::build(net, 1, {}).has_value());  // species 1 out of range
  // One flag more than there are species, and a 3 instead of a 1: build cuts the list to two
  // entries and stores flags as 0 or 1, giving {0, 1}.
  const std::vector<int> fixed{0, 3, 1};
  auto solver = EquilibriumSolver::build(net, 2, fixed);
  ASSERT_TRUE(solver.has_value());
  EXPECT_EQ(solver->fixedSpecies, (std::vector<int>{0, 1}));
  EXPECT_EQ(solver->speciesCount, 2);
  EXPECT_EQ(solver->reactions, net);
  EXPECT_TRUE(solver->reductions.empty());
}

// The cache key is the pattern of fixed, present and active flags, not the numerical values, so
// the same entry serves every step with the same support.
TEST(EquilibriumSolverReduction, CachedPerSupportPattern) {
  std::vector<Reaction> net;
  addPair(net, 0, 1, 2, -1);  // A + B = C
  EquilibriumSolver solver = makeSolver(net, 3);
  const std::vector<double> rates{1.0, 2.0};
  // C starts at 0 but counts as present because A + B -> C runs. The next call, with other rates
  // and C at 7, therefore has the same pattern and must return the same object.
  const auto* first = &solver.reduction(rates, std::vector<double>{1.0, 2.0, 0.0}, {});
  const auto* again = &solver.reduction(std::vector<double>{5.0, 3.0}, std::vector<double>{0.5, 0.1, 7.0}, {});
  EXPECT_EQ(first, again);
  EXPECT_EQ(solver.reductions.size(), 1u);
  // B and C absent and not produced: a new pattern with both reactions inactive.
  const auto& noB = solver.reduction(rates, std::vector<double>{1.0, 0.0, 0.0}, {});
  EXPECT_EQ(solver.reductions.size(), 2u);
  EXPECT_EQ(noB.freeSpecies, (std::vector<int>{0}));
  // Three fixed flags, three presence flags (only A), then two activity flags. Without B the
  // forward reaction cannot run, so C is not produced and the reverse one stays off too.
  EXPECT_EQ(noB.pattern, (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 0}));
  // A step flag beyond the span's end counts as not fixed.
  const auto facts = solver.networkFacts(rates, std::vector<double>{1.0, 1.0, 1.0}, std::vector<int>{0});
  // The missing flags read as 0, which gives the first pattern again: the facts come from the
  // cached entry and no third one is made.
  EXPECT_EQ(solver.reductions.size(), 2u);
  EXPECT_EQ(facts.freeSpeciesCount, 3);
  EXPECT_EQ(facts.rank, 1);
  EXPECT_EQ(facts.deficiency, 0);
  EXPECT_TRUE(facts.weaklyReversible);
  // The fourth flag lies beyond the three species. With all of them fixed there is nothing left to
  // solve, so the counts are 0 and the network still passes as weakly reversible.
  const auto none = solver.networkFacts(rates, std::vector<double>{1.0, 1.0, 1.0}, std::vector<int>{1, 1, 1, 0});
  EXPECT_EQ(none.freeSpeciesCount, 0);
  EXPECT_EQ(none.rank, 0);
  EXPECT_EQ(none.deficiency, 0);
  EXPECT_TRUE(none.weaklyReversible);
}

// The matrices are row-major and are overwritten by their factors, so each case needs its own
// array. In the singular one the pivot is 2 and the second pivot becomes 2 - 0.5 * 4 = 0.
TEST(EquilibriumLu, FactorsFailOnZeroInfiniteOrNaNPivotColumns) {
  int pivots[2];
  double singular[4] = {1.0, 2.0, 2.0, 4.0};
  EXPECT_FALSE(xcore::fast::detail::equilibriumFactor(singular, 2, pivots));
  double infinite[4] = {kInf, 1.0, 1.0, 1.0};
  EXPECT_FALSE(xcore::fast::detail::equilibriumFactor(infinite, 2, pivots));
  double nanDiagonal[4] = {kNaN, 1.0, 5.0, 1.0};  // a NaN on the diagonal is never replaced
  EXPECT_FALSE(xcore::fast::detail::equilibriumFactor(nanDiagonal, 2, pivots));
  // Partial pivoting without scaling: [[1, 2], [3, 4]] x = [5, 6] -> x = [-4, 4.5].
  double a[4] = {1.0, 2.0, 3.0, 4.0};
  ASSERT_TRUE(xcore::fast::detail::equilibriumFactor(a, 2, pivots));
  // Column 0 holds 1 and 3, so row 1 is swapped up. Then 2 - 4/3 = 2/3 is the second pivot, the
  // right side becomes (6, 3), and back substitution gives 3 / (2/3) = 4.5 and (6 - 4 * 4.5) / 3 =
  // -4.
  EXPECT_EQ(pivots[0], 1);
  double b[2] = {5.0, 6.0};
  xcore::fast::detail::equilibriumSolve(a, 2, pivots, b);
  EXPECT_NEAR(b[0], -4.0, 1e-14);
  EXPECT_NEAR(b[1], 4.5, 1e-14);
}

// With k1 = 2, k2 = 3 and a total of 1.5 the root is A = 0.9, B = 0.6. The margin is 10 * 5 = 50,
// enough for Newton to be accepted.
TEST(EquilibriumSolve, IsomerisationMatchesClosedFormAndMargin) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EquilibriumSolver solver = makeSolver(net, 2);
  const double k1 = 2.0, k2 = 3.0, total = 1.5;
  const Solved s = solve(solver, {k1, k2}, {total, 0.0}, 10.0);
  EXPECT_EQ(s.outcome.path, EquilibriumPath::Newton);
  EXPECT_EQ(s.outcome.issue, EquilibriumIssue::None);
  EXPECT_GE(s.outcome.newtonIterations, 1);
  EXPECT_LE(s.outcome.newtonIterations, 60);
  EXPECT_NEAR(s.out[0], k2 * total / (k1 + k2), 1e-13);
  EXPECT_NEAR(s.out[1], k1 * total / (k1 + k2), 1e-13);
  // Single relaxation rate k1 + k2.
  EXPECT_NEAR(s.outcome.relaxationMargin, 10.0 * (k1 + k2), 1e-10);
  // No integration ran, so its result keeps the state Done with no accepted steps, and the
  // trajectory is reset to two species without the stale time point.
  EXPECT_EQ(s.outcome.integration.status, NativeStatus::Done);
  EXPECT_EQ(s.outcome.integration.accepted, 0);
  EXPECT_EQ(s.trajectory.species, 2);
  EXPECT_TRUE(s.trajectory.times.empty());
}

TEST(EquilibriumSolve, AssociationMatchesQuadratic) {
  // A + B = C: k1 (A0 - x)(B0 - x) = k2 (C0 + x).
  std::vector<Reaction> net;
  addPair(net, 0, 1, 2, -1);
  EquilibriumSolver solver = makeSolver(net, 3);
  struct Case {
    double k1, k2, a0, b0, c0;
  };
  // The cases span concentrations from 1e-6 to 5. The last one starts without B, so the reaction
  // runs backwards: x = -0.414, giving A = 1.414, B = 0.414 and C = 0.586.
  for (const Case c : {Case{1e3, 1.0, 1e-3, 2e-3, 0.0}, Case{1.0, 1e-2, 5.0, 1.0, 0.5}, Case{1e6, 1e2, 1e-6, 1e-6, 0.0},
                       Case{10.0, 10.0, 1.0, 0.0, 1.0}}) {
    SCOPED_TRACE(c.k1);
    // The relaxation rate k1 (A + B) + k2 is at least k2, and the smallest k2 is 1e-2, so the
    // margin is at least 1e4 in each case.
    const Solved s = solve(solver, {c.k1, c.k2}, {c.a0, c.b0, c.c0}, 1e6);
    // k1 x^2 - (k1 (A0 + B0) + k2) x + k1 A0 B0 - k2 C0 = 0, the root with A, B >= 0.
    const double qa = c.k1, qb = -(c.k1 * (c.a0 + c.b0) + c.k2), qc = c.k1 * c.a0 * c.b0 - c.k2 * c.c0;
    const double disc = std::sqrt(qb * qb - 4 * qa * qc);
    // This form of the smaller root adds two positive numbers, since qb is negative. The usual
    // (-qb - disc) / (2 qa) would subtract nearly equal ones when qa * qc is small and lose
    // digits.
    const double x = 2 * qc / (-qb + disc);
    ASSERT_TRUE(isNewtonPath(s.outcome.path));
    EXPECT_EQ(s.outcome.issue, EquilibriumIssue::None);
    // The error bound follows the largest start concentration; an absolute 1e-11 would be a far
    // weaker check for the case at 1e-6.
    const double scale = std::max({c.a0, c.b0, c.c0});
    EXPECT_NEAR(s.out[0], c.a0 - x, 1e-11 * scale);
    EXPECT_NEAR(s.out[1], c.b0 - x, 1e-11 * scale);
    EXPECT_NEAR(s.out[2], c.c0 + x, 1e-11 * scale);
  }
}

// Compares networks without a handy closed form with an integration to the same end time, and pins
// the path each kind of network takes.
TEST(EquilibriumSolve, EnzymeAndDeficiencyOneMatchLongIntegration) {
  struct Case {
    const char* name;
    std::vector<Reaction> net;
    int n;
    std::vector<double> rates, conc;
    EquilibriumPath path;
    EquilibriumIssue issue;
  };
  std::vector<Case> cases;
  {
    std::vector<Reaction> net;
    addPair(net, 0, 1, 2, -1);
    addPair(net, 2, -1, 0, 3);
    // Rates follow the order of addPair: forward then reverse for each pair. Three complexes, one
    // linkage class and rank 2 give deficiency 3 - 1 - 2 = 0.
    cases.push_back({"E+S=ES=E+P", net, 4, {10.0, 1.0, 2.0, 0.5}, {0.1, 1.0, 0.0, 0.0}, EquilibriumPath::Newton,
                     EquilibriumIssue::None});
  }
  {
    // A = B, 2A = 2B: deficiency 1, so Newton only polishes a coarse integration.
    std::vector<Reaction> net;
    addPair(net, 0, -1, 1, -1);
    addPair(net, 0, 0, 1, 1);
    // Complexes A, B, 2A and 2B in two linkage classes with rank 1 give 4 - 2 - 1 = 1. The issue
    // is reported although Newton supplies the answer.
    cases.push_back({"deficiency one", net, 2, {1.0, 2.0, 3.0, 0.5}, {1.0, 0.2}, EquilibriumPath::CoarseNewton,
                     EquilibriumIssue::NotCertified});
  }
  {
    // Irreversible A -> B -> C -> A: weakly reversible, hence certified.
    std::vector<Reaction> net{rx(0, -1, 1, -1), rx(1, -1, 2, -1), rx(2, -1, 0, -1)};
    // The steady state is not a detailed balance: a flux runs round the cycle with 1 * A = 2 * B =
    // 3 * C, so A, B, C = 6/11, 3/11, 2/11.
    cases.push_back({"cycle", net, 3, {1.0, 2.0, 3.0}, {1.0, 0.0, 0.0}, EquilibriumPath::Newton,
                     EquilibriumIssue::None});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EquilibriumSolver solver = makeSolver(c.net, c.n);
    const Solved s = solve(solver, c.rates, c.conc, 1e3);
    EXPECT_EQ(s.outcome.path, c.path);
    EXPECT_EQ(s.outcome.issue, c.issue);
    const auto ref = integrated(solver, c.rates, c.conc, 1e3);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(s.out[i], ref[i], 1e-9);
  }
}

// The exact root has x = 1/3, hence A = 2/3, B = 1/6, C = 1/3, which satisfies 3 * A * B = C.
TEST(EquilibriumSolve, WarmStartFromCachedRoot) {
  std::vector<Reaction> net;
  addPair(net, 0, 1, 2, -1);
  EquilibriumSolver solver = makeSolver(net, 3);
  EquilibriumCache cache;
  const std::vector<double> conc{1.0, 0.5, 0.0};
  Solved first = solve(solver, {3.0, 1.0}, conc, 100.0, cache.hint(0, 1, 2));
  // Must hold before the store: a native outcome would leave no root in the cache and the second
  // solve could not start warm.
  ASSERT_EQ(first.outcome.path, EquilibriumPath::Newton);
  cache.store(0, 1, 2, first.outcome, first.out);
  const Solved warm = solve(solver, {3.0, 1.0}, conc, 100.0, cache.hint(0, 1, 2));
  EXPECT_EQ(warm.outcome.path, EquilibriumPath::WarmNewton);
  EXPECT_EQ(warm.outcome.issue, EquilibriumIssue::None);
  // The stored root already solves the equations, so a single iteration confirms it. A higher
  // count would mean that the hint was not used as the start.
  EXPECT_EQ(warm.outcome.newtonIterations, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(warm.out[i], first.out[i], 1e-15);
  // A root of the wrong length is ignored; a NaN root never converges.
  const std::vector<double> shortRoot{0.1, 0.1};
  EXPECT_EQ(solve(solver, {3.0, 1.0}, conc, 100.0, {shortRoot, false}).outcome.path, EquilibriumPath::Newton);
  const std::vector<double> nanRoot{kNaN, kNaN, kNaN};
  // The failed warm attempt falls back to plain Newton, and the NaN must not leak into the answer.
  const Solved fromNaN = solve(solver, {3.0, 1.0}, conc, 100.0, {nanRoot, false});
  EXPECT_EQ(fromNaN.outcome.path, EquilibriumPath::Newton);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fromNaN.out[i], first.out[i], 1e-14);
}

// A Newton root is accepted only if the relaxation margin, the slowest relaxation rate times the
// interval, is at least 30. These tests pin the bound from both sides.
TEST(EquilibriumSolve, RelaxationMarginGate) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EquilibriumSolver solver = makeSolver(net, 2);
  // k1 + k2 = 1: the margin is the interval itself, exactly.
  const std::vector<double> rates{0.25, 0.75};
  // 0.25 and 0.75 are exact in binary, so the margin is exactly 30.0. It passes, which shows that
  // the bound itself is included.
  const Solved exact = solve(solver, rates, {1.0, 0.0}, 30.0);
  EXPECT_EQ(exact.outcome.path, EquilibriumPath::Newton);
  EXPECT_EQ(exact.outcome.relaxationMargin, 30.0);

  const Solved tooShort = solve(solver, rates, {1.0, 0.0}, 29.5);
  EXPECT_EQ(tooShort.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(tooShort.outcome.issue, EquilibriumIssue::EndTimeTooShort);
  // Newton did converge here; only the margin rejects its root. The iterations and the margin stay
  // in the outcome to explain the refusal.
  EXPECT_GE(tooShort.outcome.newtonIterations, 1);
  EXPECT_EQ(tooShort.outcome.relaxationMargin, 29.5);
  EXPECT_EQ(tooShort.outcome.integration.status, NativeStatus::Done);
  EXPECT_GT(tooShort.outcome.integration.accepted, 0);
  ASSERT_FALSE(tooShort.trajectory.times.empty());
  EXPECT_EQ(tooShort.trajectory.times.back(), 29.5);
  // out is the integrated end state: A(t) = 0.75 + 0.25 exp(-t).
  EXPECT_NEAR(tooShort.out[0], 0.75 + 0.25 * std::exp(-29.5), 1e-8);

  // A converged warm root that fails goes straight to integration (1 iteration: no plain Newton).
  const Solved warmShort = solve(solver, rates, {1.0, 0.0}, 29.5, {exact.out, false});
  EXPECT_EQ(warmShort.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(warmShort.outcome.issue, EquilibriumIssue::EndTimeTooShort);
  EXPECT_EQ(warmShort.outcome.newtonIterations, 1);
  EXPECT_EQ(warmShort.outcome.relaxationMargin, 29.5);

  // An interval of length 0 gives margin 0, and integrating over it returns the start state.
  const Solved empty = solve(solver, rates, {1.0, 0.0}, 0.0);
  EXPECT_EQ(empty.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(empty.outcome.issue, EquilibriumIssue::EndTimeTooShort);
  EXPECT_EQ(empty.outcome.relaxationMargin, 0.0);
  EXPECT_EQ(empty.out, (std::vector<double>{1.0, 0.0}));

  // Nothing can react: no pivot columns, so any interval will do.
  const Solved still = solve(solver, {0.0, 0.0}, {1.0, 2.0}, 0.0);
  EXPECT_EQ(still.outcome.path, EquilibriumPath::Newton);
  EXPECT_EQ(still.outcome.relaxationMargin, kInf);
  EXPECT_EQ(still.out, (std::vector<double>{1.0, 2.0}));
}

// If free, A and B would both go to 0.5 with equal rates; 0.3 and 0.7 must come back unchanged.
// The empty system still counts as one iteration.
TEST(EquilibriumSolve, NoFreeSpecies) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EquilibriumSolver solver = makeSolver(net, 2, {1, 1});
  const Solved s = solve(solver, {1.0, 1.0}, {0.3, 0.7}, 1.0);
  EXPECT_EQ(s.outcome.path, EquilibriumPath::Newton);
  EXPECT_EQ(s.outcome.newtonIterations, 1);
  EXPECT_EQ(s.outcome.relaxationMargin, kInf);
  EXPECT_EQ(s.out, (std::vector<double>{0.3, 0.7}));
}

// Only A + B is conserved, because F is held and acts as part of the rate constant. Here the ratio
// is 4 * 0.5 / 2 = 1, so A = B = 0.5.
TEST(EquilibriumSolve, FixedSpeciesKeepTheirConcentration) {
  // A + F = B with F held at c: B / A = K c.
  std::vector<Reaction> net;
  addPair(net, 0, 1, 2, -1);
  EquilibriumSolver solver = makeSolver(net, 3);
  const double k1 = 4.0, k2 = 2.0, c = 0.5;
  const Solved s = solve(solver, {k1, k2}, {1.0, c, 0.0}, 100.0, {}, {0, 1, 0});
  EXPECT_EQ(s.outcome.path, EquilibriumPath::Newton);
  EXPECT_EQ(s.out[1], c);
  const double ratio = k1 * c / k2;
  EXPECT_NEAR(s.out[0], 1.0 / (1.0 + ratio), 1e-13);
  EXPECT_NEAR(s.out[2], ratio / (1.0 + ratio), 1e-13);
}

// Pins the order of the checks: negative rates, then the mark of an earlier integration, then
// certification. The first two come before the reduction is looked up, hence the checks on the
// cache size.
TEST(EquilibriumSolve, FallbackOrder) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EquilibriumSolver solver = makeSolver(net, 2);
  const std::vector<double> conc{1.0, 0.0};
  const std::vector<double> goodRoot{0.6, 0.4};

  // A negative constant wins over a certified network and a usable root; no reduction is made.
  const Solved negative = solve(solver, {1.0, -1.0, -5.0}, conc, 100.0, {goodRoot, false});
  EXPECT_EQ(negative.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(negative.outcome.issue, EquilibriumIssue::NegativeRate);
  EXPECT_EQ(negative.outcome.newtonIterations, 0);
  EXPECT_TRUE(solver.reductions.empty());
  // Values beyond the reaction count are not examined.
  EXPECT_EQ(solve(solver, {1.0, 1.0, -5.0}, conc, 100.0).outcome.path, EquilibriumPath::Newton);

  const std::size_t cached = solver.reductions.size();
  // Zero concentrations would give a support pattern not yet cached, so the unchanged size shows
  // that the reduction was never asked for.
  const Solved before = solve(solver, {1.0, 1.0}, {0.0, 0.0}, 100.0, {goodRoot, true});
  EXPECT_EQ(before.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(before.outcome.issue, EquilibriumIssue::IntegratedBefore);
  EXPECT_EQ(solver.reductions.size(), cached);
  EXPECT_EQ(before.out, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(before.trajectory.times.back(), 100.0);

  // One-way A -> B: not weakly reversible. Coarse integration, then Newton.
  const Solved oneWay = solve(solver, {1.0, 0.0}, conc, 100.0, {goodRoot, false});
  EXPECT_EQ(oneWay.outcome.path, EquilibriumPath::CoarseNewton);
  EXPECT_EQ(oneWay.outcome.issue, EquilibriumIssue::NotCertified);
  EXPECT_NEAR(oneWay.outcome.relaxationMargin, 100.0, 1e-9);
  EXPECT_EQ(oneWay.out[0], 0.0);
  EXPECT_NEAR(oneWay.out[1], 1.0, 1e-15);
  // Coarse state within 1 % of the root, but k t = 10 < 30.
  const Solved shortOneWay = solve(solver, {1.0, 0.0}, conc, 10.0);
  EXPECT_EQ(shortOneWay.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(shortOneWay.outcome.issue, EquilibriumIssue::EndTimeTooShort);
  EXPECT_NEAR(shortOneWay.outcome.relaxationMargin, 10.0, 1e-9);
  EXPECT_NEAR(shortOneWay.out[0], std::exp(-10.0), 1e-9);
  // Coarse state far from the root: A = exp(-1).
  const Solved differs = solve(solver, {1.0, 0.0}, conc, 1.0);
  EXPECT_EQ(differs.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(differs.outcome.issue, EquilibriumIssue::RootDiffers);
  EXPECT_EQ(differs.outcome.newtonIterations, 0);
  EXPECT_EQ(differs.outcome.relaxationMargin, 0.0);
  EXPECT_NEAR(differs.out[0], std::exp(-1.0), 1e-9);
}

// NaN must end in the native integration and never be reported as a converged root.
TEST(EquilibriumSolve, NaNNeverConverges) {
  // B -> A makes A present although its concentration is NaN.
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EquilibriumSolver solver = makeSolver(net, 2);
  const Solved s = solve(solver, {1.0, 1.0}, {kNaN, 1.0}, 100.0);
  EXPECT_EQ(s.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(s.outcome.issue, EquilibriumIssue::NewtonNotConverged);
  EXPECT_EQ(s.outcome.newtonIterations, 0);
  // A NaN rate constant is not negative; it breaks Newton instead.
  const Solved nanRate = solve(solver, {kNaN, 1.0}, {1.0, 1.0}, 100.0);
  // The exact issue is left open; only NegativeRate is ruled out, since NaN < 0 is false.
  EXPECT_NE(nanRate.outcome.issue, EquilibriumIssue::NegativeRate);
  EXPECT_EQ(nanRate.outcome.path, EquilibriumPath::NativeIntegration);
}

// Builds the overflow case by editing the cached reduction, as a network this small would not
// overflow by itself.
TEST(EquilibriumSolve, InexactReductionIsNeverCertified) {
  // A reduction whose integer elimination overflowed, as the reduction records it.
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EquilibriumSolver solver = makeSolver(net, 2);
  const std::vector<double> rates{2.0, 3.0}, conc{1.0, 0.0};
  // The reference points into the solver's cache. The later calls use the same rates,
  // concentrations and flags, so they find this edited entry instead of building a new one.
  auto& red = const_cast<EquilibriumSolver::Reduction&>(solver.reduction(rates, conc, {}));
  red.exact = false;
  red.pivotColumns.clear();
  red.lawColumns.clear();
  red.conservationLaws.clear();
  red.stoichiometricBasis.clear();
  red.deficiency = 1;
  const Solved s = solve(solver, rates, conc, 100.0);
  EXPECT_EQ(s.outcome.path, EquilibriumPath::NativeIntegration);
  EXPECT_EQ(s.outcome.issue, EquilibriumIssue::NotCertified);
  // The integration still gives the right state, 3 / (2 + 3) = 0.6, while the sensitivities, which
  // have no integration to fall back on here, are refused.
  EXPECT_NEAR(s.out[0], 0.6, 1e-9);
  EXPECT_TRUE(sens(solver, rates, conc, s.out, {0}, {0.0, 0.0}).empty());
}

// Entries are keyed by three ints. A Newton answer stores its root; a native one sets the
// integrated mark, which then stays for good.
TEST(EquilibriumCache, HintAndStore) {
  EquilibriumCache cache;
  EquilibriumHint h = cache.hint(1, 2, 3);
  EXPECT_TRUE(h.root.empty());
  EXPECT_FALSE(h.integrated);

  // A default outcome counts as a Newton answer, so storing it keeps the root.
  EquilibriumOutcome newton;
  EquilibriumOutcome native;
  native.path = EquilibriumPath::NativeIntegration;
  const std::vector<double> root{0.25, 0.75};
  cache.store(1, 2, 3, newton, root);
  h = cache.hint(1, 2, 3);
  EXPECT_EQ(std::vector<double>(h.root.begin(), h.root.end()), root);
  EXPECT_FALSE(h.integrated);
  // Keys differing in any one int are separate.
  EXPECT_TRUE(cache.hint(0, 2, 3).root.empty());
  EXPECT_TRUE(cache.hint(1, 0, 3).root.empty());
  EXPECT_TRUE(cache.hint(1, 2, 0).root.empty());

  // The root is passed in but not kept: after a native answer the hint carries only the mark.
  cache.store(4, 5, 6, native, root);
  h = cache.hint(4, 5, 6);
  EXPECT_TRUE(h.root.empty());
  EXPECT_TRUE(h.integrated);
  // A later Newton answer brings the root back but never clears the mark.
  cache.store(4, 5, 6, newton, root);
  h = cache.hint(4, 5, 6);
  EXPECT_EQ(h.root.size(), 2u);
  EXPECT_TRUE(h.integrated);
  // Looking up unknown keys adds no entry, and the second store under 4, 5, 6 updates the existing
  // one.
  EXPECT_EQ(cache.entries.size(), 2u);
  EXPECT_EQ(cache.entries[0].experiment, 1);
}

TEST(EquilibriumNames, Texts) {
  using xcore::fast::toString;
  EXPECT_EQ(toString(EquilibriumPath::WarmNewton), "warm Newton");
  EXPECT_EQ(toString(EquilibriumPath::CoarseNewton), "Newton after coarse integration");
  EXPECT_EQ(toString(EquilibriumPath::NativeIntegration), "native integration");
  // Values that name no enumerator must print as a question mark. If an enumerator is added that
  // takes the value 4 or 7, the casts here need a larger number.
  EXPECT_EQ(toString(static_cast<EquilibriumPath>(4)), "?");
  EXPECT_EQ(toString(EquilibriumIssue::NotCertified), "network not certified (deficiency or reversibility)");
  EXPECT_EQ(toString(EquilibriumIssue::EndTimeTooShort), "end time shorter than the relaxation margin");
  EXPECT_EQ(toString(EquilibriumIssue::IntegratedBefore), "an earlier call integrated this endpoint");
  EXPECT_EQ(toString(static_cast<EquilibriumIssue>(7)), "?");
}

// From A = k2 T / (k1 + k2): dA/dk1 = -3 * 1.5 / 25 = -0.18 and dA/dA0 = 3 / 5 = 0.6, with the
// opposite sign and 0.4 for B.
TEST(EquilibriumSensitivities, IsomerisationClosedForm) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EquilibriumSolver solver = makeSolver(net, 2);
  const double k1 = 2.0, k2 = 3.0, total = 1.5, sum = k1 + k2;
  const std::vector<double> rates{k1, k2}, conc{total, 0.0};
  const Solved s = solve(solver, rates, conc, 100.0);
  // Columns: k1; no rate constant with d/dA0; -5 counts as none; k1 again.
  const auto out = sens(solver, rates, conc, s.out, {0, -1, -5, 0}, {0, 1, 1, 0, 0, 0, 0, 0});
  ASSERT_EQ(out.size(), 8u);
  const double dk = k2 * total / (sum * sum);
  EXPECT_NEAR(out[0], -dk, 1e-14);
  EXPECT_NEAR(out[4], dk, 1e-14);
  EXPECT_NEAR(out[1], k2 / sum, 1e-14);
  EXPECT_NEAR(out[5], k1 / sum, 1e-14);
  // Equal requests must give bit-identical columns, whatever their position.
  EXPECT_EQ(out[2], out[1]);
  EXPECT_EQ(out[6], out[5]);
  EXPECT_EQ(out[3], out[0]);
  EXPECT_EQ(out[7], out[4]);
}

TEST(EquilibriumSensitivities, FixedSpeciesConcentration) {
  // A + F = B with F held at c; the parameter is c.
  std::vector<Reaction> net;
  addPair(net, 0, 1, 2, -1);
  EquilibriumSolver solver = makeSolver(net, 3);
  const double k1 = 4.0, k2 = 2.0, c = 0.5;
  const std::vector<double> rates{k1, k2}, conc{1.0, c, 0.0};
  const std::vector<int> fixed{0, 1, 0};
  const Solved s = solve(solver, rates, conc, 100.0, {}, fixed);
  const auto out = sens(solver, rates, conc, s.out, {-1}, {0.0, 1.0, 0.0}, fixed);
  ASSERT_EQ(out.size(), 3u);
  // The derivative of A = k2 / (k1 c + k2) with respect to c, written with A itself: 4 * 0.5 / (2
  // + 2) = 0.5. The held species passes its own initial sensitivity through unchanged.
  const double d = k1 * s.out[0] / (k1 * c + k2);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_NEAR(out[0], -d, 1e-14);
  EXPECT_NEAR(out[2], d, 1e-14);
}

TEST(EquilibriumSensitivities, MatchFiniteDifferencesOfTheRoot) {
  std::vector<Reaction> net;
  addPair(net, 0, 1, 2, -1);
  addPair(net, 2, -1, 0, 3);
  EquilibriumSolver solver = makeSolver(net, 4);
  const std::vector<double> rates{10.0, 1.0, 2.0, 0.5}, conc{0.1, 1.0, 0.0, 0.0};
  const Solved s = solve(solver, rates, conc, 1e3);
  ASSERT_EQ(s.outcome.path, EquilibriumPath::Newton);
  // One column per rate constant and one for the initial substrate S0.
  std::vector<double> initial(4 * 5, 0.0);
  // Row 1 is S and column 4 is the one without a rate constant.
  initial[1 * 5 + 4] = 1.0;
  const auto out = sens(solver, rates, conc, s.out, {0, 1, 2, 3, -1}, initial);
  ASSERT_EQ(out.size(), 20u);
  // Solves from scratch without a hint, so both sides of a difference are found independently.
  const auto rootAt = [&](std::vector<double> k, std::vector<double> c0) { return solve(solver, k, c0, 1e3).out; };
  for (int p = 0; p < 5; ++p) {
    std::vector<double> kUp = rates, kDown = rates, cUp = conc, cDown = conc;
    double h = 0.0;
    if (p < 4) {
      // The rate step is relative, as the constants differ by a factor of 20. The smallest 2h is
      // 1e-5, so the 1e-7 bound below needs roots accurate to about 1e-12.
      h = 1e-5 * rates[p];
      kUp[p] += h;
      kDown[p] -= h;
    } else {
      h = 1e-5;
      cUp[1] += h;
      cDown[1] -= h;
    }
    const auto up = rootAt(kUp, cUp), down = rootAt(kDown, cDown);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "column " << p << " species " << i);
      EXPECT_NEAR(out[i * 5 + p], (up[i] - down[i]) / (2 * h), 1e-7);
    }
  }
}

TEST(EquilibriumSensitivities, Refusals) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  EquilibriumSolver solver = makeSolver(net, 2);
  const std::vector<double> eq{0.6, 0.4}, conc{1.0, 0.0};
  // Size checks leave the model alone.
  solver.model.setRates(std::vector<double>{7.0, 8.0});
  EXPECT_TRUE(sens(solver, {1.0, 1.0}, conc, eq, {}, {}).empty());
  // One column for two species needs two initial values, not one.
  EXPECT_TRUE(sens(solver, {1.0, 1.0}, conc, eq, {0}, {0.0}).empty());
  NativeSensitivity request{{0}, {0.0, 0.0}};
  std::vector<double> tooLong(3);
  // Called directly because sens() sizes the buffer itself; two entries would be right, and three
  // are refused.
  EXPECT_FALSE(solver.sensitivities(std::vector<double>{1.0, 1.0}, conc, {}, eq, request, tooLong));
  EXPECT_EQ(solver.model.rates, (std::vector<double>{7.0, 8.0}));
  EXPECT_TRUE(solver.reductions.empty());
  // Reaction index beyond the reactions; a named reaction with constant 0.
  EXPECT_TRUE(sens(solver, {1.0, 1.0}, conc, eq, {2}, {0.0, 0.0}).empty());
  EXPECT_TRUE(sens(solver, {1.0, 0.0}, conc, {0.0, 1.0}, {1}, {0.0, 0.0}).empty());
  // Unlike the size checks, the refusal for a zero constant comes after the rates were set, so the
  // model now holds those of the last call.
  EXPECT_EQ(solver.model.rates, (std::vector<double>{1.0, 0.0}));
}

// C is absent and nothing produces it, so C -> A does not run despite its constant of 5, and that
// constant has no influence on the root.
TEST(EquilibriumSensitivities, AbsentAndInactive) {
  // A = B, plus C -> A with C absent: active rate constant, inactive reaction.
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  net.push_back(rx(2, -1, 0, -1));
  EquilibriumSolver solver = makeSolver(net, 3);
  const std::vector<double> rates{1.0, 1.0, 5.0}, conc{1.0, 0.0, 0.0}, eq{0.5, 0.5, 0.0};
  // The column of C -> A gets its initial sensitivities only: d/dA0 here.
  const auto out = sens(solver, rates, conc, eq, {2}, {1.0, 0.0, 0.0});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[0], 0.5, 1e-15);
  EXPECT_NEAR(out[1], 0.5, 1e-15);
  EXPECT_EQ(out[2], 0.0);
  // An absent species may not carry an initial sensitivity, not even NaN.
  EXPECT_TRUE(sens(solver, rates, conc, eq, {-1}, {0.0, 0.0, 1.0}).empty());
  EXPECT_TRUE(sens(solver, rates, conc, eq, {-1}, {0.0, 0.0, kNaN}).empty());
}

TEST(EquilibriumSensitivities, NoFreeSpeciesAndSingularRoot) {
  std::vector<Reaction> net;
  addPair(net, 0, -1, 1, -1);
  net.push_back(rx(2, -1, 0, -1));
  EquilibriumSolver solver = makeSolver(net, 3);
  // A fixed; B absent and no longer produced (A = B switched off); C absent.
  const auto out = sens(solver, {0.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {-1, -1}, {3.0, 4.0, 0, 0, 0, 0},
                        {1, 0, 0});
  // A's row repeats its initial sensitivities 3 and 4, as a fixed species does; the absent B and C
  // get zeros.
  EXPECT_EQ(out, (std::vector<double>{3.0, 4.0, 0.0, 0.0, 0.0, 0.0}));

  // 2A -> B alone, at a root without A: the rate row of A vanishes.
  std::vector<Reaction> dimer{rx(0, 0, 1, -1)};
  EquilibriumSolver d = makeSolver(dimer, 2);
  // The derivative of the A * A rate is proportional to A and so is 0 here. Only the conservation
  // row (0.5, 1) is left for two unknowns, the matrix is singular and the request is refused.
  EXPECT_TRUE(sens(d, {1.0}, {1.0, 0.0}, {0.0, 0.5}, {0}, {0.0, 0.0}).empty());
}

}  // namespace

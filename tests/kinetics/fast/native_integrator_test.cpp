/*
 * Checks the native integrator against closed forms, published stiff reference values and its own
 * run-time-size instance. A typical test builds a model from reactions and rates, integrates it
 * into a NativeTrajectory and reads the recorded columns back: one time, one block of
 * concentrations and one block of derivatives per column, the first being the start state. Besides
 * accuracy, the tests pin the contract around the call: which inputs are refused, what the status
 * and the step counts say, how held species behave, and when an existing trajectory is appended to
 * or reset.
 */
#include "kinetics/fast/native_integrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "kinetics/fast/native_test_support.h"
#include "kinetics/fast/native_model.h"
#include "support/special_values.h"

namespace {

using kinetics::Reaction;
using xcore::fast::integrateMixstep;
using xcore::fast::integrateMixstepGeneric;
using xcore::fast::NativeModel;
using xcore::fast::NativeResult;
using xcore::fast::NativeStatus;
using xcore::fast::NativeTolerance;
using xcore::fast::NativeTrajectory;
using native_test::bits;
using native_test::expectSameBits;
using native_test::makeModel;
using native_test::rx;
using native_test::tight;

// Concentrations lie column after column with one entry per species, so with 3 species, column 2,
// species 1 is entry 2 * 3 + 1 = 7. Neither index is checked; callers stay below times.size() and
// the species count.
double at(const NativeTrajectory& t, std::size_t column, int species) {
  return t.concentrations[column * static_cast<std::size_t>(t.species) + static_cast<std::size_t>(species)];
}

// Derivatives share the layout of the concentrations, so the same column and species address the
// matching slope.
double derivativeAt(const NativeTrajectory& t, std::size_t column, int species) {
  return t.derivatives[column * static_cast<std::size_t>(t.species) + static_cast<std::size_t>(species)];
}

// The trajectory is filled with a recognisable state first, so a call that reset or appended
// before validating its input would change the 5 or the 42.
TEST(NativeIntegrator, RefusedInputLeavesTheTrajectoryAlone) {
  NativeModel decay = makeModel({rx(0, -1, -1, -1)}, 1, {1.0});
  NativeModel none;  // speciesCount 0
  NativeModel tooBig = decay;
  tooBig.speciesCount = 33;
  struct Case {
    const NativeModel* model;
    std::vector<double> y0;
    double t0, t1;
  };
  // Each case breaks one condition: no species, one species above the accepted 32, no start
  // values, a reversed interval, or a bound that is not finite. The 33-species case supplies 33
  // start values, so a short start vector cannot be the reason for its refusal.
  const std::vector<Case> cases = {
      {&none, {1.0}, 0, 1},     {&tooBig, std::vector<double>(33, 1.0), 0, 1},
      {&decay, {}, 0, 1},       {&decay, {1.0}, 1, 0},  // backwards
      {&decay, {1.0}, 0, kNaN}, {&decay, {1.0}, kNaN, 1}, {&decay, {1.0}, 0, kInf}, {&decay, {1.0}, -kInf, 0},
  };
  for (const Case& c : cases) {
    NativeTrajectory traj;
    traj.species = 5;
    traj.times = {42.0};
    const NativeResult r = integrateMixstep(*c.model, c.y0, c.t0, c.t1, tight(1e-8), {}, traj);
    EXPECT_EQ(r.status, NativeStatus::BadInput) << c.t0 << " " << c.t1;
    EXPECT_EQ(r.accepted, 0);
    EXPECT_EQ(r.rejected, 0);
    EXPECT_EQ(traj.species, 5);
    EXPECT_EQ(traj.times, std::vector<double>{42.0});
    // The run-time-size entry point has to refuse the same inputs, although it is called directly.
    EXPECT_EQ(integrateMixstepGeneric(*c.model, c.y0, c.t0, c.t1, tight(1e-8), {}, traj).status,
              NativeStatus::BadInput);
  }
}

// With t0 equal to t1 the call succeeds without a step, yet still records a complete start column.
// Its derivatives come from the model: rate 3 times A = 2 gives 6, so A has -6 and B has +6.
TEST(NativeIntegrator, EmptyIntervalRecordsTheStartOnly) {
  NativeModel m = makeModel({rx(0, -1, 1, -1)}, 2, {3.0});
  NativeTrajectory traj;
  const NativeResult r = integrateMixstep(m, std::vector<double>{2.0, 0.5}, 4.0, 4.0, tight(1e-6), {}, traj);
  EXPECT_EQ(r.status, NativeStatus::Done);
  EXPECT_EQ(r.accepted, 0);
  EXPECT_EQ(traj.times, std::vector<double>{4.0});
  EXPECT_EQ(traj.concentrations, (std::vector<double>{2.0, 0.5}));
  EXPECT_EQ(traj.derivatives, (std::vector<double>{-6.0, 6.0}));
}

TEST(NativeIntegrator, FirstStepSize) {
  // y' = -k y with k = 5 on [0, 10]: (t1 - t0) / 1000 = 0.01 without strict control,
  // min(0.01, 0.01 / k) = 0.002 with it (the Jacobian bound 1 / k is larger).
  NativeModel m = makeModel({rx(0, -1, -1, -1)}, 1, {5.0});
  for (bool strict : {false, true}) {
    NativeTolerance tol{1e-6, 1e-6, false, 1e-4, strict, 0};
    NativeTrajectory traj;
    const NativeResult r = integrateMixstep(m, std::vector<double>{1.0}, 0.0, 10.0, tol, {}, traj);
    ASSERT_EQ(r.status, NativeStatus::Done);
    ASSERT_GE(traj.times.size(), 2u);
    // The start time is 0, so the second recorded time is the first step size itself. This relies
    // on the first attempt being accepted, since a rejected one would be retried with another
    // size.
    EXPECT_DOUBLE_EQ(traj.times[1], strict ? 0.002 : 0.01) << strict;
    // Compared exactly: the last step has to land on t1 and not merely near it.
    EXPECT_EQ(traj.times.back(), 10.0);
  }
}

// One mechanism with its analytic solution; exact returns n concentrations in species order,
// matching one trajectory column.
struct ClosedForm {
  const char* name;
  std::vector<Reaction> reactions;
  int n;
  std::vector<double> rates;
  std::vector<double> y0;
  double t0, t1;
  std::function<std::vector<double>(double)> exact;  // of the time since t0
};

// In rx the two reactants come first and then the two products, with -1 for an empty place. The
// lambdas capture the rate constants by value because they outlive this function's locals.
std::vector<ClosedForm> closedForms() {
  const double k = 1.7, kf = 2.0, kr = 0.5, k1 = 1.3, k2 = 0.4, k2nd = 0.8;
  return {
      {"A -> B", {rx(0, -1, 1, -1)}, 2, {k}, {2.0, 0.25}, 0.0, 5.0,
       [=](double t) { return std::vector<double>{2.0 * std::exp(-k * t), 2.25 - 2.0 * std::exp(-k * t)}; }},
      {"A = B", {rx(0, -1, 1, -1), rx(1, -1, 0, -1)}, 2, {kf, kr}, {1.0, 0.0}, 10.0, 14.0,
       [=](double t) {
         // Equilibrium share of A: 0.5 / 2.5 = 0.2, so A falls from 1 to 0.2 with the summed rate
         // 2.5. This case starts at t = 10, which shows that only elapsed time matters.
         const double eq = kr / (kf + kr);
         const double a = eq + (1.0 - eq) * std::exp(-(kf + kr) * t);
         return std::vector<double>{a, 1.0 - a};
       }},
      {"A -> B -> C", {rx(0, -1, 1, -1), rx(1, -1, 2, -1)}, 3, {k1, k2}, {1.0, 0.0, 0.0}, 0.0, 20.0,
       [=](double t) {
         const double a = std::exp(-k1 * t);
         // Divides by k2 - k1, here 0.4 - 1.3 = -0.9; equal constants would need a different
         // formula.
         const double b = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
         return std::vector<double>{a, b, 1.0 - a - b};
       }},
      {"A + A -> B", {rx(0, 0, 1, -1)}, 2, {k2nd}, {1.5, 0.0}, 0.0, 30.0,
       [=](double t) {
         // One event consumes two A, so dA/dt = -2 k A^2 and 1/A grows by 2 * 0.8 = 1.6 per unit
         // time from 1/1.5. Each pair of A yields one B, hence the half in the next line.
         const double a = 1.0 / (1.0 / 1.5 + 2.0 * k2nd * t);
         return std::vector<double>{a, (1.5 - a) / 2.0};
       }},
      // Negative start values are carried through, never clipped.
      {"negative A -> B", {rx(0, -1, 1, -1)}, 2, {k}, {-1.0, 0.0}, 0.0, 3.0,
       [=](double t) { return std::vector<double>{-std::exp(-k * t), -1.0 + std::exp(-k * t)}; }},
  };
}

TEST(NativeIntegrator, MatchesClosedForms) {
  for (const ClosedForm& c : closedForms()) {
    NativeModel m = makeModel(c.reactions, c.n, c.rates);
    NativeTrajectory traj;
    const NativeResult r = integrateMixstep(m, c.y0, c.t0, c.t1, tight(1e-9), {}, traj);
    ASSERT_EQ(r.status, NativeStatus::Done) << c.name;
    // Rejected attempts leave no column: the trajectory holds the start plus one column per
    // accepted step.
    EXPECT_EQ(static_cast<std::size_t>(r.accepted) + 1, traj.times.size()) << c.name;
    EXPECT_EQ(traj.times.back(), c.t1) << c.name;
    EXPECT_EQ(traj.times.front(), c.t0) << c.name;
    bool negativeSeen = false;
    for (std::size_t col = 0; col < traj.times.size(); ++col) {
      if (col > 0) {
        EXPECT_GT(traj.times[col], traj.times[col - 1]) << c.name;
      }
      // The whole path is compared, not just its end, at the times the integrator chose itself.
      const std::vector<double> want = c.exact(traj.times[col] - c.t0);
      std::vector<double> y(traj.concentrations.begin() + static_cast<std::ptrdiff_t>(col * c.n),
                            traj.concentrations.begin() + static_cast<std::ptrdiff_t>((col + 1) * c.n));
      std::vector<double> f(c.n);
      // Recomputing the right-hand side from the stored state and comparing bits shows that the
      // recorded slope belongs to exactly this state, not to a nearby stage or an earlier step.
      m.rhs(y.data(), f.data());
      for (int i = 0; i < c.n; ++i) {
        EXPECT_NEAR(y[i], want[i], 1e-7) << c.name << " t=" << traj.times[col] << " species " << i;
        // Each column carries the model derivative at its own state.
        EXPECT_EQ(bits(derivativeAt(traj, col, i)), bits(f[i])) << c.name;
        negativeSeen = negativeSeen || y[i] < 0;
      }
    }
    // Works in both directions: the negative start must stay visible, and the cases with
    // non-negative starts must not dip below zero in any column.
    EXPECT_EQ(negativeSeen, c.y0[0] < 0) << c.name;
  }
}

TEST(NativeIntegrator, RobertsonStiffReference) {
  // A -> B (0.04), B + B -> B + C (3e7), B + C -> A + C (1e4). Reference values from the
  // standard stiff test set: t = 40 and t = 1e11.
  NativeModel m = makeModel({rx(0, -1, 1, -1), rx(1, 1, 1, 2), rx(1, 2, 0, 2)}, 3, {0.04, 3e7, 1e4});
  struct Ref {
    double t;
    double y[3];
  };
  const Ref refs[] = {{40.0, {0.7158270687193077, 9.185534764557e-6, 0.2841637457475}},
                      {1e11, {0.2083340149701255e-07, 0.8333360770334713e-13, 0.9999999791665050}}};
  for (const Ref& ref : refs) {
    NativeTolerance tol{1e-14, 1e-9, false, 1e-4, true, 0};
    NativeTrajectory traj;
    const NativeResult r = integrateMixstep(m, std::vector<double>{1.0, 0.0, 0.0}, 0.0, ref.t, tol, {}, traj);
    ASSERT_EQ(r.status, NativeStatus::Done) << ref.t;
    const std::size_t last = traj.times.size() - 1;
    // The bound is relative for each species, because at t = 1e11 B is about 8e-14 and a common
    // absolute bound would accept even zero for it.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(at(traj, last, i), ref.y[i], 1e-6 * std::fabs(ref.y[i])) << "t=" << ref.t << " species " << i;
  }
}

// Random mechanisms of uni- and bimolecular steps over n species.
std::vector<Reaction> randomReactions(int n, std::mt19937& gen) {
  // The range includes -1, so a drawn place may stay empty and steps with one or two species on a
  // side both occur.
  std::uniform_int_distribution<int> species(-1, n - 1);
  std::vector<Reaction> out;
  const int pairs = n + 2;
  for (int p = 0; p < pairs; ++p) {
    Reaction f = rx(species(gen), species(gen), species(gen), species(gen));
    // A forward step must consume something; if both reactant places came out empty, species p % n
    // is put in, which is always a valid index.
    if (f.reactant0 < 0 && f.reactant1 < 0) f.reactant0 = p % n;
    out.push_back(f);
    // Each step is followed by its reverse, giving 2 * (n + 2) reactions. The reverse can have an
    // empty reactant side when the forward step drew no products.
    out.push_back(rx(f.product0, f.product1, f.reactant0, f.reactant1));
  }
  return out;
}

// Both entry points get identical input and must return the same status, step counts and bits,
// since a difference in rounding could change a step decision and let the runs drift apart. The
// sizes run to 17, one past the largest fixed-size factorisation.
TEST(NativeIntegrator, SpecialisedInstancesEqualTheGenericOne) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> rate(0.05, 20.0), conc(0.0, 2.0);
  for (int n = 1; n <= 17; ++n) {
    for (int variant = 0; variant < 3; ++variant) {
      const std::vector<Reaction> reactions = randomReactions(n, gen);
      std::vector<double> k(reactions.size());
      for (double& v : k) v = rate(gen);
      NativeModel m = makeModel(reactions, n, k);
      std::vector<double> y0(n);
      for (double& v : y0) v = conc(gen);
      std::vector<int> fixed;
      // Only the last variant holds a species, the middle one, and only if another is left to
      // move. An empty flag vector holds none.
      if (variant == 2 && n > 1) {
        fixed.assign(n, 0);
        fixed[n / 2] = 1;
      }
      // The variants switch the two boolean controls separately and then together. The limit of
      // 5000 attempts bounds a hard random case; ending on it is acceptable as long as both
      // instances do so alike.
      NativeTolerance tol{1e-7, 1e-6, variant != 0, 1e-4, variant != 1, 5000};
      NativeTrajectory a, b;
      const NativeResult ra = integrateMixstep(m, y0, 0.0, 3.0, tol, fixed, a);
      const NativeResult rb = integrateMixstepGeneric(m, y0, 0.0, 3.0, tol, fixed, b);
      ASSERT_EQ(ra.status, rb.status) << "n=" << n;
      EXPECT_EQ(ra.accepted, rb.accepted) << "n=" << n;
      EXPECT_EQ(ra.rejected, rb.rejected) << "n=" << n;
      EXPECT_GT(ra.accepted, 0) << "n=" << n;
      expectSameBits(a.times, b.times, "times");
      expectSameBits(a.concentrations, b.concentrations, "concentrations");
      expectSameBits(a.derivatives, b.derivatives, "derivatives");
    }
  }
}

TEST(NativeIntegrator, HeldSpeciesStayConstant) {
  // A + B -> C with B held: A decays with the pseudo-first-order constant k * B0. If B
  // drifted inside a step, A would see a smaller B and fall behind the closed form.
  const double k = 3.0, b0 = 2.0;
  NativeModel m = makeModel({rx(0, 1, 2, -1)}, 3, {k});
  const std::vector<double> y0 = {1.0, b0, 0.0};
  NativeTrajectory traj;
  // The flag 5 shows that any non-zero entry holds a species, not only 1.
  const NativeResult r = integrateMixstep(m, y0, 0.0, 2.0, tight(1e-10), std::vector<int>{0, 5, 0}, traj);
  ASSERT_EQ(r.status, NativeStatus::Done);
  ASSERT_GT(traj.times.size(), 3u);
  EXPECT_EQ(derivativeAt(traj, 0, 1), -k * 1.0 * b0);  // the start column keeps the model derivative
  for (std::size_t col = 0; col < traj.times.size(); ++col) {
    EXPECT_EQ(at(traj, col, 1), b0);
    if (col > 0) {
      // After a step the recorded slope of a held species is zero, although the reaction consumes
      // B and the model derivative at that state is not zero.
      EXPECT_EQ(derivativeAt(traj, col, 1), 0.0);
    }
    // With B fixed at 2 the decay constant is 3 * 2 = 6, and whatever A loses appears as C.
    const double a = std::exp(-k * b0 * traj.times[col]);
    EXPECT_NEAR(at(traj, col, 0), a, 1e-8);
    EXPECT_NEAR(at(traj, col, 2), 1.0 - a, 1e-8);
  }

  // Flags shorter than the species count hold nothing; longer ones are read for N entries.
  NativeTrajectory shortFlags, free, longFlags, exact;
  // Two flags for three species: the whole vector is ignored, so B is free although its own flag
  // is set, and the result equals a run without flags.
  integrateMixstep(m, y0, 0.0, 2.0, tight(1e-8), std::vector<int>{0, 1}, shortFlags);
  integrateMixstep(m, y0, 0.0, 2.0, tight(1e-8), {}, free);
  expectSameBits(shortFlags.concentrations, free.concentrations, "short flags");
  // The fourth flag lies beyond the three species and must change nothing.
  integrateMixstep(m, y0, 0.0, 2.0, tight(1e-8), std::vector<int>{0, 1, 0, 1}, longFlags);
  integrateMixstep(m, y0, 0.0, 2.0, tight(1e-8), std::vector<int>{0, 1, 0}, exact);
  expectSameBits(longFlags.concentrations, exact.concentrations, "long flags");
}

TEST(NativeIntegrator, StepLimit) {
  NativeModel m = makeModel({rx(0, -1, 1, -1)}, 2, {1.0});
  const std::vector<double> y0 = {1.0, 0.0};
  // Accepted first attempt: one accepted step, two columns.
  NativeTolerance loose{1e-6, 1e-6, false, 1e-4, false, 1};
  NativeTrajectory a;
  // The first step is a thousandth of the interval, 10 / 1000 = 0.01, easily accurate enough for
  // 1e-6. The limit counts attempts, so the call then stops well short of t1 but keeps the column
  // it earned.
  NativeResult r = integrateMixstep(m, y0, 0.0, 10.0, loose, {}, a);
  EXPECT_EQ(r.status, NativeStatus::StepLimit);
  EXPECT_EQ(r.accepted, 1);
  EXPECT_EQ(r.rejected, 0);
  EXPECT_EQ(a.times.size(), 2u);
  // A first step of 1 against a tolerance of 1e-14 is rejected: start column only.
  NativeTolerance strict{1e-14, 1e-14, false, 1e-4, false, 1};
  NativeTrajectory b;
  // Here 1000 / 1000 gives a first step of 1. The rejected attempt uses up the limit of one.
  r = integrateMixstep(m, y0, 0.0, 1000.0, strict, {}, b);
  EXPECT_EQ(r.status, NativeStatus::StepLimit);
  EXPECT_EQ(r.accepted, 0);
  EXPECT_EQ(r.rejected, 1);
  EXPECT_EQ(b.times.size(), 1u);
  // No limit when maxSteps <= 0.
  strict.maxSteps = -1;
  // b still holds the start column of the previous call and is appended to; only the status
  // matters here.
  EXPECT_EQ(integrateMixstep(m, y0, 0.0, 1000.0, strict, {}, b).status, NativeStatus::Done);
}

TEST(NativeIntegrator, NotANumberEndsTheCall) {
  // A NaN error estimate must stop at once, not pass as an ordinary step cut.
  NativeModel m = makeModel({rx(0, -1, 1, -1)}, 2, {1.0});
  // The bad value enters once through a concentration, once through the rate constant and once as
  // an infinity; the model is reused and only its rate is replaced.
  for (const auto& [y0, rate] : std::vector<std::pair<std::vector<double>, double>>{
           {{kNaN, 0.0}, 1.0}, {{1.0, 0.0}, kNaN}, {{kInf, 0.0}, 1.0}}) {
    m.setRates(std::vector<double>{rate});
    for (bool strict : {false, true}) {
      NativeTolerance tol{1e-8, 1e-8, strict, 1e-4, strict, 0};
      NativeTrajectory traj;
      const NativeResult r = integrateMixstep(m, y0, 0.0, 1.0, tol, {}, traj);
      EXPECT_EQ(r.status, NativeStatus::StepUnderflow);
      EXPECT_EQ(r.accepted, 0);
      // Exactly one rejected attempt: retrying with smaller steps could not remove the NaN, so no
      // further attempt is made and only the start column remains.
      EXPECT_EQ(r.rejected, 1);
      EXPECT_EQ(traj.times.size(), 1u);
      // The single attempt now meets both end conditions at once, and the step limit decides the
      // reported status.
      tol.maxSteps = 1;  // the limit is tested first
      EXPECT_EQ(integrateMixstep(m, y0, 0.0, 1.0, tol, {}, traj).status, NativeStatus::StepLimit);
    }
  }
}

TEST(NativeIntegrator, TrajectoryIsAppendedOrReset) {
  NativeModel m = makeModel({rx(0, -1, 1, -1)}, 2, {1.0});
  const std::vector<double> y0 = {1.0, 0.0};
  NativeTrajectory traj;
  integrateMixstep(m, y0, 0.0, 1.0, tight(1e-6), {}, traj);
  const std::size_t first = traj.times.size();
  integrateMixstep(m, y0, 1.0, 2.0, tight(1e-6), {}, traj);
  // The second call adds its own start column and at least one step. The assertion also guards the
  // index first used below.
  ASSERT_GT(traj.times.size(), first + 1);
  EXPECT_EQ(traj.times[first - 1], 1.0);  // end of the first call
  EXPECT_EQ(traj.times[first], 1.0);      // start of the second
  EXPECT_EQ(traj.concentrations.size(), 2 * traj.times.size());
  EXPECT_EQ(traj.derivatives.size(), 2 * traj.times.size());

  // A trajectory with another species count cannot share its column width with the new run, so the
  // old content is discarded and the layout set to 2 species.
  NativeTrajectory other;
  other.species = 3;
  other.times = {7.0};
  other.concentrations = {1, 2, 3};
  integrateMixstep(m, y0, 0.0, 1.0, tight(1e-6), {}, other);
  EXPECT_EQ(other.species, 2);
  EXPECT_EQ(other.times.front(), 0.0);
  EXPECT_EQ(other.concentrations.size(), 2 * other.times.size());

  // The species count matches this time, but the stored sensitivities have no counterpart in a
  // plain run, so this trajectory is reset as well.
  NativeTrajectory withSens;
  withSens.species = 2;
  withSens.parameters = 1;
  withSens.times = {7.0};
  withSens.sensitivities = {1, 2};
  integrateMixstep(m, y0, 0.0, 1.0, tight(1e-6), {}, withSens);
  EXPECT_EQ(withSens.parameters, 0);
  EXPECT_EQ(withSens.times.front(), 0.0);
  EXPECT_TRUE(withSens.sensitivities.empty());
}

// Uses 32 species, the largest count accepted, as 33 is refused above.
TEST(NativeIntegrator, LargeModelsRunTheRuntimeInstance) {
  // A chain of 32 first-order steps: species 0 follows exp(-k t) exactly, the sum is conserved.
  const int n = 32;
  std::vector<Reaction> reactions;
  for (int i = 0; i + 1 < n; ++i) reactions.push_back(rx(i, -1, i + 1, -1));
  NativeModel m = makeModel(reactions, n, std::vector<double>(reactions.size(), 2.0));
  std::vector<double> y0(n, 0.0);
  y0[0] = 1.0;
  NativeTrajectory traj;
  const NativeResult r = integrateMixstep(m, y0, 0.0, 4.0, tight(1e-9), {}, traj);
  ASSERT_EQ(r.status, NativeStatus::Done);
  const std::size_t last = traj.times.size() - 1;
  // Rate 2 over a time of 4 gives exp(-8), about 3.4e-4, and for the second species 2 * 4 *
  // exp(-8).
  EXPECT_NEAR(at(traj, last, 0), std::exp(-8.0), 1e-9);
  // Species 1 is the second link of the chain: 2 t e^{-2t}.
  EXPECT_NEAR(at(traj, last, 1), 8.0 * std::exp(-8.0), 1e-8);
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += at(traj, last, i);
  // The sum is held to a tighter bound than the single species, because each link adds to one
  // species what it takes from the one before and the last species has no outflow.
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

}  // namespace

/*
 * Runs integrateMixstep with a sensitivity request on small mass-action models and compares the
 * derivatives it stores with closed forms, central differences and repeated runs. A request names
 * one reaction per column, or -1 for a free column that evolves by J S alone, and brings the
 * starting block with species as rows and columns side by side. The results land in a
 * NativeTrajectory, which the tests read through sens and conc after expectShape has confirmed
 * that its arrays match its times. Where two runs must take identical steps the comparison is
 * exact; against formulas and differences it has a tolerance.
 */
#include "kinetics/fast/native_sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "kinetics/fast/native_test_support.h"

namespace {

using kinetics::Reaction;
using xcore::fast::integrateMixstep;
using xcore::fast::NativeModel;
using xcore::fast::NativeResult;
using xcore::fast::NativeSensitivity;
using xcore::fast::NativeStatus;
using xcore::fast::NativeTolerance;
using xcore::fast::NativeTrajectory;
using native_test::makeModel;
using native_test::rx;
using native_test::tight;

// Entry (species i, column p) of block `column`.
double sens(const NativeTrajectory& t, std::size_t column, int i, int p) {
  // Blocks lie one after another per stored time, row by species. With 3 species and 3 parameters,
  // column 2, species 1, parameter 2 is entry 2 * 9 + 1 * 3 + 2 = 23.
  const std::size_t block = static_cast<std::size_t>(t.species) * static_cast<std::size_t>(t.parameters);
  return t.sensitivities[column * block + static_cast<std::size_t>(i * t.parameters + p)];
}

double conc(const NativeTrajectory& t, std::size_t column, int i) {
  return t.concentrations[column * static_cast<std::size_t>(t.species) + static_cast<std::size_t>(i)];
}

// The arrays must grow together: one state vector and one N x P block for each stored time. sens
// and conc index without a bounds check, so they rely on this.
void expectShape(const NativeTrajectory& t) {
  const std::size_t cols = t.times.size();
  EXPECT_EQ(t.concentrations.size(), cols * static_cast<std::size_t>(t.species));
  EXPECT_EQ(t.sensitivities.size(), cols * static_cast<std::size_t>(t.species * t.parameters));
}

// Walks through requests on either side of the acceptance rules: at least one column, indices from
// -1 to R - 1, no reaction named twice, and an initial block of exactly N * P values. The free
// marker -1 may repeat.
TEST(NativeSensitivity, RefusedRequests) {
  NativeModel m = makeModel({rx(0, -1, 1, -1), rx(1, -1, 0, -1)}, 2, {1.0, 2.0});  // R = 2
  NativeModel noReactions = makeModel({}, 2, {});
  const std::vector<double> y0 = {1.0, 0.0};
  struct Case {
    // Points at one of the two models above, which outlive the table.
    const NativeModel* model;
    std::vector<int> columns;
    int initialSize;  // -1: N * P
    bool accepted;
  };
  // With R = 2, index 2 is the first one out of range, and sizes 1 and 3 lie on either side of the
  // 2 values that one column needs. Without reactions even index 0 is refused, while a free column
  // still works.
  const std::vector<Case> cases = {
      {&m, {}, -1, false},           {&m, {1, 1}, -1, false},     {&m, {-2}, -1, false},
      {&m, {2}, -1, false},          {&m, {0}, 1, false},         {&m, {0}, 3, false},
      {&m, {-1, -1}, -1, true},      {&m, {1, -1, 0}, -1, true},  {&noReactions, {0}, -1, false},
      {&noReactions, {-1}, -1, true},
  };
  for (const Case& c : cases) {
    // For the empty column list the derived size is 0, which fits N * P, so that case is refused
    // for having no columns and not for a size mismatch.
    NativeSensitivity request{c.columns, std::vector<double>(
                                             c.initialSize < 0 ? 2 * c.columns.size() : std::size_t(c.initialSize),
                                             0.0)};
    NativeTrajectory traj;
    // A marker value: a refused call must leave it at 9, while an accepted one has to replace it,
    // or expectShape would fail for this two-species model.
    traj.species = 9;
    const NativeResult r = integrateMixstep(*c.model, y0, 0.0, 1.0, tight(1e-6), {}, request, traj);
    if (c.accepted) {
      EXPECT_EQ(r.status, NativeStatus::Done);
      expectShape(traj);
    } else {
      EXPECT_EQ(r.status, NativeStatus::BadInput) << c.columns.size();
      EXPECT_EQ(traj.species, 9);
      EXPECT_TRUE(traj.times.empty());
    }
  }
  // The plain overload's refusals apply too.
  NativeSensitivity ok{{0}, {0.0, 0.0}};
  NativeTrajectory traj;
  // One starting value for a model of two species.
  EXPECT_EQ(integrateMixstep(m, std::vector<double>{1.0}, 0.0, 1.0, tight(1e-6), {}, ok, traj).status,
            NativeStatus::BadInput);
  // The end lies before the start. Equal times are accepted, as the next test shows.
  EXPECT_EQ(integrateMixstep(m, y0, 1.0, 0.0, tight(1e-6), {}, ok, traj).status, NativeStatus::BadInput);
}

TEST(NativeSensitivity, EmptyIntervalStoresTheInitialBlock) {
  NativeModel m = makeModel({rx(0, -1, 1, -1)}, 2, {1.0});
  // Row A is (0.5, 1.5) and row B is (-2, 3). The four values differ, so a transposed or reordered
  // block would show.
  NativeSensitivity request{{0, -1}, {0.5, 1.5, -2.0, 3.0}};
  NativeTrajectory traj;
  const NativeResult r = integrateMixstep(m, std::vector<double>{1.0, 0.0}, 2.0, 2.0, tight(1e-6), {}, request, traj);
  EXPECT_EQ(r.status, NativeStatus::Done);
  // No step is taken, yet the starting point is stored as one column, so callers can read the last
  // column after an empty interval too.
  EXPECT_EQ(r.accepted, 0);
  EXPECT_EQ(traj.times.size(), 1u);
  EXPECT_EQ(traj.parameters, 2);
  EXPECT_EQ(traj.sensitivities, request.initialSensitivities);
}

// Checks the sensitivities at all stored times, not just at the end, against the derivatives of A
// = e1 and B = k1 / (k2 - k1) * (e1 - e2).
TEST(NativeSensitivity, ClosedForms) {
  // A -> B -> C from A = 1; columns: k1, k2, and one free column.
  const double k1 = 1.3, k2 = 0.4;
  NativeModel m = makeModel({rx(0, -1, 1, -1), rx(1, -1, 2, -1)}, 3, {k1, k2});
  // Free column starts at dA/dA0 = 1 and evolves by J S alone: it is the derivative to A0.
  NativeSensitivity request{{0, 1, -1}, {0, 0, 1, 0, 0, 0, 0, 0, 0}};
  NativeTrajectory traj;
  const NativeResult r =
      integrateMixstep(m, std::vector<double>{1.0, 0.0, 0.0}, 0.0, 12.0, tight(1e-10), {}, request, traj);
  ASSERT_EQ(r.status, NativeStatus::Done);
  expectShape(traj);
  ASSERT_GT(traj.times.size(), 10u);
  for (std::size_t col = 0; col < traj.times.size(); ++col) {
    const double t = traj.times[col];
    // Here d = 0.4 - 1.3 = -0.9. The formulas divide by d, so the two rate constants must differ.
    const double e1 = std::exp(-k1 * t), e2 = std::exp(-k2 * t), d = k2 - k1;
    const double dA1 = -t * e1;
    // Product rule on B: the factor k1 / d has derivative (d + k1) / d^2 = k2 / d^2 with respect
    // to k1, and e1 contributes -t * e1.
    const double dB1 = k2 / (d * d) * (e1 - e2) - k1 * t * e1 / d;
    // The same with respect to k2: k1 / d gives -k1 / d^2, and -e2 contributes +t * e2.
    const double dB2 = -k1 / (d * d) * (e1 - e2) + k1 * t * e2 / d;
    // A + B + C stays 1, so the row of C is minus the sum of the other two rows in the rate
    // columns, and 1 - e1 - b in the free one.
    const double b = k1 / d * (e1 - e2);
    // The system is linear, so the derivative to A0 is the state itself.
    const double want[3][3] = {{dA1, 0.0, e1}, {dB1, dB2, b}, {-dA1 - dB1, -dB2, 1.0 - e1 - b}};
    for (int i = 0; i < 3; ++i)
      for (int p = 0; p < 3; ++p) EXPECT_NEAR(sens(traj, col, i, p), want[i][p], 1e-7) << "t=" << t << " " << i << p;
  }

  // A free column with zero start stays exactly zero.
  NativeSensitivity zeroFree{{-1}, {0, 0, 0}};
  NativeTrajectory z;
  integrateMixstep(m, std::vector<double>{1.0, 0.0, 0.0}, 0.0, 12.0, tight(1e-8), {}, zeroFree, z);
  // Exact comparison is justified because a free column has no rate term and J times a zero column
  // adds nothing but zeros.
  for (double v : z.sensitivities) EXPECT_EQ(v, 0.0);
}

// Sensitivities must have no say in step control. If they took part in the error estimate, the
// accepted and rejected counts and the times would drift apart between the two runs.
TEST(NativeSensitivity, SensitivitiesDoNotChangeTheStateRun) {
  NativeModel m = makeModel({rx(0, 1, 2, -1), rx(2, -1, 0, 1), rx(2, -1, 3, -1)}, 4, {5.0, 0.3, 1.1});
  const std::vector<double> y0 = {1.0, 0.6, 0.0, 0.1};
  for (const std::vector<int>& fixed : {std::vector<int>{}, std::vector<int>{0, 1, 0, 0}}) {
    NativeTrajectory plain, withSens;
    // 4 species times 3 columns gives 12 entries. They start away from zero so that an influence
    // on the state would have something to act through.
    NativeSensitivity request{{2, 0, -1}, std::vector<double>(12, 0.25)};
    const NativeResult a = integrateMixstep(m, y0, 0.0, 6.0, tight(1e-7), fixed, plain);
    const NativeResult b = integrateMixstep(m, y0, 0.0, 6.0, tight(1e-7), fixed, request, withSens);
    EXPECT_EQ(a.accepted, b.accepted);
    EXPECT_EQ(a.rejected, b.rejected);
    EXPECT_EQ(plain.times, withSens.times);
    EXPECT_EQ(plain.concentrations, withSens.concentrations);
    EXPECT_EQ(plain.derivatives, withSens.derivatives);
  }
}

// End state of one integration, for central differences.
std::vector<double> endState(const std::vector<Reaction>& reactions, int n, const std::vector<double>& k,
                             const std::vector<double>& y0, double t1) {
  NativeModel m = makeModel(reactions, n, k);
  NativeTrajectory traj;
  // The tolerance is far tighter than in the run under test because the caller divides by 2h,
  // about 2e-4, which magnifies an error in the end state some 5000 times.
  EXPECT_EQ(integrateMixstep(m, y0, 0.0, t1, tight(1e-12), {}, traj).status, NativeStatus::Done);
  // States are stored one after another, so the last n values are the state at t1.
  return std::vector<double>(traj.concentrations.end() - n, traj.concentrations.end());
}

TEST(NativeSensitivity, MatchesFiniteDifferencesInBothInstanceKinds) {
  // Reversible bimolecular network on a ring: 5 species (fixed-size instance) and 20
  // species (run-time instance).
  for (int n : {5, 20}) {
    std::vector<Reaction> reactions;
    std::vector<double> k;
    for (int i = 0; i < n; ++i) {
      // Indices wrap around the ring: for n = 5 and i = 4, j is 0 and l is 1.
      const int j = (i + 1) % n, l = (i + 2) % n;
      // Forward reaction i gets index 2i and its reverse 2i + 1. The rate constants below are
      // pushed in the same order and must stay paired with them.
      reactions.push_back(rx(i, j, l, -1));
      reactions.push_back(rx(l, -1, i, j));
      k.push_back(1.0 + 0.1 * i);
      k.push_back(0.5 + 0.05 * i);
    }
    std::vector<double> y0(n);
    for (int i = 0; i < n; ++i) y0[i] = 0.2 + 0.03 * i;
    // Picks the forward reaction of i = 0, the reverse of i = 1 and the reverse of the last i, so
    // both reaction shapes and both ends of the list are covered.
    const std::vector<int> columns = {0, 3, 2 * n - 1};
    const int P = static_cast<int>(columns.size());
    NativeModel m = makeModel(reactions, n, k);
    NativeSensitivity request{columns, std::vector<double>(static_cast<std::size_t>(n * P), 0.0)};
    NativeTrajectory traj;
    const double t1 = 2.0;
    ASSERT_EQ(integrateMixstep(m, y0, 0.0, t1, tight(1e-11), {}, request, traj).status, NativeStatus::Done);
    const std::size_t last = traj.times.size() - 1;
    for (int p = 0; p < P; ++p) {
      // The step scales with the rate constant, so the relative change is the same for all
      // columns: k[0] = 1 gives 1e-4 and k[3] = 0.55 gives 5.5e-5.
      const double h = 1e-4 * k[static_cast<std::size_t>(columns[p])];
      std::vector<double> up = k, down = k;
      up[static_cast<std::size_t>(columns[p])] += h;
      down[static_cast<std::size_t>(columns[p])] -= h;
      const std::vector<double> yu = endState(reactions, n, up, y0, t1);
      const std::vector<double> yd = endState(reactions, n, down, y0, t1);
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(sens(traj, last, i, p), (yu[i] - yd[i]) / (2 * h), 2e-6) << "n=" << n << " i=" << i << " p=" << p;
    }
  }
}

TEST(NativeSensitivity, HeldSpeciesKeepTheirInitialRows) {
  // A + B -> C with B held at B0: A = exp(-k B0 t). Column 0 is k, column 1 is B0
  // (free column whose initial sensitivity is 1 for B).
  const double k = 2.0, b0 = 1.5;
  // The hold flags go to integrateMixstep and not into the model, so this model also serves the
  // run below in which B reacts.
  NativeModel m = makeModel({rx(0, 1, 2, -1)}, 3, {k});
  NativeSensitivity request{{0, -1}, {0, 0, 0, 1, 0, 0}};
  NativeTrajectory traj;
  const NativeResult r = integrateMixstep(m, std::vector<double>{1.0, b0, 0.0}, 0.0, 1.5, tight(1e-10),
                                          std::vector<int>{0, 1, 0}, request, traj);
  ASSERT_EQ(r.status, NativeStatus::Done);
  for (std::size_t col = 0; col < traj.times.size(); ++col) {
    const double t = traj.times[col];
    const double a = std::exp(-k * b0 * t);
    // The row of a held species has no dynamics, so it must equal its start exactly; the rows of A
    // and C are compared with a tolerance.
    EXPECT_EQ(sens(traj, col, 1, 0), 0.0);
    EXPECT_EQ(sens(traj, col, 1, 1), 1.0);
    EXPECT_EQ(conc(traj, col, 1), b0);
    EXPECT_NEAR(sens(traj, col, 0, 0), -b0 * t * a, 1e-8) << t;
    EXPECT_NEAR(sens(traj, col, 0, 1), -k * t * a, 1e-8) << t;
    // C = 1 - A, so its derivative with respect to B0 is that of A with the sign turned.
    EXPECT_NEAR(sens(traj, col, 2, 1), k * t * a, 1e-8) << t;
  }

  // Flags shorter than N are ignored: B then reacts and its row moves.
  NativeTrajectory free;
  integrateMixstep(m, std::vector<double>{1.0, b0, 0.0}, 0.0, 1.5, tight(1e-8), std::vector<int>{0, 1}, request,
                   free);
  EXPECT_NE(sens(free, free.times.size() - 1, 1, 0), 0.0);
}

TEST(NativeSensitivity, ColumnsDoNotDependOnHowManyRideAlong) {
  // Columns are independent, so each column of a wide request (past the widths
  // the kernels unroll for) must equal the same column requested alone, bit for bit.
  NativeModel m = makeModel({rx(0, 1, 2, -1), rx(2, -1, 0, 1), rx(2, -1, 3, -1)}, 4, {5.0, 0.3, 1.1});
  const std::vector<double> y0 = {1.0, 0.6, 0.0, 0.1};
  const int n = 4;
  for (int P : {9, 17}) {
    std::vector<int> columns(static_cast<std::size_t>(P), -1);
    // Columns 0, 2 and 4 take reactions 0, 1 and 2; the rest stay free, so both kinds lie side by
    // side.
    for (int r = 0; r < 3; ++r) columns[static_cast<std::size_t>(2 * r)] = r;
    std::vector<double> initial(static_cast<std::size_t>(n * P), 0.0);
    // Gives each column a single nonzero start in a rotating row. For P = 9, column 5 starts in
    // row 1, entry 14, with 1.5.
    for (int p = 0; p < P; ++p) initial[static_cast<std::size_t>((p % n) * P + p)] = 1.0 + 0.1 * p;
    NativeTrajectory wide;
    ASSERT_EQ(integrateMixstep(m, y0, 0.0, 3.0, tight(1e-8), {}, NativeSensitivity{columns, initial}, wide).status,
              NativeStatus::Done);
    for (int p = 0; p < P; ++p) {
      std::vector<double> alone(static_cast<std::size_t>(n), 0.0);
      for (int i = 0; i < n; ++i) alone[static_cast<std::size_t>(i)] = initial[static_cast<std::size_t>(i * P + p)];
      NativeTrajectory narrow;
      integrateMixstep(m, y0, 0.0, 3.0, tight(1e-8), {}, NativeSensitivity{{columns[static_cast<std::size_t>(p)]}, alone},
                       narrow);
      // The steps must agree first, since the loop below uses the same column number for both
      // runs.
      ASSERT_EQ(narrow.times, wide.times);
      // Bit patterns are stricter than ==, which would let +0 and -0 pass as equal.
      for (std::size_t c = 0; c < wide.times.size(); ++c)
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(native_test::bits(sens(narrow, c, i, 0)), native_test::bits(sens(wide, c, i, p)))
              << "P=" << P << " column " << p << " step " << c << " species " << i;
    }
  }
}

TEST(NativeSensitivity, TrajectoryBlocksFollowColumns) {
  NativeModel m = makeModel({rx(0, -1, 1, -1)}, 2, {1.0});
  const std::vector<double> y0 = {1.0, 0.0};
  NativeSensitivity one{{0}, {0.0, 0.0}};
  NativeTrajectory traj;
  integrateMixstep(m, y0, 0.0, 1.0, tight(1e-6), {}, one, traj);
  const std::size_t first = traj.times.size();
  // The second run starts from y0 again and not from the end of the first. Appending depends on
  // the matching sizes and does not require a continuous state.
  integrateMixstep(m, y0, 1.0, 2.0, tight(1e-6), {}, one, traj);  // same N and P: appended
  EXPECT_GT(traj.times.size(), first + 1);
  expectShape(traj);

  NativeSensitivity two{{0, -1}, {0, 0, 0, 0}};
  integrateMixstep(m, y0, 0.0, 1.0, tight(1e-6), {}, two, traj);  // other P: emptied first
  EXPECT_EQ(traj.parameters, 2);
  EXPECT_EQ(traj.times.front(), 0.0);
  // The same state run as the first one, so it must give the same number of columns although P is
  // now 2.
  EXPECT_EQ(traj.times.size(), first);
  expectShape(traj);

  NativeTolerance limited = tight(1e-6);
  limited.maxSteps = 3;
  NativeTrajectory cut;
  const NativeResult r = integrateMixstep(m, y0, 0.0, 50.0, limited, {}, one, cut);
  EXPECT_EQ(r.status, NativeStatus::StepLimit);
  // A run that stops at the limit keeps the columns it reached, and they must still have complete
  // sensitivity blocks.
  EXPECT_LT(cut.times.back(), 50.0);
  expectShape(cut);
}

}  // namespace

/*
 * Integrates a mass-action model over one time window with a six-stage Rosenbrock method,
 * appending time, concentrations and derivatives to the caller's trajectory for the start and then
 * step by step. The entry points check the input, shape the trajectory and go through dispatch to
 * a step loop compiled for the species count. Each attempt factors one matrix, solves six stages
 * with it and judges the error; a rejected attempt repeats from the same state with a smaller
 * step. When sensitivities are requested, an accepted attempt also hands its old state, stages and
 * factors to SensWork, before the state is overwritten.
 */
#include "kinetics/fast/native_integrator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "xcore/ode/dense_lu.h"
#include "kinetics/fast/native_sensitivity.h"
#include "xcore/ode/rosenbrock_solver.h"

namespace xcore::fast {

namespace {

namespace tableau = xcore::rosenbrock_tableau;

constexpr double kEps = 0x1p-52;
// An absolute bound in the time unit of the window, about 8.9e-16. It is tested on the step
// proposed after an acceptance, while rejected attempts are tested relative to t.
constexpr double kMinAcceptedStep = 0x1p-50;
constexpr int kStages = 6;

// max(1/6, min(5, v)), except that NaN stays NaN: a failed error estimate must
// never look like an ordinary step cut.
inline double clampFactor(double v) {
  // Callers divide the step by this factor, so one change shrinks it at most 5 times and grows it
  // at most 6 times. Both comparisons are false for NaN, which therefore reaches the final return.
  if (v > 5.0) return 5.0;
  if (v < 1.0 / 6.0) return 1.0 / 6.0;
  return v;
}

// v^(1/4) by two square roots: a library pow costs as much as a stage solve.
// NaN and infinity pass through.
inline double fourthRoot(double v) { return std::sqrt(std::sqrt(v)); }

// max(a, b) that propagates NaN from either side.
inline double nanMax(double a, double b) {
  // A plain maximum could drop a NaN, depending on the argument order, and let a broken state pass
  // the error test.
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;
  return a < b ? b : a;
}

// out = base + sum_{j < s} a_sj * stages[j], summed in increasing j. The state
// step and the sensitivity step share it so their stage points agree bit for bit.
template <class Stages>
inline void formStagePoint(int s, const double* base, const Stages& stages, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) {
    double v = base[i];
    for (int j = 0; j < s; ++j) v += tableau::kA[s][j] * stages[j][i];
    out[i] = v;
  }
}

// out = (1/h) * sum_{j < s} c_sj * stages[j], summed from 0 in increasing j;
// invH is 1/h, computed once per attempt (a division per entry would cost more
// than the rest of the stage).
template <class Stages>
inline void formStageMemory(int s, const Stages& stages, std::size_t count, double invH, double* out) {
  // Stage s reads only stages before it, so out may be the storage of stage s itself.
  for (std::size_t i = 0; i < count; ++i) {
    double v = 0.0;
    for (int j = 0; j < s; ++j) v += tableau::kC[s][j] * stages[j][i];
    out[i] = invH * v;
  }
}

// formStagePoint into point and, when memory is not null, formStageMemory into
// memory, for long arrays: the stages are walked outermost, one pass over
// contiguous entries per stage for both sums, while each entry sums in the
// same order.
template <class Stages>
inline void formStageSums(int s, const double* base, const Stages& stages, std::size_t count, double invH,
                          double* __restrict point, double* __restrict memory) {
  // The first stage has no predecessors: its point is the base and its memory is zero.
  if (s == 0) {
    std::copy_n(base, count, point);
    if (memory)
      for (std::size_t i = 0; i < count; ++i) memory[i] = invH * 0.0;
    return;
  }
  const double a0 = tableau::kA[s][0];
  const double* __restrict first = stages[0];
  // Without memory only the weighted sum is wanted, as when the final solution is put together.
  if (!memory) {
    for (std::size_t i = 0; i < count; ++i) point[i] = base[i] + a0 * first[i];
    for (int j = 1; j < s; ++j) {
      const double a = tableau::kA[s][j];
      const double* __restrict stage = stages[j];
      for (std::size_t i = 0; i < count; ++i) point[i] += a * stage[i];
    }
    return;
  }
  const double c0 = tableau::kC[s][0];
  // With a single predecessor the first pass is also the last, so the scaling by invH happens
  // here. The general path below would take stage 0 twice.
  if (s == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      point[i] = base[i] + a0 * first[i];
      memory[i] = invH * (0.0 + c0 * first[i]);
    }
    return;
  }
  // The first pass starts both sums. The memory stays unscaled until the last pass, so invH is
  // applied once to the whole sum, as in formStageMemory.
  for (std::size_t i = 0; i < count; ++i) {
    point[i] = base[i] + a0 * first[i];
    memory[i] = 0.0 + c0 * first[i];
  }
  // Only the middle stages run here. For s = 4 these are j = 1 and 2; stage 0 is already in and
  // stage 3 follows below.
  for (int j = 1; j + 1 < s; ++j) {
    const double a = tableau::kA[s][j];
    const double c = tableau::kC[s][j];
    const double* __restrict stage = stages[j];
    for (std::size_t i = 0; i < count; ++i) {
      point[i] += a * stage[i];
      memory[i] += c * stage[i];
    }
  }
  const double a = tableau::kA[s][s - 1];
  const double c = tableau::kC[s][s - 1];
  const double* __restrict last = stages[s - 1];
  for (std::size_t i = 0; i < count; ++i) {
    point[i] += a * last[i];
    memory[i] = invH * (memory[i] + c * last[i]);
  }
}

void addColumn(NativeTrajectory& trajectory, double t, const double* y, const double* dydt, int n) {
  trajectory.times.push_back(t);
  trajectory.concentrations.insert(trajectory.concentrations.end(), y, y + n);
  trajectory.derivatives.insert(trajectory.derivatives.end(), dydt, dydt + n);
}

// Empties the trajectory (keeping its capacity) unless it already holds
// columns of this shape.
void prepareTrajectory(NativeTrajectory& trajectory, int n, int p) {
  // Columns of the same shape are kept and appended to, so a second window repeats the joining
  // time: each integration writes its own start column first.
  if (trajectory.species != n || trajectory.parameters != p) trajectory.reset(n, p);
}

// y0 may be longer than the species count; the extra entries are not read. An empty window, t0 ==
// t1, is accepted.
bool acceptableInput(const NativeModel& model, std::span<const double> y0, double t0, double t1) {
  const int n = model.speciesCount;
  if (n < 1 || n > kMaxNativeSpecies || y0.size() < static_cast<std::size_t>(n)) return false;
  // Non-finite or backward windows would end at once and pass for success.
  return std::isfinite(t0) && std::isfinite(t1) && t0 <= t1;
}

}  // namespace

// Working state of one integration with sensitivities. All storage is sized
// once, at construction; a step allocates nothing.
class SensWork {
 public:
  // The initial sensitivities are a matrix of species rows by parameter columns, and their size
  // sets the size of every work array. The two spans and the flags are kept as views, so their
  // storage must outlive this object.
  SensWork(int speciesCount, int columns, std::span<const int> reactionToColumn, std::span<const double> initial,
           const int* heldFlags)
      : columnCount(columns),
        reactionColumn(reactionToColumn),
        initialSensitivities(initial),
        current(initial.begin(), initial.end()),
        stagePoint(initial.size(), 0.0),
        stageRhs(initial.size(), 0.0),
        stageCoupling(initial.size(), 0.0),
        held(heldFlags),
        n(speciesCount) {
    for (std::vector<double>& k : stages) k.assign(initial.size(), 0.0);
  }

  // Call it for an accepted attempt only, with y still the state at the start of the step and with
  // the stages, factors and h of that same attempt.
  void step(const NativeModel& model, int speciesCount, const double* y,
            const std::array<const double*, kStages>& stateStages, std::span<const double> lu,
            std::span<const int> pivots, double h);

  // Puts a held species' row back to its initial sensitivities.
  void resetRow(int i) {
    // Rows are contiguous: with 3 columns, species 2 owns entries 6 to 8.
    const std::size_t P = static_cast<std::size_t>(columnCount);
    for (std::size_t p = 0; p < P; ++p) current[i * P + p] = initialSensitivities[i * P + p];
  }

  int columnCount;
  // Indexed by reaction: the parameter column of its rate constant, or -1 for none.
  std::span<const int> reactionColumn;
  std::span<const double> initialSensitivities;
  // The sensitivities at the time reached so far. All six stages read them, so they change only at
  // the end of a step.
  std::vector<double> current;
  std::vector<double> stagePoint;
  std::vector<double> stageRhs;
  std::vector<double> stageCoupling;
  // Each entry is used in turn as the memory sum, the right-hand side and the solved increment of
  // its stage.
  std::array<std::vector<double>, kStages> stages;

 private:
  // Held species have no dynamics inside a step: their rows are zeroed.
  void zeroHeldRows(double* matrix) const {
    if (!held) return;
    const std::size_t P = static_cast<std::size_t>(columnCount);
    for (int i = 0; i < n; ++i)
      if (held[i] != 0)
        for (std::size_t p = 0; p < P; ++p) matrix[i * P + p] = 0.0;
  }

  const int* held;
  int n;
};

// Differentiating the state's stage equation by a parameter leaves the same matrix on the left.
// Each column therefore needs only a new right-hand side, and the state's factors are reused
// without another decomposition. The extra coupling term arises because the Jacobian in that
// matrix itself depends on the state and the rate constants.
void SensWork::step(const NativeModel& model, int speciesCount, const double* y,
                    const std::array<const double*, kStages>& stateStages, std::span<const double> lu,
                    std::span<const int> pivots, double h) {
  const int P = columnCount;
  const std::size_t count = current.size();
  double Y[kMaxNativeSpecies];
  std::array<double*, kStages> K{};
  for (int s = 0; s < kStages; ++s) K[s] = stages[s].data();
  const double invH = 1.0 / h;
  for (int s = 0; s < kStages; ++s) {
    formStagePoint(s, y, stateStages, static_cast<std::size_t>(speciesCount), Y);
    // The memory sum goes straight into K[s], which saves an array. This works because only stages
    // before s are read.
    formStageSums(s, current.data(), K, count, invH, stagePoint.data(), K[s]);
    model.sensitivityRhs(Y, stagePoint.data(), P, reactionColumn, stageRhs.data());
    model.sensitivityRhsDy(y, current.data(), stateStages[s], P, reactionColumn, stageCoupling.data());
    // Both terms are cleared before the solve, because a nonzero entry for a held species would
    // spread into the other species through the factors.
    zeroHeldRows(stageRhs.data());
    zeroHeldRows(stageCoupling.data());
    double* k = K[s];
    for (std::size_t m = 0; m < count; ++m) k[m] = (stageRhs[m] + k[m]) + stageCoupling[m];
    // Solves for the P columns together, replacing the right-hand side in stages[s] by the
    // increments.
    xcore::detail::luSolveColumns(lu, pivots, stages[s], P);
    zeroHeldRows(k);
  }
  // The state's own fourth-order combination: stage point 6 plus K6.
  formStageSums(kStages - 1, current.data(), K, count, invH, stagePoint.data(), nullptr);
  // Only now may current change, since the sums above still start from it.
  for (std::size_t m = 0; m < count; ++m) current[m] = stagePoint[m] + K[kStages - 1][m];
}

namespace {

// Picks the linear algebra by size: N = 0 uses the runtime-sized routines. For N from 9 to 16 the
// factorisation is fixed-size but the solve is the runtime-sized one.
template <int N>
struct Kernels {
  static void factor(double* a, int* pivots, double* scale, int n) {
    if constexpr (N == 0)
      xcore::detail::luDecompose(std::span<double>(a, static_cast<std::size_t>(n * n)),
                                 std::span<int>(pivots, static_cast<std::size_t>(n)),
                                 std::span<double>(scale, static_cast<std::size_t>(n)));
    else
      xcore::detail::luDecomposeFixed<N>(a, pivots, scale);
  }
  static void solve(const double* lu, const int* pivots, const double* b, double* x, int n) {
    if constexpr (N >= 1 && N <= 8)
      xcore::detail::luSolveFixed<N>(lu, pivots, b, x);
    else
      xcore::detail::luSolve(std::span<const double>(lu, static_cast<std::size_t>(n * n)),
                             std::span<const int>(pivots, static_cast<std::size_t>(n)),
                             std::span<const double>(b, static_cast<std::size_t>(n)),
                             std::span<double>(x, static_cast<std::size_t>(n)));
  }
};

// The step loop, compiled for N species (N = 0: size taken from the model,
// storage for the largest model).
template <int N>
NativeResult integrateFixed(const NativeModel& model, const double* y0, double t0, double t1,
                            NativeTolerance tolerance, const int* fixed, NativeTrajectory& trajectory,
                            SensWork* work) {
  constexpr int kCap = N == 0 ? kMaxNativeSpecies : N;
  const int n = N == 0 ? model.speciesCount : N;
  const std::size_t un = static_cast<std::size_t>(n);
  using K = Kernels<N>;

  // Zero-filled once per call: only the first n entries are used, which the compiler cannot see.
  double y[kCap]{}, ynew[kCap]{}, f0[kCap]{}, f1[kCap]{}, fStage[kCap]{}, memory[kCap]{}, Y[kCap]{}, absTol[kCap]{};
  double k[kStages][kCap];
  double J[kCap * kCap], A[kCap * kCap], rowScale[kCap];
  int pivots[kCap];
  bool held[kCap];

  bool anyFixed = false;
  // A null flag pointer means that no species is held.
  for (int i = 0; i < n; ++i) {
    held[i] = fixed != nullptr && fixed[i] != 0;
    anyFixed = anyFixed || held[i];
  }
  // Held species stay exactly constant inside a step: zero derivative and zero
  // Jacobian row (and so zero stage increments).
  const auto zeroHeld = [&](double* v) {
    if (anyFixed)
      for (int i = 0; i < n; ++i)
        if (held[i]) v[i] = 0.0;
  };
  const auto f = [&](const double* state, double* out) {
    model.rhsSized<N>(state, out);
    zeroHeld(out);
  };
  const auto jac = [&](const double* state, double* out) {
    model.jacobianSized<N>(state, out);
    if (anyFixed)
      for (int i = 0; i < n; ++i)
        if (held[i])
          for (int j = 0; j < n; ++j) out[i * n + j] = 0.0;
  };
  const auto appendSensitivities = [&] {
    if (work)
      trajectory.sensitivities.insert(trajectory.sensitivities.end(), work->current.begin(), work->current.end());
  };

  // Set-up. Column 0 holds the model's own derivative of every species.
  for (int i = 0; i < n; ++i) y[i] = y0[i];
  model.rhsSized<N>(y, f0);
  addColumn(trajectory, t0, y, f0, n);
  appendSensitivities();
  // From here on f0 drives the steps, so held species get rate zero. Later columns store that zero
  // too, unlike column 0.
  zeroHeld(f0);

  // Starting from zero ignores negative concentrations. If none is positive, largest stays 0 and
  // the 10 * kEps floor below keeps absTol positive.
  double largest = 0.0;
  for (int i = 0; i < n; ++i)
    if (y0[i] > largest) largest = y0[i];
  for (int i = 0; i < n; ++i) {
    // For y0 = {2, 0} and atol = 1e-5 the common scale gives both species 2e-5. With
    // perSpeciesScale and a scaleFloor of 0.01 the second gets 0.02 * 1e-5 = 2e-7, so a species
    // starting at zero still has a usable tolerance.
    const double scale =
        tolerance.perSpeciesScale ? std::max(tolerance.scaleFloor * largest, std::fabs(y0[i])) : largest;
    absTol[i] = std::max(10.0 * kEps, tolerance.atol * scale);
  }

  double h = (t1 - t0) / 1000.0;
  // The strict mode can only shorten the first step. The first bound limits the change to about 1%
  // of the state in the weighted norm, and is skipped when state or rate is practically zero.
  if (tolerance.strictStepControl) {
    double d0 = 0.0, d1 = 0.0;
    for (int i = 0; i < n; ++i) {
      const double sc = std::fabs(y0[i]) * tolerance.rtol + absTol[i];
      const double a = f0[i] / sc;
      const double b = y0[i] / sc;
      d0 += a * a;
      d1 += b * b;
    }
    if (d0 > 1e-10 && d1 > 1e-10) h = std::min(h, 0.01 * std::sqrt(d1 / d0));
    jac(y, J);
    // The largest absolute row sum bounds the size of the Jacobian's eigenvalues, so 1/rho is a
    // cautious estimate of the fastest time scale. With rho = 50 the first step is at most 0.02.
    double rho = 0.0;
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += std::fabs(J[i * n + j]);
      if (sum > rho) rho = sum;
    }
    if (rho > 0.0) h = std::min(h, 1.0 / rho);
  }
  // An empty window succeeds with just the start column, which is already stored.
  if (t1 == t0) return {NativeStatus::Done, 0, 0};

  std::int32_t accepted = 0;
  std::int32_t rejected = 0;
  bool firstStep = true;
  const bool forward = t0 < t1;
  double t = t0;
  // Step size and error of the last accepted step, read only once firstStep is false.
  double hacc = 0.0;
  double erracc = 0.0;
  const double invN = 1.0 / n;
  const std::int32_t maxSteps = tolerance.maxSteps;
  const std::array<const double*, kStages> stagePtrs = {k[0], k[1], k[2], k[3], k[4], k[5]};

  // Step loop.
  while (t < t1) {
    // Ends the last step exactly on t1. If 1.00005 * h remains, the step is stretched to cover it
    // instead of leaving a tiny remainder for another step.
    if (forward && t + 1.0001 * h > t1) h = t1 - t;
    // One Jacobian serves every attempt of this step, because a rejection leaves y unchanged.
    jac(y, J);
    bool noRejection = true;
    for (;;) {
      // The matrix depends on h and must be factored again for each attempt. For h = 0.1 the
      // diagonal term is 40.
      const double diagonal = 1.0 / (0.25 * h);
      const double invH = 1.0 / h;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) A[i * n + j] = (i == j ? diagonal : 0.0) - J[i * n + j];
      K::factor(A, pivots, rowScale, n);

      // The first stage point is y itself with zero memory, so f0, known from the previous step,
      // serves as its right-hand side without a new evaluation.
      K::solve(A, pivots, f0, k[0], n);
      zeroHeld(k[0]);
      for (int s = 1; s < kStages; ++s) {
        formStagePoint(s, y, k, un, Y);
        f(Y, fStage);
        formStageMemory(s, k, un, invH, memory);
        for (int i = 0; i < n; ++i) fStage[i] = fStage[i] + memory[i];
        K::solve(A, pivots, fStage, k[s], n);
        zeroHeld(k[s]);
      }
      // Y holds stage point 6; the method's solution adds k6.
      for (int i = 0; i < n; ++i) ynew[i] = Y[i] + k[kStages - 1][i];

      // absTol is positive, so the weight is never zero. A NaN in either state makes the weight
      // NaN, and with it the error.
      const auto weight = [&](int i) {
        return tolerance.rtol * nanMax(std::fabs(y[i]), std::fabs(ynew[i])) + absTol[i];
      };
      // k6 is the difference between the solution and stage point 6, and serves as the error
      // estimate. Held species add zero but still count in the mean: ratios {1.2, 0} give
      // sqrt(1.44 / 2) = 0.85, which passes.
      double sum = 0.0;
      for (int i = 0; i < n; ++i) {
        const double q = k[kStages - 1][i] / weight(i);
        sum += q * q;
      }
      double err = std::sqrt(invN * sum);

      bool haveF1 = false;
      // Only an attempt that passed the first test pays for this second one. It must leave k, A
      // and pivots untouched, as the sensitivity step still needs them.
      if (tolerance.strictStepControl && err <= 1.0) {
        // Defect of the Hermite cubic at mid-step, solved with this step's factors.
        f(ynew, f1);
        haveF1 = true;
        double* ymid = Y;  // stage storage is free now
        for (int i = 0; i < n; ++i) ymid[i] = (y[i] + ynew[i]) / 2.0 + (h / 8.0) * (f0[i] - f1[i]);
        f(ymid, fStage);
        for (int i = 0; i < n; ++i) {
          // Slope of the same cubic at mid-step. For y = 1, ynew = 0.8, h = 0.1, f0 = -2.2 and f1
          // = -1.8, ymid is 0.895 and the slope is -3 + 1 = -2.
          const double slope = 1.5 * (ynew[i] - y[i]) / h - 0.25 * (f0[i] + f1[i]);
          memory[i] = fStage[i] - slope;
        }
        // The solve turns the defect from a rate into a concentration, so it can be measured
        // against the same weights.
        K::solve(A, pivots, memory, fStage, n);
        double midSum = 0.0;
        for (int i = 0; i < n; ++i) {
          if (held[i]) continue;
          const double q = fStage[i] / weight(i);
          midSum += q * q;
        }
        err = nanMax(err, std::sqrt(invN * midSum));
      }

      // Aims a little below the limit: err = 1 gives hnew = 0.9 * h, err = 0.6561 keeps h, and err
      // = 16 gives 0.45 * h.
      double fac = clampFactor(fourthRoot(err) / 0.9);
      double hnew = h / fac;

      // Written as a negation so that a NaN error is rejected too.
      if (!(err <= 1.0)) {
        ++rejected;
        // Accepted and rejected attempts share one limit; maxSteps of 0 or less means no limit.
        if (maxSteps > 0 && accepted + rejected >= maxSteps) return {NativeStatus::StepLimit, accepted, rejected};
        // A NaN error arrives here as a NaN step and ends the integration, since no retry could
        // recover a size from it. Columns stored so far remain in the trajectory.
        if (std::fabs(hnew) <= std::fabs(t) * kEps || std::isnan(hnew))
          return {NativeStatus::StepUnderflow, accepted, rejected};
        h = hnew;
        noRejection = false;
        continue;
      }

      // Predicts from the error trend of the last two accepted steps and keeps the more cautious
      // factor. With hacc = h, err = 0.5 and erracc = 0.1 the prediction is 1.40 against 0.93, so
      // the next step is about 0.72 * h instead of growing.
      if (!firstStep) {
        const double facPred = clampFactor((hacc / h) * fourthRoot(err * err / erracc) / 0.9);
        fac = std::max(fac, facPred);
        hnew = h / fac;
      }
      // After a rejection the next step may not grow, which avoids running straight into another
      // rejection.
      if (!noRejection) hnew = h >= 0.0 ? std::min(hnew, h) : std::max(hnew, h);

      // Must run before y is overwritten and while A, pivots and k still belong to this h.
      // Rejected attempts cost no sensitivity work.
      if (work)
        work->step(model, n, y, stagePtrs, std::span<const double>(A, un * un), std::span<const int>(pivots, un),
                   h);
      if (!haveF1) f(ynew, f1);
      // These tolerances only rise, following the largest magnitude each species has reached.
      if (tolerance.perSpeciesScale)
        for (int i = 0; i < n; ++i) absTol[i] = std::max(absTol[i], tolerance.atol * std::fabs(ynew[i]));

      double tnew = t + h;
      // Rounding could leave t just short of t1 and cause one more minute step. For t1 = 10 a gap
      // below about 2.2e-13 is closed.
      if (std::fabs(t1 - tnew) < 100.0 * kEps * std::fabs(t1)) tnew = t1;
      const double hStep = h;
      for (int i = 0; i < n; ++i) y[i] = ynew[i];
      // The size of the next step matters only if there is one. On this underflow the step just
      // computed is neither stored nor counted.
      if (tnew < t1) {
        h = hnew;
        if (std::fabs(hnew) <= kMinAcceptedStep) return {NativeStatus::StepUnderflow, accepted, rejected};
      }
      t = tnew;

      // Held species are put back to their exact start values before the column is stored, and f0
      // is then evaluated from that restored state.
      if (anyFixed) {
        for (int i = 0; i < n; ++i) {
          if (!held[i]) continue;
          y[i] = y0[i];
          f1[i] = 0.0;
          if (work) work->resetRow(i);
        }
        addColumn(trajectory, t, y, f1, n);
        f(y, f0);
      } else {
        addColumn(trajectory, t, y, f1, n);
        // The rate at the end of this step becomes the first-stage right-hand side of the next
        // one.
        for (int i = 0; i < n; ++i) f0[i] = f1[i];
      }
      // Adds one species-by-parameter block per stored time, so it has to stay paired with
      // addColumn.
      appendSensitivities();

      ++accepted;
      // Reaching t1 on the last permitted attempt still counts as Done.
      if (maxSteps > 0 && t < t1 && accepted + rejected >= maxSteps)
        return {NativeStatus::StepLimit, accepted, rejected};
      // The floor of 0.01 keeps a nearly zero error from dividing the next prediction by almost
      // nothing.
      erracc = std::max(0.01, err);
      hacc = hStep;
      firstStep = false;
      break;
    }
  }
  return {NativeStatus::Done, accepted, rejected};
}

using Instance = NativeResult (*)(const NativeModel&, const double*, double, double, NativeTolerance, const int*,
                                  NativeTrajectory&, SensWork*);

template <std::size_t... I>
constexpr std::array<Instance, sizeof...(I)> instanceTable(std::index_sequence<I...>) {
  return {&integrateFixed<static_cast<int>(I) + 1>...};
}

// Instances for 1 to 16 species; larger models run integrateFixed<0>.
constexpr std::array<Instance, 16> kIntegrate = instanceTable(std::make_index_sequence<16>{});

NativeResult dispatch(const NativeModel& model, std::span<const double> y0, double t0, double t1,
                      NativeTolerance tolerance, std::span<const int> fixed, NativeTrajectory& trajectory,
                      SensWork* work, bool generic) {
  const int n = model.speciesCount;
  // A flag list shorter than the species count is ignored as a whole, so no species is held.
  const int* flags = fixed.size() >= static_cast<std::size_t>(n) ? fixed.data() : nullptr;
  const Instance run = (!generic && n <= 16) ? kIntegrate[static_cast<std::size_t>(n - 1)] : &integrateFixed<0>;
  return run(model, y0.data(), t0, t1, tolerance, flags, trajectory, work);
}

// Returned before the trajectory is touched, so the caller's earlier columns survive.
constexpr NativeResult kBadInput{NativeStatus::BadInput, 0, 0};

}  // namespace

NativeResult integrateMixstep(const NativeModel& model, std::span<const double> y0, double t0, double t1,
                              NativeTolerance tolerance, std::span<const int> fixed, NativeTrajectory& trajectory) {
  if (!acceptableInput(model, y0, t0, t1)) return kBadInput;
  prepareTrajectory(trajectory, model.speciesCount, 0);
  return dispatch(model, y0, t0, t1, tolerance, fixed, trajectory, nullptr, false);
}

// Runs the runtime-sized loop even for models that have a compiled instance.
NativeResult integrateMixstepGeneric(const NativeModel& model, std::span<const double> y0, double t0, double t1,
                                     NativeTolerance tolerance, std::span<const int> fixed,
                                     NativeTrajectory& trajectory) {
  if (!acceptableInput(model, y0, t0, t1)) return kBadInput;
  prepareTrajectory(trajectory, model.speciesCount, 0);
  return dispatch(model, y0, t0, t1, tolerance, fixed, trajectory, nullptr, true);
}

// Inverts the column-to-reaction list. For {1, -1, 2} and 4 reactions the result is {-1, 0, 2,
// -1}. A column with -1 belongs to no rate constant and is skipped. An index out of range or a
// reaction named twice returns false, with the output partly filled.
bool reactionColumns(std::span<const int> columnReaction, int reactionCount, std::vector<int>& reactionColumn) {
  reactionColumn.assign(static_cast<std::size_t>(reactionCount), -1);
  for (std::size_t p = 0; p < columnReaction.size(); ++p) {
    const int e = columnReaction[p];
    if (e < -1 || e >= reactionCount) return false;
    if (e < 0) continue;
    int& slot = reactionColumn[static_cast<std::size_t>(e)];
    if (slot >= 0) return false;
    slot = static_cast<int>(p);
  }
  return true;
}

NativeResult integrateMixstep(const NativeModel& model, std::span<const double> y0, double t0, double t1,
                              NativeTolerance tolerance, std::span<const int> fixed,
                              const NativeSensitivity& sensitivity, NativeTrajectory& trajectory) {
  if (!acceptableInput(model, y0, t0, t1)) return kBadInput;
  const int n = model.speciesCount;
  const std::size_t P = sensitivity.columnReaction.size();
  // Needs at least one column and exactly one initial value per species and column.
  if (P == 0 || sensitivity.initialSensitivities.size() != static_cast<std::size_t>(n) * P) return kBadInput;
  std::vector<int> reactionColumn;
  if (!reactionColumns(sensitivity.columnReaction, static_cast<int>(model.rates.size()), reactionColumn))
    return kBadInput;
  // The same rule as in dispatch, so state and sensitivities hold the same species.
  const int* flags = fixed.size() >= static_cast<std::size_t>(n) ? fixed.data() : nullptr;
  // work keeps a view of reactionColumn, which therefore has to live until dispatch returns.
  SensWork work(n, static_cast<int>(P), reactionColumn, sensitivity.initialSensitivities, flags);
  prepareTrajectory(trajectory, n, static_cast<int>(P));
  return dispatch(model, y0, t0, t1, tolerance, fixed, trajectory, &work, false);
}

}  // namespace xcore::fast

/*
 * Finds the steady state a mixing step settles into, and its parameter derivatives, avoiding a
 * full integration where it can. solve sets the rates on the model, picks the reduction for the
 * inputs and runs newton from a remembered root, then from the initial concentrations; a root
 * counts only if relaxationMargin shows the interval is long enough. Uncertified or unconverged
 * cases with exact laws start Newton from a coarse integration, and what still fails is integrated
 * natively. sensitivities solves with the same reduced matrix at a given root. EquilibriumCache
 * carries roots and past fallbacks from call to call.
 */
#include "kinetics/fast/equilibrium_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kinetics/fast/equilibrium_lu.h"

namespace xcore::fast {

namespace {

// The fixed-size work arrays below are dimensioned by this bound, so speciesCount must not exceed
// it.
constexpr int kMax = kMaxNativeSpecies;
constexpr int kMaxNewtonIterations = 60;
constexpr double kStepTolerance = 1e-10;
constexpr double kMinDamping = 1e-10;
// A mode decaying as exp(-t/tau) is down to exp(-30), about 1e-13 of its start, after 30
// relaxation times, so the root can stand for the end state.
constexpr double kMarginNeeded = 30.0;
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// The conservation-reduced system of one solve: one variable per free species.
struct Reduced {
  // Both references and the span are borrowed: a Reduced is usable only until the solver appends
  // another reduction or the concentrations go away.
  const EquilibriumSolver& solver;
  const EquilibriumSolver::Reduction& reduction;
  std::span<const double> concentrations;
  int speciesCount = 0;
  int freeCount = 0;
  std::vector<int> lawIndex;  // per free position: its law, or -1 for a pivot column

  Reduced(const EquilibriumSolver& s, const EquilibriumSolver::Reduction& r, std::span<const double> c)
      : solver(s),
        reduction(r),
        concentrations(c),
        speciesCount(s.speciesCount),
        freeCount(static_cast<int>(r.freeSpecies.size())),
        lawIndex(freeCount, -1) {
    // Inverts lawColumns: with three free species and lawColumns {2}, lawIndex becomes {-1, -1,
    // 0}, so the third row is law 0 and the others are rate equations.
    for (std::size_t k = 0; k < r.lawColumns.size(); ++k) lawIndex[r.lawColumns[k]] = static_cast<int>(k);
  }

  int freeAt(int j) const { return reduction.freeSpecies[j]; }

  // Law rows: drift of the law from the initial totals; pivot rows: rate of change.
  void residual(const double* state, double* out) const {
    double dydt[kMax];
    solver.model.rhs(state, dydt);
    for (int j = 0; j < freeCount; ++j) {
      const int k = lawIndex[j];
      if (k < 0) {
        out[j] = dydt[freeAt(j)];
        continue;
      }
      // Laws lie one after another, freeCount coefficients each. For the law (1, 1), start (1, 0)
      // and state (0.4, 0.5) the drift is -0.6 + 0.5 = -0.1.
      const double* law = reduction.conservationLaws.data() + static_cast<std::size_t>(k) * freeCount;
      double sum = 0.0;
      for (int i = 0; i < freeCount; ++i) {
        const int s = freeAt(i);
        sum += law[i] * (state[s] - concentrations[s]);
      }
      out[j] = sum;
    }
  }

  // Law rows, and the free rows and columns of the species Jacobian jac.
  void reducedMatrix(const double* jac, double* out) const {
    const int n = speciesCount;
    for (int j = 0; j < freeCount; ++j) {
      double* row = out + j * freeCount;
      const int k = lawIndex[j];
      if (k >= 0) {
        const double* law = reduction.conservationLaws.data() + static_cast<std::size_t>(k) * freeCount;
        std::copy(law, law + freeCount, row);
      } else {
        const double* full = jac + freeAt(j) * n;
        for (int i = 0; i < freeCount; ++i) row[i] = full[freeAt(i)];
      }
    }
  }

  // Largest |d_j| / (|x_j| + phi); a NaN ratio does not raise it.
  double stepNorm(const double* d, const double* x, double phi) const {
    double s = 0.0;
    for (int j = 0; j < freeCount; ++j) {
      const double ratio = std::fabs(d[j]) / (std::fabs(x[freeAt(j)]) + phi);
      if (ratio > s) s = ratio;
    }
    return s;
  }
};

struct NewtonResult {
  bool converged = false;
  int iterations = 0;
};

// Accepts a state whose step has converged: every free species at least -phi
// (then clipped to 0) and every pivot-column rate balanced against the flux.
bool finalTest(const Reduced& rd, std::span<const double> rates, double phi, double* x) {
  const int n = rd.speciesCount;
  const auto& pattern = rd.reduction.pattern;
  // Turnover per species: reaction rates are added as magnitudes, so opposing ones do not cancel
  // and the net rate can be judged against them. A species with flux 2 may be off balance by about
  // 2e-9.
  double flux[kMax] = {};
  const auto value = [&](int s) { return s < 0 ? 1.0 : x[s]; };
  for (std::size_t r = 0; r < rd.solver.reactions.size(); ++r) {
    // The pattern holds n fixed flags, n presence flags, then one flag per reaction.
    if (pattern[2 * static_cast<std::size_t>(n) + r] == 0) continue;
    const kinetics::Reaction& re = rd.solver.reactions[r];
    const double v = std::fabs(rates[r] * value(re.reactant0) * value(re.reactant1));
    for (const int s : {re.reactant0, re.reactant1, re.product0, re.product1}) {
      if (s >= 0) flux[s] += v;
    }
  }
  double biggest = 0.0;
  for (int i = 0; i < n; ++i) {
    if (flux[i] > biggest) biggest = flux[i];
  }
  const double floor = 1e-12 * biggest;
  double f[kMax];
  // Evaluated before the loop clips, so the rates belong to the state Newton produced.
  rd.solver.model.rhs(x, f);
  for (int j = 0; j < rd.freeCount; ++j) {
    const int i = rd.freeAt(j);
    if (x[i] < -phi) return false;
    x[i] = std::max(x[i], 0.0);
    // Written so that a NaN rate of change fails.
    if (rd.lawIndex[j] < 0 && !(std::fabs(f[i]) <= 1e-9 * (flux[i] + floor) + kSmallestNormal)) return false;
  }
  return true;
}

// Damped Newton from `start` (indexed by species; only free entries are read).
// x receives the state: the root when converged.
NewtonResult newton(const Reduced& rd, std::span<const double> rates, const double* start, double phi, double* x) {
  const int n = rd.speciesCount;
  const int f = rd.freeCount;
  // Species that are not free keep their initial values through the whole solve.
  for (int i = 0; i < n; ++i) x[i] = rd.concentrations[i];
  for (int j = 0; j < f; ++j) x[rd.freeAt(j)] = start[rd.freeAt(j)];

  double residual[kMax];
  double full[kMax * kMax];
  double jac[kMax * kMax];
  int pivots[kMax];
  double dx[kMax];
  double trial[kMax];
  double trialDx[kMax];
  // With no free species the empty step converges at once, in 1 iteration.
  for (int k = 0; k < kMaxNewtonIterations; ++k) {
    rd.residual(x, residual);
    rd.solver.model.jacobian(x, full);
    rd.reducedMatrix(full, jac);
    // Factors jac in place. The line search below solves with the same factors, so jac must stay
    // untouched until a trial is accepted.
    if (!detail::equilibriumFactor(jac, f, pivots)) return {};
    for (int j = 0; j < f; ++j) dx[j] = -residual[j];
    detail::equilibriumSolve(jac, f, pivots, dx);
    const double s = rd.stepNorm(dx, x, phi);
    // A NaN entry would slip past the norm; such a step never counts as converged.
    if (std::isinf(s) || std::any_of(dx, dx + f, [](double d) { return std::isnan(d); })) return {};
    if (s <= kStepTolerance) {
      // The last step is taken whole, without the positivity cap below, which is why finalTest has
      // to allow for entries just under zero.
      for (int j = 0; j < f; ++j) x[rd.freeAt(j)] += dx[j];
      if (!finalTest(rd, rates, phi, x)) return {};
      return {true, k + 1};
    }
    double lambda = 1.0;
    for (int j = 0; j < f; ++j) {
      const double xj = x[rd.freeAt(j)];
      // Caps the step so that no positive entry loses more than 99 percent: x = 1 with dx = -2
      // gives lambda 0.495 and a trial value of 0.01.
      if (dx[j] < 0.0 && xj > 0.0) lambda = std::min(lambda, -0.99 * xj / dx[j]);
    }
    for (;;) {
      std::copy(x, x + n, trial);
      for (int j = 0; j < f; ++j) {
        const int i = rd.freeAt(j);
        // An entry at or below zero can only move up; a downward step leaves it where it is.
        if (dx[j] > 0.0 || x[i] > 0.0) trial[i] = x[i] + lambda * dx[j];
      }
      rd.residual(trial, residual);
      for (int j = 0; j < f; ++j) trialDx[j] = -residual[j];
      detail::equilibriumSolve(jac, f, pivots, trialDx);
      const double trialNorm = rd.stepNorm(trialDx, x, phi);
      // The trial is measured by the step the old factors would take from it, on the old scale. A
      // full step must bring the norm down to 0.75 s, a half step only to 0.875 s.
      if (std::isfinite(trialNorm) && trialNorm <= (1.0 - lambda / 4.0) * s) {
        std::copy(trial, trial + n, x);
        break;
      }
      lambda = lambda / 2.0;
      if (lambda < kMinDamping) return {};
    }
  }
  return {};
}

// Interval over the slowest relaxation time within the stoichiometric subspace.
double relaxationMargin(const Reduced& rd, const double* root, double startTime, double endTime) {
  const auto& red = rd.reduction;
  const int b = static_cast<int>(red.pivotColumns.size());
  if (b == 0) return std::numeric_limits<double>::infinity();
  const int n = rd.speciesCount;
  double jac[kMax * kMax];
  rd.solver.model.jacobian(root, jac);
  double m[kMax * kMax];
  for (int h = 0; h < b; ++h) {
    // Column i of m is the Jacobian times basis vector i, read at the pivot rows. The basis stores
    // b values per free position.
    const double* row = jac + rd.freeAt(red.pivotColumns[h]) * n;
    for (int i = 0; i < b; ++i) {
      double sum = 0.0;
      for (int j = 0; j < rd.freeCount; ++j) {
        sum += row[rd.freeAt(j)] * red.stoichiometricBasis[i + static_cast<std::size_t>(b) * j];
      }
      m[h * b + i] = sum;
    }
  }
  int pivots[kMax];
  // A singular projection has a mode that does not decay, so a margin of 0 rejects the root.
  if (!detail::equilibriumFactor(m, b, pivots)) return 0.0;
  double v[kMax];
  for (int i = 0; i < b; ++i) v[i] = 1.0 + 0.1 * i;
  double logSum = 0.0;
  // Inverse iteration: each solve applies the inverse of m, so the growth g tends to one over the
  // smallest eigenvalue magnitude, the slowest relaxation time. For A <-> B with constants 2 and 1
  // and basis (1, -1), m is -3 and g is 1/3, so an interval of 12 gives a margin of 36.
  for (int round = 0; round < 40; ++round) {
    double big = 0.0;
    for (int i = 0; i < b; ++i) big = std::max(big, std::fabs(v[i]));
    for (int i = 0; i < b; ++i) v[i] = v[i] / big;
    detail::equilibriumSolve(m, b, pivots, v);
    double g = 0.0;
    for (int i = 0; i < b; ++i) {
      const double a = std::fabs(v[i]);
      if (a > g) g = a;
    }
    if (!(g > 0.0) || std::isinf(g)) return 0.0;
    // The first 20 rounds let the slowest mode take over; the geometric mean of the next 20 evens
    // out growth that varies from round to round.
    if (round >= 20) logSum += std::log(g);
  }
  const double tau = std::exp(logSum / 20.0);
  return (endTime - startTime) / tau;
}

}  // namespace

std::string_view toString(EquilibriumPath path) {
  switch (path) {
    case EquilibriumPath::WarmNewton: return "warm Newton";
    case EquilibriumPath::Newton: return "Newton";
    case EquilibriumPath::CoarseNewton: return "Newton after coarse integration";
    case EquilibriumPath::NativeIntegration: return "native integration";
  }
  return "?";
}

std::string_view toString(EquilibriumIssue issue) {
  switch (issue) {
    case EquilibriumIssue::None: return "none";
    case EquilibriumIssue::NotCertified: return "network not certified (deficiency or reversibility)";
    case EquilibriumIssue::NewtonNotConverged: return "Newton did not converge";
    case EquilibriumIssue::EndTimeTooShort: return "end time shorter than the relaxation margin";
    case EquilibriumIssue::RootDiffers: return "root differs from the coarse integration";
    case EquilibriumIssue::NegativeRate: return "negative rate constant";
    case EquilibriumIssue::IntegratedBefore: return "an earlier call integrated this endpoint";
  }
  return "?";
}

EquilibriumHint EquilibriumCache::hint(int experiment, int mixstep, int step) const {
  for (const Entry& e : entries) {
    if (e.experiment == experiment && e.mixstep == mixstep && e.step == step) return {e.root, e.integrated};
  }
  return {};
}

void EquilibriumCache::store(int experiment, int mixstep, int step, const EquilibriumOutcome& outcome,
                             std::span<const double> root) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
    return e.experiment == experiment && e.mixstep == mixstep && e.step == step;
  });
  if (it == entries.end()) {
    entries.push_back(Entry{experiment, mixstep, step, {}, false});
    // push_back may have moved the storage, so the iterator is taken afresh.
    it = entries.end() - 1;
  }
  if (outcome.path == EquilibriumPath::NativeIntegration) {
    // The entry is keyed by position alone, so one fallback sends later solves of this endpoint
    // straight to integration, even with other rates.
    it->integrated = true;
    it->root.clear();
  } else {
    it->root.assign(root.begin(), root.end());
  }
}

// After a fallback, out counts only if outcome.integration reports success: when the trajectory
// stays empty, out may still hold a root that was rejected.
EquilibriumOutcome EquilibriumSolver::solve(std::span<const double> rates, std::span<const double> concentrations,
                                            std::span<const int> fixed, double startTime, double endTime,
                                            NativeTolerance tolerance, EquilibriumHint hint, std::span<double> out,
                                            NativeTrajectory& trajectory) {
  const int n = speciesCount;
  EquilibriumOutcome outcome;
  trajectory.reset(n, 0);

  const auto integrate = [&](EquilibriumIssue issue) {
    outcome.path = EquilibriumPath::NativeIntegration;
    outcome.issue = issue;
    outcome.integration =
        integrateMixstep(model, concentrations, startTime, endTime, tolerance, fixed, trajectory);
    if (!trajectory.times.empty()) {
      const auto last = trajectory.concentrations.end() - n;
      std::copy(last, trajectory.concentrations.end(), out.begin());
    }
    return outcome;
  };

  // The Newton residuals, the margin and the integrations read their rates from model, so this
  // comes before them.
  model.setRates(rates);
  const std::span<const double> ownRates = rates.first(reactions.size());
  if (std::any_of(ownRates.begin(), ownRates.end(), [](double k) { return k < 0.0; }))
    return integrate(EquilibriumIssue::NegativeRate);
  if (hint.integrated) return integrate(EquilibriumIssue::IntegratedBefore);

  const Reduction& red = reduction(rates, concentrations, fixed);
  const Reduced rd(*this, red, concentrations);
  double scale = 0.0;
  for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(concentrations[i]));
  // Keeps phi positive when all concentrations are zero. Otherwise a largest value of 2 gives phi
  // = 2e-14.
  if (scale == 0.0) scale = 1.0;
  const double phi = 1e-14 * scale;
  const bool certified = isCertified(red);

  double root[kMax];
  // Records the root and its margin; true when the interval is long enough.
  const auto relaxed = [&](EquilibriumPath path, NewtonResult r) {
    outcome.path = path;
    // Iterations and margin survive a failed check: integrate then changes only path, issue and
    // integration.
    outcome.newtonIterations = r.iterations;
    outcome.relaxationMargin = relaxationMargin(rd, root, startTime, endTime);
    std::copy(root, root + n, out.begin());
    return outcome.relaxationMargin >= kMarginNeeded;
  };

  if (certified) {
    if (hint.root.size() == static_cast<std::size_t>(n)) {
      const NewtonResult warm = newton(rd, rates, hint.root.data(), phi, root);
      if (warm.converged) {
        return relaxed(EquilibriumPath::WarmNewton, warm) ? outcome
                                                          : integrate(EquilibriumIssue::EndTimeTooShort);
      }
    }
    const NewtonResult plain = newton(rd, rates, concentrations.data(), phi, root);
    if (plain.converged) {
      return relaxed(EquilibriumPath::Newton, plain) ? outcome : integrate(EquilibriumIssue::EndTimeTooShort);
    }
  }

  const EquilibriumIssue fallbackIssue =
      certified ? EquilibriumIssue::NewtonNotConverged : EquilibriumIssue::NotCertified;
  // Without exact conservation laws there is nothing for Newton to polish.
  if (!red.exact) return integrate(fallbackIssue);
  NativeTrajectory coarse;
  coarse.species = n;
  const NativeTolerance coarseTolerance{1e-5, 1e-5, true, 1e-4, false, 0};
  integrateMixstep(model, concentrations, startTime, endTime, coarseTolerance, fixed, coarse);
  if (coarse.times.empty()) return integrate(fallbackIssue);
  const double* end = coarse.concentrations.data() + (coarse.times.size() - 1) * n;
  // The end of the coarse run chooses the neighbourhood of the root. If Newton wanders off to
  // another steady state, the 1 percent check below rejects it; with scale 2 the limit is 0.02.
  const NewtonResult polished = newton(rd, rates, end, phi, root);
  if (!polished.converged) return integrate(fallbackIssue);
  double differs = 0.0;
  for (int i = 0; i < n; ++i) differs = std::max(differs, std::fabs(root[i] - end[i]));
  if (differs > 0.01 * scale) return integrate(EquilibriumIssue::RootDiffers);
  if (!relaxed(EquilibriumPath::CoarseNewton, polished)) return integrate(EquilibriumIssue::EndTimeTooShort);
  // The issue stays set on this success, so a value other than None does not mean that the solve
  // failed.
  outcome.issue = fallbackIssue;
  return outcome;
}

bool EquilibriumSolver::sensitivities(std::span<const double> rates, std::span<const double> concentrations,
                                      std::span<const int> fixed, std::span<const double> equilibrium,
                                      const NativeSensitivity& sensitivity, std::span<double> out) {
  const int n = speciesCount;
  const int reactionCount = static_cast<int>(reactions.size());
  const int columns = static_cast<int>(sensitivity.columnReaction.size());
  const std::size_t size = static_cast<std::size_t>(n) * columns;
  if (columns == 0 || sensitivity.initialSensitivities.size() != size || out.size() != size) return false;

  model.setRates(rates);
  const Reduction& red = reduction(rates, concentrations, fixed);
  const auto& pattern = red.pattern;
  const auto isFixed = [&](int i) { return pattern[i] != 0; };
  for (const int r : sensitivity.columnReaction) {
    if (r >= reactionCount) return false;
    // Moving a constant away from zero would switch its reaction on and change the support
    // pattern, which this reduction cannot describe. A reaction left out although its constant is
    // positive passes.
    if (r >= 0 && pattern[2 * static_cast<std::size_t>(n) + r] == 0 && !(rates[r] > 0.0)) return false;
  }
  const auto initial = [&](int i, int j) { return sensitivity.initialSensitivities[i * columns + j]; };
  // Rows start as the initial sensitivities, and those of free species are replaced after the
  // solves. A return of false can leave out partly written.
  for (int i = 0; i < n; ++i) {
    const bool absent = !isFixed(i) && pattern[n + i] == 0;
    for (int j = 0; j < columns; ++j) {
      if (!absent) {
        out[i * columns + j] = initial(i, j);
      } else if (initial(i, j) != 0.0) {  // a NaN counts as not zero
        return false;
      } else {
        out[i * columns + j] = 0.0;
      }
    }
  }
  // Without exact conservation laws the reduced system is unknown.
  if (!red.exact) return false;
  const Reduced rd(*this, red, concentrations);
  const int f = rd.freeCount;
  if (f == 0) return true;

  double jac[kMax * kMax];
  double m[kMax * kMax];
  int pivots[kMax];
  model.jacobian(equilibrium.data(), jac);
  rd.reducedMatrix(jac, m);
  if (!detail::equilibriumFactor(m, f, pivots)) return false;
  // Stored reaction by reaction, n values each, unlike jac, which is stored by species row.
  std::vector<double> rateJac(static_cast<std::size_t>(n) * reactionCount);
  model.rateJacobian(equilibrium.data(), rateJac.data());

  double b[kMax];
  // One linear system per parameter, all with the factors of m. For A <-> B with constants 2 and 1
  // and total 1, A is 1/3; the rate row -2a + b = 1/3 and the law row a + b = 0 give a = -1/9, the
  // derivative of A by the first constant.
  for (int j = 0; j < columns; ++j) {
    const int r = sensitivity.columnReaction[j];
    for (int p = 0; p < f; ++p) {
      const int k = rd.lawIndex[p];
      if (k >= 0) {
        const double* law = red.conservationLaws.data() + static_cast<std::size_t>(k) * f;
        double total = 0.0;
        // A conserved total moves only with the starting amounts, so the right side is the law
        // applied to the initial sensitivities.
        for (int w = 0; w < f; ++w) total += law[w] * initial(rd.freeAt(w), j);
        b[p] = total;
        continue;
      }
      const int s = rd.freeAt(p);
      double v = r >= 0 ? -rateJac[s + static_cast<std::size_t>(n) * r] : 0.0;
      for (int l = 0; l < n; ++l) {
        // Fixed species are not unknowns, so their known contribution moves to the right side.
        // Absent species were found to have zero sensitivity above.
        if (isFixed(l)) v = v - jac[s * n + l] * initial(l, j);
      }
      b[p] = v;
    }
    detail::equilibriumSolve(m, f, pivots, b);
    for (int p = 0; p < f; ++p) out[rd.freeAt(p) * columns + j] = b[p];
  }
  return true;
}

}  // namespace xcore::fast

/*
 * Lets a simulator run mixing steps and endpoints on the native model, and hands a problem back to
 * the general engine by returning false. mixstep integrates a step, thins its rows, adds an
 * approach column and fills the trace; endpoint asks the equilibrium solver first and integrates
 * when no root or no sensitivities can be had. Both set the model's rates before using it and
 * share the trajectory, sensitivity and work buffers, so one FastSimulation serves one call at a
 * time. makeEndpointSolver offers the endpoint path alone, and the last functions turn measurement
 * noise into integration tolerances.
 */
#include "kinetics/fast/fast_simulation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "kinetics/simulation/approach_column.h"

namespace xcore::fast {

namespace {

// Past this many steps an integration started by a hook ends with StepLimit, and the hook returns
// false so that the general engine takes over.
constexpr std::int32_t kHookStepLimit = 20000;

// Sensitivity columns that name no rate constant all read as -1.
void setColumns(std::vector<int>& columns, std::span<const std::int32_t> parameters) {
  columns.assign(parameters.begin(), parameters.end());
  for (int& c : columns) c = std::max(c, -1);
}

// Species-major N x P block to the trace's parameter-major row order.
// Species-major block (i * p + q) to the trace's parameter-major column (q * n + i).
const std::vector<double>& parameterMajor(const double* block, int n, int p, std::vector<double>& out) {
  out.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(p));
  // With 2 species and 3 parameters, species 0 and parameter 1 move from block[1] to out[2]. The
  // returned reference is out itself, so the next call with the same buffer overwrites it.
  for (int i = 0; i < n; ++i)
    for (int q = 0; q < p; ++q) out[static_cast<std::size_t>(q * n + i)] = block[i * p + q];
  return out;
}

bool isFixed(std::span<const std::int32_t> fixed, int i) {
  // A list shorter than the species count, or an empty one, leaves the remaining species free.
  return static_cast<std::size_t>(i) < fixed.size() && fixed[static_cast<std::size_t>(i)] != 0;
}

// The start column (model rates at the initial concentrations) and the end
// column (held species with rate 0) of an endpoint.
void writeEndpointColumns(const NativeModel& model, const kinetics::EndpointProblem& problem,
                          const std::vector<double>& end, std::vector<double>& start, std::vector<double>& rates,
                          kinetics::Trace& trace) {
  const int n = model.speciesCount;
  start.assign(problem.initialConcentrations.begin(), problem.initialConcentrations.end());
  rates.resize(static_cast<std::size_t>(n));
  // The model must already carry this problem's rate constants. The rates buffer serves both
  // columns, so the start column goes into the trace before the second rhs call.
  model.rhs(start.data(), rates.data());
  trace.addColumn(problem.startTime, start, rates);
  model.rhs(end.data(), rates.data());
  for (int i = 0; i < n; ++i)
    if (isFixed(problem.fixedFlags, i)) rates[static_cast<std::size_t>(i)] = 0.0;
  trace.addColumn(problem.endTime, end, rates);
}

// Column c of the trajectory into the trace, copied through reused vectors: one
// allocation per column would cost as much as a short step.
void addTrajectoryColumn(const NativeTrajectory& trajectory, std::size_t c, kinetics::Trace& trace,
                         std::vector<double>& values, std::vector<double>& slopes) {
  const std::size_t n = static_cast<std::size_t>(trajectory.species);
  const auto at = static_cast<std::ptrdiff_t>(c * n);
  const auto width = static_cast<std::ptrdiff_t>(n);
  values.assign(trajectory.concentrations.begin() + at, trajectory.concentrations.begin() + at + width);
  slopes.assign(trajectory.derivatives.begin() + at, trajectory.derivatives.begin() + at + width);
  trace.addColumn(trajectory.times[c], values, slopes);
}

bool finiteRates(std::span<const double> rates) {
  return std::all_of(rates.begin(), rates.end(), [](double k) { return std::isfinite(k); });
}

}  // namespace

std::optional<FastSimulation> FastSimulation::build(const kinetics::System& system, std::span<const int> fixed,
                                                    std::string& reason) {
  const std::size_t n = system.species.size();
  if (n < 1 || n > static_cast<std::size_t>(kMaxNativeSpecies)) {
    reason = std::to_string(n) + " species (the native model takes 1 to " + std::to_string(kMaxNativeSpecies) + ")";
    return std::nullopt;
  }
  const int count = static_cast<int>(n);
  std::optional<NativeModel> model = NativeModel::build(system.reactions, count, fixed);
  std::optional<EquilibriumSolver> solver = EquilibriumSolver::build(system.reactions, count, fixed);
  if (!model || !solver) {
    reason = "a reaction the native model does not take";
    return std::nullopt;
  }
  return FastSimulation(std::move(*model), std::move(*solver));
}

void FastSimulation::setAccuracy(std::span<const double> accuracies) {
  // Positions in this list are experiment indices, and each call replaces the whole list. An
  // experiment without an entry gets kDisplayAccuracy from tolerance().
  tolerances.clear();
  for (double a : accuracies) tolerances.push_back(toleranceForAccuracy(a));
}

NativeTolerance FastSimulation::tolerance(int experiment) const {
  if (experiment >= 0 && static_cast<std::size_t>(experiment) < tolerances.size())
    return tolerances[static_cast<std::size_t>(experiment)];
  return toleranceForAccuracy(kDisplayAccuracy);
}

void FastSimulation::attach(kinetics::Simulator& simulator) {
  // The hooks keep a bare pointer to this object, so it must stay alive and in place for as long
  // as the simulator can call them.
  FastSimulation* self = this;
  simulator.mixstepHook = [self](const kinetics::MixstepProblem& problem, kinetics::Trace& trace) {
    return self->mixstep(problem, trace);
  };
  simulator.endpointHook = [self](const kinetics::EndpointProblem& problem, kinetics::Trace& trace) {
    return self->endpoint(problem, trace);
  };
}

namespace detail {

void selectRows(std::span<const double> t, std::vector<std::size_t>& rows) {
  const std::size_t m = t.size();
  rows.clear();
  if (m == 0) return;
  rows.push_back(0);
  // The first, second and last rows are kept regardless. With times 0, 1, 2, 2.005, 3 the row at 2
  // goes, since the next step of 0.005 is under 0.01 * (2 - 1), and rows 0, 1, 3, 4 remain. A row
  // followed by one at the same time is kept.
  for (std::size_t j = 1; j < m; ++j) {
    // A row followed by a step shorter than a hundredth of the stretch since
    // the last kept row adds nothing a reader of the trace could see.
    const bool dropped =
        j < m - 1 && rows.size() >= 2 && t[j + 1] > t[j] && t[j + 1] - t[j] < 0.01 * (t[j] - t[rows.back()]);
    if (!dropped) rows.push_back(j);
  }
}

}  // namespace detail

// Builds an extra column from the last two kept rows and returns its time; the values stay in
// approachConcentrations, approachRates and, with parameters, approachSensitivities. It needs at
// least two entries in selectedRows, and the trajectory and sensitivity columns of the integration
// just done.
double FastSimulation::approachColumn(std::span<const double> initial, std::span<const int> fixed, int parameters) {
  const int n = model.speciesCount;
  const std::size_t a = selectedRows[selectedRows.size() - 2];
  const std::size_t b = selectedRows.back();
  const kinetics::ApproachPoint point = kinetics::approachPoint(trajectory.times[a], trajectory.times[b]);

  const double* ya = trajectory.concentrations.data() + a * static_cast<std::size_t>(n);
  const double* yb = trajectory.concentrations.data() + b * static_cast<std::size_t>(n);
  workStart.resize(static_cast<std::size_t>(n));
  workEnd.resize(static_cast<std::size_t>(n));
  // The slopes at both rows come from the model, so the rate constants of this step must still be
  // set on it.
  model.rhs(ya, workStart.data());
  model.rhs(yb, workEnd.data());
  approachConcentrations.resize(static_cast<std::size_t>(n));
  approachRates.resize(static_cast<std::size_t>(n));
  kinetics::approachValues(point, static_cast<std::size_t>(n), ya, workStart.data(), yb, workEnd.data(),
                           approachConcentrations.data(), approachRates.data());
  for (int i = 0; i < n; ++i)
    if (isFixed(fixed, i)) {
      // Held species go back to their exact initial value and a zero rate, whatever the formula
      // gave.
      approachConcentrations[i] = initial[static_cast<std::size_t>(i)];
      approachRates[i] = 0.0;
    }

  if (parameters > 0) {
    const int p = parameters;
    const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(p);
    // The integration that produced these rows accepted the same columns.
    reactionColumns(sensitivity.columnReaction, reactionCount(), reactionColumn);
    const double* sa = trajectory.sensitivities.data() + a * block;
    const double* sb = trajectory.sensitivities.data() + b * block;
    sensitivityRatesStart.resize(block);
    sensitivityRatesEnd.resize(block);
    model.sensitivityRhs(ya, sa, p, reactionColumn, sensitivityRatesStart.data());
    model.sensitivityRhs(yb, sb, p, reactionColumn, sensitivityRatesEnd.data());
    approachSensitivities.resize(block);
    // The same formula runs over the n * p sensitivities as one long vector. No slopes are
    // requested, since the sensitivity trace is given values only.
    kinetics::approachValues(point, block, sa, sensitivityRatesStart.data(), sb, sensitivityRatesEnd.data(),
                             approachSensitivities.data(), nullptr);
    for (int i = 0; i < n; ++i)
      if (isFixed(fixed, i))
        std::copy_n(sensitivity.initialSensitivities.begin() + i * p, p, approachSensitivities.begin() + i * p);
  }
  return point.time;
}

NativeResult FastSimulation::integrate(std::span<const double> initial, double startTime, double endTime,
                                      NativeTolerance tol, std::span<const int> fixed, int parameters) {
  // Discards the previous run, so selectedRows no longer matches the trajectory afterwards. With
  // parameters above 0, the sensitivity member must already hold its columns and initial values.
  trajectory.reset(model.speciesCount, parameters);
  return parameters > 0 ? integrateMixstep(model, initial, startTime, endTime, tol, fixed, sensitivity, trajectory)
                        : integrateMixstep(model, initial, startTime, endTime, tol, fixed, trajectory);
}

// The checks and the integration come before the first write, so when this returns false the
// general engine finds both traces as they were.
bool FastSimulation::mixstep(const kinetics::MixstepProblem& problem, kinetics::Trace& trace) {
  const int n = model.speciesCount;
  const int r = reactionCount();
  if (problem.initialConcentrations.size() != static_cast<std::size_t>(n) || problem.rateCount < r ||
      (r > 0 && problem.rates == nullptr))
    return false;
  kinetics::SensitivityRun* run = problem.sensitivityRun;
  const int p = run ? static_cast<int>(run->parameters.size()) : 0;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(p);
  // Sizes the step would write against; a mismatch would leave a half-written trace.
  if (run && (p == 0 || run->initial.size() != block)) return false;
  // A step that starts at 0 opens new traces below; a later one appends, so the traces must
  // already have matching row counts.
  if (problem.startTime != 0.0 &&
      (trace.rowCount() != static_cast<std::size_t>(n) || (run && run->sensitivityTrace.rowCount() != block)))
    return false;

  model.setRates(std::span<const double>(problem.rates, static_cast<std::size_t>(r)));
  NativeTolerance tol = tolerance(problem.experiment);
  tol.maxSteps = kHookStepLimit;
  if (run) {
    setColumns(sensitivity.columnReaction, run->parameters);
    sensitivity.initialSensitivities.resize(block);
    // The run lists sensitivities parameter by parameter, the integrator species by species: with
    // n = 2 and p = 3, run->initial[2] goes to position 1.
    for (int i = 0; i < n; ++i)
      for (int q = 0; q < p; ++q) sensitivity.initialSensitivities[i * p + q] = run->initial[q * n + i];
  }
  const std::span<const int> fixed = problem.fixedFlags;
  const NativeResult result =
      integrate(problem.initialConcentrations, problem.startTime, problem.endTime, tol, fixed, p);
  switch (result.status) {
    case NativeStatus::BadInput: return false;
    case NativeStatus::StepLimit: ++fallbacks; return false;
    // A step cut short is no finished step: the general engine redoes it and
    // reports its own outcome.
    case NativeStatus::StepUnderflow: ++underflowMixsteps; return false;
    case NativeStatus::Done: break;
  }
  if (trajectory.times.empty()) return false;
  ++nativeMixsteps;

  detail::selectRows(trajectory.times, selectedRows);
  const bool approach = selectedRows.size() >= 2;
  const double te = approach ? approachColumn(problem.initialConcentrations, fixed, p) : 0.0;

  const std::size_t columns = selectedRows.size() + (approach ? 1 : 0);
  if (problem.startTime == 0.0) {
    trace = kinetics::Trace(static_cast<std::size_t>(n), columns);
    if (run) run->sensitivityTrace = kinetics::Trace(block, columns);
  }
  for (std::size_t s = 0; s < selectedRows.size(); ++s) {
    // The approach column goes in just before the last row, so four kept rows give five columns
    // and the step still ends on its last integrated row.
    if (approach && s + 1 == selectedRows.size()) {
      trace.addColumn(te, approachConcentrations, approachRates);
      if (run) run->sensitivityTrace.addColumn(te, parameterMajor(approachSensitivities.data(), n, p, columnSensitivities));
    }
    const std::size_t row = selectedRows[s];
    addTrajectoryColumn(trajectory, row, trace, workStart, workEnd);
    if (run)
      run->sensitivityTrace.addColumn(
          trajectory.times[row], parameterMajor(trajectory.sensitivities.data() + row * block, n, p, columnSensitivities));
  }
  return true;
}

// Reads endpointState and the rates held by the model, so both must belong to this problem.
void FastSimulation::writeEndpoint(const kinetics::EndpointProblem& problem, kinetics::Trace& trace) {
  writeEndpointColumns(model, problem, endpointState, workStart, workEnd, trace);
}

// Integrates from the start time again, with the parameters included, and replaces what
// endpointState held. The problem's sensitivities and the trace are written only if the run
// reached the end.
bool FastSimulation::integrateEndpoint(const kinetics::EndpointProblem& problem, NativeTolerance tol,
                                       int parameters, kinetics::Trace& trace) {
  const int n = model.speciesCount;
  const NativeResult result = integrate(problem.initialConcentrations, problem.startTime, problem.endTime, tol,
                                        problem.fixedFlags, parameters);
  if (result.status == NativeStatus::StepLimit) ++fallbacks;
  // Only an integration that reached the end time gives an endpoint.
  if (result.status != NativeStatus::Done || trajectory.times.empty()) return false;
  std::copy(trajectory.concentrations.end() - n, trajectory.concentrations.end(), endpointState.begin());
  if (parameters > 0) {
    const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(parameters);
    std::copy(trajectory.sensitivities.end() - static_cast<std::ptrdiff_t>(block), trajectory.sensitivities.end(),
              problem.endSensitivities.begin());
  }
  ++integratedEndpoints;
  writeEndpoint(problem, trace);
  return true;
}

bool FastSimulation::endpoint(const kinetics::EndpointProblem& problem, kinetics::Trace& trace) {
  const int n = solver.speciesCount;
  const int r = reactionCount();
  if (problem.pulseChase || problem.initialConcentrations.size() != static_cast<std::size_t>(n) ||
      problem.rateCount < r || (r > 0 && problem.rates == nullptr) || trace.rowCount() != static_cast<std::size_t>(n))
    return false;
  const int p = static_cast<int>(problem.sensitivityColumns.size());
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(p);
  if (p > 0 && (problem.initialSensitivities.size() != block || problem.endSensitivities.size() != block))
    return false;
  const std::span<const double> rates(problem.rates, static_cast<std::size_t>(r));
  // Newton can stall on a start state whose residual is not a number and report it as
  // the root; such rate constants are left to the general engine.
  if (!finiteRates(rates)) return false;

  if (p > 0) {
    setColumns(sensitivity.columnReaction, problem.sensitivityColumns);
    // Endpoint sensitivities arrive and leave species-major, so unlike in mixstep they are copied
    // without reordering.
    sensitivity.initialSensitivities.assign(problem.initialSensitivities.begin(), problem.initialSensitivities.end());
  }
  NativeTolerance tol = tolerance(problem.experiment);
  tol.strictStepControl = false;
  tol.maxSteps = kHookStepLimit;
  // This model writes the trace columns and runs integrateEndpoint. The solver has a model of its
  // own, whose rates solve sets.
  model.setRates(rates);
  // solve and integrateEndpoint copy into this buffer without resizing it.
  endpointState.assign(static_cast<std::size_t>(n), 0.0);

  const EquilibriumHint hint = cache.hint(problem.experiment, problem.mixstep, problem.step);
  // Going through solve would integrate once without sensitivities and, when they are wanted, a
  // second time with them.
  if (hint.integrated) return integrateEndpoint(problem, tol, p, trace);

  const EquilibriumOutcome outcome = solver.solve(rates, problem.initialConcentrations, problem.fixedFlags,
                                                  problem.startTime, problem.endTime, tol, hint, endpointState,
                                                  trajectory);
  // hint.root points into the cache, so the store has to wait until solve has finished with it.
  cache.store(problem.experiment, problem.mixstep, problem.step, outcome, endpointState);
  if (outcome.path == EquilibriumPath::NativeIntegration) {
    if (outcome.integration.status == NativeStatus::StepLimit) {
      ++fallbacks;
      return false;
    }
    // An integration cut short or refused gives no equilibrium.
    if (outcome.integration.status != NativeStatus::Done || trajectory.times.empty()) return false;
    // The solver's run carried no sensitivities, so it is repeated with them. integrateEndpoint
    // does its own counting, hence the return before the counter below.
    if (p > 0) return integrateEndpoint(problem, tol, p, trace);
    ++integratedEndpoints;
    writeEndpoint(problem, trace);
    return true;
  }
  if (p > 0) {
    // Into work storage first, so that a failed attempt leaves the caller's span as it was.
    approachSensitivities.resize(block);
    // On failure the endpoint is integrated, which also replaces endpointState. The cache keeps
    // the Newton root, so a later call still tries Newton first.
    if (!solver.sensitivities(rates, problem.initialConcentrations, problem.fixedFlags, endpointState, sensitivity,
                              approachSensitivities))
      return integrateEndpoint(problem, tol, p, trace);
    std::copy(approachSensitivities.begin(), approachSensitivities.end(), problem.endSensitivities.begin());
  }
  ++newtonEndpoints;
  writeEndpoint(problem, trace);
  return true;
}

std::function<bool(const kinetics::EndpointProblem&, kinetics::Trace&)> makeEndpointSolver(
    EquilibriumSolver& solver, EquilibriumCache* cache, EndpointStats* stats, std::optional<NativeTolerance> tolerance) {
  // The function holds a reference to the solver and bare pointers to the cache and stats, so all
  // three must outlive it. A null cache means cold starts, and null stats means no counting.
  return [&solver, cache, stats, tolerance](const kinetics::EndpointProblem& problem, kinetics::Trace& trace) {
    const int n = solver.speciesCount;
    const auto decline = [stats] {
      if (stats) ++stats->declined;
      return false;
    };
    const std::size_t r = solver.reactions.size();
    if (problem.pulseChase || problem.initialConcentrations.size() != static_cast<std::size_t>(n)) return decline();
    // Sizes the solve reads and the trace it writes into.
    if (problem.rateCount < 0 || static_cast<std::size_t>(problem.rateCount) < r ||
        (problem.rateCount > 0 && problem.rates == nullptr) || trace.rowCount() != static_cast<std::size_t>(n))
      return decline();
    const std::span<const double> rates(problem.rates, static_cast<std::size_t>(problem.rateCount));
    if (!finiteRates(rates.first(r))) return decline();

    const EquilibriumHint hint = cache ? cache->hint(problem.experiment, problem.mixstep, problem.step)
                                       : EquilibriumHint{};
    // Without a tolerance given to makeEndpointSolver, the problem's own value serves as both the
    // absolute and the relative one.
    const NativeTolerance tol = tolerance.value_or(
        NativeTolerance{problem.tolerance, problem.tolerance, false, 1e-4, false, 0});
    std::vector<double> end(static_cast<std::size_t>(n), 0.0);
    NativeTrajectory trajectory;
    const EquilibriumOutcome outcome = solver.solve(rates, problem.initialConcentrations, problem.fixedFlags,
                                                    problem.startTime, problem.endTime, tol, hint, end, trajectory);
    if (cache) cache->store(problem.experiment, problem.mixstep, problem.step, outcome, end);
    if (stats) {
      // Counted before the integration status is looked at, so one call can show up both in paths
      // and in declined.
      ++stats->paths[static_cast<std::size_t>(outcome.path)];
      if (outcome.issue != EquilibriumIssue::None) ++stats->issues[static_cast<std::size_t>(outcome.issue)];
    }
    std::vector<double> values, slopes;
    if (outcome.path != EquilibriumPath::NativeIntegration) {
      // solve left this problem's rates on solver.model, which the column writer depends on.
      writeEndpointColumns(solver.model, problem, end, values, slopes, trace);
      return true;
    }
    // An integration cut short gives no equilibrium.
    if (outcome.integration.status != NativeStatus::Done || trajectory.times.empty()) return decline();
    // Here the slopes are the integrator's own. A trajectory with a single time gives one column,
    // not the same one twice.
    addTrajectoryColumn(trajectory, 0, trace, values, slopes);
    const std::size_t last = trajectory.times.size() - 1;
    if (last > 0) addTrajectoryColumn(trajectory, last, trace, values, slopes);
    return true;
  };
}

NativeTolerance toleranceForAccuracy(double accuracy) {
  // An accuracy of 1e-3 gives 1e-4. Anything above 0.01 is capped and gives 1e-3; below 1e-8 the
  // result stays at 1e-9, which is also what 1e-8 itself gives.
  const double tol = accuracy < 1e-8 ? 1e-9 : 0.1 * std::min(accuracy, 0.01);
  NativeTolerance t;
  t.atol = tol;
  t.rtol = tol;
  t.perSpeciesScale = true;
  t.scaleFloor = 1e-4;
  t.strictStepControl = true;
  t.maxSteps = 0;
  return t;
}

double noiseFromResiduals(std::span<const double> residuals) {
  const std::size_t n = residuals.size();
  if (n < 2) return 0.0;
  double sum = 0.0;
  // Differences between neighbours cancel a slow trend, and for independent noise each has twice
  // the variance, hence the 2 in the divisor. Residuals 1, 3, 2 give (4 + 1) / 4 and a noise of
  // about 1.12.
  for (std::size_t i = 1; i < n; ++i) {
    const double d = residuals[i] - residuals[i - 1];
    sum += d * d;
  }
  return std::sqrt(sum / (2.0 * static_cast<double>(n - 1)));
}

namespace {

// At one tenth of the noise the native error moves the fitted constants of a
// trace of up to this many points by well under a tenth of their standard
// errors. At a fixed accuracy that shift, counted in standard errors, grows
// with the square root of the point count (the errors shrink, the bias does
// not), so longer traces ask for an accuracy finer by that root.
constexpr double kPointsAtNoiseAccuracy = 200.0;

double pointCountFactor(std::size_t points) {
  const double n = static_cast<double>(points);
  // For 800 points this is sqrt(200 / 800) = 0.5; up to 200 points it is 1.
  return n > kPointsAtNoiseAccuracy ? std::sqrt(kPointsAtNoiseAccuracy / n) : 1.0;
}

}  // namespace

NoiseTolerance toleranceForNoise(std::span<const ExperimentNoise> entries) {
  NoiseTolerance result;
  std::optional<double> best;
  for (const ExperimentNoise& e : entries) {
    double level = e.noise;
    if (!e.hasNoise) {
      level = noiseFromResiduals(e.residuals);
      if (level > 0.0) result.estimated = true;
    }
    // A NaN level fails both comparisons. Unusable levels are recorded as 0, so the noise list
    // stays in step with the entries.
    const bool usable = level > 0.0 && level < std::numeric_limits<double>::infinity();
    result.noise.push_back(usable ? level : 0.0);
    if (usable && e.scale > 0.0) {
      // Noise 0.02 on a scale of 2 with 800 residuals gives 0.1 * 0.01 * 0.5 = 5e-4. The smallest
      // such value wins, so the most demanding experiment sets the accuracy for all.
      const double g = 0.1 * level / e.scale * pointCountFactor(e.residuals.size());
      best = best ? std::min(*best, g) : g;
    }
  }
  // With no usable entry the display accuracy is taken, and it passes through the same limits of
  // 1e-8 and 0.01. An accuracy of 5e-4 ends as a tolerance of 5e-5.
  double accuracy = best.value_or(kDisplayAccuracy);
  if (accuracy < 1e-8) accuracy = 1e-8;
  if (accuracy > 0.01) accuracy = 0.01;
  result.accuracy = accuracy;
  result.tolerance = toleranceForAccuracy(accuracy);
  return result;
}

}  // namespace xcore::fast

// Cost of one mixing step at matched achieved accuracy: the native fast
// simulation (hooks attached to the simulator), the general engine (the same
// simulator without hooks) and CVODES (BDF, dense direct solver, analytic
// Jacobian) on the same mass-action models, each over a ladder of tolerances,
// with and without forward sensitivities to two rate constants.
//
// Achieved error of a run, two ways, both relative to the largest initial
// concentration and against CVODES at rtol 1e-12 / atol 1e-14: at the columns,
// the largest absolute error over every species and every recorded column; as
// read, the largest error of the trace as a fit reads it (piecewise-quintic
// interpolation of values and derivatives between columns) on a uniform grid
// of times. All three engines' columns are read the same way.
// Each experiment has one mixing step, so the time per runExperiment call is
// the time per mixing step. The tables print after the benchmark output.
//
// Approach column: both engines add one column 5 % of a mixing step's last
// interval before its end, so that the step's last interval is short where it
// is read linearly. The "as read" goal table sets the two errors side by side;
// the Approach/ benchmarks give the general engine's cost of that column, against
// the same integration written without it.

#include <benchmark/benchmark.h>

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/integrator.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/model/system.h"
#include "native_bench_models.h"
#include "kinetics/fast/fast_simulation.h"
#include "support/bench_runner.h"

namespace {

using nativebench::WorkPoint;

struct Mechanism {
  std::string name;
  std::string reactions;      // one reversible pair per line; rate index = reaction index
  std::vector<double> rates;  // forward, reverse, ... (0 for an irreversible step)
  std::vector<std::pair<std::string, double>> initial;
  std::string observable;
  double duration = 1.0;
};

// Species names the parser takes: letters only.
std::string letterName(const char* prefix, int i) {
  std::string s = prefix;
  s += static_cast<char>('a' + i % 26);
  if (i >= 26) s += static_cast<char>('a' + i / 26);
  return s;
}

std::string pairLine(const std::string& lhs, const std::string& rhs) {
  std::string line = lhs;
  line += " = ";
  line += rhs;
  line += '\n';
  return line;
}

std::vector<Mechanism> mechanisms() {
  std::vector<Mechanism> all;
  all.push_back({"A=B", "A = B", {2.0, 0.5}, {{"A", 1.0}}, "A", 5.0});
  all.push_back({"E+S=ES=E+P", "E + S = ES\nES = E + P", {50.0, 5.0, 10.0, 0.1}, {{"E", 0.05}, {"S", 1.0}}, "P",
                 5.0});
  all.push_back({"Robertson",
                 "A = B\nB + B = C + B\nB + C = A + C",
                 {0.04, 0.0, 3e7, 0.0, 1e4, 0.0},
                 {{"A", 1.0}},
                 "A",
                 40.0});

  Mechanism chain{"chain8", "", {}, {}, "", 5.0};
  for (int i = 0; i + 1 < 8; ++i) {
    chain.reactions += pairLine(letterName("C", i), letterName("C", i + 1));
    chain.rates.push_back(1.0 + i);
    chain.rates.push_back(0.3);
  }
  chain.initial = {{letterName("C", 0), 1.0}};
  chain.observable = letterName("C", 7);
  all.push_back(chain);

  // Random reversible mass-action network over 24 species: unimolecular
  // exchanges and associations X + Y = Z, rate constants spread over two decades.
  constexpr int n = 24;
  std::mt19937 rng(20261216u);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::uniform_real_distribution<double> logRate(-1.0, 1.0);
  Mechanism random{"random24", "", {}, {}, letterName("R", 0), 1.0};
  for (int i = 0; i + 1 < n; ++i) {  // a spanning chain keeps every species reachable
    random.reactions += pairLine(letterName("R", i), letterName("R", i + 1));
    random.rates.push_back(std::pow(10.0, logRate(rng)));
    random.rates.push_back(std::pow(10.0, logRate(rng)));
  }
  for (int r = 0; r < 16; ++r) {
    int a = pick(rng), b = pick(rng), c = pick(rng);
    while (c == a || c == b) c = pick(rng);
    std::string lhs = letterName("R", a);
    lhs += " + ";
    lhs += letterName("R", b);
    random.reactions += pairLine(lhs, letterName("R", c));
    random.rates.push_back(std::pow(10.0, logRate(rng)));
    random.rates.push_back(std::pow(10.0, logRate(rng)));
  }
  for (int i = 0; i < n; i += 3) random.initial.emplace_back(letterName("R", i), 0.1 + 0.05 * i);
  all.push_back(random);
  return all;
}

const std::vector<Mechanism>& allMechanisms() {
  static const std::vector<Mechanism> all = mechanisms();
  return all;
}

kinetics::System buildSystem(const Mechanism& m) {
  kinetics::System system = nativebench::parsedModel(m.reactions, {{m.duration}}, {m.observable});
  nativebench::setRates(system, m.rates);
  nativebench::setInitial(system, 0, 0, m.initial);
  return system;
}

double largestInitial(const Mechanism& m) {
  double biggest = 0.0;
  for (const auto& entry : m.initial) biggest = std::max(biggest, entry.second);
  return biggest;
}

// Initial concentrations in the system's species order.
std::vector<double> initialState(const Mechanism& m, const kinetics::System& system) {
  std::vector<double> y(system.species.size(), 0.0);
  for (const auto& [name, value] : m.initial) y[static_cast<std::size_t>(nativebench::speciesIndex(system, name))] = value;
  return y;
}

// ---------------------------------------------------------------- CVODES peer

// Mass action over the system's directed reactions, written apart from both
// engines so that the peer and the reference share no code with them.
struct MassAction {
  int n = 0;
  std::vector<kinetics::Reaction> reactions;
  std::vector<double> k;

  MassAction(const kinetics::System& system, std::vector<double> rates)
      : n(static_cast<int>(system.species.size())), reactions(system.reactions), k(std::move(rates)) {}

  double rate(std::size_t r, const double* c) const {
    const kinetics::Reaction& x = reactions[r];
    double v = k[r];
    if (x.reactant0 >= 0) v *= c[x.reactant0];
    if (x.reactant1 >= 0) v *= c[x.reactant1];
    return v;
  }

  // Adds v times the stoichiometry of reaction r to out.
  void spread(std::size_t r, double v, double* out) const {
    const kinetics::Reaction& x = reactions[r];
    for (int s : {x.reactant0, x.reactant1})
      if (s >= 0) out[s] -= v;
    for (int s : {x.product0, x.product1})
      if (s >= 0) out[s] += v;
  }

  void rhs(const double* c, double* dc) const {
    std::fill(dc, dc + n, 0.0);
    for (std::size_t r = 0; r < reactions.size(); ++r) spread(r, rate(r, c), dc);
  }

  // Column-major dense Jacobian, J(i, j) at j * n + i.
  void jacobian(const double* c, double* J) const {
    std::fill(J, J + n * n, 0.0);
    for (std::size_t r = 0; r < reactions.size(); ++r) {
      const kinetics::Reaction& x = reactions[r];
      if (x.reactant0 >= 0) spread(r, x.reactant1 >= 0 ? k[r] * c[x.reactant1] : k[r], J + x.reactant0 * n);
      if (x.reactant1 >= 0) spread(r, x.reactant0 >= 0 ? k[r] * c[x.reactant0] : k[r], J + x.reactant1 * n);
    }
  }

  // out = J(c) v + d rhs / d k[column], without forming J.
  void sensitivityRhs(const double* c, const double* v, int column, double* out) const {
    std::fill(out, out + n, 0.0);
    for (std::size_t r = 0; r < reactions.size(); ++r) {
      const kinetics::Reaction& x = reactions[r];
      const double a = x.reactant0 >= 0 ? c[x.reactant0] : 1.0, b = x.reactant1 >= 0 ? c[x.reactant1] : 1.0;
      const double da = x.reactant0 >= 0 ? v[x.reactant0] : 0.0, db = x.reactant1 >= 0 ? v[x.reactant1] : 0.0;
      double d = k[r] * (da * b + a * db);
      if (static_cast<int>(r) == column) d += a * b;
      spread(r, d, out);
    }
  }
};

struct CvodeUser {
  const MassAction* model = nullptr;
  std::vector<int> columns;  // per sensitivity column the reaction it differentiates
};

int cvRhs(sunrealtype, N_Vector y, N_Vector ydot, void* user) {
  static_cast<const CvodeUser*>(user)->model->rhs(N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  return 0;
}

int cvJac(sunrealtype, N_Vector y, N_Vector, SUNMatrix J, void* user, N_Vector, N_Vector, N_Vector) {
  static_cast<const CvodeUser*>(user)->model->jacobian(N_VGetArrayPointer(y), SM_DATA_D(J));
  return 0;
}

int cvSens(int, sunrealtype, N_Vector y, N_Vector, int iS, N_Vector yS, N_Vector ySdot, void* user, N_Vector,
           N_Vector) {
  const auto* u = static_cast<const CvodeUser*>(user);
  u->model->sensitivityRhs(N_VGetArrayPointer(y), N_VGetArrayPointer(yS), u->columns[static_cast<std::size_t>(iS)],
                           N_VGetArrayPointer(ySdot));
  return 0;
}

void check(int flag, const char* what) {
  if (flag < 0) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(flag));
}

// BDF with the dense direct solver and the analytic Jacobian; forward
// sensitivities (staggered, kept out of error control) when columns are given.
class Cvode {
 public:
  Cvode(const MassAction& model, std::vector<int> columns) : model_(model) {
    user_.model = &model_;
    user_.columns = std::move(columns);
    check(SUNContext_Create(nullptr, &ctx_), "SUNContext_Create");
    y_ = N_VNew_Serial(model_.n, ctx_);
    N_VConst(0.0, y_);
    A_ = SUNDenseMatrix(model_.n, model_.n, ctx_);
    LS_ = SUNLinSol_Dense(y_, A_, ctx_);
    mem_ = CVodeCreate(CV_BDF, ctx_);
    check(CVodeInit(mem_, cvRhs, 0.0, y_), "CVodeInit");
    check(CVodeSetUserData(mem_, &user_), "CVodeSetUserData");
    check(CVodeSetLinearSolver(mem_, LS_, A_), "CVodeSetLinearSolver");
    check(CVodeSetJacFn(mem_, cvJac), "CVodeSetJacFn");
    check(CVodeSetMaxNumSteps(mem_, kMaxSteps), "CVodeSetMaxNumSteps");
    check(CVodeSetMaxHnilWarns(mem_, -1), "CVodeSetMaxHnilWarns");
    const int ns = sensitivityCount();
    if (ns > 0) {
      yS_ = N_VCloneVectorArray(ns, y_);
      for (int i = 0; i < ns; ++i) N_VConst(0.0, yS_[i]);
      check(CVodeSensInit1(mem_, ns, CV_STAGGERED, cvSens, yS_), "CVodeSensInit1");
      check(CVodeSetSensErrCon(mem_, SUNFALSE), "CVodeSetSensErrCon");
    }
  }
  ~Cvode() {
    CVodeFree(&mem_);
    if (yS_) N_VDestroyVectorArray(yS_, sensitivityCount());
    SUNLinSolFree(LS_);
    SUNMatDestroy(A_);
    N_VDestroy(y_);
    SUNContext_Free(&ctx_);
  }
  Cvode(const Cvode&) = delete;
  Cvode& operator=(const Cvode&) = delete;

  // From y0 at time 0 to t1, one column per internal step after the start
  // column, as the two engines record theirs. False when CVODE gave up or
  // took more than kMaxSteps steps.
  bool run(std::span<const double> y0, double t1, double rtol, double atol) {
    restart(y0, rtol, atol);
    check(CVodeSetStopTime(mem_, t1), "CVodeSetStopTime");
    times.clear();
    states.clear();
    sensitivities.clear();
    record(0.0);
    double t = 0.0;
    for (;;) {
      const int flag = CVode(mem_, t1, y_, &t, CV_ONE_STEP);
      if (flag < 0 || static_cast<long>(times.size()) > kMaxSteps) return false;
      if (sensitivityCount() > 0) check(CVodeGetSens(mem_, &t, yS_), "CVodeGetSens");
      record(t);
      if (flag == CV_TSTOP_RETURN || t >= t1) break;
    }
    steps = static_cast<long>(times.size()) - 1;
    return true;
  }

  // The states at the given nondecreasing times, each reached by integrating
  // up to it (stop time set there), speciesCount values per time.
  std::vector<double> at(std::span<const double> y0, std::span<const double> when, double rtol, double atol) {
    restart(y0, rtol, atol);
    std::vector<double> out;
    const double* y = N_VGetArrayPointer(y_);
    double t = 0.0;
    for (double target : when) {
      if (target > t) {
        check(CVodeSetStopTime(mem_, target), "CVodeSetStopTime");
        check(CVode(mem_, target, y_, &t, CV_NORMAL), "CVode");
      }
      out.insert(out.end(), y, y + model_.n);
    }
    return out;
  }

  std::vector<double> times;
  std::vector<double> states;
  std::vector<double> sensitivities;
  long steps = 0;

 private:
  static constexpr long kMaxSteps = 200000;

  int sensitivityCount() const { return static_cast<int>(user_.columns.size()); }

  void restart(std::span<const double> y0, double rtol, double atol) {
    std::copy(y0.begin(), y0.end(), N_VGetArrayPointer(y_));
    check(CVodeReInit(mem_, 0.0, y_), "CVodeReInit");
    check(CVodeSStolerances(mem_, rtol, atol), "CVodeSStolerances");
    const int ns = sensitivityCount();
    if (ns > 0) {
      for (int i = 0; i < ns; ++i) N_VConst(0.0, yS_[i]);
      check(CVodeSensReInit(mem_, CV_STAGGERED, yS_), "CVodeSensReInit");
      sensAtol_.assign(static_cast<std::size_t>(ns), atol);
      check(CVodeSensSStolerances(mem_, rtol, sensAtol_.data()), "CVodeSensSStolerances");
    }
  }

  void record(double t) {
    times.push_back(t);
    const double* y = N_VGetArrayPointer(y_);
    states.insert(states.end(), y, y + model_.n);
    for (int i = 0; i < sensitivityCount(); ++i) {
      const double* s = N_VGetArrayPointer(yS_[i]);
      sensitivities.insert(sensitivities.end(), s, s + model_.n);
    }
  }

  MassAction model_;
  CvodeUser user_;
  SUNContext ctx_ = nullptr;
  N_Vector y_ = nullptr;
  N_Vector* yS_ = nullptr;
  SUNMatrix A_ = nullptr;
  SUNLinearSolver LS_ = nullptr;
  void* mem_ = nullptr;
  std::vector<double> sensAtol_;
};

// Largest error of recorded columns (times, n values per column) against the
// tight reference at the same times, relative to the largest initial value.
double achievedError(const Mechanism& m, const kinetics::System& system, std::span<const double> times,
                     std::span<const double> states) {
  const std::vector<double> y0 = initialState(m, system);
  Cvode reference(MassAction(system, m.rates), {});
  const std::vector<double> want = reference.at(y0, times, 1e-12, 1e-14);
  if (want.size() != states.size()) return std::numeric_limits<double>::infinity();
  double worst = 0.0;
  for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(states[i] - want[i]));
  return worst / largestInitial(m);
}

// Grid on which the traces are read.
constexpr int kReadPoints = 1001;

std::vector<double> readGrid(const Mechanism& m) {
  std::vector<double> t(kReadPoints);
  for (int i = 0; i < kReadPoints; ++i) t[static_cast<std::size_t>(i)] = m.duration * i / (kReadPoints - 1);
  return t;
}

// The reference on the read grid, once per mechanism.
const std::vector<double>& readReference(const Mechanism& m, const kinetics::System& system) {
  static std::map<std::string, std::vector<double>> cache;
  const auto it = cache.find(m.name);
  if (it != cache.end()) return it->second;
  Cvode reference(MassAction(system, m.rates), {});
  return cache.emplace(m.name, reference.at(initialState(m, system), readGrid(m), 1e-12, 1e-14)).first->second;
}

// Largest error of the trace (species rows, with derivatives) read between its
// columns on the grid, relative to the largest initial value.
double readError(const Mechanism& m, const kinetics::System& system, kinetics::Trace trace) {
  const std::vector<double>& want = readReference(m, system);
  const std::vector<double> grid = readGrid(m);
  const std::size_t n = system.species.size();
  if (trace.rowCount() != n) return std::numeric_limits<double>::infinity();
  trace.polyFit();
  double worst = 0.0;
  for (std::size_t k = 0; k < grid.size(); ++k)
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(trace.getElemSLERP(grid[k], i) - want[k * n + i]));
  return worst / largestInitial(m);
}

// CVODES columns as a trace with the model's derivatives, read like the others.
kinetics::Trace peerTrace(const MassAction& model, const std::vector<double>& times, const std::vector<double>& states) {
  const auto n = static_cast<std::size_t>(model.n);
  kinetics::Trace trace(n, times.size());
  std::vector<double> y(n), dydt(n);
  for (std::size_t k = 0; k < times.size(); ++k) {
    std::copy_n(states.begin() + static_cast<std::ptrdiff_t>(k * n), n, y.begin());
    model.rhs(y.data(), dydt.data());
    trace.addColumn(times[k], y, dydt);
  }
  return trace;
}

// ---------------------------------------------------------------- runs

enum Engine { kGeneral = 0, kNative = 1, kCvode = 2 };
constexpr const char* kEngineNames[] = {"general", "native", "CVODE"};

// 1e-3 ... 1e-10 in half-decade steps (1e-3 is the loosest native tolerance).
const std::vector<double>& tolerances() {
  static const std::vector<double> all = [] {
    std::vector<double> t;
    for (int i = 0; i <= 14; ++i) t.push_back(std::pow(10.0, -3.0 - 0.5 * i));
    return t;
  }();
  return all;
}

// The native tolerance is 0.1 x accuracy, and never below 1e-9.
bool nativeReaches(double tolerance) { return tolerance >= 1e-9 * (1.0 - 1e-12); }

struct RunResult {
  double error = 0.0;      // at the columns
  double readError = 0.0;  // as read between the columns
  double seconds = 0.0;
  long columns = 0;
  long steps = -1;  // integrator steps where the engine tells them
  const char* voided = nullptr;  // why the run does not count, or null
};
using RunKey = std::tuple<std::size_t, int, bool, std::size_t>;  // mechanism, engine, sensitivities, tolerance
std::map<RunKey, RunResult> results;

// The simulator (with the fast simulation attached for the native engine) at one tolerance.
struct Setup {
  kinetics::System system;
  std::vector<double> p;
  std::unique_ptr<kinetics::Simulator> simulator;
  std::optional<xcore::fast::FastSimulation> fast;
};

std::unique_ptr<Setup> makeSetup(const Mechanism& m, bool native, double tolerance) {
  auto s = std::make_unique<Setup>();
  s->system = buildSystem(m);
  s->p = kinetics::buildPVector(s->system, 0);
  s->simulator = std::make_unique<kinetics::Simulator>(s->system, tolerance, tolerance, -1);
  if (native) {
    std::string reason;
    std::optional<xcore::fast::FastSimulation> built = xcore::fast::FastSimulation::build(s->system, {}, reason);
    if (!built) throw std::runtime_error("no native model for " + m.name + ": " + reason);
    s->fast.emplace(std::move(*built));
    const std::vector<double> accuracy{10.0 * tolerance};
    s->fast->setAccuracy(accuracy);
    if (std::fabs(s->fast->tolerance(0).rtol - tolerance) > 1e-6 * tolerance)
      throw std::runtime_error("native tolerance differs from the ladder's");
    s->fast->attach(*s->simulator);
  }
  return s;
}

void runSimulator(benchmark::State& state, const RunKey& key) {
  const auto [mi, engine, sensitivities, ti] = key;
  const Mechanism& m = allMechanisms()[mi];
  const bool native = engine == kNative;
  const std::unique_ptr<Setup> s = makeSetup(m, native, tolerances()[ti]);
  kinetics::SimulationState result = kinetics::SimulationState::create(s->system);
  kinetics::ObservableSensitivities requested;
  requested.parameters = {0, 1};
  kinetics::ObservableSensitivities* sens = sensitivities ? &requested : nullptr;
  // The first run compiles the programs and sizes the work storage.
  s->simulator->runExperiment(0, s->p.data(), result, false, nullptr, nullptr, nullptr, sens);
  if (sensitivities && !requested.available) {
    state.SkipWithError("no sensitivities");
    return;
  }
  if (result.experiments[0].integrationFailed) {
    state.SkipWithError("integration failed");
    results[key].voided = "the simulator marked the integration failed";
    return;
  }
  const int nativeBefore = native ? s->fast->nativeMixsteps : 0;
  const nativebench::LoopClock clock;
  for (auto _ : state) {
    s->simulator->runExperiment(0, s->p.data(), result, false, nullptr, nullptr, nullptr, sens);
    benchmark::DoNotOptimize(result);
  }
  RunResult r;
  r.seconds = clock.secondsPer(static_cast<long long>(state.iterations()));
  if (native) {
    // Every step must have gone through the native integrator, or the row is void.
    if (s->fast->nativeMixsteps - nativeBefore != static_cast<long long>(state.iterations()) ||
        s->fast->fallbacks != 0) {
      state.SkipWithError("a mixing step fell back to the general engine");
      r.voided = "a mixing step fell back to the general engine";
      results[key] = r;
      return;
    }
    r.steps = static_cast<long>(s->fast->trajectory.columnCount()) - 1;
  }
  const kinetics::Trace& c = result.experiments[0].concentrations;
  r.columns = static_cast<long>(c.columnCount());
  const auto known = results.find(key);
  const bool measured = known != results.end() && !known->second.voided && known->second.seconds > 0.0;
  r.error = measured ? known->second.error : achievedError(m, s->system, c.time(), c.data());
  r.readError = measured ? known->second.readError : readError(m, s->system, c);
  results[key] = r;
  state.counters["error"] = r.error;
  state.counters["columns"] = static_cast<double>(r.columns);
}

void runCvode(benchmark::State& state, const RunKey& key) {
  const auto [mi, engine, sensitivities, ti] = key;
  const Mechanism& m = allMechanisms()[mi];
  const kinetics::System system = buildSystem(m);
  const std::vector<double> y0 = initialState(m, system);
  const double tolerance = tolerances()[ti];
  const double atol = tolerance * largestInitial(m);
  Cvode peer(MassAction(system, m.rates), sensitivities ? std::vector<int>{0, 1} : std::vector<int>{});
  if (!peer.run(y0, m.duration, tolerance, atol)) {
    state.SkipWithError("CVODE did not reach the end time");
    results[key].voided = "CVODE did not reach the end time";
    return;
  }
  const nativebench::LoopClock clock;
  for (auto _ : state) {
    peer.run(y0, m.duration, tolerance, atol);
    benchmark::DoNotOptimize(peer.states.data());
  }
  RunResult r;
  r.seconds = clock.secondsPer(static_cast<long long>(state.iterations()));
  r.columns = static_cast<long>(peer.times.size());
  r.steps = peer.steps;
  const auto known = results.find(key);
  const bool measured = known != results.end() && !known->second.voided && known->second.seconds > 0.0;
  r.error = measured ? known->second.error : achievedError(m, system, peer.times, peer.states);
  r.readError = measured ? known->second.readError
                         : readError(m, system, peerTrace(MassAction(system, m.rates), peer.times, peer.states));
  results[key] = r;
  state.counters["error"] = r.error;
  state.counters["columns"] = static_cast<double>(r.columns);
}

std::string runName(const RunKey& key) {
  const auto [mi, engine, sensitivities, ti] = key;
  char tol[16];
  std::snprintf(tol, sizeof tol, "%.0e", tolerances()[ti]);
  std::string name = "Mixstep/";
  name += allMechanisms()[mi].name;
  name += '/';
  name += kEngineNames[engine];
  name += sensitivities ? "/sens/" : "/plain/";
  name += tol;
  return name;
}

// ---------------------------------------------------------------- approach column cost

// Two measurements per model, each interleaving its two variants in batches and
// keeping each variant's fastest batch, so that load from other processes does
// not land on one variant only: the general engine's mixing step with its
// approach column against the same integration done by a mixing-step hook that
// leaves the column out; and the column alone, added to a copy of a finished
// step, against that copy alone.
enum ApproachMeasure { kStepWithAndWithout = 0, kColumnAlone = 1 };
constexpr const char* kMeasureNames[] = {"step-with-and-without", "column-alone"};
constexpr double kCostTolerance = 1e-6;
using CostKey = std::tuple<std::size_t, bool>;  // mechanism, sensitivities
struct CostResult {
  double withColumn = std::numeric_limits<double>::quiet_NaN();     // s per mixing step
  double withoutColumn = std::numeric_limits<double>::quiet_NaN();  // s per mixing step
  double columnAndCopy = std::numeric_limits<double>::quiet_NaN();  // s per copy with the column added
  double copy = std::numeric_limits<double>::quiet_NaN();           // s per copy
  double readWith = 0.0;
  double readWithout = 0.0;
  long columns = 0;
};
std::map<CostKey, CostResult> costs;

// Seconds per call of f, the fastest of the batches given so far.
struct BestOf {
  double seconds = std::numeric_limits<double>::infinity();
  template <typename F>
  void batch(int calls, F f) {
    const nativebench::LoopClock clock;
    for (int i = 0; i < calls; ++i) f();
    seconds = std::min(seconds, clock.secondsPer(calls));
  }
};

void runApproachCost(benchmark::State& state, std::size_t mi, bool sensitivities, int measure) {
  const Mechanism& m = allMechanisms()[mi];
  CostResult& r = costs[{mi, sensitivities}];
  kinetics::ObservableSensitivities requested;
  requested.parameters = {0, 1};
  kinetics::ObservableSensitivities* sens = sensitivities ? &requested : nullptr;

  const std::unique_ptr<Setup> with = makeSetup(m, false, kCostTolerance);
  with->simulator->compile();
  // The integrator the simulator makes for a normal run: the tolerance as both factors.
  auto integrator = std::make_shared<kinetics::Integrator>(with->simulator->rateCode.get(), kCostTolerance,
                                                           kCostTolerance, with->simulator->gradientCode.get());

  if (measure == kStepWithAndWithout) {
    const std::unique_ptr<Setup> without = makeSetup(m, false, kCostTolerance);
    without->simulator->mixstepHook = [integrator](const kinetics::MixstepProblem& problem, kinetics::Trace& trace) {
      const int* fixed = problem.fixedFlags.empty() ? nullptr : problem.fixedFlags.data();
      integrator->integrateD(problem.initialConcentrations.data(), problem.rates, problem.endTime, trace,
                             problem.startTime, 0.0, fixed, problem.sensitivityRun);
      return true;
    };
    kinetics::SimulationState a = kinetics::SimulationState::create(with->system);
    kinetics::SimulationState b = kinetics::SimulationState::create(without->system);
    const auto runWith = [&] { with->simulator->runExperiment(0, with->p.data(), a, false, nullptr, nullptr, nullptr, sens); };
    const auto runWithout = [&] {
      without->simulator->runExperiment(0, without->p.data(), b, false, nullptr, nullptr, nullptr, sens);
    };
    runWith();
    runWithout();
    BestOf bestWith, bestWithout;
    for (auto _ : state) {
      bestWith.batch(10, runWith);
      bestWithout.batch(10, runWithout);
    }
    r.withColumn = bestWith.seconds;
    r.withoutColumn = bestWithout.seconds;
    r.columns = static_cast<long>(a.experiments[0].concentrations.columnCount());
    r.readWith = readError(m, with->system, a.experiments[0].concentrations);
    r.readWithout = readError(m, without->system, b.experiments[0].concentrations);
    state.counters["columns"] = static_cast<double>(r.columns);
    return;
  }

  // A finished mixing step of the general engine, as the simulator has it before the column.
  const std::vector<double> y0 = initialState(m, with->system);
  kinetics::SensitivityRun run;
  if (sensitivities) {
    run.parameters = {0, 1};
    run.initial.assign(2 * y0.size(), 0.0);
    for (std::size_t q : {0u, 1u}) run.scales.push_back(with->p[q] != 0.0 ? std::fabs(with->p[q]) : 1.0);
  }
  kinetics::SensitivityRun* runPtr = sensitivities ? &run : nullptr;
  kinetics::Trace base;
  integrator->integrateD(y0.data(), with->p.data(), m.duration, base, 0.0, 0.0, nullptr, runPtr);
  BestOf bestColumn, bestCopy;
  for (auto _ : state) {
    bestColumn.batch(100, [&] {
      kinetics::Trace trace = base;
      kinetics::SensitivityRun copy = run;
      integrator->addApproachColumn(trace, 0, y0.data(), nullptr, sensitivities ? &copy : nullptr, 0);
      benchmark::DoNotOptimize(trace);
      benchmark::DoNotOptimize(copy);
    });
    bestCopy.batch(100, [&] {
      kinetics::Trace trace = base;
      kinetics::SensitivityRun copy = run;
      benchmark::DoNotOptimize(trace);
      benchmark::DoNotOptimize(copy);
    });
  }
  r.columnAndCopy = bestColumn.seconds;
  r.copy = bestCopy.seconds;
}

// ---------------------------------------------------------------- tables

double timeAt(std::size_t mi, int engine, bool sensitivities, double error, double RunResult::*measure) {
  std::vector<WorkPoint> points;
  for (std::size_t ti = 0; ti < tolerances().size(); ++ti) {
    const auto it = results.find({mi, engine, sensitivities, ti});
    if (it != results.end() && !it->second.voided) points.push_back({it->second.*measure, it->second.seconds});
  }
  return nativebench::timeAtError(points, error);
}

// A time in microseconds, or "-" where there is none.
std::string micros(double seconds) {
  if (!std::isfinite(seconds)) return "-";
  return benchtable::format("%.1f", seconds * 1e6);
}

std::string ratio(double numerator, double denominator) {
  if (!std::isfinite(numerator) || !std::isfinite(denominator) || denominator <= 0.0) return "-";
  return benchtable::format("%.2fx", numerator / denominator);
}

void printMatchedTable(const char* heading, double RunResult::*measure) {
  const std::vector<Mechanism>& all = allMechanisms();
  std::printf("%s\n", heading);
  const benchtable::Table table({-12, 3, -4, 8, 12, 12, 12, 14, 14});
  table.row({"model", "N", "sens", "target", "general us", "native us", "CVODE us", "native/general", "native/CVODE"});
  for (std::size_t mi = 0; mi < all.size(); ++mi) {
    const std::size_t species = buildSystem(all[mi]).species.size();
    for (bool sens : {false, true})
      for (double target : {1e-4, 1e-5, 1e-6, 1e-7, 1e-8}) {
        const double g = timeAt(mi, kGeneral, sens, target, measure);
        const double f = timeAt(mi, kNative, sens, target, measure);
        const double c = timeAt(mi, kCvode, sens, target, measure);
        table.row({all[mi].name, species, sens ? "yes" : "no", {target, "%.0e"}, micros(g), micros(f), micros(c),
                   ratio(g, f), ratio(c, f)});
      }
  }
}

// The goal: error as read within 10x of the error at the columns, per model,
// engine and tolerance from 1e-4 to 1e-8.
constexpr double kReadGoal = 10.0;

void printReadGoalTable() {
  const std::vector<Mechanism>& all = allMechanisms();
  std::printf(
      "\nError as read against error at the columns, tolerances 1e-4 to 1e-8 (goal: as read <= %.0fx at the "
      "columns); both errors / largest initial concentration; '-' = no run\n",
      kReadGoal);
  const benchtable::Table table({-12, -8, -4, 8, 12, 12, 10, 5});
  table.row({"model", "engine", "sens", "tol", "at columns", "as read", "read/cols", "goal"});
  double worst[2] = {0.0, 0.0};
  int missed[2] = {0, 0};
  int rows[2] = {0, 0};
  for (std::size_t mi = 0; mi < all.size(); ++mi)
    for (int engine : {kGeneral, kNative})
      for (bool sens : {false, true})
        for (std::size_t ti = 0; ti < tolerances().size(); ++ti) {
          const double tol = tolerances()[ti];
          if (tol > 1e-4 * (1 + 1e-9) || tol < 1e-8 * (1 - 1e-9)) continue;
          const auto it = results.find({mi, engine, sens, ti});
          if (it == results.end() || it->second.seconds <= 0.0) continue;
          const RunResult& r = it->second;
          if (r.voided) {
            table.row({all[mi].name, kEngineNames[engine], sens ? "yes" : "no", {tol, "%.0e"}},
                      std::string("  void: ") + r.voided);
            continue;
          }
          const double q = r.readError / r.error;
          const bool met = r.readError <= kReadGoal * r.error;
          worst[engine] = std::max(worst[engine], q);
          missed[engine] += met ? 0 : 1;
          ++rows[engine];
          table.row({all[mi].name, kEngineNames[engine], sens ? "yes" : "no", {tol, "%.0e"}, {r.error, "%.2e"},
                     {r.readError, "%.2e"}, {q, "%.2f"}, met ? "met" : "MISS"});
        }
  for (int engine : {kGeneral, kNative})
    std::printf("%-8s: %d rows, worst as read / at columns %.2f, goal %s (%d rows over)\n", kEngineNames[engine],
                rows[engine], worst[engine], missed[engine] == 0 && rows[engine] > 0 ? "met" : "not met",
                missed[engine]);
}

void printApproachCostTable() {
  const std::vector<Mechanism>& all = allMechanisms();
  if (costs.empty()) return;
  std::printf(
      "\nGeneral engine, cost of the approach column per mixing step at tolerance %.0e (goal: under 5 %% of the "
      "mixing step). Fastest of interleaved batches: us per mixing step with the column and with the same "
      "integration done by a hook without it, and the difference; the column alone (added to a copy of a "
      "finished step, less the copy) and its share of the step; error as read with and without the column\n",
      kCostTolerance);
  const benchtable::Table table({-12, -4, 8, 10, 10, 8, 10, 9, 12, 12});
  table.row({"model", "sens", "columns", "with us", "without us", "diff %", "column us", "column %", "read with",
             "read without"});
  for (std::size_t mi = 0; mi < all.size(); ++mi)
    for (bool sens : {false, true}) {
      const auto it = costs.find({mi, sens});
      if (it == costs.end()) continue;
      const CostResult& r = it->second;
      const double alone = r.columnAndCopy - r.copy;
      table.row({all[mi].name, sens ? "yes" : "no", r.columns, micros(r.withColumn), micros(r.withoutColumn),
                 {100.0 * (r.withColumn - r.withoutColumn) / r.withoutColumn, "%.1f%%"}, {alone * 1e6, "%.3f"},
                 {100.0 * alone / r.withColumn, "%.2f%%"}, {r.readWith, "%.2e"}, {r.readWithout, "%.2e"}});
    }
}

void printTables() {
  const std::vector<Mechanism>& all = allMechanisms();
  printMatchedTable(
      "\nMixing steps at matched error at the columns: us per mixing step, log(time) interpolated in log(error) "
      "along each engine's work-precision front (error = max abs error over all columns and species / largest "
      "initial concentration, vs CVODES rtol 1e-12 atol 1e-14); '-' = target outside the engine's measured range",
      &RunResult::error);
  printMatchedTable(
      "\nMixing steps at matched error as read: the same, with the error of the trace as a fit reads it "
      "(piecewise-quintic interpolation between columns, max over 1001 uniform times and all species)",
      &RunResult::readError);
  printReadGoalTable();
  printApproachCostTable();

  std::printf(
      "\nMixing steps, raw work-precision rows: tolerance asked, achieved error, us per mixing step, columns of "
      "the concentration trace, integrator steps (native: accepted steps; CVODE: internal steps; general: -)\n");
  const benchtable::Table table({-12, -8, -4, 8, 10, 10, 12, 8, 8});
  table.row({"model", "engine", "sens", "tol", "error", "read error", "us/step", "columns", "steps"});
  for (const auto& [key, r] : results) {
    const auto [mi, engine, sens, ti] = key;
    if (r.voided) {
      table.row({all[mi].name, kEngineNames[engine], sens ? "yes" : "no", {tolerances()[ti], "%.1e"}},
                std::string("  void: ") + r.voided);
      continue;
    }
    table.row({all[mi].name, kEngineNames[engine], sens ? "yes" : "no", {tolerances()[ti], "%.1e"}, {r.error, "%.2e"},
               {r.readError, "%.2e"}, micros(r.seconds), r.columns, r.steps < 0 ? "-" : std::to_string(r.steps)});
  }
}

}  // namespace

int benchProgram(benchrun::Runner& runner) {
  for (std::size_t mi = 0; mi < allMechanisms().size(); ++mi)
    for (bool sens : {false, true})
      for (int engine : {kGeneral, kNative, kCvode})
        for (std::size_t ti = 0; ti < tolerances().size(); ++ti) {
          if (engine == kNative && !nativeReaches(tolerances()[ti])) continue;
          const RunKey key{mi, engine, sens, ti};
          benchmark::RegisterBenchmark(runName(key).c_str(),
                                       [key](benchmark::State& st) {
                                         if (std::get<1>(key) == kCvode)
                                           runCvode(st, key);
                                         else
                                           runSimulator(st, key);
                                       })
              ->Unit(benchmark::kMicrosecond)
              ->MinTime(0.05);
        }

  for (std::size_t mi = 0; mi < allMechanisms().size(); ++mi)
    for (bool sens : {false, true})
      for (int measure : {kStepWithAndWithout, kColumnAlone}) {
        std::string name = "Approach/";
        name += allMechanisms()[mi].name;
        name += sens ? "/sens/" : "/plain/";
        name += kMeasureNames[measure];
        benchmark::RegisterBenchmark(name.c_str(),
                                     [mi, sens, measure](benchmark::State& st) { runApproachCost(st, mi, sens, measure); })
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.3);
      }

  runner.run();
  printTables();
  return 0;
}

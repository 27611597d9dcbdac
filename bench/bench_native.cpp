// Cost of one mixing step through the native fast simulation (hooks attached
// to the simulator) against the general engine (the same simulator without
// hooks), with and without sensitivities, both at tolerance 1e-7. The
// counters give the recorded columns and the largest end-state error against
// the general engine at 1e-12, since the two step controls differ. Each experiment has one mixing
// step, so the time per iteration is the time per mixing step. The speed-ups
// are printed after the runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/parameter.h"
#include "kinetics/parameter_building.h"
#include "kinetics/parameter_queries.h"
#include "kinetics/reaction_parser.h"
#include "kinetics/simulation_state.h"
#include "kinetics/simulator.h"
#include "kinetics/system.h"
#include "xcore/fast/fast_simulation.h"

namespace {

// Tolerance of both engines: the fast one's from accuracy 1e-6 (0.1 * accuracy).
constexpr double kAccuracy = 1e-6;
constexpr double kTolerance = 1e-7;

struct Mechanism {
  std::string name;
  std::string reactions;       // one reversible pair per line; rate index = reaction index
  std::vector<double> rates;   // forward, reverse, ... (0 for an irreversible step)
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
    chain.reactions += letterName("C", i) + " = " + letterName("C", i + 1) + "\n";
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
    random.reactions += letterName("R", i) + " = " + letterName("R", i + 1) + "\n";
    random.rates.push_back(std::pow(10.0, logRate(rng)));
    random.rates.push_back(std::pow(10.0, logRate(rng)));
  }
  for (int r = 0; r < 16; ++r) {
    int a = pick(rng), b = pick(rng), c = pick(rng);
    while (c == a || c == b) c = pick(rng);
    random.reactions += letterName("R", a) + " + " + letterName("R", b) + " = " + letterName("R", c) + "\n";
    random.rates.push_back(std::pow(10.0, logRate(rng)));
    random.rates.push_back(std::pow(10.0, logRate(rng)));
  }
  for (int i = 0; i < n; i += 3) random.initial.emplace_back(letterName("R", i), 0.1 + 0.05 * i);
  all.push_back(random);
  return all;
}

kinetics::System buildSystem(const Mechanism& m) {
  kinetics::System system;
  if (!kinetics::parseReactionsInto(m.reactions, system).empty())
    throw std::runtime_error("model text does not parse: " + m.name);
  kinetics::Experiment e;
  e.id = system.nextExperimentId++;
  kinetics::Mixstep step;
  step.index = e.nextMixstepIndex++;
  step.duration = m.duration;
  e.mixsteps.push_back(step);
  e.observables = {m.observable};
  system.experiments.push_back(std::move(e));
  kinetics::distributeParameters(system, kinetics::buildParameters(system));

  if (system.reactions.size() != m.rates.size()) throw std::runtime_error("rate count differs: " + m.name);
  for (kinetics::ParameterInfo& p : system.parameters)
    if (p.kind == kinetics::ParameterKind::RateConstant) p.value = m.rates[static_cast<std::size_t>(p.reaction)];
  for (kinetics::ParameterInfo& p : system.experiments[0].parameters) {
    if (p.kind != kinetics::ParameterKind::InitialConcentration) continue;
    p.value = 0.0;
    for (const auto& [name, value] : m.initial)
      if (system.species[static_cast<std::size_t>(p.reagent)] == name) p.value = value;
  }
  return system;
}

struct Setup {
  kinetics::System system;
  std::vector<double> p;
  std::unique_ptr<kinetics::Simulator> simulator;
  std::optional<xcore::fast::FastSimulation> fast;
};

std::unique_ptr<Setup> makeSetup(const Mechanism& m, bool native) {
  auto s = std::make_unique<Setup>();
  s->system = buildSystem(m);
  s->p = kinetics::buildPVector(s->system, 0);
  s->simulator = std::make_unique<kinetics::Simulator>(s->system, kTolerance, kTolerance, -1);
  if (native) {
    std::string reason;
    std::optional<xcore::fast::FastSimulation> built = xcore::fast::FastSimulation::build(s->system, {}, reason);
    if (!built) throw std::runtime_error("no native model for " + m.name + ": " + reason);
    s->fast.emplace(std::move(*built));
    const std::vector<double> accuracy{kAccuracy};
    s->fast->setAccuracy(accuracy);
    s->fast->attach(*s->simulator);
  }
  return s;
}

// Last column of the concentration trace.
std::vector<double> lastColumn(const kinetics::SimulationState& result) {
  const kinetics::Trace& c = result.experiments[0].concentrations;
  std::vector<double> v;
  if (c.columnCount() == 0) return v;
  for (std::size_t r = 0; r < c.rowCount(); ++r) v.push_back(c.getData(c.columnCount() - 1, r));
  return v;
}

// End state of the general engine at tolerance 1e-12, the reference for the error column.
const std::vector<double>& referenceEnd(const Mechanism& m) {
  static std::map<std::string, std::vector<double>> cache;
  auto it = cache.find(m.name);
  if (it != cache.end()) return it->second;
  const kinetics::System system = buildSystem(m);
  const std::vector<double> p = kinetics::buildPVector(system, 0);
  kinetics::Simulator reference(system, 1e-12, 1e-12, -1);
  kinetics::SimulationState result = kinetics::SimulationState::create(system);
  reference.runExperiment(0, p.data(), result, false, nullptr, nullptr, nullptr, nullptr);
  return cache.emplace(m.name, lastColumn(result)).first->second;
}

void runMixstep(benchmark::State& state, const Mechanism& m, bool native, bool sensitivities) {
  const std::unique_ptr<Setup> s = makeSetup(m, native);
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
  const int nativeBefore = native ? s->fast->nativeMixsteps : 0;
  for (auto _ : state) {
    s->simulator->runExperiment(0, s->p.data(), result, false, nullptr, nullptr, nullptr, sens);
    benchmark::DoNotOptimize(result);
  }
  if (native) {
    // Every step must have gone through the native integrator, or the comparison is void.
    const auto taken = static_cast<benchmark::IterationCount>(s->fast->nativeMixsteps - nativeBefore);
    if (taken != state.iterations()) state.SkipWithError("a mixing step fell back to the general engine");
  }
  state.counters["columns"] = static_cast<double>(result.experiments[0].concentrations.columnCount());
  const std::vector<double>& want = referenceEnd(m);
  const std::vector<double> got = lastColumn(result);
  double error = got.size() == want.size() ? 0.0 : std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) error = std::max(error, std::fabs(got[i] - want[i]));
  state.counters["end_error"] = error;
}

// Collects real time per iteration (ns) by run name for the speed-up table.
class SpeedupReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        ns[r.benchmark_name()] = r.GetAdjustedRealTime() * nsPerUnit(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns;

 private:
  static double nsPerUnit(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1.0;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1.0;
  }
};

std::string runName(const std::string& mechanism, const char* engine, bool sensitivities) {
  return std::string("Mixstep/") + mechanism + "/" + engine + (sensitivities ? "/sens" : "/plain");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Mechanism> all = mechanisms();
  for (const Mechanism& m : all)
    for (bool sens : {false, true})
      for (bool native : {false, true})
        benchmark::RegisterBenchmark(runName(m.name, native ? "native" : "general", sens).c_str(),
                                     [&m, native, sens](benchmark::State& st) { runMixstep(st, m, native, sens); })
            ->Unit(benchmark::kMicrosecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SpeedupReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-14s %-6s %16s %16s %9s\n", "mechanism", "sens", "general ns/step", "native ns/step", "speed-up");
  for (const Mechanism& m : all)
    for (bool sens : {false, true}) {
      const auto g = reporter.ns.find(runName(m.name, "general", sens));
      const auto f = reporter.ns.find(runName(m.name, "native", sens));
      if (g == reporter.ns.end() || f == reporter.ns.end()) continue;
      std::printf("%-14s %-6s %16.0f %16.0f %8.1fx\n", m.name.c_str(), sens ? "yes" : "no", g->second, f->second,
                  g->second / f->second);
    }
  return 0;
}

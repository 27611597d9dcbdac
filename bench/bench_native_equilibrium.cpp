// Cost of one equilibrium endpoint of a titration series: the native endpoint
// hook solving by Newton (with the warm-start cache emptied before every run,
// and with it kept as a fit keeps it), against integrating the window: the
// same hook forced onto its native integration (every endpoint marked
// integrated in its cache) and the general engine without hooks. Once with the
// buffer species free and once with it held fixed; with and without
// sensitivities to two rate constants where the path gives them (the general
// engine gives none at an equilibrium endpoint). The tables print after the
// benchmark output.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/model/system.h"
#include "native_bench_models.h"
#include "kinetics/fast/fast_simulation.h"
#include "support/bench_runner.h"

namespace {

constexpr int kMaster = 0;
constexpr int kMember = 1;
constexpr int kPoints = 20;
// Accuracy of the native path (tolerance 1e-7) and the general engine's endpoint tolerance.
constexpr double kAccuracy = 1e-6;
constexpr double kTolerance = 1e-7;

// Protein P binding ligand L at two sites, and a buffer species B that binds P
// and still lets it take one L. Titrating L from 0 to 5 against P = 1, B = 0.5.
const char* const kReactions = "P + L = PL\nPL + L = PLL\nP + B = PB\nPB + L = PBL";
const std::vector<double> kRates{10.0, 2.0, 5.0, 4.0, 20.0, 5.0, 2.0, 1.0};
const std::vector<std::string> kSpecies{"P", "L", "PL", "PLL", "B", "PB", "PBL"};
// Long enough for every point to pass the solver's relaxation check (30 relaxation
// times); at 50 the slowest points of this titration do not.
constexpr double kWindow = 200.0;

kinetics::System titration(bool fixedBuffer) {
  kinetics::System system = nativebench::parsedModel(kReactions, {{kWindow}, {kWindow}}, kSpecies);
  nativebench::setRates(system, kRates);
  nativebench::setInitial(system, kMaster, 0, {{"P", 1.0}, {"B", 0.5}});
  kinetics::Experiment& master = system.experiments[kMaster];
  kinetics::Experiment& member = system.experiments[kMember];
  master.metadata.isEquilibrium = member.metadata.isEquilibrium = true;
  master.seriesMixstep = member.seriesMixstep = 0;
  master.seriesReagent = member.seriesReagent = nativebench::speciesIndex(system, "L");
  member.masterId = master.id;
  master.metadata.eqStart = 0.0;
  master.metadata.eqEnd = 5.0;
  master.metadata.eqSteps = kPoints;
  if (fixedBuffer) member.metadata.fixedReagents["0:B"] = true;
  return system;
}

enum Method { kNewtonCold = 0, kNewtonWarm = 1, kNativeIntegration = 2, kGeneral = 3 };
constexpr const char* kMethodNames[] = {"newton-cold", "newton-warm", "native-integ", "general"};

struct RunResult {
  double seconds = 0.0;  // per endpoint
  std::vector<double> endpoints;  // every species at every titration point
  std::vector<double> sensitivities;  // observable sensitivities at every point, when asked for
  int newton = 0;      // endpoints of one run on a Newton path
  int integrated = 0;  // endpoints of one run by native integration
  bool voided = false;  // some endpoint left the path under test
};
using RunKey = std::tuple<bool, bool, int>;  // fixed, sensitivities, method
std::map<RunKey, RunResult> results;

void runEndpoints(benchmark::State& state, const RunKey& key) {
  const auto [fixed, sensitivities, method] = key;
  const kinetics::System system = titration(fixed);
  const std::vector<double> p = kinetics::buildPVector(system, kMember);
  kinetics::Simulator simulator(system, kTolerance, kTolerance, -1);
  simulator.endpointTolerance = kTolerance;
  std::unique_ptr<xcore::fast::FastSimulation> fast;
  if (method != kGeneral) {
    std::string reason;
    std::optional<xcore::fast::FastSimulation> built = xcore::fast::FastSimulation::build(system, {}, reason);
    if (!built) throw std::runtime_error("no native model: " + reason);
    fast = std::make_unique<xcore::fast::FastSimulation>(std::move(*built));
    const std::vector<double> accuracies(system.experiments.size(), kAccuracy);
    fast->setAccuracy(accuracies);
    fast->attach(simulator);
  }
  // An endpoint marked integrated goes straight to the hook's own native
  // integration, and its cache entry is never stored again.
  if (method == kNativeIntegration)
    for (int i = 0; i < kPoints; ++i) fast->cache.entries.push_back({kMember, 0, i, {}, true});
  const auto prepare = [&] {
    if (method == kNewtonCold) fast->cache.entries.clear();
  };
  kinetics::SimulationState result = kinetics::SimulationState::create(system);
  kinetics::ObservableSensitivities requested;
  requested.parameters = {0, 1};
  kinetics::ObservableSensitivities* sens = sensitivities ? &requested : nullptr;
  const auto run = [&] { simulator.runExperiment(kMember, p.data(), result, false, nullptr, nullptr, nullptr, sens); };

  prepare();
  run();  // compiles, sizes the work storage, and for warm Newton fills the cache
  if (sensitivities && !requested.available) {
    state.SkipWithError("no sensitivities on this path");
    return;
  }
  const int newtonBefore = fast ? fast->newtonEndpoints : 0;
  const int integratedBefore = fast ? fast->integratedEndpoints : 0;
  const nativebench::LoopClock clock;
  for (auto _ : state) {
    prepare();
    run();
    benchmark::DoNotOptimize(result);
  }
  RunResult r;
  const auto iterations = static_cast<long long>(state.iterations());
  r.seconds = clock.secondsPer(iterations) / kPoints;
  const kinetics::Trace& endpoints = result.experiments[kMaster].observables;
  if (endpoints.columnCount() != static_cast<std::size_t>(kPoints)) {
    state.SkipWithError("wrong number of titration points");
    return;
  }
  r.endpoints = endpoints.data();
  if (sensitivities) r.sensitivities = requested.values.data();
  if (fast) {
    r.newton = static_cast<int>((fast->newtonEndpoints - newtonBefore) / iterations);
    r.integrated = static_cast<int>((fast->integratedEndpoints - integratedBefore) / iterations);
    const bool wantNewton = method != kNativeIntegration;
    const int onPath = wantNewton ? fast->newtonEndpoints - newtonBefore : fast->integratedEndpoints - integratedBefore;
    const int offPath = wantNewton ? fast->integratedEndpoints - integratedBefore : fast->newtonEndpoints - newtonBefore;
    if (onPath != iterations * kPoints || offPath != 0 || fast->fallbacks != 0) {
      state.SkipWithError("an endpoint left the path under test");
      r.voided = true;
      results[key] = r;
      return;
    }
  }
  results[key] = r;
  state.counters["newton"] = r.newton;
  state.counters["integrated"] = r.integrated;
}

std::string runName(const RunKey& key) {
  const auto [fixed, sensitivities, method] = key;
  std::string name = "Endpoint/";
  name += fixed ? "fixed/" : "free/";
  name += sensitivities ? "sens/" : "plain/";
  name += kMethodNames[method];
  return name;
}

std::string micros(const RunKey& key) {
  const auto it = results.find(key);
  if (it == results.end()) return "-";
  if (it->second.voided) return "void";
  return benchtable::format("%.2f", it->second.seconds * 1e6);
}

std::string speedup(const RunKey& slow, const RunKey& fast) {
  const auto a = results.find(slow), b = results.find(fast);
  if (a == results.end() || b == results.end() || a->second.voided || b->second.voided) return "-";
  return benchtable::format("%.1fx", a->second.seconds / b->second.seconds);
}

std::string largestDifference(const RunKey& a, const RunKey& b,
                              std::vector<double> RunResult::*values = &RunResult::endpoints) {
  const auto x = results.find(a), y = results.find(b);
  if (x == results.end() || y == results.end()) return "-";
  const std::vector<double>& u = x->second.*values;
  const std::vector<double>& v = y->second.*values;
  if (u.empty() || u.size() != v.size()) return "-";
  double worst = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) worst = std::max(worst, std::fabs(u[i] - v[i]));
  return benchtable::format("%.2e", worst);
}

std::string largestMagnitude(const RunKey& key) {
  const auto it = results.find(key);
  if (it == results.end() || it->second.sensitivities.empty()) return "-";
  double biggest = 0.0;
  for (double v : it->second.sensitivities) biggest = std::max(biggest, std::fabs(v));
  return benchtable::format("%.2e", biggest);
}

void printTables() {
  std::printf(
      "\nEquilibrium endpoints: us per endpoint (titration of %d points, %zu species, window %g, native accuracy %g "
      "= tolerance %g, general endpoint tolerance %g); Newton cold = warm-start cache emptied before every run; "
      "speed-ups of cold Newton\n",
      kPoints, kSpecies.size(), kWindow, kAccuracy, kTolerance, kTolerance);
  const benchtable::Table times({-10, -5, -4, 12, 12, 13, 11, 15, 15, 15});
  times.row({"model", "fixed", "sens", "Newton cold", "Newton warm", "native integ", "general", "vs native integ",
             "vs general", "warm vs integ"});
  for (bool fixed : {false, true})
    for (bool sens : {false, true}) {
      const RunKey cold{fixed, sens, kNewtonCold}, warm{fixed, sens, kNewtonWarm};
      const RunKey integ{fixed, sens, kNativeIntegration}, general{fixed, sens, kGeneral};
      times.row({"titration", fixed ? "yes" : "no", sens ? "yes" : "no", micros(cold), micros(warm), micros(integ),
                 micros(general), speedup(integ, cold), speedup(general, cold), speedup(integ, warm)});
    }

  std::printf(
      "\nEquilibrium endpoints, agreement and paths: largest absolute difference over every species at every "
      "point (concentrations up to 5), and the endpoints per run that the hook finished by Newton / by native "
      "integration; sens diff = the same for the observable sensitivities (Newton's implicit derivatives against the integrated ones), sens max = the largest of them in magnitude\n");
  const benchtable::Table agreement({-5, -4, 16, 16, 16, 16, 10, 14, 14, 14});
  agreement.row({"fixed", "sens", "cold-integ diff", "cold-general diff", "cold-warm diff", "sens diff", "sens max",
                 "cold newt/int", "warm newt/int", "integ newt/int"});
  for (bool fixed : {false, true})
    for (bool sens : {false, true}) {
      const RunKey cold{fixed, sens, kNewtonCold}, warm{fixed, sens, kNewtonWarm};
      const RunKey integ{fixed, sens, kNativeIntegration};
      const RunKey general{fixed, false, kGeneral};
      const auto paths = [](const RunKey& k) {
        const auto it = results.find(k);
        if (it == results.end()) return std::string("-");
        std::string text = std::to_string(it->second.newton);
        text += '/';
        text += std::to_string(it->second.integrated);
        return text;
      };
      agreement.row({fixed ? "yes" : "no", sens ? "yes" : "no", largestDifference(cold, integ),
                     largestDifference(cold, general), largestDifference(cold, warm),
                     largestDifference(cold, integ, &RunResult::sensitivities), largestMagnitude(cold), paths(cold),
                     paths(warm), paths(integ)});
    }
}

}  // namespace

int benchProgram(benchrun::Runner& runner) {
  for (bool fixed : {false, true})
    for (bool sens : {false, true})
      for (int method : {kNewtonCold, kNewtonWarm, kNativeIntegration, kGeneral}) {
        if (sens && method == kGeneral) continue;  // no sensitivities at an equilibrium endpoint
        const RunKey key{fixed, sens, method};
        benchmark::RegisterBenchmark(runName(key).c_str(), [key](benchmark::State& st) { runEndpoints(st, key); })
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.3);
      }

  runner.run();
  printTables();
  return 0;
}

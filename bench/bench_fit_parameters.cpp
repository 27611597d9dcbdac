// P-vector work of one finite-difference Jacobian column on a 32-species
// mass-action model with 40 rate constants and 20 experiments: a perturbed copy
// of the snapshot plus the perturbed global values, against rebuilding every
// experiment's P vector and the global values after moving the parameter.
// Goal: the snapshot route at least 10x cheaper, allocating nothing beyond its
// copies.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/bench_table.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "kinetics/parameters/parameter_building.h"
#include "support/bench_runner.h"

// Counts every allocation of the process, so that a benchmark can tell how many
// one column makes. GCC cannot see that both replacements pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long long> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kSpecies = 32;
constexpr int kPairs = 20;
constexpr int kExperiments = 20;

// S0 = S1, S1 = S2, ..., 20 reversible steps; every experiment observes two
// species with shared constants; two initial concentrations fitted per
// experiment; four rate constants linked in pairs.
kinetics::System model()
{
    kinetics::System m;
    for (int s = 0; s < kSpecies; ++s) m.species.push_back("S" + std::to_string(s));
    for (int r = 0; r < kPairs; ++r) {
        m.reactions.push_back({r, -1, r + 1, -1, -1});
        m.reactions.push_back({r + 1, -1, r, -1, -1});
    }
    for (int e = 0; e < kExperiments; ++e) {
        kinetics::Experiment x;
        x.id = m.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = x.nextMixstepIndex++;
        step.duration = 1.0;
        x.mixsteps.push_back(step);
        x.observables = {"c1*S" + std::to_string(e % kSpecies) + " + c2*S" + std::to_string((e + 7) % kSpecies) +
                         " + offset_1a"};
        x.metadata.fitObservables[0] = true;
        m.experiments.push_back(std::move(x));
    }
    kinetics::rebuildParameters(m, kinetics::ParameterSnapshot{});
    double v = 0.1;
    for (auto& p : m.parameters) p.value = (v += 0.01);
    m.parameters[0].group = 2;
    m.parameters[2].group = 2;
    m.parameters[4].group = 3;
    m.parameters[6].group = 3;
    for (auto& e : m.experiments) {
        for (auto& p : e.parameters) {
            p.value = (v += 0.01);
            p.fit = p.kind == kinetics::ParameterKind::InitialConcentration && p.reagent < 2;
        }
    }
    return m;
}

struct Fixture {
    kinetics::System system = model();
    fitting::FitParameterVector vector;
    fitting::JacobianSnapshot snapshot;
    std::vector<double> globals;

    Fixture()
    {
        fitting::FitConfig config;
        config.useBoxConstraints = true;
        config.fitLnRates = true;
        vector = fitting::FitParameterVector(system, fitting::FitDomain::wholeSystem(system), config);
        vector.initializePVectors(system);
        snapshot = vector.snapshot();
        globals = vector.buildGlobalParameterValues(system);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

constexpr double kDelta = 1e-6;

// Filled by the snapshot benchmark for the summary.
double allocsPerColumn = -1;
long long copiesPerColumn = -1;

void snapshotColumn(benchmark::State& state)
{
    const Fixture& f = fixture();
    const int n = static_cast<int>(f.vector.fittingArray.size());
    int j = 0;
    long long made = 0;
    long long columns = 0;
    for (auto _ : state) {
        const long long before = allocations.load(std::memory_order_relaxed);
        fitting::JacobianSnapshot perturbed = f.snapshot.withPerturbation(j, kDelta);
        std::vector<double> globals = f.globals;
        f.vector.applyPerturbationToGlobalValues(globals, j, kDelta);
        made += allocations.load(std::memory_order_relaxed) - before;
        ++columns;
        benchmark::DoNotOptimize(perturbed.pVectors.data());
        benchmark::DoNotOptimize(globals.data());
        j = (j + 1) % n;
    }
    // The copies: the outer and every inner P vector, the values, the
    // perturbation list with each non-empty follower list, and the global values.
    long long copies = 1 + static_cast<long long>(f.snapshot.pVectors.size()) + 1 + 1 + 1;
    for (const auto& p : f.snapshot.perturbations) copies += p.followers.empty() ? 0 : 1;
    allocsPerColumn = static_cast<double>(made) / static_cast<double>(columns);
    copiesPerColumn = copies;
    state.counters["allocs_per_column"] = allocsPerColumn;
    state.counters["copies_per_column"] = static_cast<double>(copies);
}

void rebuildColumn(benchmark::State& state)
{
    const Fixture& f = fixture();
    fitting::FitParameterVector work = f.vector;
    const int n = static_cast<int>(work.fittingArray.size());
    std::vector<std::vector<double>> pVectors(f.system.experiments.size());
    std::vector<double> globals;
    int j = 0;
    for (auto _ : state) {
        fitting::FitParameter& p = work.parameters[work.fitToParam[static_cast<std::size_t>(j)]];
        const double saved = p.value;
        p.value += kDelta;
        work.computeRatioParamValues();
        for (std::size_t e = 0; e < pVectors.size(); ++e) pVectors[e] = work.buildPVector(f.system, static_cast<int>(e));
        globals = work.buildGlobalParameterValues(f.system);
        benchmark::DoNotOptimize(pVectors.data());
        benchmark::DoNotOptimize(globals.data());
        p.value = saved;
        work.computeRatioParamValues();
        j = (j + 1) % n;
    }
}

BENCHMARK(snapshotColumn)->Name("fit_parameters/column/snapshot")->UseRealTime();
BENCHMARK(rebuildColumn)->Name("fit_parameters/column/rebuild")->UseRealTime();

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();

    const Fixture& f = fixture();
    const double snap = reporter.micros("fit_parameters/column/snapshot/real_time");
    const double rebuild = reporter.micros("fit_parameters/column/rebuild/real_time");
    std::printf("\nP-vector work of one Jacobian column: %zu species, %zu rate constants, %zu experiments, "
                "%zu fitted entries, P vectors of %zu values\n",
                f.system.species.size(), f.system.reactions.size(), f.system.experiments.size(),
                f.vector.fittingArray.size(), f.snapshot.pVectors.empty() ? 0 : f.snapshot.pVectors[0].size());
    const benchtable::Table table({-36, 10});
    table.row({"route", "us/column"});
    table.row({"snapshot copy + global values patch", {snap, "%.3f"}});
    table.row({"rebuild P vectors + global values", {rebuild, "%.3f"}});
    const double ratio = rebuild / snap;
    std::printf("allocations per snapshot column: %.2f, containers copied: %lld\n", allocsPerColumn, copiesPerColumn);
    const bool cheap = ratio >= 10;
    const bool lean = allocsPerColumn == static_cast<double>(copiesPerColumn);
    std::printf("Goal: snapshot route at least 10x cheaper (%.1fx) with no allocation beyond the copies: %s\n", ratio,
                cheap && lean ? "met" : "NOT met");
    return 0;
}

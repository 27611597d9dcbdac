// Closed-loop search of the model property graph on dense and lattice
// networks: build plus search time, cycles found and whether a bound ended
// the search. Goal: every view graph ready in under 100 ms.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "plug_pellan/_mox/model/graph/mox_modelgraph.h"
#include "support/bench_runner.h"

namespace {

struct Network {
    kinetics::System model;

    // Index of the named species, appended on first mention: "S0" then "S1" give 0 and 1, and "S0"
    // again gives 0. Reactions store these indices, so species must never be reordered or removed.
    int species(const std::string& name)
    {
        for (std::size_t i = 0; i < model.species.size(); ++i)
            if (model.species[i] == name) return static_cast<int>(i);
        model.species.push_back(name);
        return static_cast<int>(model.species.size()) - 1;
    }
    void pair(const std::string& a, const std::string& b)
    {
        const int ia = species(a);
        const int ib = species(b);
        // A reversible step is stored as two one-way reactions. For indices 0 and 1 these are 0 to
        // 1 and 1 to 0, with -1 in the unused slots.
        model.reactions.push_back({ia, -1, ib, -1, -1});
        model.reactions.push_back({ib, -1, ia, -1, -1});
    }
};

// Every pair of n species reacts.
kinetics::System complete(int n)
{
    Network net;
    // Starting j at i + 1 takes each pair once: n = 8 gives 28 pairs and 56 reactions.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) net.pair("S" + std::to_string(i), "S" + std::to_string(j));
    // A member of a local object is not moved implicitly on return; without std::move the model
    // would be copied.
    return std::move(net.model);
}

// Species on a side x side grid, each reacting with its right and lower neighbour.
kinetics::System lattice(int side)
{
    Network net;
    auto name = [](int r, int c) { return "S" + std::to_string(r) + "_" + std::to_string(c); };
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            // The bounds checks leave out neighbours beyond the edge. Side 4 gives 16 species and
            // 24 pairs (12 across, 12 down).
            if (c + 1 < side) net.pair(name(r, c), name(r, c + 1));
            if (r + 1 < side) net.pair(name(r, c), name(r + 1, c));
        }
    return std::move(net.model);
}

void searchCycles(benchmark::State& state, const kinetics::System& model)
{
    std::size_t found = 0;
    bool bound = false;
    std::size_t steps = 0;
    for (auto _ : state) {
        // A new graph in every iteration keeps the build in the time and stops one search from
        // profiting from the last.
        auto graph = mox::parseSystemToCycleDetectGraph(model);
        auto cycles = graph->findCycles(nullptr);
        found = cycles->size();
        bound = graph->cycleBoundHit;
        steps = graph->lastSearchSteps;
        benchmark::DoNotOptimize(cycles);
    }
    // The counters describe the last iteration. With boundHit at 1 the search ended early, so the
    // cycle count is only what it had found by then.
    state.counters["cycles"] = static_cast<double>(found);
    state.counters["boundHit"] = bound ? 1 : 0;
    state.counters["steps"] = static_cast<double>(steps);
}

void viewGraph(benchmark::State& state, const kinetics::System& model)
{
    fitting::ConstraintUIData constraints;
    // Done once before the loop, so the time covers building the view graph and not this
    // preparation.
    constraints.initCycles(model);
    for (auto _ : state) {
        auto graph = mox::parseSystemToModelViewGraph(model, constraints);
        benchmark::DoNotOptimize(graph);
    }
    state.counters["cycles marked"] = static_cast<double>(constraints.cycles.size());
}

void BM_CycleSearch_Complete8(benchmark::State& state) { searchCycles(state, complete(8)); }
void BM_CycleSearch_Lattice4x4(benchmark::State& state) { searchCycles(state, lattice(4)); }
void BM_ViewGraph_Complete8(benchmark::State& state) { viewGraph(state, complete(8)); }
void BM_ViewGraph_Lattice4x4(benchmark::State& state) { viewGraph(state, lattice(4)); }

}  // namespace

BENCHMARK(BM_CycleSearch_Complete8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CycleSearch_Lattice4x4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewGraph_Complete8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewGraph_Lattice4x4)->Unit(benchmark::kMillisecond);

int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    return 0;
}

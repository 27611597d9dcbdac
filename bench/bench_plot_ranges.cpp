// The plot ranges the experiment plots and the grid recompute: the range of
// one experiment combined with 99 others (100 simulated traces of 2000 points)
// and the slot texts of a grid of 100 panels. Goals: under 1 ms and 2 ms.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"
#include "plug_pellan/_mox/model/plot_ranges.h"

#include "bench_models.h"
#include "support/bench_runner.h"

namespace {

// Times how long it takes to compute the combined plot range of one experiment and the slot texts
// of a whole panel grid. The first benchmark fills its model and traces by hand before the timed
// loop, so no simulation is run or measured; the second needs no model. Both register themselves
// through BENCHMARK, which leaves benchProgram only the runner to start.
void BM_CombinedExperimentRange(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    kinetics::System model;
    benchmodels::buildExperimentsModel(model, "A = B", "A", 2.0, count);
    kinetics::SimulationState simulation = kinetics::SimulationState::create(model);
    for (int e = 0; e < count; ++e) {
        kinetics::Experiment& experiment = model.experiments[static_cast<std::size_t>(e)];
        experiment.metadata.plotCombined = true;
        experiment.metadata.plottedObservables = {{0, true}};
        kinetics::Trace& observables = simulation.experiments[static_cast<std::size_t>(e)].observables;
        observables = kinetics::Trace(1, 2000);
        for (int i = 0; i < 2000; ++i) {
            const double t = 0.001 * i;
            // Each trace falls linearly and starts higher with e: experiment 0 runs from 1.0 to
            // 0.0005, experiment 99 from 1.99 to about 0.001, so the ranges to combine differ.
            observables.addColumn(t, {(1.0 + 0.01 * e) * (1.0 - t / 2.0)}, {0.0});
        }
    }
    for (auto _ : state) {
        const mox::ExperimentPlotRange range = mox::computeExperimentPlotRange(model, simulation, 0, false);
        benchmark::DoNotOptimize(range.y1);
    }
}
BENCHMARK(BM_CombinedExperimentRange)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_GridSlots(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // One iteration covers all slots, so the reported time is that of the whole grid.
        for (int slot = 0; slot < count; ++slot) {
            mox::PlotGridSlot s = mox::plotGridSlot(count, slot);
            benchmark::DoNotOptimize(s.x.data());
        }
    }
}
BENCHMARK(BM_GridSlots)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    return 0;
}

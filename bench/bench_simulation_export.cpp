// The simulation export of a combined project: 20 experiments plotted together, each
// with two observables, 1000 measured points with sigma per observable and a simulation
// of 1000 time points, exported with 2000 steps into a folder on disk (data, both
// residual tables, the resampled simulation and the information file; no figure).
// Goal: under 1 s.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "support/bench_table.h"
#include "plug_pellan/_mox/io/exports.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExperiments = 20;
constexpr int kMeasuredPoints = 1000;
constexpr int kSimulatedPoints = 1000;
constexpr int kExportSteps = 2000;
constexpr double kDuration = 10.0;

// Everything the export reads by pointer lives here, so the one instance has to stay alive and in
// place for as long as an export state refers to it.
struct Project {
    kinetics::TraceRepository repository;
    kinetics::System model;
    kinetics::SimulationState simulation;
    fitting::BoundaryTraceResult boundaries;
    kinetics::SimulationSettings settings;
    // A member and not just the constant, because the export state takes its address.
    int exportSteps = kExportSteps;
};

// A decays into B with a rate of its own in each experiment; the measured data carry a
// small fixed deviation and a sigma of 0.01.
Project& project()
{
    // Built on the first call only. BM_SimulationExport makes that call before its loop, so
    // building the data is not part of the measured time.
    static Project p = [] {
        Project made;
        made.model.species = {"A", "B"};
        made.model.repository = &made.repository;
        made.settings.simExportDataSigma = 1;
        for (int n = 0; n < kExperiments; ++n) {
            // Rates run from 0.2 for n = 0 to 1.15 for n = 19, so no two experiments share a
            // curve.
            const double rate = 0.2 + 0.05 * n;
            kinetics::Experiment e;
            e.id = n;
            e.metadata.name = "Experiment " + std::to_string(n + 1);
            e.metadata.plotCombined = true;
            e.observables = {"A", "B"};
            kinetics::Mixstep step;
            step.duration = kDuration;
            for (int o = 0; o < 2; ++o) {
                kinetics::Trace measured(1);
                for (int k = 0; k < kMeasuredPoints; ++k) {
                    // Dividing by kMeasuredPoints - 1 puts the last point, k = 999, exactly at the
                    // step's end, t = 10.
                    const double t = kDuration * k / (kMeasuredPoints - 1);
                    const double a = std::exp(-rate * t);
                    // The deviation is a sine and not random, so the residuals are nonzero yet the
                    // same in each run.
                    measured.addColumn(t, {(o == 0 ? a : 1.0 - a) + 0.003 * std::sin(7.0 * t)});
                    // One sigma per added column keeps both lengths equal.
                    measured.sigma().push_back(0.01);
                }
                kinetics::MixstepDataRef ref;
                // The trace moves into the repository; the step keeps only its id. References are
                // pushed in the order A, B, the same as the observables.
                ref.traceId = made.repository.add(std::move(measured));
                step.dataRefs.push_back(ref);
            }
            e.mixsteps.push_back(step);
            made.model.experiments.push_back(std::move(e));

            kinetics::ExperimentState& state = made.simulation.experiments.emplace_back(2, 0, 2);
            for (int k = 0; k < kSimulatedPoints; ++k) {
                // Denser early on, as an integrator's steps are.
                const double x = static_cast<double>(k) / (kSimulatedPoints - 1);
                // Squaring x makes the first interval about 0.00001 and the last about 0.02, so
                // the export has to resample an uneven grid.
                const double t = kDuration * x * x;
                const double a = std::exp(-rate * t);
                state.observables.addColumn(t, {a, 1.0 - a});
            }
        }
        // Ids 0 to 19 are taken, so 20 is the next free one.
        made.model.nextExperimentId = kExperiments;
        return made;
    }();
    return p;
}

fs::path outputFolder()
{
    // The process id keeps simultaneous runs apart. The path is fixed and the folder created on
    // the first call; later calls, including the final removal, get the same path.
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("bench_simulation_export_" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

void BM_SimulationExport(benchmark::State& state)
{
    Project& p = project();
    mox::SimulationExportState exportState;
    exportState.model = &p.model;
    exportState.repository = &p.repository;
    exportState.boundaryTraces = &p.boundaries;
    exportState.settings = &p.settings;
    exportState.exportSteps = &p.exportSteps;
    const std::string base = (outputFolder() / "run.txt").string();
    // Each iteration exports to the same base path.
    for (auto _ : state) mox::exportPellanSimulation(exportState, p.simulation, 0, base, std::nullopt);
    std::uintmax_t bytes = 0;
    // Summed after the loop, so reading the file sizes costs no measured time.
    for (const auto& entry : fs::directory_iterator(outputFolder())) bytes += entry.file_size();
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
// MinTime adds "/min_time:2.000" to the reported name. benchProgram looks the result up by that
// full name, so both must change together.
BENCHMARK(BM_SimulationExport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();
    const double ms = reporter.micros("BM_SimulationExport/min_time:2.000") / 1e3;
    std::printf("\nSimulation export, %d combined experiments x 2 observables, %d measured points each,\n",
                kExperiments, kMeasuredPoints);
    std::printf("%d export steps, tab-separated, full precision, written to disk, no figure\n", kExportSteps);
    const benchtable::Table table({-34, 12});
    table.row({"files", "ms"});
    table.row({".data .res .resu .txt .info", {ms, "%.1f"}});
    std::printf("export %.1f ms (goal < 1000 ms): %s\n", ms, ms < 1000.0 ? "met" : "NOT met");
    std::error_code ec;
    // With an error code, a failed removal does not throw and the results already printed stand.
    fs::remove_all(outputFolder(), ec);
    return 0;
}

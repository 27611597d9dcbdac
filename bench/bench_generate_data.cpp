// Generated measured data for a concentration series of 100 members with 4
// observables at 10 000 points each, from the current simulation to the
// traces stored, assigned and gathered in their collection, in process
// without a window. The generator's share is the noisy sampling alone.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/experiments/data_generation.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

#include "bench_plugin_layout.h"
#include "support/bench_table.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMembers = 100;
constexpr int kPoints = 10000;

// A = B = C = D observing every species, a series of A over 1..100, simulated and selected.
void buildProject()
{
    xcore::document::ProjectDocument& document = documentForInPlaceEdits();
    document = xcore::document::ProjectDocument();
    benchlayout::buildOneExperimentModel(document.model, "A = B = C = D", "A", 5.0);
    document.model.experiments[0].observables = {"A", "B", "C", "D"};
    mox::createSeries(document.model, 0, kMembers, 0, 0, 0);
    for (int e = 0; e < kMembers; ++e) {
        if (!mox::setInitialCondition(document.model, e, 0, 0, e + 1.0)) std::abort();
    }
    document.model.repository = &document.repository;
    document.project.experimentSelected = 0;
    theSession().documentReplaced();
    theSession().simulateNow();
    moxUi().generatedData.points = kPoints;
    moxUi().generatedData.fixedStepsize = 1;
}

void dropQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

// Each round starts from an empty repository: the traces of the last round
// would otherwise pile up.
void emptyRepository() { documentForInPlaceEdits().repository = kinetics::TraceRepository(); }

void BM_GenerateConcentrationData(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        emptyRepository();
        state.ResumeTiming();
        const int id = generateConcentrationData();
        state.PauseTiming();
        const kinetics::TraceCollectionInfo* made = theDocument().repository.getCollection(id);
        if (!made || made->traceIds.size() != static_cast<std::size_t>(4 * kMembers)) std::abort();
        dropQueued();
        state.ResumeTiming();
    }
}

void BM_SamplingOnly(benchmark::State& state)
{
    const kinetics::System& model = theDocument().model;
    for (auto _ : state) {
        std::size_t traces = 0;
        for (int e = 0; e < kMembers; ++e) {
            traces += mox::generateFakeMeasuredDataModern(model, theSession().simulationState(), e, kPoints, 0.001,
                                                          0.0, 0, 0, 0.5, 0.002)
                          .size();
        }
        benchmark::DoNotOptimize(traces);
    }
}

BENCHMARK(BM_GenerateConcentrationData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplingOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The frame may write the per-user options file: keep it out of the real one.
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_generate_");
    if (folder.empty()) return 1;
    buildProject();
    dropQueued();

    const RecordingReporter& reporter = runner.run();

    const double whole = reporter.micros("BM_GenerateConcentrationData") / 1000.0;
    const double sampling = reporter.micros("BM_SamplingOnly") / 1000.0;
    std::printf("\n");
    const benchtable::Table table({-59, 9, 22});
    table.row({"Generated data, 100 members x 4 observables x 10000 points", "time (ms)", "sampling (ms, share)"});
    table.row({"generateConcentrationData", {whole, "%.2f"},
               benchtable::format("%7.2f (%4.1f%%)", sampling, 100.0 * sampling / whole)});

    dropQueued();
    shutdownSession();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

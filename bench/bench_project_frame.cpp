// Project open and save through the plug-in's frame (openReadProjectFile and
// modelSave, in process and without a window) against the project codec
// alone (mox::readProject, MecCodec::writeFile), on a 25 MB project. The
// frame's share is what it adds: the session's install of the read project,
// the program-variables table, the observable check and the save capture.
// Goal: the frame within 10 % of the codec for both.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/bench_table.h"
#include "kinetics/data/trace.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/project/project_files.h"
#include "project/document/mec_codec.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;
using xcore::document::MecCodec;
using xcore::document::MecWriteOptions;

// Four measured traces of 260 000 points with sigma (about 25 MB on disk),
// each the data of one experiment of A = B.
constexpr int kTraces = 4;
constexpr int kPoints = 260000;

fs::path gFolder;

std::string scratch(const char* name) { return (gFolder / name).string(); }

// The frame queues panel refreshes that no window takes; drop them.
void dropQueuedMessages()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

void buildProject(xcore::document::ProjectDocument& document)
{
    kinetics::System& model = document.model;
    if (!kinetics::parseReactionsInto("A = B", model).empty()) std::abort();
    model.metadata.reactionText = "A = B";
    for (int e = 0; e < kTraces; ++e) {
        kinetics::Trace trace(1, kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const double t = 1e-5 * i;
            trace.addColumn(t, {(1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0 + 1e-3 * std::sin(7.0 * i)});
        }
        trace.sigma().assign(kPoints, 0.01);
        const int id = document.repository.add(std::move(trace));

        kinetics::Experiment experiment;
        experiment.id = model.nextExperimentId++;
        kinetics::Mixstep step;
        step.index = experiment.nextMixstepIndex++;
        step.duration = 2.6;
        step.dataRefs.resize(1);
        step.dataRefs[0].traceId = id;
        experiment.mixsteps.push_back(step);
        experiment.observables = {"A"};
        model.experiments.push_back(std::move(experiment));
    }
    kinetics::distributeParameters(model, kinetics::buildParameters(model));
    model.repository = &document.repository;
}

// As the frame's Open: the file read first, then opened through the session.
bool openThroughFrame(const std::string& path)
{
    xcore::document::MecReadResult read = mox::readProject(path);
    return read.document && openReadProjectFile(path, std::move(*read.document));
}

MecWriteOptions codecOptions()
{
    MecWriteOptions options;
    options.versionString = mox::getVersionString();
    options.sortKeys = true;
    return options;
}

void BM_OpenCodec(benchmark::State& state)
{
    const std::string path = scratch("project.mec");
    for (auto _ : state) {
        auto read = mox::readProject(path);
        if (!read.document) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read.document);
    }
}

// One frame call per iteration; the panel refreshes it queued are dropped
// outside the timing.
template <class Call>
void frameIterations(benchmark::State& state, const char* failure, Call call)
{
    for (auto _ : state) {
        if (!call()) state.SkipWithError(failure);
        state.PauseTiming();
        dropQueuedMessages();
        state.ResumeTiming();
    }
}

void BM_OpenFrame(benchmark::State& state)
{
    const std::string path = scratch("project.mec");
    frameIterations(state, "open failed", [&] { return openThroughFrame(path); });
}

void BM_SaveCodec(benchmark::State& state)
{
    const std::string path = scratch("codec_save.mec");
    const MecWriteOptions options = codecOptions();
    for (auto _ : state)
        if (!MecCodec::writeFile(theDocument(), options, path).ok) state.SkipWithError("write failed");
}

void BM_SaveFrame(benchmark::State& state)
{
    const std::string path = scratch("frame_save.mec");
    frameIterations(state, "save failed", [&] { return modelSave(path); });
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    const char* tmp = std::getenv("TMPDIR");
    gFolder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("pellan_bench_frame_" + std::to_string(::getpid()));
    fs::create_directories(gFolder);
    // The frame may write the per-user options file: keep it out of the real one.
    setenv("HOME", gFolder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");

    {
        xcore::document::ProjectDocument built;
        buildProject(built);
        if (!MecCodec::writeFile(built, codecOptions(), scratch("project.mec")).ok) std::abort();
    }
    // The live project the saves write: the same one, opened through the frame.
    if (!openThroughFrame(scratch("project.mec"))) std::abort();
    dropQueuedMessages();
    const double megabytes = static_cast<double>(fs::file_size(scratch("project.mec"))) / 1e6;

    for (auto* b : {benchmark::RegisterBenchmark("project_frame/open/codec", BM_OpenCodec),
                    benchmark::RegisterBenchmark("project_frame/open/frame", BM_OpenFrame),
                    benchmark::RegisterBenchmark("project_frame/save/codec", BM_SaveCodec),
                    benchmark::RegisterBenchmark("project_frame/save/frame", BM_SaveFrame)})
        b->Unit(benchmark::kMillisecond)->MinTime(2.0);
    const RecordingReporter& reporter = runner.run();

    std::printf("\nProject open and save through the frame against the codec (%.1f MB project)\n", megabytes);
    const benchtable::Table table({-9, 8, 8, 13, -6, -3});
    table.row({"operation", "codec ms", "frame ms", "frame / codec", "goal", "met"});
    for (const char* op : {"open", "save"}) {
        const std::string base = std::string("project_frame/") + op;
        const double codec = reporter.micros(base + "/codec/min_time:2.000") / 1e3;
        const double frame = reporter.micros(base + "/frame/min_time:2.000") / 1e3;
        const double ratio = frame / codec;
        table.row({op, {codec, "%.1f"}, {frame, "%.1f"}, {ratio, "%.3f"}, "< 1.10", ratio < 1.10 ? "yes" : "no"});
    }

    shutdownSession();
    std::error_code ec;
    fs::remove_all(gFolder, ec);
    return 0;
}

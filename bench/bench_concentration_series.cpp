// A concentration series edited from 1 to 100 members and back, from the
// series editor's message to the rebuilt panels, in process on the plug-in's
// layout script without a window: one experiment of 4 mixing steps on 10
// species (goal under 500 ms each way). The session's share is the same edit
// as session commands alone.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

#include "bench_plugin_layout.h"
#include "support/bench_table.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;
namespace session = mox::session;

constexpr int kSpecies = 10;
constexpr int kMixsteps = 4;
constexpr int kMembers = 100;

// The chain S0 = S1 = ... = S9, one experiment of four mixing steps, selected.
void buildProject()
{
    xcore::document::ProjectDocument& document = documentForInPlaceEdits();
    document = xcore::document::ProjectDocument();
    std::string text;
    for (int i = 0; i + 1 < kSpecies; ++i) text += fmt::format("S{} = S{}\n", i, i + 1);
    benchlayout::buildOneExperimentModel(document.model, text, "S9", 1.0);
    document.model.repository = &document.repository;
    document.project.experimentSelected = 0;
    theSession().documentReplaced();
    for (int s = 1; s < kMixsteps; ++s) theSession().apply(session::AddMixingStep{0, 1.0, 1.0, 0});
}

void dropQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

std::string seriesMessage(int count)
{
    std::string text = fmt::format("type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount={}", count);
    for (int i = 0; i < count; ++i) text += fmt::format(" val{}={}", i, i + 1);
    return text;
}

const std::string& upMessage()
{
    static const std::string text = seriesMessage(kMembers);
    return text;
}

const std::string& downMessage()
{
    static const std::string text = seriesMessage(1);
    return text;
}

void send(const std::string& text)
{
    auto* msg = new ZHashTable(16);
    msg->putEncoded(text.c_str());
    zMsgDispatchNow(msg);
    dropQueued();
}

void check(int experiments)
{
    if (static_cast<int>(theDocument().model.experiments.size()) != experiments) {
        std::printf("bench_concentration_series: %d experiments, expected %d\n",
                    static_cast<int>(theDocument().model.experiments.size()), experiments);
        std::abort();
    }
}

// The handler's session commands alone, as the edit applies them.
void sessionEdit(int count)
{
    session::ProjectSession& s = theSession();
    s.apply(session::DestroySeries{0});
    s.apply(session::CreateSeries{0, count, 0, 0, 0});
    s.apply(session::SetSeriesPurgeFixed{0, 0, 0, false, false});
    std::vector<session::ExperimentValue> values;
    for (int i = 0; i < count; ++i) values.push_back({i, i + 1.0});
    s.apply(session::SetSeriesInitialConditionValues{values, 0, 0});
}

// Times one way of the edit: `timed` after `untimed` has brought the series
// to its other size. The first two run the handler with the panels built,
// the last two the session's commands alone.
void timeOneWay(benchmark::State& state, bool panels, const std::function<void()>& timed,
                const std::function<void()>& untimed)
{
    buildProject();
    if (panels) createModelUI();
    dropQueued();
    for (auto _ : state) {
        state.PauseTiming();
        untimed();
        state.ResumeTiming();
        timed();
    }
    if (panels) clearModelUI();
    dropQueued();
}

void BM_SeriesUp(benchmark::State& state)
{
    timeOneWay(state, true, [] { send(upMessage()); check(kMembers); }, [] { send(downMessage()); });
}
void BM_SeriesDown(benchmark::State& state)
{
    timeOneWay(state, true, [] { send(downMessage()); check(1); }, [] { send(upMessage()); });
}
void BM_SessionUp(benchmark::State& state)
{
    timeOneWay(state, false, [] { sessionEdit(kMembers); }, [] { sessionEdit(1); });
}
void BM_SessionDown(benchmark::State& state)
{
    timeOneWay(state, false, [] { sessionEdit(1); }, [] { sessionEdit(kMembers); });
}
BENCHMARK(BM_SeriesUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionDown)->Unit(benchmark::kMillisecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The frame may write the per-user options file: keep it out of the real one.
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_series_");
    if (folder.empty()) return 1;
    if (!benchlayout::loadPluginLayout(PELLAN_SOURCE_DIR, "experimentControls")) {
        std::printf("bench_concentration_series: the layout script lacks the experiment panels' parent\n");
        return 1;
    }
    mox::session::stateOf(theSession()).modelValid = (1) != 0;
    dropQueued();
    // The edit's log lines would swamp the table: standard output is parked
    // while the benchmarks run, and their own lines go to standard error.
    std::fflush(stdout);
    const int out = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || ::dup2(null, 1) < 0) return 1;
    ::close(null);

    runner.reporter().SetOutputStream(&std::cerr);
    const RecordingReporter& reporter = runner.run();
    std::fflush(stdout);
    ::dup2(out, 1);
    ::close(out);

    const double up = reporter.micros("BM_SeriesUp") / 1000.0;
    const double down = reporter.micros("BM_SeriesDown") / 1000.0;
    const double sessionUp = reporter.micros("BM_SessionUp") / 1000.0;
    const double sessionDown = reporter.micros("BM_SessionDown") / 1000.0;
    std::printf("\n");
    const benchtable::Table table({-43, 9, 19, -14});
    table.row({"Concentration series, 4 steps, 10 species", "time (ms)", "session (ms, share)", "goal"});
    table.row({"1 -> 100 members, message to rebuilt panels", {up, "%.2f"},
               benchtable::format("%7.2f (%4.1f%%)", sessionUp, 100.0 * sessionUp / up),
               benchtable::format("< 500 (%s)", up < 500.0 ? "met" : "missed")});
    table.row({"100 -> 1 member, message to rebuilt panels", {down, "%.2f"},
               benchtable::format("%7.2f (%4.1f%%)", sessionDown, 100.0 * sessionDown / down),
               benchtable::format("< 500 (%s)", down < 500.0 ? "met" : "missed")});

    clearModelUI();
    dropQueued();
    shutdownSession();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

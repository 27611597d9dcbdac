// The model panel's rate table on a mechanism of 500 reaction pairs, in
// process on the plug-in's layout script without a window: the whole table
// rebuilt (goal under 100 ms), and a value edit of a rate linked to 99 others
// handled without a rebuild (goal under 1 ms).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kinetics/parameters/parameter_queries.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"

#include "bench_plugin_layout.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPairs = 500;
constexpr int kLinked = 100;

// A chain S0 = S1 = ... of 500 steps; the forward rates of the first 100
// steps share link group 2.
void buildProject(xcore::document::ProjectDocument& document)
{
    kinetics::System& model = document.model;
    std::string text;
    for (int i = 0; i < kPairs; ++i) text += fmt::format("S{} = S{}\n", i, i + 1);
    benchlayout::buildOneExperimentModel(model, text, "S0", 1.0);
    model.repository = &document.repository;
    for (kinetics::ParameterInfo* p : kinetics::getParametersByKind(model, kinetics::ParameterKind::RateConstant)) {
        p->value = 1.0 + 0.001 * p->reaction;
        if (p->reaction % 2 == 0 && p->reaction < 2 * kLinked) p->group = 2;
    }
}

void dropQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

void BM_RebuildRateTable(benchmark::State& state)
{
    const int bounds = static_cast<int>(state.range(0));
    changeViewOptions([bounds](xcore::ViewOptions& options) { options.rateBoundariesDisplay = bounds; });
    ZUI* panel = ZUI::zuiFindByName("ratesDynamicTablePanel");
    int rows = 0;
    for (auto _ : state) {
        rows = linkedReactionRatesTableCreate(panel, false);
        state.PauseTiming();
        ZUI::zuiGarbageCollect();
        dropQueued();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    changeViewOptions([](xcore::ViewOptions& options) { options.rateBoundariesDisplay = 0; });
}
BENCHMARK(BM_RebuildRateTable)->Arg(0)->Arg(1)->ArgNames({"bounds"})->Unit(benchmark::kMillisecond);

// The message a drag step of the first rate's editor sends: the rate already
// written in place, alternately up and down by 1 %.
class DragStep {
public:
    explicit DragStep(kinetics::ParameterInfo* rate) : rate_(rate) {}
    const char* next()
    {
        const double old = rate_->value;
        rate_->value = old * factor_;
        factor_ = 1.0 / factor_;
        std::snprintf(text_, sizeof text_, "type=Mox_RateValueEdit which=0 twiddle=1 val=%.17g oldval=%.17g",
                      rate_->value, old);
        return text_;
    }

private:
    kinetics::ParameterInfo* rate_;
    double factor_ = 1.01;
    char text_[160] = {};
};

kinetics::ParameterInfo* firstRate()
{
    return kinetics::getParametersByKind(documentForInPlaceEdits().model, kinetics::ParameterKind::RateConstant)[0];
}

// The handler alone: the other 99 members of the group moved, the panel told
// to redraw.
void BM_LinkedValueEdit(benchmark::State& state)
{
    linkedReactionRatesTableCreate(ZUI::zuiFindByName("ratesDynamicTablePanel"), false);
    DragStep step(firstRate());
    for (auto _ : state) {
        ZHashTable msg(16);
        msg.putEncoded(step.next());
        handleMox_RateValueEdit(&msg);
        state.PauseTiming();
        dropQueued();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LinkedValueEdit)->Unit(benchmark::kMicrosecond);

// The same message dispatched as the program does: offered to the widget
// tree first, then to the handler. The tree's share is every message's cost.
void BM_LinkedValueEditDispatched(benchmark::State& state)
{
    DragStep step(firstRate());
    for (auto _ : state) {
        auto* msg = new ZHashTable(16);
        msg->putEncoded(step.next());
        zMsgDispatchNow(msg);
        state.PauseTiming();
        dropQueued();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LinkedValueEditDispatched)->Unit(benchmark::kMicrosecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The frame may write the per-user options file: keep it out of the real one.
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_rates_");
    if (folder.empty()) return 1;
    if (!benchlayout::loadPluginLayout(PELLAN_SOURCE_DIR, "ratesDynamicTablePanel")) {
        std::printf("bench_rate_table: the layout script lacks the rate table panel\n");
        return 1;
    }
    buildProject(documentForInPlaceEdits());
    theSession().documentReplaced();
    mox::session::stateOf(theSession()).modelValid = (1) != 0;
    saveGroupParameters();
    dropQueued();

    runner.run();

    shutdownSession();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

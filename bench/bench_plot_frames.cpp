// The experiment plots' per-frame cost on Mesa's software renderer: one frame
// of the five-experiment grid, 41 measured and 400 simulated points each (goal
// under 16 ms), and one of a combined plot of 20 experiments with 2000
// simulated points each and smoothing 4 (reported); and the plot grid's layout
// over 100 panels, without drawing (goal under 2 ms).
// The frames need a display: without one the program runs itself again under
// xvfb-run, and when that is missing the two frame benchmarks are skipped.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/plot_ranges.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"

#include "bench_display.h"
#include "bench_plugin_layout.h"
#include "support/bench_table.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;

// Fills the session's document with synthetic experiments, hangs widgets under a root panel, and
// times either whole rendered frames or the layout call alone. benchProgram settles this flag
// before the benchmarks run: the two frame benchmarks skip themselves when it is false, while the
// layout benchmark runs either way. Each benchmark rebuilds the project and tears its widgets down
// at the end, because they share one session, one message queue and the same widget names.
bool display = false;

// Dequeued messages belong to the caller, so each is deleted here.
void dropQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

// `count` experiments of A = B, one 2-second step each, observable A plotted, with
// 41 measured points each and a simulation of `points` columns of the closed form.
void buildProject(int count, int points)
{
    xcore::document::ProjectDocument& document = documentForInPlaceEdits();
    document = xcore::document::ProjectDocument();
    kinetics::System& model = document.model;
    benchlayout::buildOneExperimentModel(model, "A = B", "A", 2.0);
    for (int e = 1; e < count; ++e) {
        // Copied into a local first, because push_back may reallocate the vector that the source
        // lives in.
        kinetics::Experiment copy = model.experiments[0];
        copy.id = model.nextExperimentId++;
        model.experiments.push_back(std::move(copy));
    }
    // Every copy gets parameters of its own.
    mox::reparameterizeAndCompile(model);
    model.repository = &document.repository;
    // 41 points 0.05 s apart run from 0 to 2 s, the length of the step.
    kinetics::Trace measured(1, 41);
    for (int i = 0; i <= 40; ++i) {
        const double t = 0.05 * i;
        // The closed form falls from 1 towards 1/3; the sine adds a ripple of 0.02 in place of
        // noise.
        measured.addColumn(t, {(1.0 + 2.0 * std::exp(-3.0 * t)) / 3.0 + 0.02 * std::sin(9.0 * t)});
    }
    // One measured trace is stored once, and every experiment refers to it by this id.
    const int id = document.repository.add(std::move(measured));
    for (kinetics::Experiment& e : model.experiments) {
        e.metadata.plottedObservables = {{0, true}};
        e.mixsteps[0].dataRefs.resize(1);
        e.mixsteps[0].dataRefs[0].traceId = id;
    }
    theSession().documentReplaced();
    // The simulation needs an entry per experiment before the loop below indexes into it.
    theSession().ensureSimulationShape();
    for (int e = 0; e < count; ++e) {
        kinetics::Trace& obs =
            mox::session::editSimulation(theSession()).experiments[static_cast<std::size_t>(e)].observables;
        obs = kinetics::Trace(1, static_cast<std::size_t>(points));
        // Lower starting values keep the curves apart: 1.0 for the first experiment, 0.43 for the
        // twentieth.
        const double a0 = 1.0 - 0.03 * e;
        for (int i = 0; i < points; ++i) {
            // Divides by points - 1 so that the last column lands on 2 s; points must be at least
            // 2.
            const double t = 2.0 * i / (points - 1);
            const double decay = std::exp(-3.0 * t);
            // The last argument is the time derivative of the value before it: the factor 2/3
            // times -3 gives -2.
            obs.addColumn(t, {a0 * (1.0 + 2.0 * decay) / 3.0}, {-2.0 * a0 * decay});
        }
        // Fitted once all columns are in.
        obs.polyFit();
    }
}

// A root filling the window and plot widgets placed in it by postfix texts.
ZUI* makeRoot()
{
    ZUI* root = ZUI::factory("root", "ZUIPanel");
    root->putS("panelColor", "0x202020ff");
    return root;
}

// The project must be built first, since the autoscale call at the end works on experiment e. The
// same index goes into the widget's name and its userid.
void addPlot(ZUI* root, int e, const mox::PlotGridSlot& slot)
{
    ZUI* p = ZUI::factory(fmt::format("Mox_ExperimentPlot{}", e).c_str(), "ZUIPlot");
    p->attachTo(root);
    p->layoutManual = 1;
    p->putS("layoutManual_x", slot.x.c_str());
    p->putS("layoutManual_y", slot.y.c_str());
    p->putS("layoutManual_w", slot.w.c_str());
    p->putS("layoutManual_h", slot.h.c_str());
    p->putS("panelColor", "0xffffffff");
    p->putI("userid", e);
    p->putP("unrangedCallback", reinterpret_cast<void*>(&viewExperimentPlotCallback));
    updateAutoScaleValues(e, true, true, false);
}

// Takes over the root and destroys it after the loop, so callers must not use it again.
void runFrames(benchmark::State& state, ZUI* root)
{
    ZUI::layoutRequest();
    double now = 10.0;
    // Run before timing starts, so the one-off layout work does not count as a frame.
    zuiRunFrame(now);  // the layout pass
    dropQueued();
    for (auto _ : state) {
        // The clock passed in advances a fixed 16 ms per frame, however long the frame really
        // took.
        zuiRunFrame(now += 0.016);
        // OpenGL may return before drawing is done; waiting here puts the rendering itself into
        // the measured time.
        glFinish();
        zglfwSwapBuffers();
    }
    root->die();
    ZUI::zuiGarbageCollect();
    dropQueued();
}

void BM_GridFrame(benchmark::State& state)
{
    if (!display) {
        state.SkipWithError("no display: skipped");
        return;
    }
    buildProject(5, 400);
    ZUI* root = makeRoot();
    for (int e = 0; e < 5; ++e) addPlot(root, e, mox::plotGridSlot(5, e));
    runFrames(state, root);
}
// MinTime becomes part of the benchmark's name, so changing it means changing the lookup string in
// benchProgram too.
BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CombinedFrame(benchmark::State& state)
{
    if (!display) {
        state.SkipWithError("no display: skipped");
        return;
    }
    buildProject(20, 2000);
    for (kinetics::Experiment& e : documentForInPlaceEdits().model.experiments) {
        e.metadata.plotCombined = true;
        e.metadata.plotSmoothing = 4;
    }
    ZUI* root = makeRoot();
    // All 20 experiments are marked combined, but only one plot is added, in a grid of one slot.
    addPlot(root, 0, mox::plotGridSlot(1, 0));
    runFrames(state, root);
}
BENCHMARK(BM_CombinedFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PlotsLayout(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // Two points are the fewest buildProject can space out, and nothing is drawn here.
    buildProject(count, 2);
    ZUI* root = makeRoot();
    ZUI* toggle = ZUI::factory("toggleExperimentEditor", "ZUICheck");
    toggle->attachTo(root);
    toggle->putI("selected", 1);
    for (int e = 0; e < count; ++e)
        ZUI::factory(fmt::format("Mox_ExperimentPlotPanel{}", e).c_str(), "ZUIPanel")->attachTo(root);
    for (auto _ : state) {
        plotsLayout();
        // Messages queued by the layout are freed with the clock stopped, so they neither pile up
        // nor count.
        state.PauseTiming();
        dropQueued();
        state.ResumeTiming();
    }
    root->die();
    ZUI::zuiGarbageCollect();
    dropQueued();
}
BENCHMARK(BM_PlotsLayout)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    display = benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_PLOT_FRAMES_XVFB", "bench_plot_frames");
    // The session may write the per-user options file: keep it out of the real one.
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_plot_frames_");
    if (folder.empty()) return 1;
    // The widget types must be registered before the benchmarks create widgets by type name.
    zuiWidgetsRegister();
    ZUI_SCALING = 1.f;
    std::string renderer = "no display";
    if (display) {
        zglfwInitialize();
        zglfwCreateWindow(1024, 700, "bench", false);
        // A display can be present and the window still fail; the frame benchmarks are then
        // skipped as well.
        display = zglfwWindowInitialized();
        if (display) {
            // The graphics hooks, the font and the renderer query come after the window, because
            // OpenGL calls need its context.
            zuiWidgetsInstallGraphicsHooks();
            zglFontLoad("controls", "verdana.ttf", 10.f, 32, 126);
            renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        }
    }

    const RecordingReporter& reporter = runner.run();

    // The reporter gives microseconds, so 12500 becomes 12.5 ms. The frame figures are printed
    // only when there was a display.
    const double grid = reporter.micros("BM_GridFrame/min_time:1.000") / 1000.0;
    const double combined = reporter.micros("BM_CombinedFrame/min_time:1.000") / 1000.0;
    const double layout = reporter.micros("BM_PlotsLayout/100");
    std::printf("\nExperiment plots on %s\n", display ? (renderer + ", 1024x700").c_str() : renderer.c_str());
    const benchtable::Table table({-52, 10, -1});
    table.row({"measure", "time", "goal"});
    if (display) {
        table.row({"frame: five-experiment grid", {grid, "%.2f ms"},
                   benchtable::format("< 16 ms (%s)", grid < 16.0 ? "met" : "missed")});
        table.row({"frame: 20 combined, 2000 points, smoothing 4", {combined, "%.2f ms"}, "reported"});
    } else {
        table.row({"frames", "skipped"});
    }
    table.row({"plotsLayout, 100 panels", {layout, "%.1f us"},
               benchtable::format("< 2000 us (%s)", layout < 2000.0 ? "met" : "missed")});

    if (display) zglfwDestroyWindow();
    // The session is shut down before its private folder is removed, so it cannot write there
    // afterwards.
    shutdownSession();
    std::error_code ec;
    // With an error code passed in, a failed removal does not throw and the program still returns
    // 0.
    fs::remove_all(folder, ec);
    return 0;
}

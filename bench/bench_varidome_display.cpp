// The Varidome display's costs: building the chi2 surfaces of four parameters
// (six pairs, grids of 40) at smoothing 0, 3 and 6 (goal under 50 ms at 3),
// and the frame times on Mesa's software renderer at 1280x1024 of the 3D view
// (one area per pair, and all pairs in one area) and of the 2D view with a
// grid of 1600 cells, for three parameters with 40-step grids (goal: 95th
// percentile under 50 ms). The frames need a display: without one the program
// runs itself again under xvfb-run, and when that is missing they are skipped.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <fmt/format.h>

#include "fitting/varidome/varidome_results.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/gfx/zviewpoint.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_3d_views.h"
#include "plug_pellan/_mox/ui/varidome/varidome_plots.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"

#include "bench_display.h"
#include "bench_plugin_layout.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures two costs on made-up results: building the surfaces, which needs no window, and drawing
// whole frames, which does. varidomeOf fills the document's results,
// copyVaridomeResultsToHeightFields turns them into height fields, and the views then draw from
// this global state. Document, smoothing, fields and view settings must therefore be in place
// before a view is timed. Each frame measurement builds its own widget tree, and timeFrames takes
// it down again, so the views don't add to each other's times.
constexpr int kGridSteps = 40;
constexpr int kWindowW = 1280;
constexpr int kWindowH = 1024;

// Runs parallel to kBest: the same index gives a parameter's name and its best value. With four
// entries, varidomeOf can take a count of at most 4.
const char* const kNames[] = {"k+1", "k-1", "k+2", "k-2"};
const double kBest[] = {2.0, 1.0, 0.5, 3.0};

// A tilted bowl over the parameters' relative deviations, best chi2 0.5.
double chi2Of(const std::vector<double>& values)
{
    // Starts at 1 so that the halved sum is 0.5 at the best values. One parameter 50 % off adds 4
    // * 0.25 = 1 and gives a chi2 of 1.0.
    double sum = 1.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double u = values[i] / kBest[i] - 1.0;
        sum += 4.0 * u * u;
        // The product with the preceding parameter's deviation tilts the bowl. It is too small
        // against the squares to move the minimum away from the best values.
        if (i > 0) sum += 2.0 * u * (values[i - 1] / kBest[i - 1] - 1.0);
    }
    return 0.5 * sum;
}

// values must hold at least count entries, in the order of kNames.
fitting::TrialFitResult trialAt(const std::vector<double>& values, int count)
{
    fitting::TrialFitResult t;
    t.chi2 = chi2Of(values);
    for (int i = 0; i < count; ++i) t.params[kNames[i]] = values[static_cast<std::size_t>(i)];
    t.valid = true;
    return t;
}

// Finished results of `count` parameters: a boundary of 13 trials each and a
// 40-step grid per pair over half to one and a half times the best values.
fitting::VaridomeResults varidomeOf(int count)
{
    fitting::VaridomeResults r;
    const std::vector<double> best(kBest, kBest + count);
    for (int i = 0; i < count; ++i) {
        r.paramNames.push_back(kNames[i]);
        fitting::BoundaryResults b;
        b.name = kNames[i];
        b.bestFitValue = kBest[i];
        // Steps of 8 % to both sides, from 0.52 to 1.48 times the best value; s = 0 is the best
        // fit itself. For k+1 this runs from 1.04 to 2.96.
        for (int s = -6; s <= 6; ++s) {
            std::vector<double> v = best;
            v[static_cast<std::size_t>(i)] *= 1.0 + 0.08 * s;
            b.trials.push_back(trialAt(v, count));
        }
        r.boundaries[kNames[i]] = b;
    }
    r.fittedParamNames = r.paramNames;
    double lo = 1e300;
    double hi = 0.0;
    // Each unordered pair once, with a < b: four parameters give 6 grids and three give 3.
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b) {
            fitting::GridResults g;
            g.param1 = kNames[a];
            g.param2 = kNames[b];
            g.gridSteps = kGridSteps;
            g.param1Min = 0.5 * kBest[a];
            g.param1Max = 1.5 * kBest[a];
            g.param2Min = 0.5 * kBest[b];
            g.param2Max = 1.5 * kBest[b];
            // The second parameter runs fastest, so cell (i, j) sits at index i * 40 + j.
            for (int i = 0; i < kGridSteps; ++i)
                for (int j = 0; j < kGridSteps; ++j) {
                    // The parameters outside the pair stay at their best values.
                    std::vector<double> v = best;
                    // Dividing by one less than the step count puts the first and last cells
                    // exactly on the limits.
                    v[static_cast<std::size_t>(a)] = g.param1Min + (g.param1Max - g.param1Min) * i / (kGridSteps - 1);
                    v[static_cast<std::size_t>(b)] = g.param2Min + (g.param2Max - g.param2Min) * j / (kGridSteps - 1);
                    g.cells.push_back(trialAt(v, count));
                    lo = std::min(lo, g.cells.back().chi2);
                    hi = std::max(hi, g.cells.back().chi2);
                }
            r.grids.push_back(std::move(g));
        }
    r.minChi2 = 0.5;
    r.chi2Threshold = 0.5;
    // With 40 steps the best value falls halfway between cells 19 and 20, so the lowest cell is
    // slightly above 0.5, at about 0.5005. The minimum therefore takes in the best fit as well.
    r.trialChi2Min = std::min(lo, 0.5);
    r.trialChi2Max = hi;
    r.gridsComplete = true;
    r.status = 4;
    return r;
}

struct Spread {
    double median = 0.0;
    double p95 = 0.0;
};

// Sorts its own copy and picks by index without interpolating. Of 15 times it takes entries 7 and
// 14, so p95 is the slowest build; of 120 it takes 60 and 114. The list must not be empty, because
// size() - 1 would wrap round.
Spread spreadOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    return {at(0.5), at(0.95)};
}

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A dequeued message belongs to the caller, so dropping it means deleting it. The loop ends when
// the queue returns null.
void dropQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

// ---- Building the surfaces

struct BuildRow {
    int smoothing;
    Spread ms;
    long long vertices;
};

// As the settings panel does: a copy with the one value changed, given back whole.
void setSmoothing(int smoothing)
{
    xcore::Settings next = theSession().settings();
    next.varidome.varidome3dSmoothing = smoothing;
    theSession().replaceSettings(next);
}

// Times 15 builds in a row with one setting. The smoothing is changed before the first clock
// reading, so that change is not counted.
BuildRow timeBuild(int smoothing)
{
    setSmoothing(smoothing);
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        const Clock::time_point start = Clock::now();
        copyVaridomeResultsToHeightFields();
        ms.push_back(millisSince(start));
    }
    // Counted from the fields that the last build left behind. The cast makes the multiplication
    // 64-bit; a field of dim 40 adds 1600.
    long long vertices = 0;
    for (const HeightField& f : heightFields()) vertices += static_cast<long long>(f.dim) * f.dim;
    return {smoothing, spreadOf(ms), vertices};
}

// ---- Frames

ZUI* makeRoot()
{
    ZUI* root = ZUI::factory("root", "ZUIPanel");
    root->putS("panelColor", "0x202020ff");
    return root;
}

// A multi-plot over the whole root.
ZUIMultiPlots* fullView(ZUI* root, const char* name)
{
    // The cast relies on the type name passed to the factory, which has to name this same class.
    auto* v = static_cast<ZUIMultiPlots*>(ZUI::factory(name, "ZUIMultiPlots"));
    v->attachTo(root);
    v->layoutManual = 1;
    v->putS("layoutManual_x", "0");
    v->putS("layoutManual_y", "0");
    v->putS("layoutManual_w", "W");
    v->putS("layoutManual_h", "H");
    v->putS("panelColor", "0x000000ff");
    return v;
}

// The time handed to the interface advances by 16 ms per frame however long the drawing takes, so
// a slow machine goes through the same sequence of times as a fast one.
double now = 10.0;

void frame()
{
    zuiRunFrame(now += 0.016);
    // Waits until the drawing commands have been carried out. Without it a measurement could cover
    // little more than queueing them.
    glFinish();
    zglfwSwapBuffers();
}

// Frame times after three frames of layout; the messages the first reshape
// sends to the program's own views are dropped.
Spread timeFrames(ZUI* root, ZUIMultiPlots* view, int frames)
{
    // These frames are not timed. The plots are laid out after the frame, once the panels have
    // their sizes.
    for (int i = 0; i < 3; ++i) {
        ZUI::layoutRequest();
        frame();
        dropQueued();
        view->layoutPlots();
    }
    view->putI("hidden", 0);
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        // The span covers the interface's work, the drawing and the buffer swap.
        const Clock::time_point start = Clock::now();
        frame();
        ms.push_back(millisSince(start));
    }
    // Takes the widgets down before the next view is built, and then drops the messages left in
    // the queue. Neither root nor view may be used after this.
    root->die();
    ZUI::zuiGarbageCollect();
    dropQueued();
    return spreadOf(ms);
}

// Adds one plot per pair with the same render function. pairs should agree with varidomePairCount,
// which benchProgram sets to 3.
Spread perPairFrames(int pairs)
{
    ZUI* root = makeRoot();
    ZUIMultiPlots* v = fullView(root, "benchVaridome3D");
    v->putI("useViewpoint", 1);
    // Functions travel as untyped pointers here, so the compiler cannot check that their
    // signatures are what the widget expects.
    v->putP("userLayout", reinterpret_cast<void*>(&varidome3DPlotsLayout));
    for (int i = 0; i < pairs; ++i) v->add3dPlot(reinterpret_cast<void*>(&varidome3dRender), nullptr, 20);
    return timeFrames(root, v, 120);
}

// A single plot, whose render function draws the pairs together; the time compares directly with
// that of perPairFrames.
Spread compactFrames()
{
    ZUI* root = makeRoot();
    ZUIMultiPlots* v = fullView(root, "benchVaridome3DCompact");
    v->putP("userLayout", reinterpret_cast<void*>(&varidome3DPlotsLayoutCompact));
    v->add3dPlot(reinterpret_cast<void*>(&varidome3dRenderCompact), nullptr, 20);
    return timeFrames(root, v, 120);
}

Spread grid2DFrames()
{
    ZUI* root = makeRoot();
    // Under the program's name: the bounds update finds the view by it.
    ZUIMultiPlots* v = fullView(root, "Mox_ZUIVaridome2D");
    v->addPlot(reinterpret_cast<void*>(&varidomeCallback), "", "", true, 30, 30);
    v->addPlot(reinterpret_cast<void*>(&varidomeGridCallback), "", "", true, 30, 30);
    // The plots are laid out and their bounds set once, ahead of the timed frames.
    v->layoutPlots();
    updateVaridome2DPlotBounds();
    return timeFrames(root, v, 120);
}

const benchtable::Table kFrameTable({-48, 11, 11, -1});

// The goal is judged by the 95th percentile and not the median, so a view that stutters in more
// than a few frames misses it.
void printSpreadRow(const std::string& what, const Spread& s)
{
    kFrameTable.row({what, {s.median, "%.2f ms"}, {s.p95, "%.2f ms"},
                     benchtable::format("< 50 ms (%s)", s.p95 < 50.0 ? "met" : "missed")});
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // False does not end the program: the surfaces are still timed, and the frames are reported as
    // skipped.
    bool display = benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_VARIDOME_DISPLAY_XVFB",
                                               "bench_varidome_display");
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_varidome_display_");
    if (folder.empty()) return 1;
    // Registration comes before the first call of ZUI::factory, which creates widgets by type
    // name.
    zuiWidgetsRegister();
    varidomeWidgetsRegister();
    ZUI_SCALING = 1.f;

    // Surfaces of four parameters.
    documentForInPlaceEdits().varidomeResults = varidomeOf(4);
    std::vector<BuildRow> rows;
    // The last build leaves the smoothing at 6, which is why it is set to 3 again before the
    // frames.
    for (int smoothing : {0, 3, 6}) rows.push_back(timeBuild(smoothing));
    std::printf("\nVaridome surfaces: 4 parameters, 6 pairs, grids of %d (median of 15 builds)\n", kGridSteps);
    const benchtable::Table buildTable({-10, 10, 10, 12, -1});
    buildTable.row({"smoothing", "median", "p95", "vertices", "goal"});
    for (const BuildRow& row : rows)
        buildTable.row({row.smoothing, {row.ms.median, "%.2f ms"}, {row.ms.p95, "%.2f ms"}, row.vertices,
                        row.smoothing == 3 ? (row.ms.median < 50.0 ? "< 50 ms (met)" : "< 50 ms (missed)") : "reported"});

    // Stays as it is when there is no window, and is printed in the heading below.
    std::string renderer = "no display";
    if (display) {
        zglfwInitialize();
        zglfwCreateWindow(kWindowW, kWindowH, "bench", false);
        // Opening the window can fail even with a display, and the frames are then skipped too.
        display = zglfwWindowInitialized();
        if (display) {
            // Hooks, fonts and glGetString follow the window because OpenGL calls need a current
            // context.
            zuiWidgetsInstallGraphicsHooks();
            zglFontLoad("controls", "verdana.ttf", 10.f, 32, 126);
            zglFontLoad("verdana60r", "verdana.ttf", 60.f, 0, 127);
            renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        }
    }
    std::printf("\nVaridome frames on %s, %dx%d window, 3 parameters, grids of %d, smoothing 3 (120 frames)\n",
                renderer.c_str(), kWindowW, kWindowH, kGridSteps);
    kFrameTable.row({"view", "median", "p95", "goal"});
    if (display) {
        // Replaces the four-parameter results. The fields have to be rebuilt below, or the views
        // would draw the surfaces of the last timed build, with six pairs at smoothing 6.
        documentForInPlaceEdits().varidomeResults = varidomeOf(3);
        theSession().documentReplaced();
        setSmoothing(3);
        copyVaridomeResultsToHeightFields();
        varidomePairCount = 3;
        varidomeViewIndex = 0;
        zviewpointReset();
        for (int mode : {0, 1}) {
            varidomeView().drawMode = mode;
            printSpreadRow(fmt::format("3D, one area per pair (draw mode {})", mode), perPairFrames(3));
            printSpreadRow(fmt::format("3D, all pairs in one area (draw mode {})", mode), compactFrames());
        }
        // The loop ends in draw mode 1, so the mode is put back before the 2D view.
        varidomeView().drawMode = 0;
        printSpreadRow("2D, trials and grid of 1600 cells", grid2DFrames());
        zglfwDestroyWindow();
    } else {
        kFrameTable.row({"frames", "skipped"});
    }

    // The surfaces and the session are let go before their folder is deleted.
    heightFields().clear();
    shutdownSession();
    // With an error code, a failed removal is ignored instead of throwing after the results have
    // been printed.
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

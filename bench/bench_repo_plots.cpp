// One frame of the data repository's 3D plot of 200 spectra of 301
// wavelengths (60 200 points, coloured by time) on Mesa's software renderer
// in a 1280x1024 window; goal: 95th percentile under 50 ms, since the plot
// draws every frame while it animates. Needs a display: without one the
// program runs itself again under xvfb-run, and when that is missing it says so.

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/data/repository_operations.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_panels.h"
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_render.h"

#include "bench_display.h"
#include "bench_plugin_layout.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fills the repository with one collection of synthetic spectra, opens its plot panel in a window
// and times whole frames. Setup runs in a fixed order: display, private folder, widgets, window,
// font, data, panel. After three untimed frames it measures the full frame, then the plot's draw
// callback alone, then the frame with that callback taken out. frame() is the step shared by the
// warm-up and both frame measurements. Teardown disposes of the panels while the window still
// exists, then closes the window, the session and the folder.
constexpr int kTimes = 200;
constexpr int kWavelengths = 301;
constexpr int kFrames = 60;

// Two bands whose weights e and 1 - e add up to 1 trade places over time. At time 0 only the band
// at 450 is there; at the last time, 9.95, e is exp(-4.975), about 0.007, so nearly all of the
// signal sits at 600. The returned id later finds the plot and feeds its callback.
int addSpectra()
{
    kinetics::Trace t(kWavelengths);
    for (int k = 0; k < kWavelengths; ++k) t.rowCoordinates().push_back(400.0 + k);
    for (int j = 0; j < kTimes; ++j) {
        const double time = 0.05 * j;
        const double e = std::exp(-0.5 * time);
        std::vector<double> column;
        for (int k = 0; k < kWavelengths; ++k) {
            const double w = 400.0 + k;
            column.push_back(e * std::exp(-std::pow((w - 450.0) / 30.0, 2)) +
                             (1.0 - e) * std::exp(-std::pow((w - 600.0) / 40.0, 2)));
        }
        t.addColumn(time, column);
    }
    return kinetics::repo::createCollectionWithTraces(documentForInPlaceEdits().repository, "spectra", {std::move(t)},
                                                      {{"dimensions", 3}, {"vsWavelength", 1}}, {}, {});
}

// Grows by a fixed 0.016 per frame however long the frame really took, so what the interface is
// told does not depend on the machine's speed.
double now = 10.0;

void frame()
{
    zuiRunFrame(now += 0.016);
    // OpenGL may queue commands, so this waits until they are carried out; without it a timed
    // frame could end before its drawing is done. The messages left in the queue are then deleted
    // undelivered, so they don't pile up from frame to frame.
    glFinish();
    zglfwSwapBuffers();
    while (ZHashTable* msg = zMsgDequeue()) delete msg;
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The answer is kept until the table's header is printed, so a machine without a display still
    // gets a table with a skipped row and exit code 0. An empty folder path, by contrast, ends the
    // program with 1.
    const bool display = benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_REPO_PLOTS_XVFB", "bench_repo_plots");
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_repo_plots_");
    if (folder.empty()) return 1;
    std::printf("\nRepository 3D plot, %d spectra x %d wavelengths (%d points), %d frames\n", kTimes, kWavelengths,
                kTimes * kWavelengths, kFrames);
    const benchtable::Table table({-40, 10, 10, -1});
    table.row({"plot", "median", "p95", "goal"});
    if (!display) {
        table.row({"frames", "skipped"});
        return 0;
    }
    zuiWidgetsRegister();
    ZUI_SCALING = 1.f;
    zglfwInitialize();
    zglfwCreateWindow(1280, 1024, "bench", false);
    if (!zglfwWindowInitialized()) {
        table.row({"frames (no window)", "skipped"});
        return 0;
    }
    zuiWidgetsInstallGraphicsHooks();
    zglFontLoad("controls", "verdana.ttf", 10.f, 32, 126);
    // The string can only be asked for once a context is current, hence after the window is
    // created.
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));

    const int id = addSpectra();
    ZUI* root = ZUI::factory("root", "ZUIPanel");
    root->putS("panelColor", "0x202020ff");
    ZUI* panel = createDataPlotUI(id);
    panel->attachTo(root);
    panel->putI("hidden", 0);
    panel->putS("layoutManual_x", "0");
    panel->putS("layoutManual_y", "0");
    panel->putS("layoutManual_w", "W");
    panel->putS("layoutManual_h", "H");
    // These frames are not timed: each asks for a new layout first, which keeps the layout work
    // and first-use costs out of the measurements.
    for (int i = 0; i < 3; ++i) {
        ZUI::layoutRequest();
        frame();
    }
    const auto timeFrames = [&table](const char* what, bool goal) {
        std::vector<double> ms;
        for (int i = 0; i < kFrames; ++i) {
            const Clock::time_point start = Clock::now();
            frame();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        // With 60 sorted samples the median is ms[30] and the 95th percentile is ms[57], the third
        // slowest frame. The min keeps the index inside the vector.
        const double p95 = ms[std::min(ms.size() - 1, static_cast<std::size_t>(0.95 * ms.size()))];
        table.row({what, {median, "%.2f ms"}, {p95, "%.2f ms"},
                   goal ? (p95 < 50.0 ? "< 50 ms (met)" : "< 50 ms (missed)") : "reported"});
    };
    std::printf("renderer: %s\n", renderer.c_str());
    timeFrames("frame with the spectra", true);
    {
        // The drawing alone, submitted and finished, without the window's frame.
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            const Clock::time_point start = Clock::now();
            dataPlot3dCallback(id);
            // The clock is read before glFinish, so the figure covers computing and submitting the
            // points. The glFinish after it empties the pipeline, so the next round doesn't pay
            // for this one's drawing.
            const double submitted = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            glFinish();
            ms.push_back(submitted);
        }
        std::sort(ms.begin(), ms.end());
        table.row({"points computed and submitted", {ms[ms.size() / 2], "%.2f ms"}, "", "reported"});
    }
    // The same frame without the data: what the plot's box, axes and window cost.
    ZUI* plot = ZUI::zuiFindByName(("Mox_DataPlot" + std::to_string(id)).c_str());
    // The callback is kept so that the same plot can be timed without its data and then get it
    // back before the panels are disposed of.
    void* callback = plot->getp("unrangedCallback");
    plot->putP("unrangedCallback", nullptr);
    timeFrames("frame of the empty plot", false);
    plot->putP("unrangedCallback", callback);
    root->die();
    ZUI::zuiGarbageCollect();
    zglfwDestroyWindow();
    shutdownSession();
    // With an error code the removal doesn't throw, and a folder that can't be deleted leaves the
    // exit code at 0.
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

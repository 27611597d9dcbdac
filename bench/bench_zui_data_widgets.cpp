// The data widgets on Mesa's software renderer, at 1024x700:
// - a tree list with check boxes of 2000 entries: reset, every addItem, then
//   the first layout (goal under 100 ms; the phases are counters in ms, and
//   the dispatch of the messages the layout queued is reported beside it);
// - one typed character in a 100 KB multi-line text, line table rebuilt
//   (goal under 1 ms);
// - a 2D plot whose callback draws 100 000 points, per frame (reported).
// Needs a display: without DISPLAY it runs itself again under xvfb-run, and
// says it skipped when that is missing.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_display.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

ZUI* root = nullptr;
double frameTime = 0.0;

void buildScene() {
    zuiWidgetsRegister();
    zuiWidgetsInstallGraphicsHooks();
    zglFontLoad("controls", "verdana.ttf", 12.f, 32, 126);
    ZUI* style = ZUI::factory("styleGlobal", "ZUI");
    style->hidden = 1;
    style->layoutIgnore = 1;
    style->putS("font", "controls");
    style->putS("textColor", "0x000000ff");
    style->putS("textEditTextColor", "0x000000ff");
    style->putS("textEditMarkColor", "0xb0c8f0ff");
    style->putS("textEditCursorColor", "0x000000ff");
    root = ZUI::factory("root", "ZUIPanel");
    root->putS("panelColor", "0x202020ff");
    root->putS("*style", "styleGlobal");
}

ZUI* place(const char* cls, const char* name, int w, int h) {
    ZUI* z = ZUI::factory(name, cls);
    z->layoutManual = 1;
    z->putS("layoutManual_x", "0");
    z->putS("layoutManual_y", "0");
    z->putS("layoutManual_w", std::to_string(w).c_str());
    z->putS("layoutManual_h", std::to_string(h).c_str());
    z->attachTo(root);
    return z;
}

void removeFromScene(ZUI* z) {
    z->die();
    ZUI::zuiGarbageCollect();
}

// Folders of 9 entries each (200 for 2000 entries), every row with a check box and an expander
// column; all rows shown, so the layout places all 2000.
void BM_ListResetAddLayout(benchmark::State& state) {
    static std::vector<std::string> names;
    if (names.empty()) {
        for (int i = 0; i < 2000; ++i) names.push_back("entry " + std::to_string(i));
    }
    auto* list = static_cast<ZUIList*>(place("ZUIList", "benchList", 400, 700));
    list->putI("treeView", 1);
    list->putI("itemPanelCheckbox", 1);
    const int count = static_cast<int>(state.range(0));
    double resetMs = 0.0, addMs = 0.0, layoutMs = 0.0, dispatchMs = 0.0;
    int queued = 0;
    const auto fill = [&] {
        int parent = -1;
        for (int i = 0; i < count; ++i) {
            ListItem* item = list->addItem(names[i].data(), 0, i % 10 == 0 ? -1 : parent);
            if (i % 10 == 0) parent = item->itemId;
        }
    };
    fill();  // so that every reset drops a full list
    while (ZHashTable* m = zMsgDequeue()) delete m;
    for (auto _ : state) {
        auto t0 = Clock::now();
        list->reset();
        ZUI::zuiGarbageCollect();  // the dropped rows are freed here
        resetMs += msSince(t0);
        t0 = Clock::now();
        fill();
        addMs += msSince(t0);
        t0 = Clock::now();
        root->layout(ZUI::rootW, ZUI::rootH);
        layoutMs += msSince(t0);
        // The next frame dispatches what the layout queued (a moved and a
        // resized notice per widget, the rows' notify messages): reported
        // beside the measured time, not in it.
        state.PauseTiming();
        queued = zMsgQueueDepth();
        t0 = Clock::now();
        zMsgDispatch(0.0);
        dispatchMs += msSince(t0);
        while (ZHashTable* m = zMsgDequeue()) delete m;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["reset_ms"] = resetMs / n;
    state.counters["add_ms"] = addMs / n;
    state.counters["layout_ms"] = layoutMs / n;
    state.counters["dispatch_ms"] = dispatchMs / n;
    state.counters["queued"] = queued;
    state.counters["entries"] = static_cast<double>(list->items.size());
    removeFromScene(list);
}
// 500 entries as well, to show how the time grows with the count.
BENCHMARK(BM_ListResetAddLayout)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// A key typed into the middle of 100 KB of 64-byte lines; the editor
// rebuilds its line table on every edit. The text grows by one byte an
// iteration (a few per cent at most over the run).
void BM_TypeOneCharIn100KB(benchmark::State& state) {
    std::string text;
    while (text.size() < 100 * 1024) {
        text += 'k';
        text += std::to_string(text.size());
        text += " = 0.25 * exp(-t / tau) + baseline; comment";
        text.resize((text.size() + 63) / 64 * 64 - 1, '.');
        text += '\n';
    }
    auto* ed = static_cast<ZUITextEditor*>(place("ZUITextEditor", "benchEditor", 600, 600));
    ed->putI("multiline", 1);
    ed->putS("text", text.c_str());
    ZUI::layoutRequest();
    zuiRunFrame(frameTime += 0.02);  // lays it out: the lines wrap at its width
    ed->linesUpdate();
    ed->takeFocus(static_cast<int>(text.size() / 2));
    ZHashTable key(16);
    key.putS("type", "Key");
    key.putS("which", "a");
    for (auto _ : state) {
        ed->handleMsg(&key);
        zMsgDispatch(0.0);  // the change notices, as the frame loop would
    }
    state.counters["bytes"] = static_cast<double>(ed->text().size());
    state.counters["lines"] = ed->lineCount;
    ed->cancelFocus();
    zMsgDispatch(0.0);
    removeFromScene(ed);
}
BENCHMARK(BM_TypeOneCharIn100KB)->Unit(benchmark::kMicrosecond);

constexpr int kPoints = 100000;

void drawPoints(int, float left, float, float right, float, float, float) {
    glColor3ub(255, 60, 60);
    glBegin(GL_LINE_STRIP);
    const float dx = (right - left) / (kPoints - 1);
    for (int i = 0; i < kPoints; ++i) {
        const float x = left + dx * static_cast<float>(i);
        glVertex2f(x, std::sin(10.f * x) * std::exp(-0.1f * x * x));
    }
    glEnd();
}

// A whole frame of the toolkit with one full-window plot: update, grid,
// callback, finish and swap.
void BM_Plot100kPointsPerFrame(benchmark::State& state) {
    ZUI* plot = place("ZUIPlot", "benchPlot", 1024, 700);
    plot->putF("x0", -5.f);
    plot->putF("x1", 5.f);
    plot->putF("y0", -1.2f);
    plot->putF("y1", 1.2f);
    plot->putP("rangedCallback", reinterpret_cast<void*>(&drawPoints));
    ZUI::layoutRequest();
    zuiRunFrame(frameTime += 0.02);
    glFinish();
    for (auto _ : state) {
        zuiRunFrame(frameTime += 0.02);
        glFinish();
        zglfwSwapBuffers();
    }
    state.counters["points"] = kPoints;
    removeFromScene(plot);
}
BENCHMARK(BM_Plot100kPointsPerFrame)->Unit(benchmark::kMillisecond);

// For comparison: a frame that only clears and swaps.
void BM_IdleFrameReference(benchmark::State& state) {
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        zglfwSwapBuffers();
    }
}
BENCHMARK(BM_IdleFrameReference)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
    if (!benchdisplay::ensureDisplay(argc, argv, "PELLAN_BENCH_ZUI_DATA_WIDGETS_XVFB", "bench_zui_data_widgets")) return 0;
    setenv("PELLAN_TRACE_SILENT", "1", 0);
    zglfwInitialize();
    zglfwCreateWindow(1024, 700, "bench zui data widgets", false);
    if (!zglfwWindowInitialized()) {
        std::printf("bench_zui_data_widgets: no window: skipped\n");
        return 0;
    }
    buildScene();
    zuiRunFrame(frameTime);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zglfwDestroyWindow();
    return 0;
}

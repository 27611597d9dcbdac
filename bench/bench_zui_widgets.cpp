// The drawn widget toolkit on Mesa's software renderer, at 1024x700: the demo
// tree grown to 500 widgets, per frame and per phase (update, layout,
// drawing) with whole-tree drawing, an unchanged frame in dirty-rectangle
// mode, and 10 000 glyphs of text a frame.
// Goals: a whole frame under 16 ms, an unchanged frame under 2 ms.
// Needs a display: without DISPLAY it runs itself again under xvfb-run, and
// says it skipped when that is missing.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_display.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "tools/zui_demo/zui_demo_scene.h"
#include "support/bench_runner.h"

namespace {

int frameNo = 0;

int widgetCount() {
    int n = 0;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) n += ZUI::zuiByNameHash.getValp(i) != nullptr;
    return n;
}

// The demo scene plus a column of small labelled buttons up to 500 widgets.
void buildTree() {
    zuiDemoLoad(zuiDemoDefaultScript(), zuiDemoDefaultToolkit());
    ZUI* root = ZUI::zuiFindByName("root");
    ZUI* grid = ZUI::factory("benchGrid", "ZUIPanel");
    grid->putS("panelColor", "0x383c44ff");
    grid->putS("pack_side", "L");
    grid->putI("pack_wrapFlow", 1);
    grid->putS("layout_forceW", "200");
    grid->attachTo(root);
    for (int i = 0; widgetCount() < 500; ++i) {
        ZUI* b = ZUI::factory(nullptr, i % 2 ? "ZUIButton" : "ZUIText");
        b->putS("text", std::to_string(i).c_str());
        b->attachTo(grid);
    }
    // The graph redraws itself every frame; it stays out of the unchanged frame.
    if (ZUI* fps = ZUI::zuiFindByName("fpsGraph")) {
        fps->setUpdate(0);
        fps->hidden = 1;
    }
    for (int i = 0; i < 3; ++i) zuiDemoFrame(++frameNo);
}

void finish() { glFinish(); }

void BM_Update(benchmark::State& state) {
    useDirtyRects = 0;
    for (auto _ : state) {
        zMsgDispatch(0.0);
        ZUI::zuiUpdate(0.5 * ++frameNo);
    }
}
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond);

void BM_Layout(benchmark::State& state) {
    useDirtyRects = 0;
    ZUI* root = ZUI::zuiFindByName("root");
    for (auto _ : state) root->layout(ZUI::rootW, ZUI::rootH);
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

void BM_Render(benchmark::State& state) {
    useDirtyRects = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        ZUI::zuiRenderTree(nullptr);
        finish();
    }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

void BM_WholeFrame(benchmark::State& state) {
    useDirtyRects = 0;
    for (auto _ : state) {
        ZUI::layoutRequest();  // a frame that also lays the tree out
        zuiDemoFrame(++frameNo);
        finish();
        zglfwSwapBuffers();
    }
    state.counters["widgets"] = widgetCount();
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond);

void BM_UnchangedDirtyRectFrame(benchmark::State& state) {
    useDirtyRects = 1;
    zuiDemoFrame(++frameNo);  // fills the kept pixels
    for (auto _ : state) {
        zuiDemoFrame(++frameNo);
        finish();
        zglfwSwapBuffers();
    }
    useDirtyRects = 0;
}
BENCHMARK(BM_UnchangedDirtyRectFrame)->Unit(benchmark::kMillisecond);

// For comparison: a frame that only clears and swaps.
void BM_IdleFrameReference(benchmark::State& state) {
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        finish();
        zglfwSwapBuffers();
    }
}
BENCHMARK(BM_IdleFrameReference)->Unit(benchmark::kMillisecond);

void BM_Text10kGlyphs(benchmark::State& state) {
    std::string text;
    for (char c = 'a'; text.size() < 100; c = c == 'z' ? 'A' : static_cast<char>(c + 1)) text += c;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1024, 0, 700, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        for (int i = 0; i < 100; ++i) zglFontPrint(text.c_str(), 0.f, 6.f * i, "demoFont");
        finish();
    }
    state.counters["glyphs"] = 10000;
}
BENCHMARK(BM_Text10kGlyphs)->Unit(benchmark::kMillisecond);


}  // namespace

int benchProgram(benchrun::Runner& runner) {
    if (!benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_ZUI_WIDGETS_XVFB", "bench_zui_widgets")) return 0;
    setenv("PELLAN_TRACE_SILENT", "1", 0);
    zglfwInitialize();
    zglfwCreateWindow(1024, 700, "bench zui widgets", false);
    if (!zglfwWindowInitialized()) {
        std::printf("bench_zui_widgets: no window: skipped\n");
        return 0;
    }
    buildTree();
    runner.run();
    zglfwDestroyWindow();
    return 0;
}

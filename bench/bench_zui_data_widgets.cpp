// The data widgets on Mesa's software renderer, at 1024x700:
// - a tree list with check boxes of 2000 entries: reset, every addItem and
//   the first frame's update with its layout (goal under 100 ms), and later
//   frames, still, scrolling and with the mouse moving over it (goal under
//   2 ms); each beside a 20-entry list, the ratio reported as vs20;
// - one typed character in a 100 KB multi-line text, line table rebuilt
//   (goal under 1 ms);
// - a 2D plot whose callback draws 100 000 points, per frame (reported).
// Needs a display: without DISPLAY it runs itself again under xvfb-run, and
// says it skipped when that is missing.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_display.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "support/bench_runner.h"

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

// The repository list of a project: a tree with check boxes in folders of
// ten entries (a top-level entry, tag 0, and nine children, tag 1), all rows
// shown, in a list 400 x 700 with a fixed height so that it scrolls.
constexpr int kSmallList = 20;

ZUIList* placeList() {
    auto* list = static_cast<ZUIList*>(place("ZUIList", "benchList", 400, 700));
    list->putI("treeView", 1);
    list->putI("itemPanelCheckbox", 1);
    list->putS("layout_forceH", "700");
    return list;
}

void fillList(ZUIList* list, int count) {
    static std::vector<std::string> names;
    while (static_cast<int>(names.size()) < count) names.push_back("entry " + std::to_string(names.size()));
    int parent = -1;
    for (int i = 0; i < count; ++i) {
        ListItem* item =
            list->addItem(names[static_cast<std::size_t>(i)].data(), i % 10 == 0 ? 0 : 1, i % 10 == 0 ? -1 : parent);
        if (i % 10 == 0) parent = item->itemId;
    }
}

void drainMessages() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// A frame as the shell's loop runs it, finished on the GPU (the swap is left
// out: BM_IdleFrameReference shows its cost).
void frame() {
    zuiRunFrame(frameTime += 0.02);
    glFinish();
}

// Milliseconds per iteration of each list benchmark at each size, so that the
// large list can report its ratio to the 20-entry one (which runs first).
std::map<std::string, double>& listTimes() {
    static std::map<std::string, double> times;
    return times;
}

void reportRatio(benchmark::State& state, const char* what, double msPerIteration) {
    const int count = static_cast<int>(state.range(0));
    listTimes()[std::string(what) + "/" + std::to_string(count)] = msPerIteration;
    const auto small = listTimes().find(std::string(what) + "/" + std::to_string(kSmallList));
    if (count != kSmallList && small != listTimes().end() && small->second > 0.0) {
        state.counters["vs20"] = msPerIteration / small->second;
    }
}

// Build: reset (the dropped rows freed), add every entry, then the first
// frame's update (styles, then the first layout): goal under 100 ms at 2000
// entries. The rest of that first frame (dispatching what the layout queued,
// drawing) is reported beside it as first_frame_ms, outside the time.
void BM_ListBuild(benchmark::State& state) {
    ZUIList* list = placeList();
    const int count = static_cast<int>(state.range(0));
    fillList(list, count);
    frame();
    frame();
    drainMessages();
    double resetMs = 0.0, addMs = 0.0, layoutMs = 0.0, firstFrameMs = 0.0;
    int queued = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        list->reset();
        ZUI::zuiGarbageCollect();
        resetMs += msSince(t0);
        t0 = Clock::now();
        fillList(list, count);
        addMs += msSince(t0);
        t0 = Clock::now();
        ZUI::layoutRequest();
        ZUI::zuiUpdate(frameTime += 0.02);
        layoutMs += msSince(t0);
        state.PauseTiming();
        queued = zMsgQueueDepth();
        t0 = Clock::now();
        frame();
        firstFrameMs += msSince(t0);
        drainMessages();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["reset_ms"] = resetMs / n;
    state.counters["add_ms"] = addMs / n;
    state.counters["layout_ms"] = layoutMs / n;
    state.counters["first_frame_ms"] = firstFrameMs / n;
    state.counters["queued"] = queued;
    state.counters["entries"] = static_cast<double>(list->items.size());
    reportRatio(state, "build", (resetMs + addMs + layoutMs) / n);
    removeFromScene(list);
}
BENCHMARK(BM_ListBuild)->Arg(kSmallList)->Arg(2000)->Unit(benchmark::kMillisecond);

// Later frames of a built list (goal under 2 ms at 2000 entries):
// - still: nothing changes;
// - scroll: the list is scrolled by 97 pixels each frame, back to the top
//   after about its whole length, so that rows keep coming into view;
// - hover: the mouse moves over the list each frame.
enum class FrameKind { still, scroll, hover };

void listFrames(benchmark::State& state, FrameKind kind, const char* what) {
    ZUIList* list = placeList();
    const int count = static_cast<int>(state.range(0));
    fillList(list, count);
    for (int i = 0; i < 3; ++i) frame();
    drainMessages();
    const float scrollRange = 24.f * static_cast<float>(count);
    float scroll = 0.f;
    int step = 0;
    double ms = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (kind == FrameKind::scroll) {
            scroll += 97.f;
            if (scroll > scrollRange) scroll = 0.f;
            list->putF("scrollY", scroll);
        } else if (kind == FrameKind::hover) {
            zMsgQueue("type=ZUIMouseMove x=%d y=%d", 200, 100 + (++step % 500));
        }
        frame();
        ms += msSince(t0);
    }
    state.counters["entries"] = static_cast<double>(list->items.size());
    reportRatio(state, what, ms / static_cast<double>(state.iterations()));
    removeFromScene(list);
}

// For comparison: a frame of the scene without the list (the root panel's
// full-window background).
void BM_SceneFrameReference(benchmark::State& state) {
    for (int i = 0; i < 3; ++i) frame();
    drainMessages();
    for (auto _ : state) frame();
}
BENCHMARK(BM_SceneFrameReference)->Unit(benchmark::kMillisecond);

void BM_ListFrameStill(benchmark::State& state) { listFrames(state, FrameKind::still, "still"); }
void BM_ListFrameScroll(benchmark::State& state) { listFrames(state, FrameKind::scroll, "scroll"); }
void BM_ListFrameHover(benchmark::State& state) { listFrames(state, FrameKind::hover, "hover"); }
BENCHMARK(BM_ListFrameStill)->Arg(kSmallList)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFrameScroll)->Arg(kSmallList)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFrameHover)->Arg(kSmallList)->Arg(2000)->Unit(benchmark::kMillisecond);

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

int benchProgram(benchrun::Runner& runner) {
    if (!benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_ZUI_DATA_WIDGETS_XVFB", "bench_zui_data_widgets")) return 0;
    setenv("PELLAN_TRACE_SILENT", "1", 0);
    // The GL driver takes and frees large buffers every frame. A program's
    // heap stays large; this nearly empty one would give them back to the
    // system after each frame and fault them in again, so that a frame's
    // time would depend on which benchmarks ran before it.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    zglfwInitialize();
    zglfwCreateWindow(1024, 700, "bench zui data widgets", false);
    if (!zglfwWindowInitialized()) {
        std::printf("bench_zui_data_widgets: no window: skipped\n");
        return 0;
    }
    buildScene();
    zuiRunFrame(frameTime);
    runner.run();
    zglfwDestroyWindow();
    return 0;
}

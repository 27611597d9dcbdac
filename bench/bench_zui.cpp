// The widget toolkit core, headless: the per-frame update of a 500-widget
// tree built from a script (without and with a layout), layout of nested
// forced or overflowing containers by depth, script interpretation speed,
// and routing through the tree.
// Goals: update < 50 us without a layout, < 2 ms with one; layout time at most
// quadratic in depth; at least 100 000 script lines per second.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "support/bench_runner.h"

namespace {

// A leaf whose size comes only from its own benchW and benchH values, 20 x 10 by default, whatever
// space it is offered. Measuring it needs no font or graphics, which lets the layout run headless.
class BenchBox : public ZUI {
public:
    LayoutCell* layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) override {
        outW = getF("benchW", 20.f);
        outH = getF("benchH", 10.f);
        return nullptr;
    }
};

class BenchPanel : public ZUI {
public:
    void factoryInit() override { container = 1; }
};

}  // namespace

// Registration makes the class names known to the script and to ZUI::factory, both of which refer
// to these classes by string.
ZUI_REGISTER_CLASS(BenchBox, "ZUI");
ZUI_REGISTER_CLASS(BenchPanel, "ZUI");

namespace {

// Dequeued messages belong to the caller, so each one is deleted here; a null return ends the
// loop.
void drainQueue() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

void killAll() {
    // The widgets are gathered before any of them dies, so the name table is not walked while it
    // may be changing. The dead flag is tested just before each die(), because an earlier die()
    // may already have marked this one. Collection comes last, as the pointers must stay valid
    // through the loop, and then leftover messages are dropped.
    std::vector<ZUI*> all;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        if (auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i))) all.push_back(w);
    }
    for (ZUI* w : all) {
        if (!w->ZHashTable::getI("dead", 0)) w->die();
    }
    ZUI::zuiGarbageCollect();
    drainQueue();
}

// Five levels of pack, border and table containers; forced leaves and a
// manual child in every second-level container.
std::string treeScript(int& widgets) {
    static const char* layouts[] = {"pack", "border", "table"};
    static const char* sides[] = {"n", "c", "s"};
    std::string s = ":root = BenchPanel {\n";
    // The count starts at 1 for the root. The three levels add 4 + 16 + 64 panels, the 16 panels
    // at depth 1 each add a manual box, and the 64 at depth 2 hold six leaves each: 1 + 84 + 16 +
    // 384 = 485 widgets.
    widgets = 1;
    int serial = 0;
    // The index only varies the leaves: widths cycle from 10 to 40 in steps of 5, and each third
    // index also forces its width. Six consecutive indices therefore give every innermost panel
    // exactly two forced leaves.
    auto leaf = [&](int i, const std::string& indent) {
        s += indent + ": = BenchBox {\n";
        s += indent + "  benchW = " + std::to_string(10 + i % 7 * 5) + "\n";
        s += indent + "  border_side = " + sides[i % 3] + "\n";
        if (i % 3 == 0) s += indent + "  layout_forceW = W 4 /\n";
        s += indent + "}\n";
        ++widgets;
    };
    // A std::function is used because the lambda has to call itself by name.
    std::function<void(int, const std::string&)> level = [&](int depth, const std::string& indent) {
        for (int c = 0; c < 4; ++c) {
            const int id = serial++;
            s += indent + ": = BenchPanel {\n";
            // Adding the depth shifts the cycle at each level: the four panels at depth 0 are
            // pack, border, table, pack, while those at depth 1 start with border.
            s += indent + "  layout = " + layouts[(depth + c) % 3] + "\n";
            s += indent + "  table_cols = 2\n";
            s += indent + "  border_side = " + sides[c % 3] + "\n";
            s += indent + "  layout_padX = 2\n";
            ++widgets;
            if (depth == 1) {
                s += indent + "  : = BenchBox {\n" + indent + "    layoutManual = 1\n" + indent +
                     "    layoutManual_w = W 2 /\n" + indent + "    layoutManual_x = 10\n" + indent + "  }\n";
                ++widgets;
            }
            if (depth < 2) level(depth + 1, indent + "  ");
            else
                for (int i = 0; i < 6; ++i) leaf(id + i, indent + "  ");
            s += indent + "}\n";
        }
    };
    level(0, "  ");
    s += "}\n";
    return s;
}

// Replaces whatever an earlier benchmark left with a fresh tree. The root size has to be set
// before the update, which runs untimed so that first-frame work stays out of the measurements.
// The result is the number of widgets the script asks for, not a count of live objects.
int buildTree() {
    killAll();
    int widgets = 0;
    const std::string script = treeScript(widgets);
    ZUI::zuiExecute(script.c_str(), nullptr);
    ZUI::rootW = 1024;
    ZUI::rootH = 700;
    ZUI::zuiUpdate(0.0);
    drainQueue();
    return widgets;
}

void BM_UpdateNoLayout(benchmark::State& state) {
    const int widgets = buildTree();
    double t = 1.0;
    for (auto _ : state) {
        // The request is cleared before each update, so one raised during the previous frame
        // cannot turn this frame into a layout frame.
        ZUI::zuiLayoutRequest = 0;
        ZUI::zuiUpdate(t += 0.016);
    }
    state.counters["widgets"] = widgets;
    drainQueue();
}

void BM_UpdateWithLayout(benchmark::State& state) {
    const int widgets = buildTree();
    double t = 1.0;
    for (auto _ : state) {
        ZUI::zuiLayoutRequest = 1;
        ZUI::zuiUpdate(t += 0.016);
        // The dirty count is reset by hand and the queue emptied with the clock stopped, so
        // neither grows from one iteration to the next.
        ZUI::dirtyRectCount = 0;
        state.PauseTiming();
        drainQueue();
        state.ResumeTiming();
    }
    state.counters["widgets"] = widgets;
}

// A chain of containers: each level forces a size and holds an overflowing box.
ZUI* nested(int depth) {
    killAll();
    ZUI* top = ZUI::factory("root", "BenchPanel");
    ZUI* at = top;
    for (int d = 0; d < depth; ++d) {
        ZUI* next = ZUI::factory(nullptr, "BenchPanel");
        // Even levels force a height and odd ones a width relative to W, so both directions are
        // exercised down the chain.
        next->putS(d % 2 ? "layout_forceW" : "layout_forceH", d % 2 ? "W 2 /" : "R300");
        next->attachTo(at);
        ZUI* wide = ZUI::factory(nullptr, "BenchBox");
        // 5000 is far beyond the 1024 available, so the box overflows its container at every
        // level. Each level adds two widgets, and with the top and the final leaf a depth of 32
        // makes 66.
        wide->putS("layout_forceW", "R5000");
        wide->attachTo(at);
        at = next;
    }
    ZUI* leaf = ZUI::factory(nullptr, "BenchBox");
    leaf->attachTo(at);
    return top;
}

void BM_NestedLayout(benchmark::State& state) {
    ZUI* top = nested(static_cast<int>(state.range(0)));
    // layout() is called directly here, without zuiUpdate, so the top widget gets its size by
    // hand, matching the arguments passed below.
    top->w = 1024;
    top->h = 700;
    for (auto _ : state) {
        top->layout(1024, 700);
        ZUI::dirtyRectCount = 0;
        state.PauseTiming();
        drainQueue();
        state.ResumeTiming();
    }
}

std::string generatedScript(int lines) {
    std::string s;
    int n = 0;
    int w = 0;
    while (n < lines) {
        s += ":gen" + std::to_string(w++) + " = BenchBox {\n";
        s += "  text = 'hello $key'\n  +colour = 0xff00ffff\n  # a comment\n";
        s += "}\n";
        // Each block is five lines: the header, three body lines with the comment among them, and
        // the closing brace. 5000 lines thus make 1000 widgets, and a count that is not a multiple
        // of five is rounded up to a whole block.
        n += 5;
    }
    return s;
}

void BM_Script(benchmark::State& state) {
    const std::string script = generatedScript(5000);
    ZHashTable vars(64);
    vars.putS("key", "world");
    for (auto _ : state) {
        ZUI::zuiExecute(script.c_str(), &vars);
        state.PauseTiming();
        // Every pass creates the same names, gen0 onwards, so the widgets of the last pass have to
        // go first. The clock is stopped because teardown is not part of interpreting the script.
        killAll();
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(5000.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_RouteBroadcast(benchmark::State& state) {
    buildTree();
    // The message is parsed once and reused, which keeps parsing its text out of the routing time.
    // It stays owned by this function and is deleted after the loop.
    ZHashTable* msg = zHashTable("type=BenchNothing");
    for (auto _ : state) {
        msg->putS("__used__", nullptr);
        ZUI::zuiDispatchTree(msg);
    }
    delete msg;
}

void BM_RouteClick(benchmark::State& state) {
    buildTree();
    // The point lies inside the 1024 x 700 root that buildTree() sets up.
    ZHashTable* msg = zHashTable("type=MouseClick x=300 y=400 dir=D which=L");
    for (auto _ : state) ZUI::zuiDispatchTree(msg);
    delete msg;
}

}  // namespace

BENCHMARK(BM_UpdateNoLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateWithLayout)->Unit(benchmark::kMicrosecond);
// Each depth doubles the one before, which the ratio check in benchProgram depends on; the depths
// listed there must match these.
BENCHMARK(BM_NestedLayout)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Script)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteBroadcast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteClick)->Unit(benchmark::kMicrosecond);

int benchProgram(benchrun::Runner& runner) {
    runner.reporter().setCountersInColumns(true);
    // Results are looked up by benchmark name from here on, so renaming a benchmark means changing
    // the strings below too.
    const RecordingReporter& reporter = runner.run();
    const double noLayout = reporter.micros("BM_UpdateNoLayout");
    const double withLayout = reporter.micros("BM_UpdateWithLayout");
    std::printf("\nPer-frame update of the script-built tree\n");
    const benchtable::Table frames({-24, 12, 12, 6});
    frames.row({"case", "us/frame", "goal us", "met"});
    frames.row({"no layout request", {noLayout, "%.2f"}, {50.0, "%.0f"}, noLayout < 50 ? "yes" : "no"});
    frames.row({"layout request", {withLayout, "%.2f"}, {2000.0, "%.0f"}, withLayout < 2000 ? "yes" : "no"});

    std::printf("\nNested forced and overflowing containers (goal: at most quadratic in depth)\n");
    const benchtable::Table nested({6, 12, 16});
    nested.row({"depth", "us/layout", "ratio to depth/2"});
    double previous = 0.0;
    bool quadratic = true;
    for (int depth : {4, 8, 16, 32}) {
        const double us = reporter.micros("BM_NestedLayout/" + std::to_string(depth));
        const double ratio = previous > 0 ? us / previous : 0.0;
        // Doubling the depth multiplies quadratic work by 4 and cubic work by 8; the limit of 4.5
        // leaves some room for noise. Going from 10 us to 42 us gives 4.2 and passes. The first
        // depth has nothing to compare with, so it shows 0 and is not judged.
        if (previous > 0 && ratio > 4.5) quadratic = false;
        nested.row({depth, {us, "%.2f"}, {ratio, "%.2f"}});
        previous = us;
    }
    std::printf("at most quadratic (each doubling <= 4.5x): %s\n", quadratic ? "yes" : "no");

    const double scriptMs = reporter.micros("BM_Script") / 1000.0;
    // The time is turned from milliseconds into seconds before dividing: 50 ms for the 5000 lines
    // is exactly the goal of 100000 lines per second.
    const double lines = 5000.0 / (scriptMs / 1000.0);
    std::printf("\nScript interpretation, 5000 lines: %.2f ms, %.0f lines/s (goal >= 100000: %s)\n", scriptMs, lines,
                lines >= 100000 ? "yes" : "no");
    std::printf("\nRouting through the tree (report)\n");
    const benchtable::Table routing({-24, 12, -1});
    routing.row({"broadcast", {reporter.micros("BM_RouteBroadcast"), "%.2f"}, "us/message"});
    routing.row({"synthesised MouseClick", {reporter.micros("BM_RouteClick"), "%.2f"}, "us/message"});
    return 0;
}

// The network view's per-frame work while the user drags: laying out arrows
// and ligands (goal under 1 ms) and finding the arrow under the mouse (goal
// under 0.2 ms), on a generated network of 300 species and 600 steps, a third
// of them with a ligand. Headless: fonts stay unloaded, boxes take their
// minimum size.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kinetics/model/reaction_parser.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"

#include "bench_plugin_layout.h"
#include "support/bench_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSpecies = 300;
constexpr int kSteps = 600;

std::string networkText()
{
    std::string text;
    for (int i = 0; i < kSteps; ++i) {
        const int a = i % kSpecies;
        const int b = (a + 1 + 7 * (i / kSpecies)) % kSpecies;
        text += "S" + std::to_string(a);
        if (i % 3 == 0) text += " + L" + std::to_string(i);
        text += " = S" + std::to_string(b) + "\n";
    }
    return text;
}

template <class F>
double microsecondsPerCall(F&& call, int repeats)
{
    call();
    const auto start = Clock::now();
    for (int r = 0; r < repeats; ++r) call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
}

const benchtable::Table kTable({-36, 13, 16, -1});

void row(const char* name, double us, double goalUs)
{
    kTable.row({name, {us, "%.1f us"}, {goalUs, "goal < %.0f us"}, us < goalUs ? "met" : "missed"});
}

}  // namespace

int benchProgram(benchrun::Runner&)
{
    const std::filesystem::path folder = benchlayout::enterPrivateHome("pellan_bench_model_view_");
    if (folder.empty()) return 1;
    zuiWidgetsRegister();
    kinetics::System& model = documentForInPlaceEdits().model;
    const auto errors = kinetics::parseReactionsInto(networkText(), model);
    if (!errors.empty()) {
        std::printf("bench_model_view: the generated network does not parse\n");
        return 1;
    }
    theSession().documentReplaced();

    ZUI* area = ZUI::factory("modelViewArea", "ZUIPanel");
    area->w = 1280.f;
    area->h = 1024.f;
    auto* view = static_cast<ZUIModelView*>(ZUI::factory("Mox_ModelViewFS", "ZUIModelView"));
    view->attachTo(area);
    view->w = area->w;
    view->h = area->h;
    view->layoutCircular();
    view->layoutEdgesAndLigands();
    zuiHooks.mousePosition = [](int& x, int& y) {
        x = 700;
        y = 500;
    };

    std::printf("network: %d species, %d steps, %zu graph nodes\n", kSpecies, kSteps, view->modelGraph->nodes.size());
    kTable.row({"operation", "per call", "goal", ""});
    // A drag moves one box per frame; its arrows are laid out again.
    int frame = 0;
    const double drag = microsecondsPerCall(
        [&] {
            const double x = (frame++ % 2) ? 1.0 : 1.5;
            theSession().apply(mox::session::SetModelStatePosition{"0", x, 4.0});
            view->layoutEdgesAndLigands();
        },
        500);
    row("layoutEdgesAndLigands (box dragged)", drag, 1000.0);
    // After a layout or a change of box sizes every arrow is laid out again.
    const double full = microsecondsPerCall(
        [&] {
            view->updateNodeBoundaries();
            view->layoutEdgesAndLigands();
        },
        50);
    kTable.row({"layoutEdgesAndLigands (all arrows)", {full, "%.1f us"}}, "   (every arrow, after a layout; no goal)");
    row("findMouseOverReaction", microsecondsPerCall([&] { (void)view->findMouseOverReaction(); }, 5000), 200.0);

    area->die();
    ZUI::zuiGarbageCollect();
    shutdownSession();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}

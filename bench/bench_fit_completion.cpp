// "Mox_DataFitComplete" of a model fit with 400 fitted rate constants: the
// completion handler and the requests it queues (the results panel rebuilt
// with a row per parameter), timed apart from the fit, whose own time is
// reported beside it. In process on the plug-in's layout script, without a
// window. Goal: the completion under 50 ms.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/parameters/parameter_building.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

#include "bench_plugin_layout.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 200 reversible steps between pairs of 21 species (A0 = A1, A0 = A2, ...,
// one per line): 400 rate constants on a small system, so the fit beside the
// completion stays short.
constexpr int kSpecies = 21;
constexpr int kSteps = 200;
constexpr int kFits = 3;
constexpr double kGoalMs = 50.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string pairsText()
{
    std::string text;
    int steps = 0;
    for (int i = 0; i < kSpecies && steps < kSteps; ++i)
        for (int j = i + 1; j < kSpecies && steps < kSteps; ++j, ++steps)
            text += "A" + std::to_string(i) + " = A" + std::to_string(j) + "\n";
    return text;
}

void buildProject(xcore::document::ProjectDocument& document)
{
    kinetics::System& model = document.model;
    benchlayout::buildOneExperimentModel(model, pairsText(), "A0", 4.0);
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant) p.value = p.reaction % 2 == 0 ? 2.0 : 1.0;
    kinetics::Experiment& e = model.experiments[0];
    for (kinetics::ParameterInfo& p : e.parameters) {
        if (p.kind != kinetics::ParameterKind::InitialConcentration) continue;
        p.fit = false;
        p.value = model.species[static_cast<std::size_t>(p.reagent)] == "A0" ? 1.0 : 0.0;
    }
    // The first step's relaxation, more points than parameters: enough to move
    // the fit, nothing to converge to.
    kinetics::Trace measured(1, 501);
    for (int i = 0; i <= 500; ++i) {
        const double t = 0.008 * i;
        measured.addColumn(t, {(2.0 + std::exp(-3.0 * t)) / 3.0});
    }
    e.mixsteps[0].dataRefs.resize(1);
    e.mixsteps[0].dataRefs[0].traceId = document.repository.add(std::move(measured));
    model.repository = &document.repository;
}

// Hands a queued request on as the program would: widget requests through the
// widget tree, the rest to their handlers.
void dispatch(ZHashTable* msg)
{
    if (std::strncmp(msg->getS("type", ""), "ZUI", 3) == 0) {
        ZUI::zuiDispatchTree(msg);
        delete msg;
        return;
    }
    zMsgDispatchNow(msg);
}

void dispatchQueued()
{
    while (ZHashTable* msg = zMsgDequeue()) dispatch(msg);
}

// Waits for the fit's completion message; requests queued before it are handled.
std::unique_ptr<ZHashTable> awaitCompletion()
{
    for (;;) {
        while (ZHashTable* m = zMsgDequeue()) {
            if (std::strcmp(m->getS("type", ""), "Mox_DataFitComplete") == 0) return std::unique_ptr<ZHashTable>(m);
            dispatch(m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int benchProgram(benchrun::Runner&)
{
    // The frame may write the per-user options file: keep it out of the real one.
    const fs::path folder = benchlayout::enterPrivateHome("pellan_bench_fitdone_");
    if (folder.empty()) return 1;

    if (!benchlayout::loadPluginLayout(PELLAN_SOURCE_DIR, "fitResultsContainer_model")) {
        std::printf("bench_fit_completion: the layout script lacks the results panel\n");
        return 1;
    }
    buildProject(documentForInPlaceEdits());
    theSession().documentReplaced();
    theSession().apply(mox::session::SelectExperiment{0});
    // The fewest iterations the solver takes: the completion's cost does not
    // depend on how the fit ended.
    xcore::Settings settings = theSession().settings();
    settings.solver.fitLevmarMaxIter = 5;
    theSession().replaceSettings(settings);
    mox::session::stateOf(theSession()).modelValid = (1) != 0;
    dispatchQueued();

    std::vector<double> fitMs, completionMs;
    std::size_t rows = 0;
    for (int i = 0; i < kFits; ++i) {
        const Clock::time_point started = Clock::now();
        auto* start = new ZHashTable(64);
        start->putEncoded("type=Mox_PerformModelFit domain=1");
        zMsgDispatchNow(start);
        std::unique_ptr<ZHashTable> done = awaitCompletion();
        fitMs.push_back(msSince(started));

        const Clock::time_point handed = Clock::now();
        dispatch(done.release());
        dispatchQueued();
        completionMs.push_back(msSince(handed));

        if (ZUI* table = ZUI::zuiFindByName("lmParamTable0m")) rows = table->childCount() / 3;
        theSession().joinWorker();
        dispatchQueued();
    }

    std::printf("\nModel fit completion, %d fitted rate constants (%zu parameter rows shown), median of %d\n",
                2 * kSteps, rows, kFits);
    const benchtable::Table table({-42, 8, 6, -3});
    table.row({"step", "ms", "goal", "met"});
    table.row({benchtable::format("the fit (%d iterations at most)", theSession().settings().solver.fitLevmarMaxIter),
               {benchtable::median(fitMs), "%.1f"}, "", ""});
    const double completion = benchtable::median(completionMs);
    table.row({"Mox_DataFitComplete, results panel rebuilt", {completion, "%.1f"}, {kGoalMs, "< %.0f"},
               completion < kGoalMs ? "yes" : "no"});

    shutdownSession();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

// The free-energy profile's work per frame without GL: 10 paths of 50 steps
// (each with one ligand bound halfway, so every earlier label carries it):
// the walk with its curve points and tails, the mass-balanced label texts and
// the label layout (font measured by estimate). Goal: under 1 ms per frame.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fitting/constraints/constraint_ui_data.h"
#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/model/graph/mox_modelgraph.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_paths.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_render.h"
#include "support/bench_runner.h"

namespace {

constexpr int kPaths = 10;
constexpr int kSteps = 50;
constexpr double kGoalMs = 1.0;

std::string species(int path, int i) { return "P" + std::to_string(path) + "_" + std::to_string(i); }

// One reaction per line, kSteps lines over kSteps + 1 species. At i = 25 the line for path 0 reads
// "P0_25 + L = P0_26". The closing newline lets chains be joined directly.
std::string chainText(int path)
{
    std::string text;
    for (int i = 0; i < kSteps; ++i) {
        text += species(path, i) + (i == kSteps / 2 ? " + L = " : " = ") + species(path, i + 1) + "\n";
    }
    return text;
}

// Times the three stages in the order they depend on each other: the walk fills the profile, then
// the labels get their texts, then their places. Each call starts from an empty profile. The
// result is handed to out after the clock has stopped, so freeing the previous profile is not
// counted.
double frameMs(const kinetics::System& model, mox::MoxPropertyGraph& view, const std::vector<mox::MoxPropertyGraph*>& paths,
               const std::vector<double>& energies, FreeEnergyProfile& out)
{
    const auto start = std::chrono::steady_clock::now();
    FreeEnergyProfile profile;
    walkFreeEnergyProfile(profile, paths, view, energies, false);
    composeFreeEnergyLabels(profile, model);
    layoutFreeEnergyLabels(profile, LabelFrame{10.f, 400.f, 2.f, 8.f}, estimateLabelSize);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out = std::move(profile);
    return ms;
}

}  // namespace

int benchProgram(benchrun::Runner&)
{
    std::string mechanism, pathText;
    // The same chain text goes into the mechanism and, under its own "PATH:" line, into the path
    // list, so each path step has its reaction in the model.
    for (int p = 0; p < kPaths; ++p) {
        mechanism += chainText(p);
        pathText += "PATH:\n" + chainText(p);
    }
    kinetics::System model;
    kinetics::parseReactionsInto(mechanism, model);
    auto view = mox::parseSystemToModelViewGraph(model, fitting::ConstraintUIData{});
    const FreeEnergyPathSet set = buildFreeEnergyPaths(model, *view, pathText);
    // Borrowed pointers: set owns the graphs and must outlive this list.
    std::vector<mox::MoxPropertyGraph*> paths;
    for (const auto& g : set.graphs) paths.push_back(g.get());
    std::vector<double> energies(model.reactions.size());
    // One energy per reaction, cycling through 10 to 16; reaction 9 gets 12.
    for (std::size_t r = 0; r < energies.size(); ++r) energies[r] = 10.0 + static_cast<double>(r % 7);

    FreeEnergyProfile profile;
    std::vector<double> ms;
    // An odd number of samples gives a true middle one after sorting, ms[100]. The 95th percentile
    // is ms[201 * 95 / 100] = ms[190].
    for (int i = 0; i < 201; ++i) ms.push_back(frameMs(model, *view, paths, energies, profile));
    std::sort(ms.begin(), ms.end());
    // Sizes of the last frame's profile; all frames have the same input.
    std::size_t points = 0, labels = 0;
    for (const auto& v : profile.vertices) points += v.size();
    for (const auto& l : profile.labels) labels += l.size();

    std::printf("Free-energy profile per frame without GL (walk, points, labels)\n");
    const benchtable::Table table({-8, -8, -10, -10, 12, 12});
    table.row({"paths", "steps", "points", "entries", "median ms", "p95 ms"});
    table.row({paths.size(), kSteps, points, labels, {ms[ms.size() / 2], "%.4f"}, {ms[ms.size() * 95 / 100], "%.4f"}});
    std::printf("goal under %.0f ms: %.4f ms, %s\n", kGoalMs, ms[ms.size() / 2],
                ms[ms.size() / 2] < kGoalMs ? "met" : "missed");
    return 0;
}

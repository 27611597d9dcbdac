// The cycle editor's redundancy update, run on every check-box click: 60
// cycles of 3 to 8 steps over a ring of 60 reaction pairs (120 directed
// reactions), with the automatic pick selected and with half of the cycles
// selected (the most rank tests against the largest sets). Goal: under 50 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fitting/constraints/reaction_cycle.h"
#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"
#include "plug_pellan/_mox/model/cycle_selection.h"
#include "support/bench_runner.h"

namespace {

constexpr int kPairs = 60;
constexpr int kCycles = 60;
constexpr double kGoalMs = 50.0;

// Writes one reversible reaction per line and lets the parser build the model. The modulo closes
// the ring: the last line is "S59 = S0".
kinetics::System ringModel()
{
    std::string text;
    for (int i = 0; i < kPairs; ++i) text += "S" + std::to_string(i) + " = S" + std::to_string((i + 1) % kPairs) + "\n";
    kinetics::System model;
    kinetics::parseReactionsInto(text, model);
    return model;
}

// Draws steps independently from a fixed seed, so every run tests the same cycles. They need not
// be closed paths on the ring, and a pair can occur twice in one cycle.
std::vector<fitting::ReactionCycle> randomCycles()
{
    std::mt19937 random(60120);
    std::uniform_int_distribution<int> length(3, 8);
    std::uniform_int_distribution<int> pair(0, kPairs - 1);
    std::uniform_int_distribution<int> coin(0, 1);
    std::vector<fitting::ReactionCycle> cycles(kCycles);
    for (fitting::ReactionCycle& c : cycles) {
        const int steps = length(random);
        for (int k = 0; k < steps; ++k) {
            const int sign = coin(random) ? 1 : -1;
            // Each pair takes two neighbouring reaction indices, forward at 2p and reverse at 2p +
            // 1, and the sign must agree with the choice. Pair 7 with sign -1 becomes reaction 15.
            c.reactions.push_back(2 * pair(random) + (sign < 0 ? 1 : 0));
            c.signs.push_back(sign);
        }
    }
    return cycles;
}

// Median of the update over the repetitions, in ms.
double medianUpdateMs(mox::CycleEditorState& state, int repetitions)
{
    // Repeats the update on the same state and takes the middle of the sorted times, so a single
    // interrupted run does not shift the result. With 21 repetitions that is index 10; at least
    // one repetition is required.
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        state.updateRedundancy();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int benchProgram(benchrun::Runner&)
{
    const kinetics::System model = ringModel();
    mox::CycleEditorState state;
    state.init(randomCycles(), model);

    struct Row {
        std::string selection;
        std::size_t selected;
        double ms;
    };
    std::vector<Row> rows;
    // Measures the selection that init left behind, so this row has to come before the selection
    // is cleared. Braces evaluate from left to right, so the size is read before the updates run.
    rows.push_back({"automatic pick", state.selection.size(), medianUpdateMs(state, 21)});
    state.selection.clear();
    // Selects cycles 0, 2, ..., 58, which is 30 of the 60, without regard to whether they are
    // independent of each other.
    for (int i = 0; i < kCycles / 2; ++i) state.selection.push_back(2 * i);
    rows.push_back({"every other cycle", state.selection.size(), medianUpdateMs(state, 21)});

    std::printf("Cycle editor redundancy update: %d cycles, %zu directed reactions\n", kCycles, model.reactions.size());
    const benchtable::Table table({-20, 9, 12});
    table.row({"selection", "selected", "median ms"});
    double worst = 0.0;
    for (const Row& r : rows) {
        table.row({r.selection, r.selected, {r.ms, "%.3f"}});
        // The goal is judged on the slower of the two selections, not on their average.
        worst = std::max(worst, r.ms);
    }
    std::printf("goal under %.0f ms: %.3f ms, %s\n", kGoalMs, worst, worst < kGoalMs ? "met" : "missed");
    return 0;
}

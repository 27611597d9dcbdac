/*
 * Turns a model's reactions into a directed species graph and uses it to orient and describe
 * reaction cycles. Reactions are stored in pairs, the forward one at an even index and its reverse
 * at the next odd one, and everything here relies on that layout. Because buildCycleGraph adds
 * each edge in both directions, orientCycles can walk a cycle backwards by looking up the swapped
 * species pair.
 */
#include "fitting/constraints/cycle_graph.h"

#include <algorithm>
#include <cstddef>
#include <set>

#include "kinetics/model/system.h"

namespace fitting {

namespace {

void addEdge(CycleGraph& graph, std::int32_t a, std::int32_t b, std::int32_t reaction)
{
    auto& neighbours = graph.adjacency[a];
    // A neighbour is listed once however many reactions join the two species, but the map keeps
    // just the latest: if reactions 0 and 4 both lead from a to b, the entry holds 4.
    if (std::find(neighbours.begin(), neighbours.end(), b) == neighbours.end()) neighbours.push_back(b);
    graph.edgeReaction[{a, b}] = reaction;
}

std::string speciesName(const kinetics::System& model, std::int32_t species)
{
    if (species < 0 || static_cast<std::size_t>(species) >= model.species.size()) return {};
    return model.species[static_cast<std::size_t>(species)];
}

}  // namespace

StepReagents stepReagents(const kinetics::System& model, std::int32_t reaction)
{
    StepReagents out;
    if (reaction < 0) return out;
    // Both halves of a pair read the forward entry, and odd indices swap its sides: reaction 5
    // gives 5 / 2 * 2 = 4 and consumes what reaction 4 produces. Negative or too large indices
    // return the default record.
    const std::size_t forward = static_cast<std::size_t>(reaction / 2) * 2;
    if (forward >= model.reactions.size()) return out;
    const kinetics::Reaction& r = model.reactions[forward];
    if (reaction % 2 == 0) {
        out = {r.reactant0, r.reactant1, r.product0, r.product1};
    } else {
        out = {r.product0, r.product1, r.reactant0, r.reactant1};
    }
    return out;
}

CycleGraph buildCycleGraph(const kinetics::System& model)
{
    CycleGraph graph;
    std::set<std::int32_t> seen;
    auto node = [&](std::int32_t s) {
        if (seen.insert(s).second) graph.nodes.push_back(s);
    };
    const std::size_t count = model.reactions.size();
    // A last entry without a partner is ignored: five reactions give the pairs 0-1 and 2-3 only.
    for (std::size_t i = 0; 2 * i + 1 < count; ++i) {
        const kinetics::Reaction& r = model.reactions[2 * i];
        if (r.reactant0 < 0 || r.product0 < 0) continue;
        const auto fwd = static_cast<std::int32_t>(2 * i);
        const auto rev = fwd + 1;
        node(r.reactant0);
        if (r.reactant1 >= 0) node(r.reactant1);
        node(r.product0);
        if (r.product1 >= 0) node(r.product1);
        // Every reactant is linked to every product, never to its fellow reactant. A+B=C gives A-C
        // and B-C, each both ways, with the forward index towards the product and the reverse
        // index on the way back.
        addEdge(graph, r.reactant0, r.product0, fwd);
        addEdge(graph, r.product0, r.reactant0, rev);
        if (r.reactant1 >= 0) {
            addEdge(graph, r.reactant1, r.product0, fwd);
            addEdge(graph, r.product0, r.reactant1, rev);
        }
        if (r.product1 >= 0) {
            addEdge(graph, r.reactant0, r.product1, fwd);
            addEdge(graph, r.product1, r.reactant0, rev);
        }
        if (r.reactant1 >= 0 && r.product1 >= 0) {
            addEdge(graph, r.reactant1, r.product1, fwd);
            addEdge(graph, r.product1, r.reactant1, rev);
        }
    }
    return graph;
}

std::string describeCycle(const ReactionCycle& cycle, const kinetics::System& model)
{
    std::string text;
    std::int32_t prev = -1;
    for (std::size_t k = 0; k < cycle.reactions.size(); ++k) {
        const StepReagents s = stepReagents(model, cycle.reactions[k]);
        // A step continues the chain only when it consumes nothing but the sole product of the
        // step before. A=B then B=C reads "A=B=C", while A=B+C then B=D reads "A=B+C;B=D".
        if (prev >= 0 && s.consumed1 < 0 && s.consumed0 == prev) {
            text += '=';
            text += speciesName(model, s.produced0);
            if (s.produced1 >= 0) text += '+' + speciesName(model, s.produced1);
        } else {
            if (k > 0) text += ';';
            text += speciesName(model, s.consumed0);
            if (s.consumed1 >= 0) text += '+' + speciesName(model, s.consumed1);
            text += '=';
            text += speciesName(model, s.produced0);
            if (s.produced1 >= 0) text += '+' + speciesName(model, s.produced1);
        }
        // Two products leave no single species to chain from, so the next step starts a new
        // segment.
        prev = s.produced1 < 0 ? s.produced0 : -1;
    }
    return text;
}

void orientCycles(std::vector<ReactionCycle>& cycles, const kinetics::System& model)
{
    const CycleGraph graph = buildCycleGraph(model);
    std::set<std::pair<std::int32_t, std::int32_t>> used;
    auto countUsed = [&](const std::vector<std::pair<std::int32_t, std::int32_t>>& steps) {
        std::size_t n = 0;
        for (const auto& step : steps) n += used.count(step);
        return n;
    };
    for (ReactionCycle& cycle : cycles) {
        if (cycle.speciesSteps.size() != cycle.reactions.size()) continue;
        if (!cycle.reactions.empty() && !used.empty()) {
            const std::size_t i = countUsed(cycle.speciesSteps);
            // A cycle is turned only if it repeats a directed step of an earlier one. If A to B is
            // already used and this cycle has it too, the reversal runs B to A.
            if (i > 0) {
                ReactionCycle reversal;
                for (auto it = cycle.speciesSteps.rbegin(); it != cycle.speciesSteps.rend(); ++it) {
                    const auto edge = graph.edgeReaction.find({it->second, it->first});
                    if (edge == graph.edgeReaction.end()) break;
                    addCycleStep(reversal, edge->second, it->second, it->first);
                }
                // The size test rejects a reversal cut short by a missing edge. The reversal also
                // wins ties, so a cycle is turned even when both directions repeat equally many
                // steps.
                if (reversal.reactions.size() == cycle.reactions.size() &&
                    countUsed(reversal.speciesSteps) <= i) {
                    cycle.reactions = std::move(reversal.reactions);
                    cycle.signs = std::move(reversal.signs);
                    cycle.speciesSteps = std::move(reversal.speciesSteps);
                }
            }
        }
        // Recorded after any turn, so later cycles are compared with the final direction, and the
        // description below matches it too.
        used.insert(cycle.speciesSteps.begin(), cycle.speciesSteps.end());
        cycle.description = describeCycle(cycle, model);
    }
}

}  // namespace fitting

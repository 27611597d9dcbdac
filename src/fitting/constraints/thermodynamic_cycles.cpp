/*
 * Finds the thermodynamic cycles of a reaction network: closed loops of steps in which every
 * species taken up is also given back. SearchGraph renumbers the cycle graph, searchLoops walks it
 * depth-first for species loops, and Completer tries to balance the side species with further
 * reaction pairs, rejecting the loop if that fails. findThermodynamicCycles runs these in turn,
 * removes cycles made of the same pairs and sorts the rest by length. Loops are node positions
 * until they become cycle steps, which carry the model's own species indices. A search limit ends
 * the walk but keeps the loops already found.
 */
#include "fitting/constraints/thermodynamic_cycles.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "kinetics/model/system.h"
#include "primitives/lookup2.h"

namespace fitting {

namespace {

// Above this many directed reactions a scheme expanded from a repetition is not searched.
constexpr std::size_t kRepetitionSearchLimit = 30;

struct IntVectorHash {
    std::size_t operator()(const std::vector<std::int32_t>& v) const noexcept
    {
        return xcore::lookup2(v.data(), v.size() * sizeof(std::int32_t), 0);
    }
};

using LoopSet = std::unordered_set<std::vector<std::int32_t>, IntVectorHash>;

// The cycle graph with species replaced by their positions in `nodes`, for the
// search's inner loop.
struct SearchGraph {
    struct Arc {
        std::int32_t to;        // node position
        std::int32_t reaction;  // edgeReaction of the edge
    };
    std::vector<std::int32_t> species;          // node position -> species index
    std::vector<std::vector<Arc>> arcs;         // adjacency order
    std::vector<std::uint32_t> nameHash;        // per node position
    // One more than the highest pair index on an edge, the size of the search's used-pair table; a
    // highest reaction of 7 gives 7 / 2 + 1 = 4.
    std::int32_t pairCount = 0;

    // The lookups with at() throw if a neighbour is not in nodes or an adjacency entry has no
    // reaction, so the graph's three members must agree.
    SearchGraph(const CycleGraph& graph, const kinetics::System& model)
    {
        species = graph.nodes;
        std::unordered_map<std::int32_t, std::int32_t> position;
        for (std::size_t i = 0; i < species.size(); ++i) position.emplace(species[i], static_cast<std::int32_t>(i));
        arcs.resize(species.size());
        nameHash.resize(species.size());
        for (std::size_t i = 0; i < species.size(); ++i) {
            const std::int32_t s = species[i];
            std::string name;
            if (s >= 0 && static_cast<std::size_t>(s) < model.species.size()) name = model.species[static_cast<std::size_t>(s)];
            nameHash[i] = xcore::lookup2(name.data(), name.size(), 0);
            const auto adj = graph.adjacency.find(s);
            if (adj == graph.adjacency.end()) continue;
            for (std::int32_t e : adj->second) {
                const std::int32_t reaction = graph.edgeReaction.at({s, e});
                arcs[i].push_back({position.at(e), reaction});
                pairCount = std::max(pairCount, reaction / 2 + 1);
            }
        }
    }

    std::int32_t reactionBetween(std::int32_t from, std::int32_t to) const
    {
        for (const Arc& arc : arcs[static_cast<std::size_t>(from)]) {
            if (arc.to == to) return arc.reaction;
        }
        return -1;
    }
};

// Depth-first loop search, as node positions. Each loop is recorded from the
// first start species (in `nodes` order) that it holds: searches from a later
// start never enter earlier species, since every loop through them was found
// before. The order of discovery is the same as that of the unrestricted search.
std::vector<std::vector<std::int32_t>> searchLoops(const SearchGraph& g, const CycleSearchLimits& limits,
                                                   bool& stoppedEarly)
{
    stoppedEarly = false;
    const auto n = static_cast<std::int32_t>(g.species.size());
    std::vector<std::vector<std::int32_t>> loops;
    LoopSet seen;
    // This table and usedPair describe the current path: entries are set when a node is pushed and
    // cleared when its frame is popped.
    std::vector<char> onPath(g.species.size(), 0);
    std::vector<char> usedPair(static_cast<std::size_t>(g.pairCount), 0);
    std::vector<std::int32_t> path;

    struct Frame {
        std::int32_t node;
        std::size_t next;
        std::int32_t arrivingPair;
    };
    std::vector<Frame> stack;

    const auto started = std::chrono::steady_clock::now();
    std::size_t ticks = 0;
    std::vector<std::int32_t> rotated;
    std::vector<std::int32_t> reversed;

    // Returns false when the loop cap is reached.
    auto record = [&]() {
        const std::size_t len = path.size();
        std::size_t start = 0;
        for (std::size_t k = 1; k < len; ++k) {
            if (g.nameHash[static_cast<std::size_t>(path[k])] < g.nameHash[static_cast<std::size_t>(path[start])]) {
                start = k;
            }
        }
        // Rotating to the smallest name hash gives a loop one start wherever it was entered. If
        // path 0, 2, 5 has its smallest hash at 2, rotated is 2, 5, 0 and reversed is 2, 0, 5, so
        // the same loop walked the other way is recognised.
        rotated.resize(len);
        reversed.resize(len);
        for (std::size_t k = 0; k < len; ++k) rotated[k] = path[(start + k) % len];
        reversed[0] = rotated[0];
        for (std::size_t k = 1; k < len; ++k) reversed[k] = rotated[len - k];
        if (seen.count(rotated) || seen.count(reversed)) return true;
        // Tested after the duplicate check, so the search counts as stopped only when one more new
        // loop turns up beyond the cap.
        if (loops.size() >= limits.maxLoops) return false;
        seen.insert(rotated);
        loops.push_back(rotated);
        return true;
    };

    for (std::int32_t s = 0; s < n && !stoppedEarly; ++s) {
        path.assign(1, s);
        onPath[static_cast<std::size_t>(s)] = 1;
        stack.push_back({s, 0, -1});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const auto& arcs = g.arcs[static_cast<std::size_t>(frame.node)];
            if (frame.next == arcs.size()) {
                // With all arcs tried, the node and its pair are freed for other paths. The start
                // has no arriving pair, hence the test for -1.
                onPath[static_cast<std::size_t>(frame.node)] = 0;
                if (frame.arrivingPair >= 0) usedPair[static_cast<std::size_t>(frame.arrivingPair)] = 0;
                path.pop_back();
                stack.pop_back();
                continue;
            }
            // Copied, and next advanced, before the push below, which can reallocate the stack and
            // invalidate frame.
            const SearchGraph::Arc arc = arcs[frame.next++];
            const std::int32_t pair = arc.reaction / 2;
            // A pair is used once per path, which also stops a step from going straight back over
            // its own pair.
            if (usedPair[static_cast<std::size_t>(pair)]) continue;
            // Must come before the onPath test, because the start is itself on the path and its
            // closing arc would be thrown away.
            if (arc.to == s) {
                if (path.size() >= 3 && !record()) {
                    stoppedEarly = true;
                    break;
                }
                continue;
            }
            if (arc.to < s || onPath[static_cast<std::size_t>(arc.to)]) continue;
            // The clock is read once in 4096 path extensions, counted across all starts, so a
            // search with fewer extensions does not test the time limit.
            if ((++ticks & 0xfff) == 0 && std::chrono::steady_clock::now() - started > limits.maxTime) {
                stoppedEarly = true;
                break;
            }
            usedPair[static_cast<std::size_t>(pair)] = 1;
            onPath[static_cast<std::size_t>(arc.to)] = 1;
            path.push_back(arc.to);
            stack.push_back({arc.to, 0, pair});
        }
        if (stoppedEarly) {
            stack.clear();
        }
    }
    return loops;
}

// Completion over dense balances. Species are renumbered compactly, so that a
// stray index in a reaction record costs no more than a valid one; entries
// exist only for species a step has touched.
class Completer {
public:
    // Copies the forward records once and keeps a reference, so the model must outlive the object
    // and keep its reactions unchanged while it is in use. A last reaction without a partner forms
    // no pair.
    explicit Completer(const kinetics::System& model) : model_(model), count_(model.reactions.size())
    {
        std::unordered_map<std::int32_t, std::int32_t> compact;
        // Numbers species by first appearance: 7, 2, 7 becomes 0, 1, 0.
        auto id = [&compact](std::int32_t s) {
            if (s < 0) return std::int32_t{-1};
            return compact.emplace(s, static_cast<std::int32_t>(compact.size())).first->second;
        };
        // Forward records of the pairs, as (r0, r1, p0, p1) in compact numbering.
        for (std::size_t i = 0; 2 * i + 1 < count_; ++i) {
            const kinetics::Reaction& r = model.reactions[2 * i];
            pairs_.push_back({id(r.reactant0), id(r.reactant1), id(r.product0), id(r.product1)});
        }
        balance_.assign(compact.size(), 0);
        present_.assign(compact.size(), 0);
        pairStamp_.assign(pairs_.size(), 0);
    }

    // Returns whether all species balance after one pass over the unused pairs in index order.
    // Steps A+X=B, B=C, C=A+Y leave X at 1 and Y at -1; an unused pair X=Y then runs in reverse,
    // taking up Y and giving X, and both end at 0. The added steps stay on the cycle even when the
    // result is false.
    bool complete(ReactionCycle& cycle)
    {
        // A new stamp makes the marks of the previous cycle stale without clearing the table.
        ++stamp_;
        for (std::int32_t r : cycle.reactions) {
            apply(r);
            if (r >= 0 && static_cast<std::size_t>(r / 2) < pairs_.size()) pairStamp_[static_cast<std::size_t>(r / 2)] = stamp_;
        }
        if (count_ >= 2) {
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                if (pairStamp_[i] == stamp_) continue;
                const StepReagents& p = pairs_[i];
                if (p.consumed0 < 0 || p.produced0 < 0) continue;
                if (touched_.empty()) continue;
                // Only pairs whose species have all been touched by the loop qualify, so an added
                // step brings in no new species.
                if (!has(p.consumed0) || !has(p.produced0)) continue;
                if ((p.consumed1 >= 0 && !has(p.consumed1)) || (p.produced1 >= 0 && !has(p.produced1))) continue;
                const auto fwd = static_cast<std::int32_t>(2 * i);
                // A positive balance means the species is taken up more than given back, so the
                // pair runs in the direction that produces it.
                const std::int32_t step = balance_[static_cast<std::size_t>(p.consumed0)] > 0 ? fwd + 1 : fwd;
                // The species steps keep the model's own numbering.
                const StepReagents named = stepReagents(model_, step);
                addCycleStep(cycle, step, named.consumed0, named.produced0);
                apply(step);
            }
        }
        bool balanced = true;
        for (std::int32_t s : touched_) {
            if (balance_[static_cast<std::size_t>(s)] != 0) balanced = false;
            balance_[static_cast<std::size_t>(s)] = 0;
            present_[static_cast<std::size_t>(s)] = 0;
        }
        touched_.clear();
        return balanced;
    }

private:
    bool has(std::int32_t s) const { return present_[static_cast<std::size_t>(s)] != 0; }

    void add(std::int32_t s, int delta)
    {
        if (s < 0) return;
        const auto i = static_cast<std::size_t>(s);
        if (!present_[i]) {
            present_[i] = 1;
            touched_.push_back(s);
        }
        balance_[i] += delta;
    }

    void apply(std::int32_t reaction)
    {
        if (reaction < 0 || static_cast<std::size_t>(reaction / 2) >= pairs_.size()) return;
        const StepReagents& p = pairs_[static_cast<std::size_t>(reaction / 2)];
        const bool forward = reaction % 2 == 0;
        add(forward ? p.consumed0 : p.produced0, 1);
        add(forward ? p.consumed1 : p.produced1, 1);
        add(forward ? p.produced0 : p.consumed0, -1);
        add(forward ? p.produced1 : p.consumed1, -1);
    }

    const kinetics::System& model_;
    std::size_t count_;
    std::vector<StepReagents> pairs_;
    std::vector<int> balance_;
    std::vector<char> present_;
    std::vector<std::int32_t> touched_;
    std::vector<std::uint32_t> pairStamp_;
    std::uint32_t stamp_ = 0;
};

}  // namespace

std::vector<std::vector<std::int32_t>> findGraphCycles(const CycleGraph& graph, const kinetics::System& model,
                                                       const CycleSearchLimits& limits, bool& stoppedEarly)
{
    const SearchGraph g(graph, model);
    auto loops = searchLoops(g, limits, stoppedEarly);
    for (auto& loop : loops) {
        for (auto& node : loop) node = g.species[static_cast<std::size_t>(node)];
    }
    return loops;
}

bool completeThermodynamicCycle(ReactionCycle& cycle, const kinetics::System& model)
{
    Completer completer(model);
    return completer.complete(cycle);
}

CycleSearchResult findThermodynamicCycles(const kinetics::System& model, const CycleSearchLimits& limits)
{
    CycleSearchResult result;
    // A skipped scheme gives an empty result without a warning. 30 reactions are still searched;
    // 31 are not if the linked count is present and nonzero.
    if (model.reactions.size() > kRepetitionSearchLimit && model.metadata.preprocessedLinkedReactionCount &&
        *model.metadata.preprocessedLinkedReactionCount != 0) {
        return result;
    }

    const SearchGraph g(buildCycleGraph(model), model);
    const auto loops = searchLoops(g, limits, result.stoppedEarly);
    result.speciesLoops = loops.size();

    Completer completer(model);
    LoopSet seenPairs;
    std::vector<std::int32_t> key;
    for (const auto& loop : loops) {
        ReactionCycle cycle;
        const std::size_t len = loop.size();
        for (std::size_t k = 0; k < len; ++k) {
            const std::int32_t from = loop[k];
            const std::int32_t to = loop[(k + 1) % len];
            // Loops are stored in the direction they were walked, so each step, the closing one
            // included, has an arc.
            addCycleStep(cycle, g.reactionBetween(from, to), g.species[static_cast<std::size_t>(from)],
                         g.species[static_cast<std::size_t>(to)]);
        }
        if (!completer.complete(cycle)) continue;
        // Direction and order are dropped from the key: reactions 0, 2, 5 and 4, 3, 1 both become
        // pairs 0, 1, 2, and the first cycle found is kept.
        key.clear();
        for (std::int32_t r : cycle.reactions) key.push_back(r / 2);
        std::sort(key.begin(), key.end());
        key.erase(std::unique(key.begin(), key.end()), key.end());
        if (!seenPairs.insert(key).second) continue;
        cycle.description = describeCycle(cycle, model);
        cycle.product = 1.0;
        result.cycles.push_back(std::move(cycle));
    }
    std::stable_sort(result.cycles.begin(), result.cycles.end(),
                     [](const ReactionCycle& a, const ReactionCycle& b) { return a.reactions.size() < b.reactions.size(); });

    if (result.stoppedEarly) {
        spdlog::warn("Thermodynamic cycle search stopped early after {} species loops (limits: {} loops, {} ms); "
                     "using the {} cycles found so far.",
                     result.speciesLoops, limits.maxLoops, limits.maxTime.count(), result.cycles.size());
    }
    return result;
}

// The stoppedEarly flag is not passed on here; the logged warning is the only sign of an
// incomplete search.
std::vector<ReactionCycle> findThermodynamicCycles(const kinetics::System& model)
{
    return findThermodynamicCycles(model, CycleSearchLimits{}).cycles;
}

}  // namespace fitting

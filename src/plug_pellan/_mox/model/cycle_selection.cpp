/*
 * Holds the logic behind choosing which thermodynamic cycles constrain a fit. The init functions
 * take the searched cycles, lay the model's saved paths back over them and fall back on an
 * automatic pick when nothing could be restored. Cycles coming from outside are matched to listed
 * ones by their set of reaction pairs, so a different start or direction doesn't matter. The
 * selection is a list of indices into the cycles, and the redundancy flags are derived from both,
 * so each change of selection made through the methods ends by recomputing them. Reversing or
 * rotating a cycle rewrites its description from the steps.
 */
#include "plug_pellan/_mox/model/cycle_selection.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "fitting/constraints/cycle_rank.h"
#include "fitting/constraints/path_constraints.h"
#include "fitting/constraints/thermodynamic_cycles.h"
#include "kinetics/model/system.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox {

namespace {

// Keeps the pair and replaces the direction: 4 or 5 becomes 5 with direction -1, and 4 with +1.
std::int32_t directedStep(std::int32_t reaction, std::int32_t direction)
{
    return (reaction / 2) * 2 + (direction < 0 ? 1 : 0);
}

// A step without a sign counts as forward, and so does a sign of 0, so callers get only 1 or -1.
int direction(const fitting::ReactionCycle& cycle, std::size_t k)
{
    return k < cycle.signs.size() && cycle.signs[k] < 0 ? -1 : 1;
}

// Key i belongs to cycle i, so a match found among the keys serves directly as a cycle index.
std::vector<std::vector<std::int32_t>> pairSets(const std::vector<fitting::ReactionCycle>& cycles)
{
    std::vector<std::vector<std::int32_t>> keys;
    keys.reserve(cycles.size());
    for (const auto& cycle : cycles) keys.push_back(cyclePairSet(cycle));
    return keys;
}

// The first listed cycle over the same pairs that is not selected yet, -1 when none.
int unselectedWithPairs(const CycleEditorState& state, const std::vector<std::vector<std::int32_t>>& keys,
                        const fitting::ReactionCycle& cycle)
{
    const std::vector<std::int32_t> key = cyclePairSet(cycle);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Skipping selected cycles keeps each index in the selection once, and lets two saved
        // paths over the same pairs take two different listed cycles.
        if (keys[i] == key && state.selectionPosition(static_cast<int>(i)) < 0) return static_cast<int>(i);
    }
    return -1;
}

// The saved cycles back on the listed ones with the same pairs, in saved order.
void restoreSaved(CycleEditorState& state, const std::vector<fitting::ReactionCycle>& saved)
{
    const auto keys = pairSets(state.cycles);
    for (const fitting::ReactionCycle& path : saved) {
        const int index = unselectedWithPairs(state, keys, path);
        // A saved path whose pairs match no free cycle of the present model is dropped.
        if (index < 0) continue;
        fitting::ReactionCycle& listed = state.cycles[static_cast<std::size_t>(index)];
        // The listed cycle takes the saved start, direction and wording. Its pair set stays the
        // same, so the keys computed before the loop remain valid.
        listed.reactions.clear();
        listed.signs.clear();
        for (std::size_t k = 0; k < path.reactions.size(); ++k) {
            listed.reactions.push_back(directedStep(path.reactions[k], direction(path, k)));
            listed.signs.push_back(direction(path, k));
        }
        listed.description = path.description;
        state.selection.push_back(index);
    }
}

}  // namespace

std::string cycleStepText(const fitting::ReactionCycle& cycle, const kinetics::System& model)
{
    std::string text;
    std::string r0, r1, p0, p1;
    for (std::size_t k = 0; k < cycle.reactions.size(); ++k) {
        // The pair's forward record: the direction alone says which way the step runs.
        reactionReagentNames(model, (cycle.reactions[k] / 2) * 2, r0, r1, p0, p1);
        const bool forward = direction(cycle, k) > 0;
        // Only the first step writes where it starts; later steps add just their end. Pairs A=B
        // and B=C run forward give "A", "A=B", then "A=B=C".
        if (k == 0) text += forward ? r0 : p0;
        text += '=';
        text += forward ? p0 : r0;
    }
    return text;
}

void rebuildDescription(fitting::ReactionCycle& cycle, const kinetics::System& model)
{
    if (cycle.reactions.empty()) return;
    cycle.description = cycleStepText(cycle, model);
}

// Both the order and the direction of the steps change. Reactions 0, 2, 5 with signs +, +, - are
// first reordered to 5, 2, 0 with -, +, +; negating the signs then gives 4, 3, 1 with +, -, -.
void reverseCycle(fitting::ReactionCycle& cycle, const kinetics::System& model)
{
    std::reverse(cycle.reactions.begin(), cycle.reactions.end());
    std::reverse(cycle.signs.begin(), cycle.signs.end());
    for (std::size_t k = 0; k < cycle.signs.size(); ++k) {
        cycle.signs[k] = -cycle.signs[k];
        if (k < cycle.reactions.size()) cycle.reactions[k] = directedStep(cycle.reactions[k], cycle.signs[k]);
    }
    rebuildDescription(cycle, model);
}

void rotateCycle(fitting::ReactionCycle& cycle, const kinetics::System& model)
{
    if (cycle.reactions.empty()) return;
    // Signs rotate by the same one step as the reactions, so each stays with its own. The early
    // return matters, since an empty list has no second element to rotate to.
    std::rotate(cycle.reactions.begin(), cycle.reactions.begin() + 1, cycle.reactions.end());
    if (!cycle.signs.empty()) std::rotate(cycle.signs.begin(), cycle.signs.begin() + 1, cycle.signs.end());
    rebuildDescription(cycle, model);
}

std::vector<std::int32_t> cyclePairSet(const fitting::ReactionCycle& cycle)
{
    std::vector<std::int32_t> pairs;
    pairs.reserve(cycle.reactions.size());
    for (std::int32_t r : cycle.reactions) pairs.push_back(r / 2);
    // Sorting comes first because unique drops only neighbouring duplicates. Reactions 5, 0, 2, 4
    // give pairs 2, 0, 1, 2 and end as 0, 1, 2.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

std::string cyclesSelectionText(const std::vector<fitting::ReactionCycle>& cycles, const std::vector<int>& selection)
{
    std::string text;
    for (int index : selection) {
        if (index < 0 || static_cast<std::size_t>(index) >= cycles.size()) continue;
        text += "\nPATH:\n";
        text += cycles[static_cast<std::size_t>(index)].description;
    }
    return text;
}

void CycleEditorState::init(const kinetics::System& model)
{
    init(fitting::findThermodynamicCycles(model), model);
}

void CycleEditorState::init(std::vector<fitting::ReactionCycle> searched, const kinetics::System& model)
{
    cycles = std::move(searched);
    selection.clear();
    // Set before any pick, because the independence tests take it as their number of columns.
    reactionCount = static_cast<int>(model.reactions.size());
    const std::string saved = thermoCyclesReactionText(model);
    if (!saved.empty()) restoreSaved(*this, fitting::parsePathsFromText(saved, model));
    // Reached with an empty selection both when no text was saved and when none of its paths
    // matched.
    if (selection.empty()) autopick();
    updateRedundancy();
}

bool CycleEditorState::hasCycle(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < cycles.size();
}

int CycleEditorState::selectionPosition(int index) const
{
    const auto it = std::find(selection.begin(), selection.end(), index);
    return it == selection.end() ? -1 : static_cast<int>(it - selection.begin());
}

void CycleEditorState::toggleSelection(int index)
{
    if (!hasCycle(index)) return;
    const auto it = std::find(selection.begin(), selection.end(), index);
    if (it != selection.end()) {
        selection.erase(it);
    } else {
        // A cycle selected again goes to the end, not back to its former place.
        selection.push_back(index);
    }
    updateRedundancy();
}

void CycleEditorState::autopick()
{
    selection.clear();
    const auto keys = pairSets(cycles);
    for (const fitting::ReactionCycle& picked : fitting::selectIndependentCycles(cycles, reactionCount)) {
        // The picker returns cycles rather than indices, so each is traced back to its place in
        // the list by its pairs.
        const int index = unselectedWithPairs(*this, keys, picked);
        if (index >= 0) selection.push_back(index);
    }
    updateRedundancy();
}

void CycleEditorState::updateRedundancy()
{
    redundant.assign(cycles.size(), 0);
    std::vector<fitting::ReactionCycle> selected;
    selected.reserve(selection.size());
    for (int index : selection) {
        if (hasCycle(index)) selected.push_back(cycles[static_cast<std::size_t>(index)]);
    }
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        // Selected cycles keep the 0 assigned above; only the others are tested, each against the
        // whole selection.
        if (selectionPosition(static_cast<int>(i)) >= 0) continue;
        if (!fitting::isCycleIndependentOfSet(cycles[i], selected, reactionCount)) redundant[i] = 1;
    }
}

}  // namespace mox

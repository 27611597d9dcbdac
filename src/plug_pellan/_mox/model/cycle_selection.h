#pragma once
// The cycle editor's state without the widgets: every thermodynamic cycle of a
// model, which of them constrain the fit (in the order chosen), which others
// depend on that choice, and how each selected cycle is oriented and written.
//
// A step keeps the search's convention: reaction 2i when it runs pair i from
// the forward record's reactants to its products (direction +1), 2i+1 the
// other way (-1). Reversing a cycle flips both.

#include <cstdint>
#include <string>
#include <vector>

#include "fitting/constraints/reaction_cycle.h"

namespace kinetics {
class System;
}

namespace mox {

// "B=C=A=B": the first reactant or product of each pair's forward record, as
// the direction of the step says. Empty without steps.
std::string cycleStepText(const fitting::ReactionCycle& cycle, const kinetics::System& model);
// Rewrites the description from the steps; a cycle without steps is left alone.
void rebuildDescription(fitting::ReactionCycle& cycle, const kinetics::System& model);

// The same loop run the other way, and started one step later.
void reverseCycle(fitting::ReactionCycle& cycle, const kinetics::System& model);
void rotateCycle(fitting::ReactionCycle& cycle, const kinetics::System& model);

// The reaction pairs a cycle uses, ascending and once each: two cycles with the
// same set are the same loop whatever their start and direction.
std::vector<std::int32_t> cyclePairSet(const fitting::ReactionCycle& cycle);

// The saved text of the selected cycles: "\nPATH:\n" and the description of each.
std::string cyclesSelectionText(const std::vector<fitting::ReactionCycle>& cycles, const std::vector<int>& selection);

struct CycleEditorState {
    std::vector<fitting::ReactionCycle> cycles;
    // Cycle indices in the order selected, each at most once.
    std::vector<int> selection;
    // Per cycle: not selected and linearly dependent on the selection.
    std::vector<char> redundant;
    // Directed reactions of the model (columns of the rank tests).
    int reactionCount = 0;

    // The model's cycles with its saved text restored (else the automatic pick).
    void init(const kinetics::System& model);
    // The same over cycles already searched.
    void init(std::vector<fitting::ReactionCycle> searched, const kinetics::System& model);

    bool hasCycle(int index) const;
    // Position of the cycle in the selection, -1 when unselected.
    int selectionPosition(int index) const;
    void toggleSelection(int index);
    void autopick();
    void updateRedundancy();
};

}  // namespace mox

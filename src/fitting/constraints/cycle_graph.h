#pragma once
// The species graph of a model's reaction pairs and the reaction text and
// orientation of thermodynamic cycles over it. Shared by the cycle search, the
// path constraints and the constraint rows.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fitting/constraints/reaction_cycle.h"

namespace kinetics {
class System;
}

namespace fitting {

struct CycleGraph {
    // Every species of a usable pair, once, in order of first appearance.
    std::vector<std::int32_t> nodes;
    // Neighbours without repeats, in the order their edges were first added.
    std::map<std::int32_t, std::vector<std::int32_t>> adjacency;
    // The directed reaction carrying each edge; a later pair overwrites an earlier one.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> edgeReaction;
};

// What one directed step consumes and produces, read from its pair's forward
// record (an odd index swaps the sides); -1 for none.
struct StepReagents {
    std::int32_t consumed0 = -1;
    std::int32_t consumed1 = -1;
    std::int32_t produced0 = -1;
    std::int32_t produced1 = -1;
};

// All -1 for a reaction whose pair is not in the model.
StepReagents stepReagents(const kinetics::System& model, std::int32_t reaction);

// Pairs whose forward record lacks a first reactant or product add nothing.
CycleGraph buildCycleGraph(const kinetics::System& model);

// "B=C=A=B", "A+B=C=D", steps that do not chain separated by ";".
std::string describeCycle(const ReactionCycle& cycle, const kinetics::System& model);

// Reverses cycles so that loops sharing a species step tend to run through it
// in opposite directions, and renews their descriptions.
void orientCycles(std::vector<ReactionCycle>& cycles, const kinetics::System& model);

}  // namespace fitting

#pragma once
// A thermodynamic cycle of the reaction network or a user path, and the names
// of the rate constants its steps refer to.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fitting {

struct ReactionCycle {
    // Cycles: the directed reaction traversed (2i or 2i+1). Paths: the pair's
    // forward index 2i.
    std::vector<std::int32_t> reactions;
    // +1 or -1 per step. Cycles: +1 for an even reaction index. Paths: +1 when
    // the step runs the pair forward.
    std::vector<std::int32_t> signs;
    // (from species, to species) per step; empty for paths.
    std::vector<std::pair<std::int32_t, std::int32_t>> speciesSteps;
    // Reaction text of the loop or path; also the label of its constraint row.
    std::string description;
    // Target product of the equilibrium constants along the steps.
    double product = 1.0;

    bool operator==(const ReactionCycle&) const = default;
};

// "k+1" for reaction 0, "k-1" for 1, "k+2" for 2, ...
std::string formatRateName(int reaction);
// The inverse of formatRateName, lenient about the second character (anything
// but '-' reads as forward); -1 when the text names no rate constant.
int parseRateName(std::string_view name);

// Appends one step: the reaction, its sign by parity and the species step.
void addCycleStep(ReactionCycle& cycle, std::int32_t reaction, std::int32_t from, std::int32_t to);

}  // namespace fitting

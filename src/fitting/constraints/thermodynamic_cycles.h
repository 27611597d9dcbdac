#pragma once
// Closed loops of reversible steps in a model's reaction network: a depth-first
// search over the species graph, completion of each loop with further pairs
// until every species balances, and de-duplication by the set of pairs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fitting/constraints/cycle_graph.h"
#include "fitting/constraints/reaction_cycle.h"

namespace kinetics {
class System;
}

namespace fitting {

// The search is exhaustive and exponential in the worst case (a 6x6 lattice of
// species has over a million loops); it runs on the main thread when a model is
// edited, so it stops at whichever limit comes first and keeps what it found.
struct CycleSearchLimits {
    std::size_t maxLoops = 100000;
    std::chrono::milliseconds maxTime{5000};
};

struct CycleSearchResult {
    // Balanced, distinct, shortest first.
    std::vector<ReactionCycle> cycles;
    // Distinct species loops the search found, before completion.
    std::size_t speciesLoops = 0;
    // A limit stopped the search; `cycles` come from the loops found until then.
    bool stoppedEarly = false;
};

// The species loops of the graph (at least 3 species each), each rotated to
// start at the species whose name hashes smallest, in order of discovery.
// Loops are counted until a further distinct one would exceed limits.maxLoops.
std::vector<std::vector<std::int32_t>> findGraphCycles(const CycleGraph& graph, const kinetics::System& model,
                                                       const CycleSearchLimits& limits, bool& stoppedEarly);

// Balances the loop with further pairs (ascending); false when it cannot be closed.
bool completeThermodynamicCycle(ReactionCycle& cycle, const kinetics::System& model);

// With the default limits; a stopped search logs a warning.
std::vector<ReactionCycle> findThermodynamicCycles(const kinetics::System& model);
CycleSearchResult findThermodynamicCycles(const kinetics::System& model, const CycleSearchLimits& limits);

}  // namespace fitting

#pragma once
// Products of rate constants around cycles and paths, for display and for the
// check before a constrained fit.

#include <vector>

#include "fitting/constraints/reaction_cycle.h"

namespace fitting {

// Product over the steps of k^sign, rates indexed by reaction; values at or
// below 1e-15 (and NaN) count as 1e-15, steps outside the vector are skipped.
double computeCycleEquilibriumProduct(const ReactionCycle& cycle, const std::vector<double>& rates);
std::vector<double> computeEquilibriumProducts(const std::vector<ReactionCycle>& cycles,
                                               const std::vector<double>& rates);

// True when a step's pair has a forward or reverse rate of exactly 0.
bool constraintsContainZeroRate(const std::vector<ReactionCycle>& cycles, const std::vector<double>& rates);

}  // namespace fitting

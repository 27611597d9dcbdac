#pragma once
// Products of rate constants around cycles and paths, for display and for the
// check before a constrained fit.

#include <vector>

#include "fitting/constraints/reaction_cycle.h"

namespace fitting {

// Product over the steps of K^sign, K = k+ / k- of the step's reaction pair:
// 1 around a cycle under detailed balance, and what the fit's constraint rows
// hold at a path's target. A pair counts once, with the sign of its last step.
// Rates indexed by reaction; values at or below 1e-15 (and NaN) count as
// 1e-15; a step whose pair lies outside the vector is skipped.
double computeCycleEquilibriumProduct(const ReactionCycle& cycle, const std::vector<double>& rates);
std::vector<double> computeEquilibriumProducts(const std::vector<ReactionCycle>& cycles,
                                               const std::vector<double>& rates);

// True when a step's pair has a forward or reverse rate of exactly 0.
bool constraintsContainZeroRate(const std::vector<ReactionCycle>& cycles, const std::vector<double>& rates);

}  // namespace fitting

#pragma once
// The products of the fitted equilibrium constants around each cycle or path,
// as the results show them: "{:3.2f}" values separated by ", ".

#include <string>
#include <vector>

#include "fitting/constraints/reaction_cycle.h"
#include "fitting/results/fit_results.h"
#include "kinetics/model/system.h"

namespace fitting {

// Empty when a step names a reaction outside the model or a rate constant is
// missing from the results.
std::string formatEquilibriumProducts(const kinetics::System& system, const FitResults& results,
                                      const std::vector<ReactionCycle>& cycles);

}  // namespace fitting

#pragma once
// User path constraints: chains of reaction steps written as text in sections
// opened by "PATH:", each held to a saved target product of its equilibrium
// constants.
//
//   PATH:
//   A = B = C
//   C + D = E

#include <string>
#include <string_view>
#include <vector>

#include "fitting/constraints/linear_constraints.h"
#include "fitting/constraints/reaction_cycle.h"

namespace kinetics {
class System;
}

namespace fitting {

struct PathConstraintResult {
    // The parsed paths, with saved targets applied.
    std::vector<ReactionCycle> paths;
    // One 1.0 per path.
    std::vector<double> products;
    // The input text unless it is blank, so that a rejected text is kept for the
    // user to correct.
    std::string text;
    // Empty when every step matched; otherwise the first step that matched
    // nothing, as written, and why. No path is given then.
    std::string error;
};

// The paths in text order; empty when the text is blank or any step of a
// well-formed section matches no reaction. Malformed sections are dropped.
std::vector<ReactionCycle> parsePathsFromText(std::string_view text, const kinetics::System& model);
// The same, naming the first unmatched step in `error` (cleared when all matched).
std::vector<ReactionCycle> parsePathsFromText(std::string_view text, const kinetics::System& model,
                                              std::string& error);

PathConstraintResult preparePathConstraints(std::string_view text, const kinetics::System& model);

// Rows of the model's path text with its saved targets (cols 0 without paths);
// a text that matches nothing is logged.
LinearConstraints buildPathConstraints(const kinetics::System& model, const FitParameterVector& params);

}  // namespace fitting

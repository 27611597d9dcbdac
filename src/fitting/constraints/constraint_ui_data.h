#pragma once
// The cycles and paths of a model with their current products, as the
// constraint editors show them and the fit preparation checks them.

#include <vector>

#include "fitting/constraints/reaction_cycle.h"

namespace kinetics {
class System;
}

namespace fitting {

struct ConstraintUIData {
    // The model's independent, oriented thermodynamic cycles.
    std::vector<ReactionCycle> cycles;
    // The user paths.
    std::vector<ReactionCycle> paths;
    std::vector<double> cycleProducts;
    std::vector<double> pathProducts;

    // Refills the cycles with products of 1.0; leaves the paths alone.
    void initCycles(const kinetics::System& model);
    // Rates indexed by reaction.
    void updateProducts(const std::vector<double>& rates);
    void clear();
};

// Cycles, the paths of the model's path text and both products from the
// model's current rate constants.
ConstraintUIData buildConstraintUI(const kinetics::System& model);

// The values of the model's rate-constant parameters in their list order,
// which is reaction order.
std::vector<double> modelRateValues(const kinetics::System& model);

}  // namespace fitting

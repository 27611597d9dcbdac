#pragma once
// Small hand-built models for the parameter, snapshot and series tests.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/system.h"

namespace kinetics::testing {

// One reversible step: reactant and product species indices (one or two each).
struct Step {
    std::vector<int> reactants;
    std::vector<int> products;
};

inline int slot(const std::vector<int>& side, std::size_t i) {
    return i < side.size() ? side[i] : -1;
}

// Appends the forward and the reverse reaction of each step.
inline void addSteps(System& model, std::initializer_list<Step> steps) {
    for (const Step& s : steps) {
        Reaction forward{slot(s.reactants, 0), slot(s.reactants, 1), slot(s.products, 0), slot(s.products, 1), -1};
        Reaction reverse{forward.product0, forward.product1, forward.reactant0, forward.reactant1, -1};
        model.reactions.push_back(forward);
        model.reactions.push_back(reverse);
    }
}

inline System makeModel(std::vector<std::string> species, std::initializer_list<Step> steps) {
    System model;
    model.species = std::move(species);
    addSteps(model, steps);
    return model;
}

// A new experiment with the given number of mixing steps, taking ids and
// mixing-step numbers from the counters as the editing commands do.
inline Experiment& addExperiment(System& model, int mixsteps, int masterId = -1) {
    Experiment e;
    e.id = model.nextExperimentId++;
    e.masterId = masterId;
    for (int m = 0; m < mixsteps; ++m) {
        Mixstep step;
        step.index = e.nextMixstepIndex++;
        step.duration = 1.0;
        e.mixsteps.push_back(step);
    }
    model.experiments.push_back(std::move(e));
    return model.experiments.back();
}

}  // namespace kinetics::testing

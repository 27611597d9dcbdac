#pragma once
// Text project files for the tests and benchmarks.

#include <string>

namespace xcore::document::testing {

// A model of `species` species, and `copies` experiments of `steps` mixing
// steps whose last step starts a series of `members` values; `modelLast`
// puts the model after the experiments.
inline std::string wideTextProject(int species, int steps, int members, int copies, bool modelLast) {
    std::string model = "model {\n reactions {\n";
    for (int i = 0; i + 1 < species; i += 2) model += " S" + std::to_string(i) + " = S" + std::to_string(i + 1) + "\n";
    model += " }\n}\n";
    std::string experiment = "experiment {\n name = e\n initial_concentrations {\n";
    for (int i = 0; i < steps; ++i) {
        experiment += "  mixstep {\n   __duration = 1\n";
        if (i + 1 == steps && members > 0) {
            experiment += "   S0 = 1";
            for (int k = 0; k < members; ++k) experiment += "," + std::to_string(k + 2);
            experiment += "\n";
        }
        experiment += "  }\n";
    }
    experiment += " }\n}\n";
    std::string experiments;
    for (int i = 0; i < copies; ++i) experiments += experiment;
    return modelLast ? experiments + model : model + experiments;
}

}  // namespace xcore::document::testing

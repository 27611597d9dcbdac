#pragma once
// What the project panel shows of the model: its display switches, its file
// name and its reaction text.

#include <string>

#include "kinetics/model/system.h"

namespace mox::panels {

// The model view's switches as the check widgets show them.
struct ModelDisplaySwitches {
    // A model that never said shows its network.
    int visualizeModel = 1;
    int modelFitIcons = 0;
    int modelReactionNumbers = 0;
    int modelRepeatReactionUI = 0;
    // Repeating reactions only means something for linked (preprocessed) reactions.
    int repeatReactionUIDisabled = 1;
};

ModelDisplaySwitches modelDisplaySwitches(const kinetics::SystemMetadata& metadata);

// The project's file name, "<none>" for a project never saved.
std::string modelFilenameText(const kinetics::System& model);

// The reaction text as the user typed it, else the canonical text, else "<none>".
std::string reactionDisplayText(const kinetics::SystemMetadata& metadata);

}  // namespace mox::panels

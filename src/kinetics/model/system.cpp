#include "kinetics/model/system.h"

#include <utility>

namespace kinetics {

namespace {

// Room for this many experiments is reserved up front, so that adding them to a
// new model does not move the ones already there.
constexpr std::size_t kReservedExperiments = 32;

}  // namespace

System::System() { experiments.reserve(kReservedExperiments); }

System::System(System&& other) noexcept { takeOver(other); }

System& System::operator=(System&& other) noexcept {
    if (this == &other) return *this;
    takeOver(other);
    compositeTraceCache.clear();
    return *this;
}

void System::takeOver(System& other) noexcept {
    species = std::move(other.species);
    reactions = std::move(other.reactions);
    experiments = std::move(other.experiments);
    parameters = std::move(other.parameters);
    // The id counter goes with the experiments, or ids would be handed out twice.
    nextExperimentId = other.nextExperimentId;
    metadata = std::move(other.metadata);
    systemFixedReagents = std::move(other.systemFixedReagents);
    repository = other.repository;
    other.species.clear();
    other.reactions.clear();
    other.experiments.clear();
    other.parameters.clear();
    other.systemFixedReagents.clear();
}

System System::clone() const {
    System copy;
    copy.species = species;
    copy.reactions = reactions;
    copy.experiments = experiments;
    copy.parameters = parameters;
    copy.nextExperimentId = nextExperimentId;
    copy.metadata = metadata;
    copy.systemFixedReagents = systemFixedReagents;
    copy.repository = repository;
    return copy;
}

}  // namespace kinetics

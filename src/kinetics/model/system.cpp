#include "kinetics/model/system.h"

#include <utility>

namespace kinetics {

namespace {

// Room for this many experiments is reserved up front, so that adding them to a
// new model does not move the ones already there.
constexpr std::size_t kReservedExperiments = 32;

// Every member a model passes on when moved or cloned: all but the cache.
template <class To, class From, class Carry>
void carryMembers(To& to, From& from, Carry carry) {
    carry(to.species, from.species);
    carry(to.reactions, from.reactions);
    carry(to.experiments, from.experiments);
    carry(to.parameters, from.parameters);
    // The id counter goes with the experiments, or ids would be handed out twice.
    carry(to.nextExperimentId, from.nextExperimentId);
    carry(to.metadata, from.metadata);
    carry(to.systemFixedReagents, from.systemFixedReagents);
    carry(to.repository, from.repository);
}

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
    carryMembers(*this, other, [](auto& to, auto& from) { to = std::move(from); });
    other.species.clear();
    other.reactions.clear();
    other.experiments.clear();
    other.parameters.clear();
    other.systemFixedReagents.clear();
}

System System::clone() const {
    System copy;
    carryMembers(copy, *this, [](auto& to, const auto& from) { to = from; });
    return copy;
}

}  // namespace kinetics

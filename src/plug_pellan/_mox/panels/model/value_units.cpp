#include "plug_pellan/_mox/panels/model/value_units.h"

#include <charconv>

#include "plug_pellan/_mox/model/parameter_units.h"

namespace mox::panels {

std::string rateConstantUnit(int order) { return mox::rateConstantUnit(order, kConcentrationUnit); }

int reactionOrder(const kinetics::Reaction& reaction) { return mox::reactionOrder(reaction); }

std::string rateConstantUnitOf(const kinetics::System& model, const std::string& name)
{
    if (name.size() < 3 || name[0] != 'k' || (name[1] != '+' && name[1] != '-')) return {};
    int pair = 0;
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(name.data() + 2, last, pair);
    if (ec != std::errc() || end != last || pair < 1) return {};
    const std::size_t reaction = 2 * static_cast<std::size_t>(pair - 1) + (name[1] == '-' ? 1 : 0);
    if (reaction >= model.reactions.size()) return {};
    return rateConstantUnit(reactionOrder(model.reactions[reaction]));
}

std::string unitSuffix(const std::string& unit) { return " " + unit; }

}  // namespace mox::panels

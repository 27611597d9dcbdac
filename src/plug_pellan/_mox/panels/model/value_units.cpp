#include "plug_pellan/_mox/panels/model/value_units.h"

#include <charconv>

#include <fmt/format.h>

namespace mox::panels {

std::string rateConstantUnit(int order)
{
    const std::string uM = kConcentrationUnit;
    if (order <= 0) return uM + "/" + kTimeUnit;
    if (order == 1) return std::string("1/") + kTimeUnit;
    if (order == 2) return "1/(" + uM + " " + kTimeUnit + ")";
    if (order == 3) return "1/(" + uM + "\xB2 " + kTimeUnit + ")";
    return fmt::format("1/({}^{} {})", uM, order - 1, kTimeUnit);
}

int reactionOrder(const kinetics::Reaction& reaction)
{
    return (reaction.reactant0 >= 0 ? 1 : 0) + (reaction.reactant1 >= 0 ? 1 : 0);
}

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

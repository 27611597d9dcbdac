/*
 * Works out units from parameter names and kinds. A rate constant's name is parsed into a reaction
 * index, and that reaction's order gives the unit. Other kinds map to a fixed unit, to the model's
 * energy unit or to an empty string, which means no unit.
 */
#include "plug_pellan/_mox/panels/model/value_units.h"

#include <charconv>

#include "plug_pellan/_mox/model/parameter_units.h"

namespace mox::panels {

std::string rateConstantUnit(int order) { return mox::rateConstantUnit(order, kConcentrationUnit); }

int reactionOrder(const kinetics::Reaction& reaction) { return mox::reactionOrder(reaction); }

std::string rateConstantUnitOf(const kinetics::System& model, const std::string& name)
{
    // The shortest accepted name has three characters, such as k+1; the size test also keeps both
    // index reads in range.
    if (name.size() < 3 || name[0] != 'k' || (name[1] != '+' && name[1] != '-')) return {};
    int pair = 0;
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(name.data() + 2, last, pair);
    // The number must run to the end of the name and be at least 1, so k+2x, k+0 and an
    // overflowing number all give no unit.
    if (ec != std::errc() || end != last || pair < 1) return {};
    // Reactions are stored as forward, reverse pairs: k+2 gives index 2 and k-2 gives 3.
    const std::size_t reaction = 2 * static_cast<std::size_t>(pair - 1) + (name[1] == '-' ? 1 : 0);
    if (reaction >= model.reactions.size()) return {};
    return rateConstantUnit(reactionOrder(model.reactions[reaction]));
}

std::string parameterUnitOf(const kinetics::System& model, const std::string& name, kinetics::ParameterKind kind)
{
    using kinetics::ParameterKind;
    switch (kind) {
    case ParameterKind::RateConstant: return rateConstantUnitOf(model, name);
    case ParameterKind::Temperature: return kTemperatureUnit;
    case ParameterKind::Voltage: return kVoltageUnit;
    case ParameterKind::ActivationEnergy: {
        // The pair's other half ("_To") scales the rate and has none.
        const std::string exponent = "_Ea";
        // The strict size test demands some text before the suffix, so a bare "_Ea" gets no unit.
        const bool isExponent = name.size() > exponent.size() &&
                                name.compare(name.size() - exponent.size(), exponent.size(), exponent) == 0;
        return isExponent ? mox::activationEnergyUnit(model) : std::string();
    }
    default: return {};
    }
}

std::string activationEnergyTitle(const kinetics::System& model) { return "Ea " + mox::activationEnergyUnit(model); }

std::string unitSuffix(const std::string& unit) { return " " + unit; }

}  // namespace mox::panels

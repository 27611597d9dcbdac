/*
 * Builds the unit text for rate constants and activation energies, and derives a reaction's order
 * from its filled reactant slots.
 */
#include "plug_pellan/_mox/model/parameter_units.h"

#include <fmt/format.h>

namespace mox {

std::string rateConstantUnit(int order, std::string_view concentrationUnit)
{
    const std::string uM(concentrationUnit);
    constexpr const char* kTimeUnit = "s";
    if (order <= 0) return uM + "/" + kTimeUnit;
    if (order == 1) return std::string("1/") + kTimeUnit;
    if (order == 2) return "1/(" + uM + " " + kTimeUnit + ")";
    if (order == 3) return "1/(" + uM + "\xB2 " + kTimeUnit + ")";
    // Higher orders write the power out: order 4 with "uM" gives "1/(uM^3 s)".
    return fmt::format("1/({}^{} {})", uM, order - 1, kTimeUnit);
}

int reactionOrder(const kinetics::Reaction& reaction)
{
    return (reaction.reactant0 >= 0 ? 1 : 0) + (reaction.reactant1 >= 0 ? 1 : 0);
}

std::string activationEnergyUnit(const kinetics::System& model)
{
    // An unset switch counts as kJ.
    return model.metadata.ea_kcal.value_or(false) ? "kcal/mol" : "kJ/mol";
}

}  // namespace mox

/*
 * Turns each cycle into one number by loading the fitted rate constants of its steps into a table
 * indexed by reaction and passing that table to the cycle product; one unusable step empties the
 * whole text, not just its own entry.
 */
#include "fitting/driver/equilibrium_products.h"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "fitting/constraints/cycle_products.h"
#include "kinetics/model/reaction_names.h"

namespace fitting {

std::string formatEquilibriumProducts(const kinetics::System& system, const FitResults& results,
                                      const std::vector<ReactionCycle>& cycles)
{
    const auto reactions = static_cast<std::int64_t>(system.reactions.size());
    // Shared by all cycles, so reactions on none of them keep 0.0.
    std::vector<double> rates(system.reactions.size(), 0.0);
    std::string text;
    for (const ReactionCycle& cycle : cycles) {
        for (const std::int32_t r : cycle.reactions) {
            if (r < 0 || r >= reactions) return {};
            // Reactions pair up as even and odd neighbours: r = 5 gives forward 4, and r = 4 gives
            // the same, so both directions are loaded whichever way the cycle runs.
            const std::int32_t forward = r - r % 2;
            for (const std::int32_t reaction : {forward, forward + 1}) {
                if (reaction >= reactions) return {};
                const FitResults::ParameterResult* k = results.parameterByName(kinetics::rateName(reaction));
                if (k == nullptr) return {};
                rates[static_cast<std::size_t>(reaction)] = k->value;
            }
        }
        if (!text.empty()) text += ", ";
        text += fmt::format("{:3.2f}", computeCycleEquilibriumProduct(cycle, rates));
    }
    return text;
}

}  // namespace fitting

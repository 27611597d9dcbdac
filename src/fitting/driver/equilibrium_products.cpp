#include "fitting/driver/equilibrium_products.h"

#include <algorithm>
#include <cstddef>
#include <map>

#include <fmt/format.h>

#include "kinetics/model/reaction_names.h"

namespace fitting {

std::string formatEquilibriumProducts(const kinetics::System& system, const FitResults& results,
                                      const std::vector<ReactionCycle>& cycles)
{
    const auto reactions = static_cast<std::int64_t>(system.reactions.size());
    std::string text;
    for (const ReactionCycle& cycle : cycles) {
        // Reaction -> exponent; a later step on the same pair overwrites.
        std::map<std::int32_t, std::int32_t> exponents;
        const std::size_t steps = std::min(cycle.reactions.size(), cycle.signs.size());
        for (std::size_t s = 0; s < steps; ++s) {
            const std::int32_t r = cycle.reactions[s];
            if (r < 0 || r >= reactions) return {};
            const std::int32_t forward = r - r % 2;
            const std::int32_t d = cycle.signs[s];
            exponents[forward] = d;
            exponents[forward + 1] = -d;
        }
        double product = 1.0;
        for (const auto& [reaction, exponent] : exponents) {
            if (reaction >= reactions) return {};
            const FitResults::ParameterResult* k = results.parameterByName(kinetics::rateName(reaction));
            if (k == nullptr) return {};
            const double value = std::max(k->value, 1e-15);
            product = exponent > 0 ? product * value : product / value;
        }
        if (!text.empty()) text += ", ";
        text += fmt::format("{:3.2f}", product);
    }
    return text;
}

}  // namespace fitting

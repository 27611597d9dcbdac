#include "fitting/constraints/reaction_cycle.h"

#include <cctype>
#include <cstddef>

#include "kinetics/model/reaction_names.h"

namespace fitting {

std::string formatRateName(int reaction)
{
    return kinetics::rateName(reaction);
}

int parseRateName(std::string_view name)
{
    if (name.size() < 3 || name[0] != 'k') return -1;
    // Read like atoi: leading white space, an optional sign, digits up to the first non-digit.
    std::size_t i = 2;
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) {
        negative = name[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
        n = n * 10 + (name[i] - '0');
        // Any number this large names no reaction of a model.
        if (n > (1LL << 30)) return -1;
    }
    if (negative) n = -n;
    if (n <= 0) return -1;
    return static_cast<int>(2 * (n - 1) + (name[1] == '-' ? 1 : 0));
}

void addCycleStep(ReactionCycle& cycle, std::int32_t reaction, std::int32_t from, std::int32_t to)
{
    cycle.reactions.push_back(reaction);
    cycle.signs.push_back(reaction % 2 == 0 ? 1 : -1);
    cycle.speciesSteps.emplace_back(from, to);
}

}  // namespace fitting

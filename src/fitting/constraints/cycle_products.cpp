/*
 * Turns rate constants into one equilibrium product per cycle and scans the cycles' pairs for
 * rates that are exactly zero. The list version calls the single-cycle one for each cycle, so
 * results keep the order of the cycles. The zero scan reads the raw rates because the product
 * raises them to a small positive floor, which hides a zero from its result.
 */
#include "fitting/constraints/cycle_products.h"

#include <cstddef>
#include <map>

namespace fitting {

namespace {

constexpr double kRateFloor = 1e-15;

}  // namespace

double computeCycleEquilibriumProduct(const ReactionCycle& cycle, const std::vector<double>& rates)
{
    // Written so that NaN also takes the floor.
    const auto floored = [&rates](std::size_t r) { return rates[r] > kRateFloor ? rates[r] : kRateFloor; };
    // Keyed by forward index, so reactions 4 and 5 share the entry 4.
    std::map<std::size_t, std::int32_t> pairs;
    for (std::size_t k = 0; k < cycle.reactions.size(); ++k) {
        const std::int32_t r = cycle.reactions[k];
        if (r < 0) continue;
        const auto forward = static_cast<std::size_t>(r - r % 2);
        if (forward + 1 >= rates.size()) continue;
        pairs[forward] = k < cycle.signs.size() ? cycle.signs[k] : 1;
    }
    double product = 1.0;
    for (const auto& [forward, sign] : pairs) {
        const double K = floored(forward) / floored(forward + 1);
        // With rates 6 and 2, K is 3: a positive sign multiplies by 3, any other sign, 0 included,
        // divides by 3.
        product = sign > 0 ? product * K : product / K;
    }
    return product;
}

std::vector<double> computeEquilibriumProducts(const std::vector<ReactionCycle>& cycles,
                                               const std::vector<double>& rates)
{
    std::vector<double> out;
    out.reserve(cycles.size());
    for (const ReactionCycle& cycle : cycles) out.push_back(computeCycleEquilibriumProduct(cycle, rates));
    return out;
}

bool constraintsContainZeroRate(const std::vector<ReactionCycle>& cycles, const std::vector<double>& rates)
{
    for (const ReactionCycle& cycle : cycles) {
        for (std::int32_t r : cycle.reactions) {
            const long long f = static_cast<long long>(r / 2) * 2;
            if (f >= 0 && static_cast<std::size_t>(f) < rates.size() && rates[static_cast<std::size_t>(f)] == 0.0) {
                return true;
            }
            if (f + 1 >= 0 && static_cast<std::size_t>(f + 1) < rates.size() &&
                rates[static_cast<std::size_t>(f + 1)] == 0.0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace fitting

/*
 * Checks the text that lists the equilibrium product of each cycle, with two decimals and a comma
 * between cycles. Small helpers build fit results with named rate constants and cycles made only
 * of reactions and signs. Constants are looked up by name, and a single missing one empties the
 * whole text.
 */
#include "fitting/driver/equilibrium_products.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/constraints/cycle_fixture.h"
#include "kinetics/model/reaction_names.h"

namespace {

using fitting::FitResults;
using fitting::ReactionCycle;

// List position is the reaction index, so a shorter list leaves out the last constants.
FitResults rates(const std::vector<double>& k)
{
    FitResults r;
    for (std::size_t i = 0; i < k.size(); ++i) {
        FitResults::ParameterResult p;
        p.name = kinetics::rateName(static_cast<int>(i));
        p.value = k[i];
        r.parameters.push_back(p);
    }
    return r;
}

ReactionCycle steps(std::vector<std::int32_t> reactions, std::vector<std::int32_t> signs)
{
    ReactionCycle c;
    c.reactions = std::move(reactions);
    c.signs = std::move(signs);
    return c;
}

TEST(FormatEquilibriumProducts, ProductsOfEachCycleInOrder)
{
    const kinetics::System m = cycletest::model({"A = B", "B = C", "C = A"});
    const FitResults r = rates({2.0, 1.0, 3.0, 0.5, 0.25, 4.0});
    struct Case {
        const char* name;
        std::vector<ReactionCycle> cycles;
        std::string expected;
    };
    // The repeated pair gives 1 / 2 from its second step alone; multiplying both steps would give
    // 1.00. Reaction 6 lies past the last index, 5, and empties the text even though the first
    // cycle is valid.
    const std::vector<Case> cases = {
        // (2 / 1) (3 / 0.5) (0.25 / 4)
        {"loop", {steps({0, 2, 4}, {1, 1, 1})}, "0.75"},
        // A reverse step divides by the forward constant: 1 / 2.
        {"reverse step", {steps({1}, {-1})}, "0.50"},
        // (2 / 1), then (0.5 / 3) (0.25 / 4)
        {"two cycles", {steps({0}, {1}), steps({2, 4}, {-1, 1})}, "2.00, 0.01"},
        // The later step on the same pair wins.
        {"repeated pair", {steps({0, 1}, {1, -1})}, "0.50"},
        {"reaction outside the model", {steps({0}, {1}), steps({6}, {1})}, ""},
        {"none", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitting::formatEquilibriumProducts(m, r, c.cycles), c.expected) << c.name;
}

TEST(FormatEquilibriumProducts, MissingRateEmptiesTheTextAndTinyRatesAreFloored)
{
    const kinetics::System m = cycletest::model({"A = B", "B = C", "C = A"});
    // The sixth constant, k-3, is absent. The first cycle alone would give 2.00, yet nothing is
    // shown.
    FitResults missing = rates({2.0, 1.0, 3.0, 0.5, 0.25});
    EXPECT_EQ(fitting::formatEquilibriumProducts(m, missing, {steps({0}, {1}), steps({4}, {1})}), "");

    // k+1 = 0 counts as 1e-15: 1e-15 / 1e-15 = 1.
    const FitResults zero = rates({0.0, 1e-15});
    // Two constants are enough here because the cycle uses only the first pair. The odd index with
    // sign 1 still means k+1 / k-1.
    EXPECT_EQ(fitting::formatEquilibriumProducts(m, zero, {steps({1}, {1})}), "1.00");
}

}  // namespace

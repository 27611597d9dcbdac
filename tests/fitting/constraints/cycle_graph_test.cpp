/*
 * Checks the numbering that links rate names, graph edges, cycle steps and rate vectors: pair i,
 * counted from 0, owns reaction 2i forward and 2i+1 backward. Small models from the fixture, whose
 * species are numbered by first appearance, are turned into a graph or searched for cycles, and
 * the results are compared with hand-worked indices. Other cycles are put together step by step,
 * so that descriptions and equilibrium products are tested without the search.
 */
#include "fitting/constraints/cycle_graph.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/constraints/cycle_fixture.h"
#include "fitting/constraints/cycle_products.h"
#include "fitting/constraints/reaction_cycle.h"
#include "fitting/constraints/thermodynamic_cycles.h"

namespace {

using fitting::ReactionCycle;

TEST(RateNames, FormatAndParse)
{
    EXPECT_EQ(fitting::formatRateName(0), "k+1");
    EXPECT_EQ(fitting::formatRateName(1), "k-1");
    EXPECT_EQ(fitting::formatRateName(2), "k+2");
    EXPECT_EQ(fitting::formatRateName(9), "k-5");
    struct Case {
        const char* text;
        int reaction;
    };
    // Pair number n maps to 2(n-1), plus 1 for a minus: "k-5" gives 2*4+1 = 9. A second character
    // other than '-' reads as forward if digits follow ("kx3" gives 4); blanks before the digits
    // and text after them are tolerated. Zero, negative, missing or overflowing numbers give -1.
    for (const Case& c : {Case{"k-5", 9}, Case{"k+1", 0}, Case{"k-3", 5}, Case{"kx3", 4}, Case{"k+0", -1},
                          Case{"k5", -1}, Case{"x+1", -1}, Case{"k+", -1}, Case{"k+ 2", 2}, Case{"k+-2", -1},
                          Case{"k+3abc", 4}, Case{"k+abc", -1}, Case{"k+99999999999999", -1}}) {
        EXPECT_EQ(fitting::parseRateName(c.text), c.reaction) << c.text;
    }
}

TEST(CycleGraph, EdgesOfBimolecularPairs)
{
    // A, B, C, D become 0 to 3. Edges join reactants to products, not the two species of one side,
    // and A-C appears once in the adjacency although both pairs link it.
    const auto m = cycletest::model({"A+B=C+D", "C=A"});
    const auto g = fitting::buildCycleGraph(m);
    EXPECT_EQ(g.nodes, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(g.adjacency.at(0), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(g.adjacency.at(2), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(g.edgeReaction.at({1, 3}), 0);
    EXPECT_EQ(g.edgeReaction.at({3, 1}), 1);
    // The later pair C=A carries the edges between A and C.
    EXPECT_EQ(g.edgeReaction.at({2, 0}), 2);
    EXPECT_EQ(g.edgeReaction.at({0, 2}), 3);
}

TEST(CycleGraph, DescriptionsChainSingleSpeciesSteps)
{
    const auto m = cycletest::model({"A+B=C", "C=D", "D=A", "B=E"});
    struct Case {
        std::vector<std::int32_t> reactions;
        const char* text;
    };
    // A step is chained only if its whole left side equals the previous right side. D=A followed
    // by A+B=C shares just A, so a semicolon starts a new chain.
    for (const Case& c : {Case{{0, 2}, "A+B=C=D"}, Case{{4, 0}, "D=A;A+B=C"}, Case{{3, 1}, "D=C=A+B"},
                          Case{{1, 6}, "C=A+B;B=E"}, Case{{}, ""}}) {
        ReactionCycle cycle;
        for (std::int32_t r : c.reactions) fitting::addCycleStep(cycle, r, -1, -1);
        EXPECT_EQ(fitting::describeCycle(cycle, m), c.text);
    }
}

TEST(CycleGraph, OrientationRunsSharedStepsInOppositeDirections)
{
    // Both triangles of the square with a diagonal run C->A as found.
    const auto m = cycletest::model({"A=B", "B=C", "C=D", "D=A", "A=C"});
    auto cycles = fitting::findThermodynamicCycles(m);
    ASSERT_EQ(cycles.size(), 2u);
    // Reactions 5, 9, 7 run D->C->A->D. Turning the loop round reverses the order and swaps each
    // reaction for its partner, giving 6, 8, 4, so the diagonal is crossed by 9 in one triangle
    // and by 8 in the other.
    ASSERT_EQ(cycles[1].reactions, (std::vector<std::int32_t>{5, 9, 7}));
    fitting::orientCycles(cycles, m);
    EXPECT_EQ(cycles[0].reactions, (std::vector<std::int32_t>{2, 9, 0}));
    EXPECT_EQ(cycles[0].description, "B=C=A=B");
    EXPECT_EQ(cycles[1].reactions, (std::vector<std::int32_t>{6, 8, 4}));
    EXPECT_EQ(cycles[1].signs, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(cycles[1].speciesSteps, (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 0}, {0, 2}, {2, 3}}));
    EXPECT_EQ(cycles[1].description, "D=A=C=D");

    // A record without species steps (a user path) is left as it is.
    ReactionCycle path;
    path.reactions = {0, 2};
    path.signs = {1, -1};
    path.description = "kept";
    std::vector<ReactionCycle> list{cycles[0], path};
    fitting::orientCycles(list, m);
    EXPECT_EQ(list[1], path);
}

TEST(CycleProducts, ProductsAndZeroRates)
{
    ReactionCycle c;
    for (std::int32_t r : {2, 5, 0}) fitting::addCycleStep(c, r, -1, -1);
    const std::vector<double> rates{2.0, 3.0, 5.0, 7.0, 11.0, 13.0};
    // Each step brings the equilibrium constant of its pair, K2 = 5/7 forward,
    // 1/K3 = 13/11 backward, K1 = 2/3 forward.
    EXPECT_DOUBLE_EQ(fitting::computeCycleEquilibriumProduct(c, rates), 5.0 / 7.0 * (13.0 / 11.0) * (2.0 / 3.0));

    // k-1 = 0 or NaN counts as 1e-15, so the backward step gives 1e-15 / 1.
    ReactionCycle reverseOnly;
    fitting::addCycleStep(reverseOnly, 1, -1, -1);
    EXPECT_DOUBLE_EQ(fitting::computeCycleEquilibriumProduct(reverseOnly, {1.0, 0.0}), 1e-15);
    EXPECT_DOUBLE_EQ(fitting::computeCycleEquilibriumProduct(reverseOnly, {1.0, std::nan("")}), 1e-15);
    EXPECT_EQ(fitting::computeCycleEquilibriumProduct(ReactionCycle{}, rates), 1.0);
    // Steps whose pair lies beyond the rate vector are skipped.
    EXPECT_DOUBLE_EQ(fitting::computeCycleEquilibriumProduct(c, {2.0, 3.0}), 2.0 / 3.0);
    // k+2 is present here but k-2 is not, so the whole pair is skipped.
    EXPECT_DOUBLE_EQ(fitting::computeCycleEquilibriumProduct(c, {2.0, 3.0, 5.0}), 2.0 / 3.0);
    // Under detailed balance every cycle's product is 1.
    EXPECT_DOUBLE_EQ(fitting::computeCycleEquilibriumProduct(c, {2.0, 3.0, 5.0, 7.0, 2.0 * 5.0, 3.0 * 7.0}), 1.0);
    EXPECT_EQ(fitting::computeEquilibriumProducts({c, reverseOnly}, rates).size(), 2u);

    ReactionCycle forward;
    fitting::addCycleStep(forward, 2, -1, -1);
    // The step uses k+2, yet a zero in its partner k-2 counts too.
    EXPECT_TRUE(fitting::constraintsContainZeroRate({forward}, {1.0, 1.0, 1.0, 0.0}));
    // The zero belongs to a pair outside the cycle, and NaN is not taken for zero.
    EXPECT_FALSE(fitting::constraintsContainZeroRate({forward}, {0.0, 1.0, 1.0, std::nan("")}));
    EXPECT_FALSE(fitting::constraintsContainZeroRate({}, {0.0}));
}

}  // namespace

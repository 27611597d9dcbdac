#include "fitting/constraints/thermodynamic_cycles.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "fitting/constraints/cycle_graph.h"
#include "fitting/constraints/cycle_rank.h"
#include "fitting/constraints/cycle_fixture.h"
#include "support/log_capture.h"

namespace {

using fitting::ReactionCycle;
using Steps = std::vector<std::pair<std::int32_t, std::int32_t>>;

std::vector<std::string> descriptions(const std::vector<ReactionCycle>& cycles)
{
    std::vector<std::string> out;
    for (const auto& c : cycles) out.push_back(c.description);
    return out;
}

TEST(ThermodynamicCycles, TriangleStartsAtSmallestNameHash)
{
    const auto m = cycletest::model({"A=B", "B=C", "C=A"});
    const auto cycles = fitting::findThermodynamicCycles(m);
    ASSERT_EQ(cycles.size(), 1u);
    const ReactionCycle& c = cycles[0];
    EXPECT_EQ(c.reactions, (std::vector<std::int32_t>{2, 4, 0}));
    EXPECT_EQ(c.signs, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(c.speciesSteps, (Steps{{1, 2}, {2, 0}, {0, 1}}));
    EXPECT_EQ(c.description, "B=C=A=B");
    EXPECT_EQ(c.product, 1.0);

    // The third pair written the other way round runs backwards through the loop.
    const auto m2 = cycletest::model({"A=B", "B=C", "A=C"});
    const auto cycles2 = fitting::findThermodynamicCycles(m2);
    ASSERT_EQ(cycles2.size(), 1u);
    EXPECT_EQ(cycles2[0].reactions, (std::vector<std::int32_t>{2, 5, 0}));
    EXPECT_EQ(cycles2[0].signs, (std::vector<std::int32_t>{1, -1, 1}));
    EXPECT_EQ(cycles2[0].description, "B=C=A=B");
}

// Loops as a by-hand reading of the search gives them: discovery order from
// the first species, rotation to the smallest hash (E < B < D < A < C), chords
// that unbalance a loop, and completion steps.
TEST(ThermodynamicCycles, SmallNetworks)
{
    struct Case {
        const char* name;
        kinetics::System model;
        std::vector<std::string> expected;
    };
    Case cases[] = {
        {"two pairs between two species", cycletest::model({"A=B", "B=A"}), {}},
        {"chain", cycletest::model({"A=B", "B=C", "C=D"}), {}},
        // The square has the diagonal as a chord and is dropped.
        {"square with diagonal", cycletest::model({"A=B", "B=C", "C=D", "D=A", "A=C"}), {"B=C=A=B", "D=C=A=D"}},
        {"four species all joined", cycletest::model({"A=B", "A=C", "A=D", "B=C", "B=D", "C=D"}),
         {"B=C=A=B", "B=D=A=B", "D=A=C=D", "B=C=D=B"}},
        {"two triangles sharing a species", cycletest::model({"A=B", "B=C", "C=A", "C=D", "D=E", "E=C"}),
         {"B=C=A=B", "E=C=D=E"}},
        // The loop through B closes over the same pairs and is a duplicate.
        {"bimolecular loop", cycletest::model({"A+B=C", "C=D", "D=A+B"}), {"D=A+B;A+B=C=D"}},
        // A->C->D->A leaves B consumed and E produced; the pair B=E, run
        // backwards, closes it.
        {"closed only by completion", cycletest::model({"A+B=C", "C=D+E", "D=A", "B=E"}),
         {"D=A;A+B=C=D+E;E=B"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(descriptions(fitting::findThermodynamicCycles(c.model)), c.expected) << c.name;
    }
}

TEST(ThermodynamicCycles, CompletionStepsAreRecorded)
{
    const auto m = cycletest::model({"A+B=C", "C=D+E", "D=A", "B=E"});
    const auto cycles = fitting::findThermodynamicCycles(m);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].reactions, (std::vector<std::int32_t>{4, 0, 2, 7}));
    EXPECT_EQ(cycles[0].signs, (std::vector<std::int32_t>{1, 1, 1, -1}));
    // Species E = 4 to B = 1 for the completion step.
    EXPECT_EQ(cycles[0].speciesSteps.back(), (std::pair<std::int32_t, std::int32_t>{4, 1}));

    // The same walk without the closing pair cannot be balanced.
    const auto withoutCloser = cycletest::model({"A+B=C", "C=D+E", "D=A"});
    ReactionCycle open;
    fitting::addCycleStep(open, 0, 0, 2);
    fitting::addCycleStep(open, 2, 2, 3);
    fitting::addCycleStep(open, 4, 3, 0);
    EXPECT_FALSE(fitting::completeThermodynamicCycle(open, withoutCloser));
}

// Signed-byte hashing decides the start: names longer than one 12-byte block
// that share their first block, and names with bytes of 128 and above for
// which the unsigned published form would pick another start.
TEST(ThermodynamicCycles, CanonicalStartFollowsSignedLookup2)
{
    const auto longNames = cycletest::model({"cytochrome_c_oxidized=cytochrome_c_reduced",
                                             "cytochrome_c_reduced=Z", "Z=cytochrome_c_oxidized"});
    auto cycles = fitting::findThermodynamicCycles(longNames);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].description, "cytochrome_c_reduced=Z=cytochrome_c_oxidized=cytochrome_c_reduced");

    const auto highBytes = cycletest::model({"Fe\xc2\xb3\xe2\x81\xba-complex=Fe\xc2\xb2\xe2\x81\xba-complex",
                                             "Fe\xc2\xb2\xe2\x81\xba-complex=Z", "Z=Fe\xc2\xb3\xe2\x81\xba-complex"});
    cycles = fitting::findThermodynamicCycles(highBytes);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].speciesSteps.front().first, 1);  // Fe2+, not Fe3+ as unsigned bytes would give
}

TEST(ThermodynamicCycles, PairsWithoutFirstReactantOrProductAreIgnored)
{
    auto m = cycletest::model({"A=B", "B=C", "C=A"});
    // A fourth pair that lacks its first reactant would otherwise close A-B-C-D loops.
    m.species.push_back("D");
    m.reactions.push_back({-1, 0, 3, -1, -1});
    m.reactions.push_back({3, -1, -1, 0, -1});
    const auto graph = fitting::buildCycleGraph(m);
    EXPECT_EQ(graph.nodes, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(fitting::findThermodynamicCycles(m).size(), 1u);
}

// A species index beyond the species list (a damaged record) takes part like
// any other, with an empty name.
TEST(ThermodynamicCycles, StraySpeciesIndex)
{
    auto m = cycletest::model({"A=B", "B=C"});
    const std::int32_t stray = 2000000000;
    m.reactions.push_back({2, -1, stray, -1, -1});
    m.reactions.push_back({stray, -1, 2, -1, -1});
    m.reactions.push_back({stray, -1, 0, -1, -1});
    m.reactions.push_back({0, -1, stray, -1, -1});
    const auto cycles = fitting::findThermodynamicCycles(m);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].reactions.size(), 4u);
}

TEST(ThermodynamicCycles, RepetitionSchemesAboveThirtyReactionsAreSkipped)
{
    auto m = cycletest::model({"A=B", "B=C", "C=A"});
    for (int i = 0; i < 12; ++i) {
        m.species.push_back("X" + std::to_string(i));
        const auto s = static_cast<std::int32_t>(m.species.size() - 1);
        m.reactions.push_back({s, -1, 0, -1, -1});
        m.reactions.push_back({0, -1, s, -1, -1});
    }
    ASSERT_EQ(m.reactions.size(), 30u);
    m.metadata.preprocessedLinkedReactionCount = 4;
    EXPECT_EQ(fitting::findThermodynamicCycles(m).size(), 1u);
    m.reactions.push_back({0, -1, 1, -1, -1});
    EXPECT_TRUE(fitting::findThermodynamicCycles(m).empty());
    m.metadata.preprocessedLinkedReactionCount = 0;
    EXPECT_EQ(fitting::findThermodynamicCycles(m).size(), 1u);
}

// Balance of a cycle recomputed from the reaction records.
bool balanced(const ReactionCycle& c, const kinetics::System& m)
{
    std::map<std::int32_t, int> net;
    for (std::int32_t r : c.reactions) {
        const auto& rec = m.reactions[static_cast<std::size_t>(r)];
        for (std::int32_t s : {rec.reactant0, rec.reactant1}) {
            if (s >= 0) ++net[s];
        }
        for (std::int32_t s : {rec.product0, rec.product1}) {
            if (s >= 0) --net[s];
        }
    }
    return std::all_of(net.begin(), net.end(), [](const auto& e) { return e.second == 0; });
}

// Number of pairs less the rank of their stoichiometry, by full-pivot LU.
int cycleSpaceDimension(const kinetics::System& m)
{
    const auto pairs = static_cast<Eigen::Index>(m.reactions.size() / 2);
    Eigen::MatrixXd s = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(m.species.size()), pairs);
    for (Eigen::Index i = 0; i < pairs; ++i) {
        const auto& r = m.reactions[static_cast<std::size_t>(2 * i)];
        for (std::int32_t x : {r.reactant0, r.reactant1}) {
            if (x >= 0) s(x, i) -= 1;
        }
        for (std::int32_t x : {r.product0, r.product1}) {
            if (x >= 0) s(x, i) += 1;
        }
    }
    return static_cast<int>(pairs - Eigen::FullPivLU<Eigen::MatrixXd>(s).rank());
}

TEST(ThermodynamicCycles, LoopsAreBalancedDistinctAndSpanTheCycleSpace)
{
    struct Case {
        const char* name;
        kinetics::System model;
    };
    Case cases[] = {
        {"four species all joined", cycletest::model({"A=B", "A=C", "A=D", "B=C", "B=D", "C=D"})},
        {"bimolecular", cycletest::model({"E+S=ES", "ES=EP", "EP=E+P", "S=P", "E+P=X", "X=ES"})},
        {"closed only by completion", cycletest::model({"A+B=C", "C=D+E", "D=A", "B=E"})},
        {"lattice 3x3", cycletest::lattice(3, 3)},
        {"lattice 4x4", cycletest::lattice(4, 4)},
        {"lattice 2x5", cycletest::lattice(2, 5)},
    };
    for (const Case& c : cases) {
        const auto cycles = fitting::findThermodynamicCycles(c.model);
        std::set<std::set<std::int32_t>> keys;
        for (std::size_t i = 0; i < cycles.size(); ++i) {
            EXPECT_TRUE(balanced(cycles[i], c.model)) << c.name << ": " << cycles[i].description;
            std::set<std::int32_t> key;
            for (std::int32_t r : cycles[i].reactions) key.insert(r / 2);
            EXPECT_TRUE(keys.insert(key).second) << c.name << ": " << cycles[i].description;
            if (i > 0) {
                EXPECT_LE(cycles[i - 1].reactions.size(), cycles[i].reactions.size()) << c.name;
            }
        }
        const auto n = static_cast<int>(c.model.reactions.size());
        EXPECT_EQ(static_cast<int>(fitting::selectIndependentCycles(cycles, n).size()), cycleSpaceDimension(c.model))
            << c.name;
    }
}

// Grid graphs have 13, 213 and 9349 simple cycles at 3x3, 4x4 and 5x5; only
// the chordless ones, the faces' unions without inner chords, survive.
TEST(ThermodynamicCycles, LatticeSearchCountsAndCap)
{
    fitting::CycleSearchResult r = fitting::findThermodynamicCycles(cycletest::lattice(3, 3), {});
    EXPECT_EQ(r.speciesLoops, 13u);
    EXPECT_FALSE(r.stoppedEarly);

    r = fitting::findThermodynamicCycles(cycletest::lattice(4, 4), {});
    EXPECT_EQ(r.speciesLoops, 213u);
    EXPECT_FALSE(r.stoppedEarly);

    // Stopping at a loop cap keeps exactly the loops the full search found first.
    fitting::CycleSearchLimits limits;
    limits.maxLoops = 50;
    testsupport::LogCapture log;
    const auto capped = fitting::findThermodynamicCycles(cycletest::lattice(4, 4), limits);
    EXPECT_TRUE(capped.stoppedEarly);
    EXPECT_EQ(capped.speciesLoops, 50u);
    EXPECT_TRUE(cycletest::logged(log, "stopped early"));
    const auto graph = fitting::buildCycleGraph(cycletest::lattice(4, 4));
    bool stopped = false;
    const auto allLoops = fitting::findGraphCycles(graph, cycletest::lattice(4, 4), {}, stopped);
    const auto firstLoops = fitting::findGraphCycles(graph, cycletest::lattice(4, 4), limits, stopped);
    ASSERT_EQ(firstLoops.size(), 50u);
    EXPECT_TRUE(std::equal(firstLoops.begin(), firstLoops.end(), allLoops.begin()));

    // A cap equal to the number of loops is not an early stop.
    limits.maxLoops = 213;
    EXPECT_FALSE(fitting::findThermodynamicCycles(cycletest::lattice(4, 4), limits).stoppedEarly);
}

TEST(ThermodynamicCycles, TimeCapStopsALargeSearch)
{
    fitting::CycleSearchLimits limits;
    limits.maxLoops = 100000000;
    limits.maxTime = std::chrono::milliseconds(50);
    testsupport::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    const auto r = fitting::findThermodynamicCycles(cycletest::lattice(7, 7), limits);
    EXPECT_TRUE(r.stoppedEarly);
    EXPECT_TRUE(cycletest::logged(log, "stopped early"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(ThermodynamicCycles, LatticeFiveByFiveIsCompleteSixBySixIsCapped)
{
    const auto five = cycletest::lattice(5, 5);
    const auto r5 = fitting::findThermodynamicCycles(five, {});
    EXPECT_FALSE(r5.stoppedEarly);
    EXPECT_EQ(r5.speciesLoops, 9349u);
    EXPECT_EQ(fitting::selectIndependentCycles(r5.cycles, static_cast<int>(five.reactions.size())).size(), 16u);

    // The default cap of 100000 loops takes a while under the sanitizers; the
    // same stop at a lower cap (the 6x6 lattice has over a million loops).
    fitting::CycleSearchLimits limits;
    limits.maxLoops = 5000;
    testsupport::LogCapture log;
    const auto r6 = fitting::findThermodynamicCycles(cycletest::lattice(6, 6), limits);
    EXPECT_TRUE(r6.stoppedEarly);
    EXPECT_EQ(r6.speciesLoops, 5000u);
    EXPECT_TRUE(cycletest::logged(log, "stopped early"));
}

}  // namespace

/*
 * Builds small reaction models in code and checks the two graphs derived from them, the view graph
 * and the cycle detection graph, along with the property graph and hash underneath. A model comes
 * from chained pair() calls, is turned into a graph by one of the two parse functions, and is then
 * examined by node name through node() and edge(). Expected values come from independent
 * calculations: a counting formula for cycles and a second implementation of the hash. Reaction
 * indices matter throughout: pair number i, counted from 0, owns entries 2i (forward) and 2i+1
 * (reverse).
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/model/graph/mox_modelgraph.h"
#include "plug_pellan/_mox/model/graph/mox_propertygraph.h"

namespace mox {
namespace {

// Species by name (added on first use) and one forward/reverse pair per call.
struct ModelBuilder {
    kinetics::System model;

    // Returns the index of the name in model.species. An empty name gives -1, which marks an
    // unused reactant or product slot and adds nothing to the list.
    int species(const std::string& name)
    {
        if (name.empty()) return -1;
        auto it = std::find(model.species.begin(), model.species.end(), name);
        if (it != model.species.end()) return static_cast<int>(it - model.species.begin());
        model.species.push_back(name);
        return static_cast<int>(model.species.size()) - 1;
    }

    // The braces evaluate species() from left to right, so names are registered in the order a, l,
    // b, m. For pair("A", "L", "B") on an empty model that gives indices 0, 1, 2 and -1 for the
    // missing second product. The reverse entry swaps the two sides, and returning *this lets
    // calls be chained.
    ModelBuilder& pair(const std::string& a, const std::string& l, const std::string& b, const std::string& m = "")
    {
        kinetics::Reaction f{species(a), species(l), species(b), species(m), -1};
        kinetics::Reaction r{f.product0, f.product1, f.reactant0, f.reactant1, -1};
        model.reactions.push_back(f);
        model.reactions.push_back(r);
        return *this;
    }
};

std::vector<std::string> nodeNames(const MoxPropertyGraph& g)
{
    std::vector<std::string> out;
    for (ZHashTable* n : g.nodes) out.push_back(MoxPropertyGraph::toS(n));
    return out;
}

// Gives the first node with that exact name, or nullptr. Repeated species carry "@" suffixes, so
// "B" and "B@" are separate lookups.
ZHashTable* node(const MoxPropertyGraph& g, const std::string& name)
{
    for (ZHashTable* n : g.nodes)
        if (MoxPropertyGraph::toS(n) == name) return n;
    return nullptr;
}

// Number of simple cycles of the complete graph on n vertices: sum over k of C(n,k) (k-1)!/2.
long completeGraphCycles(int n)
{
    long total = 0;
    for (int k = 3; k <= n; ++k) {
        long choose = 1;
        // The division is exact at each step because the running product is itself a binomial
        // coefficient: for n = 4, k = 3 it goes 4, 6, 4.
        for (int i = 0; i < k; ++i) choose = choose * (n - i) / (i + 1);
        long arrangements = 1;
        for (int i = 2; i < k; ++i) arrangements *= i;
        // Halved because a cycle walked in either direction is the same cycle. For n = 4 the
        // triangles give 4 * 2 / 2 = 4 and the four-node cycles 1 * 6 / 2 = 3, so the total is 7.
        total += choose * arrangements / 2;
    }
    return total;
}

// Published lookup2 for keys under 12 bytes, with the byte widening chosen by the caller.
template <class Byte>
std::uint32_t referenceLookup2Short(const std::string& key)
{
    std::uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0;
    // Byte decides how values from 0x80 up are widened: 0xE9 becomes 0xFFFFFFE9 through signed
    // char but 0x000000E9 through unsigned char. The extra high bits then spill into the sums
    // below.
    auto at = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<Byte>(key[i])));
    };
    c += static_cast<std::uint32_t>(key.size());
    // Enters at the key length and falls through to the first byte. The bytes for c start at bit
    // 8, since its low byte already took the length. A key of 12 bytes or more would reach default
    // and have its content ignored, so keep test keys at 11 or fewer.
    switch (key.size()) {
    case 11: c += at(10) << 24; [[fallthrough]];
    case 10: c += at(9) << 16; [[fallthrough]];
    case 9: c += at(8) << 8; [[fallthrough]];
    case 8: b += at(7) << 24; [[fallthrough]];
    case 7: b += at(6) << 16; [[fallthrough]];
    case 6: b += at(5) << 8; [[fallthrough]];
    case 5: b += at(4); [[fallthrough]];
    case 4: a += at(3) << 24; [[fallthrough]];
    case 3: a += at(2) << 16; [[fallthrough]];
    case 2: a += at(1) << 8; [[fallthrough]];
    case 1: a += at(0); break;
    default: break;
    }
    // Each statement uses the values just changed by the ones before it, so the order of the
    // mixing steps is part of the result.
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
    return c;
}

TEST(PropertyGraph, AddingTwiceChangesNothing)
{
    MoxPropertyGraph g;
    auto a = std::make_shared<ZHashTable>(64);
    auto b = std::make_shared<ZHashTable>(64);
    a->putS("name", "A");
    b->putS("name", "B");
    g.addNode(a);
    g.addNode(b);
    g.addNode(a);
    EXPECT_EQ(g.nodes.size(), 2u);

    // The index is written through the first returned edge and read through the second, which
    // shows that a repeated add hands back the same table with its properties kept.
    ZHashTable* e1 = g.addAdjacency(a.get(), b.get(), 0);
    e1->putI("reactionIndex", 7);
    ZHashTable* e2 = g.addAdjacency(a.get(), b.get(), 0);
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(e2->getI("reactionIndex", -1), 7);
    ASSERT_NE(g.successors(a.get()), nullptr);
    EXPECT_EQ(g.successors(a.get())->size(), 1u);
    EXPECT_EQ(g.edgesByName.getp("A-B"), e1);

    // The base form links both ways once.
    Graph<ZHashTable>& base = g;
    base.addAdjacency(b.get(), a.get(), 1);
    base.addAdjacency(b.get(), a.get(), 1);
    // A already had B as a successor from the earlier calls, so a count of 1 here shows that the
    // reverse link added no duplicate.
    EXPECT_EQ(g.successors(a.get())->size(), 1u);
    EXPECT_EQ(g.successors(b.get())->size(), 1u);

    // Removing B's links drops its own successor list altogether, while A keeps a list that has
    // merely become empty. That is why one check expects nullptr and the other an empty list.
    g.removeAllAdjacencies(b.get());
    EXPECT_EQ(g.successors(b.get()), nullptr);
    EXPECT_TRUE(g.successors(a.get())->empty());
}

TEST(PropertyGraph, HashTakesBytesAsSigned)
{
    // The characters after the hex escapes, '@' and 'x', are not hex digits, so each escape ends
    // where intended. A letter from a to f there would be taken into the escape.
    for (const std::string& key : {std::string("A"), std::string("(EN)A-B"), std::string("B\xe9@"),
                                  std::string("\xff\x80x")}) {
        EXPECT_EQ(Graph<ZHashTable>::hash(key.data(), key.size()), referenceLookup2Short<signed char>(key)) << key;
    }
    // Plain ASCII never sets the top bit, so both widenings agree on it. Only a key with a high
    // byte can tell signed from unsigned.
    const std::string ascii = "Ligand";
    EXPECT_EQ(referenceLookup2Short<signed char>(ascii), referenceLookup2Short<unsigned char>(ascii));
    const std::string high = "B\xe9";
    EXPECT_NE(Graph<ZHashTable>::hash(high.data(), high.size()), referenceLookup2Short<unsigned char>(high));
}

TEST(PropertyGraph, UniqueNamesHaveNoLengthLimit)
{
    MoxPropertyGraph g;
    ZHashTable names(64);
    const std::string longName(400, 'x');
    int created = 0;
    ZHashTable* first = createOrFindNodeByName(g, longName, names, 1, &created);
    EXPECT_EQ(created, 1);
    ZHashTable* second = createOrFindNodeByName(g, longName, names, 1, &created);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(MoxPropertyGraph::toS(first), longName);
    EXPECT_EQ(MoxPropertyGraph::toS(second), longName + "@");
    EXPECT_STREQ(second->getS("basename", ""), longName.c_str());
    // Found, not created, without the unique flag.
    EXPECT_EQ(createOrFindNodeByName(g, longName, names, 0, &created), first);
    EXPECT_EQ(created, 0);
}

TEST(ModelViewGraph, LigandGivesAnEdgeNode)
{
    ModelBuilder mb;
    mb.pair("A", "L", "B");
    auto g = parseSystemToModelViewGraph(mb.model, {});
    // Species nodes come in order of appearance, followed by the node that stands for the edge
    // between A and B.
    EXPECT_EQ(nodeNames(*g), (std::vector<std::string>{"A", "L", "B", "(EN)A-B"}));

    ZHashTable* a = node(*g, "A");
    ZHashTable* b = node(*g, "B");
    ZHashTable* l = node(*g, "L");
    ZHashTable* en = node(*g, "(EN)A-B");
    ASSERT_TRUE(a && b && l && en);
    // With a ligand, the table of the forward edge is also a node of the graph, so the ligand can
    // be linked to it. The reverse edge stays a plain edge without the edgeNode key.
    ZHashTable* forward = g->edge(a, b);
    EXPECT_EQ(forward, en);
    EXPECT_EQ(forward->getI("forward", -1), 1);
    EXPECT_EQ(forward->getI("reactionIndex", -1), 0);
    EXPECT_EQ(forward->getI("edgeNode", 0), 1);
    ZHashTable* reverse = g->edge(b, a);
    ASSERT_NE(reverse, nullptr);
    EXPECT_EQ(reverse->getI("reactionIndex", -1), 1);
    EXPECT_FALSE(reverse->has("edgeNode"));
    EXPECT_NE(g->edge(l, en), nullptr);
    EXPECT_NE(g->edge(en, l), nullptr);
    EXPECT_EQ(l->getI("ligand", 0), 1);
    // The reaction node left the graph but is still known by name.
    ZHashTable* names = graphNames(*g);
    ASSERT_NE(names, nullptr);
    auto* reactionNode = static_cast<ZHashTable*>(names->getp("(R)[A+L]"));
    ASSERT_NE(reactionNode, nullptr);
    EXPECT_FALSE(g->hasNode(reactionNode));
    EXPECT_EQ(g->successors(reactionNode), nullptr);
}

TEST(ModelViewGraph, RepeatedSpeciesPairs)
{
    {
        ModelBuilder mb;
        mb.pair("A", "L", "B").pair("A", "M", "B");
        auto g = parseSystemToModelViewGraph(mb.model, {});
        // A second ligand between the same two species needs its own edge, so the product is
        // repeated as "B@" with basename "B". That edge carries index 2, the forward entry of the
        // second pair.
        ZHashTable* b2 = node(*g, "B@");
        ASSERT_NE(b2, nullptr);
        EXPECT_STREQ(b2->getS("basename", ""), "B");
        EXPECT_EQ(g->edge(node(*g, "A"), b2)->getI("reactionIndex", -1), 2);
    }
    {
        ModelBuilder mb;
        mb.pair("A", "", "B").pair("A", "", "B");
        auto g = parseSystemToModelViewGraph(mb.model, {});
        // Without ligands no copy is made. The second pair reuses the same two edges and its
        // indices 2 and 3 replace 0 and 1.
        EXPECT_EQ(nodeNames(*g), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(g->edge(node(*g, "A"), node(*g, "B"))->getI("reactionIndex", -1), 2);
        EXPECT_EQ(g->edge(node(*g, "B"), node(*g, "A"))->getI("reactionIndex", -1), 3);
    }
    {
        ModelBuilder mb;
        mb.pair("A", "L", "B").pair("C", "L", "D");
        auto g = parseSystemToModelViewGraph(mb.model, {});
        ASSERT_NE(node(*g, "L"), nullptr);
        ASSERT_NE(node(*g, "L@"), nullptr);
        EXPECT_STREQ(node(*g, "L")->getS("basename", ""), "L");
        EXPECT_STREQ(node(*g, "L@")->getS("basename", ""), "L");
    }
}

TEST(ModelViewGraph, CyclesAreMarkedOnTheirEdges)
{
    ModelBuilder mb;
    // The pairs take indices 0/1, 2/3, 4/5 and 6/7, so the cycle {0, 2, 5} covers A to B, B to D
    // and A to D.
    mb.pair("A", "", "B").pair("B", "", "D").pair("D", "", "A").pair("D", "", "E");
    fitting::ConstraintUIData constraints;
    constraints.cycles.push_back({{0, 2, 5}, {1, 1, -1}, {}, "", 1.0});
    auto g = parseSystemToModelViewGraph(mb.model, constraints);
    // The value is the cycle's position in constraints.cycles. The default of -1 means that the
    // edge has no cycle key.
    auto cycleOf = [&](const char* from, const char* to) {
        return g->edge(node(*g, from), node(*g, to))->getI("cycle", -1);
    };
    EXPECT_EQ(cycleOf("A", "B"), 0);
    EXPECT_EQ(cycleOf("B", "D"), 0);
    EXPECT_EQ(cycleOf("A", "D"), 0);  // reaction 5 is D = A read backwards
    EXPECT_EQ(cycleOf("D", "A"), -1);
    EXPECT_EQ(cycleOf("D", "E"), -1);
}

TEST(ModelViewGraph, LongRepeatSchemesAreDrawnInPart)
{
    // 16 pairs (32 entries) of a chain.
    auto chain = [](std::optional<std::int32_t> stride) {
        ModelBuilder mb;
        for (int i = 0; i < 16; ++i) mb.pair("S" + std::to_string(i), "", "S" + std::to_string(i + 1));
        mb.model.metadata.preprocessedLinkedReactionCount = 4;
        mb.model.metadata.preprocessedLinkedReactionStride = stride;
        // A member of a local object is not moved implicitly on return, so without std::move the
        // model would be copied.
        return std::move(mb.model);
    };
    fitting::ConstraintUIData constraints;
    constraints.cycles.push_back({{0, 2}, {1, 1}, {}, "", 1.0});

    struct Case {
        std::optional<std::int32_t> stride;
        int drawnPairs;
    };
    // A stride of 4 leaves 12 of the 16 pairs. A stride of 16, zero, a negative one or none at all
    // leaves no edges, and in no case is the cycle constraint marked.
    for (const Case c : {Case{4, 12}, Case{16, 0}, Case{0, 0}, Case{-3, 0}, Case{std::nullopt, 0}}) {
        kinetics::System model = chain(c.stride);
        auto g = parseSystemToModelViewGraph(model, constraints);
        int forwardEdges = 0;
        for (int s = 0; s < g->edges.size; ++s) {
            // The loop walks raw table slots, so anything that does not hold a pointer must be
            // skipped before the cast.
            if (g->edges.getType(s) != zhPTR) continue;
            auto* e = static_cast<ZHashTable*>(g->edges.getValp(s));
            EXPECT_FALSE(e->has("cycle"));
            // Forward edges hold 1 and reverse edges 0, so the sum counts drawn pairs rather than
            // single edges.
            forwardEdges += e->getI("forward", 0);
        }
        EXPECT_EQ(forwardEdges, c.drawnPairs) << "stride " << c.stride.value_or(-99);
    }
}

TEST(CycleSearch, TriangleIsReportedOnceAndClosed)
{
    ModelBuilder mb;
    mb.pair("A", "", "B").pair("B", "", "D").pair("D", "", "A");
    auto g = parseSystemToCycleDetectGraph(mb.model);
    EXPECT_EQ(g->edge(node(*g, "B"), node(*g, "A"))->getI("forward", -1), 0);
    EXPECT_EQ(g->edge(node(*g, "B"), node(*g, "A"))->getI("class", -1), 0);
    auto cycles = g->findCycles(nullptr);
    ASSERT_EQ(cycles->size(), 1u);
    const auto& c = cycles->front();
    // Three nodes plus the first one repeated to close the cycle. The loop below stops one short
    // so that the repeat is not collected.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c.front(), c.back());
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 1 < c.size(); ++i) names.push_back(MoxPropertyGraph::toS(c[i]));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "D"}));
    // Starts at the node whose name hashes lowest.
    std::uint32_t lowest = UINT32_MAX;
    for (const std::string& n : names) lowest = std::min(lowest, referenceLookup2Short<signed char>(n));
    const std::string first = MoxPropertyGraph::toS(c.front());
    EXPECT_EQ(referenceLookup2Short<signed char>(first), lowest);
}

TEST(CycleSearch, CountsMatchCompleteGraphs)
{
    // The expected counts are 1, 7, 37 and 197. They grow quickly with n, and the default bounds
    // must not cut the search short at these sizes.
    for (int n : {3, 4, 5, 6}) {
        ModelBuilder mb;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) mb.pair("S" + std::to_string(i), "", "S" + std::to_string(j));
        auto g = parseSystemToCycleDetectGraph(mb.model);
        auto cycles = g->findCycles(nullptr);
        EXPECT_EQ(static_cast<long>(cycles->size()), completeGraphCycles(n)) << n;
        EXPECT_FALSE(g->cycleBoundHit);
    }
}

TEST(CycleSearch, BoundsAndSwitch)
{
    ModelBuilder mb;
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j) mb.pair("S" + std::to_string(i), "", "S" + std::to_string(j));
    auto g = parseSystemToCycleDetectGraph(mb.model);

    // Six fully connected species have 197 cycles, so a limit of 5 is certain to be reached.
    g->maxCycles = 5;
    EXPECT_EQ(g->findCycles(nullptr)->size(), 5u);
    EXPECT_TRUE(g->cycleBoundHit);

    // The cycle limit is raised far above 197, which leaves the step limit as the one that stops
    // the search. The count may pass that limit by one step, hence 11.
    g->maxCycles = 100000;
    g->maxSearchSteps = 10;
    g->findCycles(nullptr);
    EXPECT_TRUE(g->cycleBoundHit);
    EXPECT_LE(g->lastSearchSteps, 11u);

    g->cycleSearchEnabled = false;
    EXPECT_TRUE(g->findCycles(nullptr)->empty());
}

TEST(CycleDetectGraph, LigandsJoinTheOtherSide)
{
    ModelBuilder mb;
    mb.pair("A", "L", "B", "M");
    auto g = parseSystemToCycleDetectGraph(mb.model);
    EXPECT_EQ(nodeNames(*g), (std::vector<std::string>{"A", "L", "B", "M"}));
    // Each reactant is linked to each product, four edges forward and four back. Species on the
    // same side, such as A and L, get no edge between them.
    const std::vector<std::tuple<const char*, const char*, int>> expected = {
        {"A", "B", 1}, {"L", "B", 1}, {"A", "M", 1}, {"L", "M", 1},
        {"B", "A", 0}, {"B", "L", 0}, {"M", "A", 0}, {"M", "L", 0}};
    for (const auto& [from, to, forward] : expected) {
        ZHashTable* e = g->edge(node(*g, from), node(*g, to));
        ASSERT_NE(e, nullptr) << from << "-" << to;
        EXPECT_EQ(e->getI("forward", -1), forward);
        EXPECT_EQ(e->getI("class", -1), 0);
    }
    EXPECT_EQ(g->edge(node(*g, "A"), node(*g, "L")), nullptr);

    // A long repeat scheme is refused outright.
    ModelBuilder big;
    for (int i = 0; i < 16; ++i) big.pair("S" + std::to_string(i), "", "S" + std::to_string(i + 1));
    big.model.metadata.preprocessedLinkedReactionCount = 2;
    big.model.metadata.preprocessedLinkedReactionStride = 1;
    // Refusal shows as a graph without nodes, not as a null pointer, so callers can use the result
    // directly.
    EXPECT_TRUE(parseSystemToCycleDetectGraph(big.model)->nodes.empty());
}

TEST(ModelViewGraph, EmptyModelGivesEmptyGraph)
{
    kinetics::System model;
    auto g = parseSystemToModelViewGraph(model, {});
    EXPECT_TRUE(g->nodes.empty());
    // The search on a graph without nodes still returns a list, which is empty.
    EXPECT_TRUE(g->findCycles(nullptr)->empty());
}

}  // namespace
}  // namespace mox

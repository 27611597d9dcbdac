// The loop search against a literal transcription of the procedure (recursion
// over every start, linear scans for used pairs and found loops): the faster
// search must give the same loops in the same order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/constraints/cycle_fixture.h"
#include "fitting/constraints/cycle_graph.h"
#include "fitting/constraints/thermodynamic_cycles.h"
#include "primitives/lookup2.h"

namespace {

using Loop = std::vector<std::int32_t>;

// Both references are borrowed, so the graph and the model must outlive this object. Loops from
// successive starting species gather in one list, and the duplicate check therefore spans all
// starts.
struct Literal {
    const fitting::CycleGraph& g;
    const kinetics::System& m;
    std::vector<Loop> out;

    std::uint32_t hash(std::int32_t s) const
    {
        const std::string& name = m.species[static_cast<std::size_t>(s)];
        return xcore::lookup2(name.data(), name.size(), 0);
    }

    // Depth-first step from the last species of a path that must not be empty. Both vectors are
    // shared down the recursion, and a call removes the species and pair it stands for before it
    // returns, so the caller finds its own state again.
    void visit(std::vector<std::int32_t>& path, std::vector<std::int32_t>& used)
    {
        const std::int32_t a = path.back();
        bool appended = false;
        if (path.size() >= 2) {
            // Halving the directed reaction index gives the pair index, so reactions 4 and 5 both
            // count as pair 2 and a pair cannot be walked back. The starting species has no
            // incoming edge and adds nothing.
            used.push_back(g.edgeReaction.at({path[path.size() - 2], a}) / 2);
            appended = true;
        }
        const auto adj = g.adjacency.find(a);
        if (adj != g.adjacency.end()) {
            std::vector<std::int32_t> candidates;
            for (std::int32_t e : adj->second) {
                const std::int32_t pair = g.edgeReaction.at({a, e}) / 2;
                if (std::find(used.begin(), used.end(), pair) == used.end()) candidates.push_back(e);
            }
            for (std::int32_t x : candidates) {
                if (std::find(path.begin(), path.end(), x) == path.end()) {
                    path.push_back(x);
                    visit(path, used);
                } else if (x == path.front() && path.size() >= 3) {
                    // Rotate the closed loop to the species with the smallest name hash. The
                    // strict comparison keeps the earlier position on a tie.
                    std::size_t start = 0;
                    for (std::size_t k = 1; k < path.size(); ++k) {
                        if (hash(path[k]) < hash(path[start])) start = k;
                    }
                    Loop r;
                    for (std::size_t k = 0; k < path.size(); ++k) r.push_back(path[(start + k) % path.size()]);
                    // The same loop walked the other way from the same first species: B, C, A
                    // becomes B, A, C. Whichever direction was found first is the one kept.
                    Loop rr{r[0]};
                    for (std::size_t k = r.size() - 1; k >= 1; --k) rr.push_back(r[k]);
                    if (std::find(out.begin(), out.end(), r) == out.end() &&
                        std::find(out.begin(), out.end(), rr) == out.end()) {
                        out.push_back(r);
                    }
                }
            }
        }
        if (appended) used.pop_back();
        path.pop_back();
    }
};

TEST(LoopSearch, SameLoopsInSameOrderAsTheLiteralProcedure)
{
    const kinetics::System models[] = {
        cycletest::model({"A=B", "A=C", "A=D", "B=C", "B=D", "C=D"}),
        cycletest::model({"E+S=ES", "ES=EP", "EP=E+P", "S=P", "E+P=X", "X=ES", "X=Y", "Y=S"}),
        cycletest::model({"A+B=C", "C=D+E", "D=A", "B=E", "A=E", "C=A"}),
        // Parallel pairs between the same species, the later one carrying the edge.
        cycletest::model({"A=B", "B=C", "C=A", "B=A", "C=D", "D=B"}),
        cycletest::lattice(3, 4),
        cycletest::lattice(4, 4),
    };
    for (const auto& m : models) {
        const auto graph = fitting::buildCycleGraph(m);
        Literal literal{graph, m, {}};
        for (std::int32_t s : graph.nodes) {
            // The path is made anew for each start because the outermost call pops it empty.
            std::vector<std::int32_t> path{s};
            std::vector<std::int32_t> used;
            literal.visit(path, used);
        }
        // Starts as true so that the check below passes only if the search itself clears it.
        bool stopped = true;
        EXPECT_EQ(fitting::findGraphCycles(graph, m, {}, stopped), literal.out);
        EXPECT_FALSE(stopped);
    }
}

}  // namespace

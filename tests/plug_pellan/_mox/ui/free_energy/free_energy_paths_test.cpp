// Splitting free-energy path texts into linear paths over the network view's
// graph: chains, branches that repeat their prefix, a loop closed back to its
// start, a step written with its reverse, one path per "PATH:" section, a
// reverse step named by its own direction, sections the model lacks, and the
// ten-path limit.

#include "plug_pellan/_mox/ui/free_energy/free_energy_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitting/constraints/constraint_ui_data.h"
#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/model/graph/mox_modelgraph.h"

namespace {

using mox::MoxPropertyGraph;

// A failed parse is reported but does not stop the test, so the model comes back either way. Each
// written reaction becomes two directed ones: line n, counted from 0, gives 2n forward and 2n+1 in
// reverse, so in "A = B", "B = C" the step B>C is 2 and C>B is 3.
kinetics::System modelOf(const std::string& reactions)
{
    kinetics::System model;
    EXPECT_TRUE(kinetics::parseReactionsInto(reactions, model).empty()) << reactions;
    return model;
}

// "A>B:0 B>C:2": every step of the path with its directed reaction, in node order.
std::string steps(const MoxPropertyGraph& path)
{
    std::string out;
    // Nodes are walked in stored order, so the text checks the order of the path as well as its
    // edges. A closed loop holds its start once: A>B:0 B>C:2 C>A:4 ends because A is not listed
    // again after C.
    for (ZHashTable* from : path.nodes) {
        const std::vector<ZHashTable*>* next = path.successors(from);
        if (!next) continue;
        for (ZHashTable* to : *next) {
            if (!out.empty()) out += ' ';
            out += MoxPropertyGraph::toS(from) + ">" + MoxPropertyGraph::toS(to) + ":" +
                   std::to_string(path.edge(from, to)->getI("reactionIndex", -1));
        }
    }
    return out;
}

// The steps are turned into strings here because the path graphs share the view's node tables, and
// the view is gone once this function returns.
std::vector<std::string> split(const std::string& reactions, const std::string& text, bool* tooComplex = nullptr)
{
    const kinetics::System model = modelOf(reactions);
    const auto view = mox::parseSystemToModelViewGraph(model, fitting::ConstraintUIData{});
    const FreeEnergyPathSet set = buildFreeEnergyPaths(model, *view, text);
    // Graphs and texts are parallel lists, one text for each path, including paths that come from
    // the branches of a single section.
    EXPECT_EQ(set.graphs.size(), set.texts.size());
    std::vector<std::string> out;
    for (const auto& g : set.graphs) out.push_back(steps(*g));
    if (tooComplex) *tooComplex = set.tooComplex;
    return out;
}

// The model lists the reactions that exist, while text is the path text to split, so the two can
// differ in direction, order or validity. Expected paths are in the format of steps().
struct Case {
    const char* what;
    const char* model;
    const char* text;
    std::vector<std::string> paths;
};

TEST(FreeEnergyPaths, SplitsSectionsIntoLinearPaths)
{
    // Directed indices in this model: A>B 0, B>C 2, C>A 4 and C>D 6, with the reverse of each one
    // higher. The ligand E never shows up as a path node.
    const char* loop = "A = B\nB = C\nC = A\nC + E = D";
    const Case cases[] = {
        {"chain", "A = B\nB = C", "A = B\nB = C", {"A>B:0 B>C:2"}},
        {"branch repeats the prefix", "A = B\nA = C", "A = B\nA = C", {"A>B:0", "A>C:2"}},
        {"a step and its reverse are one step", "A = B", "A = B\nB = A", {"A>B:0"}},
        {"loop closes at its start, branch continues", loop, loop, {"A>B:0 B>C:2 C>A:4", "A>B:0 B>C:2 C>D:6"}},
        {"one path per section", "A = B\nB = C", "PATH:\nA = B\nPATH:\nB = C", {"A>B:0", "B>C:2"}},
        {"reverse reaction named by its direction", loop, "PATH:\nA = B\nB = C\nPATH:\nB = A",
         {"A>B:0 B>C:2", "B>A:1"}},
        {"ligand written on the reverse side", loop, "D = C + E\nC = B", {"D>C:7 C>B:3"}},
        {"section naming a missing reaction is skipped", loop, "PATH:\nA = D\nPATH:\nB = C", {"B>C:2"}},
        {"section that does not parse is skipped", loop, "PATH:\nA = = B\nPATH:\nC = A", {"C>A:4"}},
        {"empty text", loop, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split(c.model, c.text), c.paths);
    }
}

TEST(FreeEnergyPaths, KeepsSectionTexts)
{
    const kinetics::System model = modelOf("A = B\nB = C");
    const auto view = mox::parseSystemToModelViewGraph(model, fitting::ConstraintUIData{});
    const FreeEnergyPathSet set = buildFreeEnergyPaths(model, *view, "PATH:\nA = B\nPATH:\nB = C\n");
    // Stops the test on a wrong count, since the lines below index both entries.
    ASSERT_EQ(set.texts.size(), 2u);
    // A section's text is what lies between one "PATH:" and the next or the end, so it keeps the
    // newline after the marker.
    EXPECT_EQ(set.texts[0], "\nA = B\n");
    EXPECT_EQ(set.texts[1], "\nB = C\n");
    // The path graphs share the view's node tables.
    EXPECT_EQ(set.graphs[1]->nodes.front(), view->nodes[1]);
}

TEST(FreeEnergyPaths, FanOutStopsAtTenPaths)
{
    // One below the limit, exactly at it and one above, because the limit and its flag do not
    // switch at the same count.
    for (int fan : {9, 10, 11}) {
        SCOPED_TRACE(fan);
        std::string reactions;
        for (int i = 1; i <= fan; ++i) reactions += "X = Y" + std::to_string(i) + "\n";
        bool tooComplex = false;
        const std::vector<std::string> paths = split(reactions, reactions, &tooComplex);
        EXPECT_EQ(paths.size(), static_cast<std::size_t>(std::min(fan, 10)));
        // The flag is already set at exactly ten paths, even though all ten are returned; with
        // nine it stays off.
        EXPECT_EQ(tooComplex, fan >= 10);
        if (!paths.empty()) {
            EXPECT_EQ(paths.front(), "X>Y1:0");
            // Paths keep the written order and the surplus is dropped from the end. Reaction i has
            // forward index 2i-2, so the last path is X>Y9:16 for nine reactions and X>Y10:18 for
            // ten or eleven.
            EXPECT_EQ(paths.back(), "X>Y" + std::to_string(std::min(fan, 10)) + ":" + std::to_string(2 * std::min(fan, 10) - 2));
        }
    }
}

TEST(FreeEnergyPaths, MatchesWrittenDirection)
{
    const kinetics::System model = modelOf("A = B\nC + E = D");
    std::vector<int> matches;
    // A result of -1 means everything matched. Parsed reactions also come in both directions, so
    // "B = A" yields 1 and then 0, and E + C matches C + E whatever the order of its species.
    EXPECT_EQ(findUnmatchedReactionsModern(model, kinetics::parseReactions("B = A\nE + C = D"), matches), -1);
    EXPECT_EQ(matches, (std::vector<int>{1, 0, 2, 3}));
    matches.clear();
    // The result is the index of the first directed reaction the model lacks: A>B and B>A match as
    // 0 and 1, then A>Q at position 2 fails. The matches found before it are kept.
    EXPECT_EQ(findUnmatchedReactionsModern(model, kinetics::parseReactions("A = B\nA = Q"), matches), 2);
    EXPECT_EQ(matches, (std::vector<int>{0, 1}));
}

}  // namespace

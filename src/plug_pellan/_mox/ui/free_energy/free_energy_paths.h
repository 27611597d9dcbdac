#pragma once
// The linear paths of the free-energy profile: a text of "PATH:" sections,
// each naming model reactions, becomes path graphs over the node tables of the
// reaction-network view's graph. A section whose steps branch splits into
// several paths that repeat the common prefix, at most ten per section.

#include <memory>
#include <string>
#include <vector>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/model/system.h"
#include "plug_pellan/_mox/model/graph/mox_propertygraph.h"

inline constexpr int kMaxFreeEnergyPaths = 10;

struct FreeEnergyPathSet {
    // Nodes shared with the view graph; each edge carries "reactionIndex" and "name".
    std::vector<std::unique_ptr<mox::MoxPropertyGraph>> graphs;
    // The section text each path came from.
    std::vector<std::string> texts;
    // A section had more paths than the limit; only the first ten were kept.
    bool tooComplex = false;
};

// The model reaction of every parsed reaction, in parse order, appended to
// `matches`; the position of the first parsed reaction the model lacks (the
// list then holds the matches before it), -1 when all match. A written step
// matches the model reaction in its own direction (B = A names the reverse of A = B).
int findUnmatchedReactionsModern(const kinetics::System& model, const kinetics::ParseResult& parse,
                                 std::vector<int>& matches);

// Splits one section graph into linear paths appended to `out`; true when the
// limit cut the list.
bool splitGraphToLinearPaths(const mox::MoxPropertyGraph& section,
                             std::vector<std::unique_ptr<mox::MoxPropertyGraph>>& out);

// The paths of a whole text over `viewGraph`. Sections that do not parse, name
// no reaction or name one the model lacks give no path.
FreeEnergyPathSet buildFreeEnergyPaths(const kinetics::System& model, const mox::MoxPropertyGraph& viewGraph,
                                       const std::string& text);

// Removes the walk marks: "dfsVisit" on nodes and every "dG..." key on edges.
void dfsClear(mox::MoxPropertyGraph& graph);
// The same keys ("dfsVisit", "dG...") removed from these tables only.
void clearWalkMarks(const std::vector<ZHashTable*>& tables);

// The dialog's paths for the program run.
FreeEnergyPathSet& freeEnergyPathSet();
// Rebuilds the dialog's paths from text over the live view's graph, shows the
// "Path Too Complex" box when the limit cut a section, and sets the
// path-overlap check box (shown only for two or more paths).
void updateFreeEnergyGraphFromText(const std::string& text);
// Releases every path.
void releaseFreeEnergyPaths();

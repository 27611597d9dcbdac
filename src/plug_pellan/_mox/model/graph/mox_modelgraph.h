#pragma once
// Builders that turn a model into a property graph: the reaction-network
// view's picture, and a graph for closed-loop searches over the reactions.

#include <memory>
#include <string>

#include "fitting/constraints/constraint_ui_data.h"
#include "kinetics/model/system.h"
#include "plug_pellan/_mox/model/graph/mox_propertygraph.h"

namespace mox {

// Attachment deleter of a names table.
void graphDeleteZHashTable(void* table);

// The base with "@" appended until no node of the names table has that name.
std::string createUniqueNodeName(ZHashTable& names, const std::string& base);

// unique 0: the node registered under the name, created when absent. unique
// not 0: always a new node, with "basename" = name, under a unique name.
ZHashTable* createOrFindNodeByName(MoxPropertyGraph& graph, const std::string& name, ZHashTable& names, int unique,
                                   int* created);

struct ReactionNodes {
    ZHashTable* reactant0 = nullptr;
    ZHashTable* reactant1 = nullptr;
    ZHashTable* reaction = nullptr;
    ZHashTable* product0 = nullptr;
    ZHashTable* product1 = nullptr;
};

// The nodes of the reaction pair whose forward reaction is `reaction` (even).
// Slots without a species (or naming none of the model's) stay null.
ReactionNodes createGraphNodesForReaction(const kinetics::System& model, MoxPropertyGraph& graph, int reaction,
                                          ZHashTable& names, int uniqueLigands);

// Adds the edge and writes "forward", "reactionIndex" and, unless edgeClass
// is -1, "class"; returns the edge table.
ZHashTable* addReactionEdge(MoxPropertyGraph& graph, ZHashTable* from, ZHashTable* to, int forward, int reaction,
                            int edgeClass);

// The reaction-network view's graph, with cycle numbers from the constraint data.
std::unique_ptr<MoxPropertyGraph> parseSystemToModelViewGraph(const kinetics::System& model,
                                                              const fitting::ConstraintUIData& constraints);
// Every reaction pair as two edges of one class, ligands joined to the other side.
std::unique_ptr<MoxPropertyGraph> parseSystemToCycleDetectGraph(const kinetics::System& model);

// The names table a builder attached, null when none.
ZHashTable* graphNames(const MoxPropertyGraph& graph);

}  // namespace mox

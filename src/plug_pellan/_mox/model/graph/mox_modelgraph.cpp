/*
 * Turns the reaction list into property graphs, taking entries two at a time: the even one is the
 * forward reaction, the next its reverse. Both builders first get the species nodes from
 * createGraphNodesForReaction, then add edges that carry the reaction indices, and take the
 * temporary reaction node out again. The names table, attached to the graph and freed with it,
 * maps names to nodes while building. The view graph gives ligands nodes of their own and turns
 * edges into nodes to hang them on; the cycle graph keeps one node per species.
 */
#include "plug_pellan/_mox/model/graph/mox_modelgraph.h"

#include <fmt/format.h>

#include "oxulib/debug/zassert.h"
#include "trace_log/trace_log.h"

namespace mox {
namespace {

// Beyond this many reaction entries a chain or repeat macro is drawn in part only.
constexpr std::size_t kDrawnEntryLimit = 30;

const std::string* speciesName(const kinetics::System& model, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= model.species.size()) return nullptr;
    return &model.species[static_cast<std::size_t>(index)];
}

std::string nameOf(ZHashTable* node)
{
    return MoxPropertyGraph::toS(node);
}

ZHashTable* attachNames(MoxPropertyGraph& graph)
{
    auto* names = new ZHashTable(64);
    // The deleter must be set together with the table: it frees the table with the graph and also
    // tells graphNames what the attachment is.
    graph.attachment = names;
    graph.attachmentDeleter = graphDeleteZHashTable;
    return names;
}

bool recordsLinkedReactions(const kinetics::System& model)
{
    return model.metadata.preprocessedLinkedReactionCount.value_or(0) != 0;
}

}  // namespace

void graphDeleteZHashTable(void* table)
{
    delete static_cast<ZHashTable*>(table);
}

ZHashTable* graphNames(const MoxPropertyGraph& graph)
{
    // The attachment is an untyped pointer, so its deleter serves as the type tag; the cast
    // happens only when that matches.
    return graph.attachmentDeleter == graphDeleteZHashTable ? static_cast<ZHashTable*>(graph.attachment) : nullptr;
}

std::string createUniqueNodeName(ZHashTable& names, const std::string& base)
{
    // With "S" and "S@" taken, the result is "S@@".
    std::string name = base;
    while (names.has(name.c_str())) name += '@';
    return name;
}

ZHashTable* createOrFindNodeByName(MoxPropertyGraph& graph, const std::string& name, ZHashTable& names, int unique,
                                   int* created)
{
    if (created) *created = 0;
    if (!unique) {
        if (auto* found = static_cast<ZHashTable*>(names.getp(name.c_str()))) return found;
    }
    auto node = std::make_shared<ZHashTable>(64);
    std::string registered = name;
    // The plain name is kept as "basename", since the registered one may carry "@" signs. The
    // first node of a name still gets it unchanged.
    if (unique) {
        node->putS("basename", name.c_str());
        registered = createUniqueNodeName(names, name);
    }
    node->putS("name", registered.c_str());
    // The table stores a bare pointer; the graph's shared ownership, taken by addNode, keeps the
    // node alive.
    names.putP(registered.c_str(), node.get());
    graph.addNode(node);
    if (created) *created = 1;
    return node.get();
}

ReactionNodes createGraphNodesForReaction(const kinetics::System& model, MoxPropertyGraph& graph, int reaction,
                                          ZHashTable& names, int uniqueLigands)
{
    ReactionNodes n;
    if (reaction < 0 || static_cast<std::size_t>(reaction) >= model.reactions.size()) return n;
    const kinetics::Reaction& r = model.reactions[static_cast<std::size_t>(reaction)];

    // The node of one species slot, none for an empty slot; the second slot
    // of each side is a ligand, which may get a node per reaction.
    const auto speciesNode = [&](std::int32_t species, bool ligand) -> ZHashTable* {
        // An index outside the species list marks an empty slot and leaves the node null.
        const std::string* name = speciesName(model, species);
        if (!name) return nullptr;
        ZHashTable* node = createOrFindNodeByName(graph, *name, names, ligand ? uniqueLigands : 0, nullptr);
        if (ligand) node->putI("ligand", 1);
        node->putI("reagentIndex", species);
        return node;
    };
    n.reactant0 = speciesNode(r.reactant0, false);
    n.reactant1 = speciesNode(r.reactant1, true);
    // A second reactant or product calls for a reaction node. Its name is built from the names of
    // the nodes, not of the species, so ligands with "@" names keep reactions apart. A + B giving
    // C is named "(R)[A+B]".
    if (n.reactant1) {
        const std::string rname = fmt::format("(R)[{}+{}]", nameOf(n.reactant0), nameOf(n.reactant1));
        n.reaction = createOrFindNodeByName(graph, rname, names, 0, nullptr);
        n.reaction->putI("reaction", 1);
    }
    n.product0 = speciesNode(r.product0, false);
    n.product1 = speciesNode(r.product1, true);
    if (n.product1) {
        if (n.reaction) {
            const std::string rname = fmt::format("(R)[{}+{}/{}+{}]", nameOf(n.reactant0), nameOf(n.reactant1),
                                                  nameOf(n.product0), nameOf(n.product1));
            // With ligands on both sides the node from the reactant side is reused and its
            // displayed name extended, for example to "(R)[A+B/C+D]".
            n.reaction->putS("name", rname.c_str());
        } else {
            const std::string rname = fmt::format("(R)[{}+{}]", nameOf(n.product0), nameOf(n.product1));
            n.reaction = createOrFindNodeByName(graph, rname, names, 0, nullptr);
            n.reaction->putI("reaction", 1);
        }
    }
    return n;
}

ZHashTable* addReactionEdge(MoxPropertyGraph& graph, ZHashTable* from, ZHashTable* to, int forward, int reaction,
                            int edgeClass)
{
    ZHashTable* e = graph.addAdjacency(from, to, 0);
    e->putI("forward", forward);
    e->putI("reactionIndex", reaction);
    if (edgeClass != -1) e->putI("class", edgeClass);
    return e;
}

namespace {

// An edge table becomes a node of its own, joined both ways with a ligand.
void makeEdgeNode(MoxPropertyGraph& graph, ZHashTable* edgeTable, ZHashTable* from, ZHashTable* to,
                  ZHashTable* ligand)
{
    // The same table now serves as edge and node. The edge entry in the graph still points to it,
    // so properties written later through the edge pointer also appear on the node.
    edgeTable->putI("edgeNode", 1);
    const std::string name = fmt::format("(EN){}-{}", nameOf(from), nameOf(to));
    edgeTable->putS("name", name.c_str());
    // addNode needs shared ownership, which sharedEdge finds among the edge tables the graph
    // already owns.
    graph.addNode(graph.sharedEdge(edgeTable));
    graph.addAdjacency(ligand, edgeTable, 0);
    graph.addAdjacency(edgeTable, ligand, 0);
}

void dropReactionNode(MoxPropertyGraph& graph, ZHashTable* reactionNode)
{
    if (!reactionNode) return;
    // The node leaves the node list and the adjacency lists but stays owned by the graph, so the
    // pointer in the names table remains valid.
    graph.removeNode(reactionNode);
    graph.removeAllAdjacencies(reactionNode);
}

}  // namespace

std::unique_ptr<MoxPropertyGraph> parseSystemToModelViewGraph(const kinetics::System& model,
                                                              const fitting::ConstraintUIData& constraints)
{
    auto graph = std::make_unique<MoxPropertyGraph>();
    if (model.reactions.empty()) return graph;
    // The table is attached after the test for an empty model, so graphNames returns null for such
    // a graph.
    ZHashTable& names = *attachNames(*graph);

    const std::size_t n = model.reactions.size();
    std::size_t limit = n;
    bool markCycles = true;
    if (n > kDrawnEntryLimit && recordsLinkedReactions(model)) {
        markCycles = false;
        const int stride = model.metadata.preprocessedLinkedReactionStride.value_or(0);
        // A stride below 1 gives no whole repeat to draw.
        const std::size_t step = stride >= 1 ? 2 * static_cast<std::size_t>(stride) : 0;
        // Only whole repeats are drawn, with two entries per reaction pair. A stride of 4 gives a
        // step of 8 and a limit of 24; a stride of 16 gives a step of 32, which exceeds the limit,
        // and nothing is drawn.
        limit = (step == 0 || step > kDrawnEntryLimit) ? 0 : (kDrawnEntryLimit / step) * step;
    }

    for (std::size_t i = 0; i < limit; i += 2) {
        const int ri = static_cast<int>(i);
        ReactionNodes nodes = createGraphNodesForReaction(model, *graph, ri, names, 1);
        ZHashTable* a = nodes.reactant0;
        ZHashTable* b = nodes.product0;
        if (!a || !b) {
            dropReactionNode(*graph, nodes.reaction);
            continue;
        }
        ZHashTable* forward = nullptr;
        ZHashTable* reverse = nullptr;
        if (nodes.reaction) {
            // One ordered node pair has one edge table, so a second ligand reaction between the
            // same species needs another end node. E + S to E + P has E on both sides and gets a
            // second node "E@".
            if (graph->edge(a, b) || a == b) {
                int wasCreated = 0;
                // The index is within the species list, because product0 would be null otherwise.
                const std::int32_t bIndex = model.reactions[i].product0;
                b = createOrFindNodeByName(*graph, model.species[static_cast<std::size_t>(bIndex)], names, 1,
                                           &wasCreated);
                ZASSERT(wasCreated);
                b->putI("reagentIndex", bIndex);
            }
            forward = graph->addAdjacency(a, b, 0);
            forward->putI("forward", 1);
            reverse = graph->addAdjacency(b, a, 0);
            // The reactant ligand hangs on the forward edge and the product ligand on the reverse
            // one, where it is the species being taken up.
            if (nodes.reactant1) makeEdgeNode(*graph, forward, a, b, nodes.reactant1);
            if (nodes.product1) makeEdgeNode(*graph, reverse, b, a, nodes.product1);
            dropReactionNode(*graph, nodes.reaction);
        } else {
            forward = graph->addAdjacency(a, b, 0);
            forward->putI("forward", 1);
            reverse = graph->addAdjacency(b, a, 0);
        }
        forward->putI("reactionIndex", ri);
        reverse->putI("reactionIndex", ri + 1);
    }

    if (markCycles) {
        const std::vector<fitting::ReactionCycle>& cycles = constraints.cycles;
        for (std::size_t c = 0; c < cycles.size(); ++c) {
            for (const std::int32_t reaction : cycles[c].reactions) {
                for (int s = 0; s < graph->edges.size; ++s) {
                    if (graph->edges.getType(s) != zhPTR) continue;
                    auto* e = static_cast<ZHashTable*>(graph->edges.getValp(s));
                    // Edges between a ligand and an edge node carry no reaction index and are
                    // passed over. A reaction that belongs to several cycles ends up with the
                    // number of the last one.
                    if (e->has("reactionIndex") && e->getI("reactionIndex", -1) == reaction) {
                        e->putI("cycle", static_cast<int>(c));
                        break;
                    }
                }
            }
        }
    }
    return graph;
}

std::unique_ptr<MoxPropertyGraph> parseSystemToCycleDetectGraph(const kinetics::System& model)
{
    auto graph = std::make_unique<MoxPropertyGraph>();
    ZHashTable& names = *attachNames(*graph);
    if (model.reactions.empty()) return graph;
    if (model.reactions.size() > kDrawnEntryLimit && recordsLinkedReactions(model)) {
        logFormatted(spdlog::level::warn, std::source_location::current(),
                     "Aborting cycle detection on large chain/repetitive reaction scheme");
        return graph;
    }

    for (std::size_t i = 0; i < model.reactions.size(); i += 2) {
        const int ri = static_cast<int>(i);
        ReactionNodes nodes = createGraphNodesForReaction(model, *graph, ri, names, 0);
        ZHashTable* a = nodes.reactant0;
        ZHashTable* b = nodes.product0;
        ZHashTable* l = nodes.reactant1;
        ZHashTable* m = nodes.product1;
        // The forward and the reverse edge between two present species.
        const auto link = [&](ZHashTable* from, ZHashTable* to) {
            if (!from || !to) return;
            // All edges of a pair share the class ri, whichever species they join. The cycle
            // search uses a class at most once per path, so a loop cannot run through the same
            // reaction pair twice.
            addReactionEdge(*graph, from, to, 1, ri, ri);
            addReactionEdge(*graph, to, from, 0, ri + 1, ri);
        };
        link(a, b);
        link(l, b);
        link(a, m);
        link(l, m);
        // The reaction node would be an isolated extra node in the search; species are linked
        // directly instead.
        dropReactionNode(*graph, nodes.reaction);
    }
    return graph;
}

}  // namespace mox

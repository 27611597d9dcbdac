#pragma once
// A directed graph whose nodes and edges are property tables, with a bounded
// depth-first search for closed loops. The reaction-network view and the
// free-energy dialog draw the model from one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/table/zhashtable.h"

namespace mox {

template <class Node>
class Graph;

// Nodes are shared: a graph keeps every node table it refers to alive, and a
// second graph built over the same tables (the free-energy dialog does this)
// keeps them alive as well.
template <>
class Graph<ZHashTable> {
public:
    using Node = ZHashTable;
    using Path = std::vector<Node*>;

    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    virtual ~Graph();

    // Appends the node unless it is already present; the graph holds it.
    void addNode(const std::shared_ptr<Node>& node);
    // Keeps a node alive without listing it (names-table entries that left `nodes`).
    void hold(const std::shared_ptr<Node>& node);
    // The shared handle of a node this graph holds; empty when it holds none.
    std::shared_ptr<Node> shared(const Node* node) const;
    // Takes the node out of `nodes`; the graph keeps holding it.
    void removeNode(Node* node);
    bool hasNode(const Node* node) const;

    void addAdjacency(Node* from, Node* to, int bidirectional);
    void removeAllAdjacencies(Node* node);
    // Successors of a node, null when it has none recorded.
    const std::vector<Node*>* successors(const Node* node) const;

    // lookup2 with initial value 0, every byte taken as a signed char.
    static std::uint32_t hash(const char* text, std::size_t length);

    virtual std::unique_ptr<std::vector<Node*>> getConditionalAdjacent(Node* node, void* state);
    virtual void findCyclesRecursePushState(Path& path, void* state);
    virtual void findCyclesRecursePopState(Path& path, void* state);
    // Every simple cycle of three or more nodes once, closed (first node
    // repeated), starting at its node of smallest hash.
    virtual std::unique_ptr<std::vector<Path>> findCycles(void* state);

    std::vector<Node*> nodes;
    void* attachment = nullptr;
    // Destroys the attachment; without one the attachment is left alone, since an
    // untyped pointer cannot be deleted safely.
    void (*attachmentDeleter)(void*) = nullptr;
    // Key: the 8 address bytes of a node; value: its successor list (owned here).
    ZHashTable adjacency{64};
    std::function<std::string(Node*)> nodeText;

    // The program option "findCyclesInReactions".
    bool cycleSearchEnabled = true;
    // A dense network has very many loops: the search stops at either bound.
    std::size_t maxCycles = 4096;
    std::size_t maxSearchSteps = 2'000'000;
    // Set by the last search when a bound ended it early.
    bool cycleBoundHit = false;
    std::size_t lastSearchSteps = 0;

protected:
    // Runs the search from every node with the given state.
    std::unique_ptr<std::vector<Path>> searchCycles(void* state);

private:
    struct Search;
    void searchFrom(Path& path, void* state, Search& search);
    std::vector<Node*>* successorList(const Node* node) const;

    std::vector<std::shared_ptr<Node>> held_;
};

// The model's picture: species (and ligands, reaction edge nodes) as nodes,
// reactions as edges whose property tables this graph owns.
class MoxPropertyGraph : public Graph<ZHashTable> {
public:
    MoxPropertyGraph();
    ~MoxPropertyGraph() override;

    // bidirectional must be 0. Returns the edge's property table, the same one
    // for a pair that already has an edge.
    ZHashTable* addAdjacency(Node* from, Node* to, int bidirectional);
    // The edge table of (from, to), null when none.
    ZHashTable* edge(const Node* from, const Node* to) const;
    std::shared_ptr<ZHashTable> sharedEdge(const ZHashTable* edgeTable) const;

    // A node's "name", empty when absent.
    static std::string toS(Node* node);

    std::unique_ptr<std::vector<Node*>> getConditionalAdjacent(Node* node, void* state) override;
    void findCyclesRecursePushState(Path& path, void* state) override;
    void findCyclesRecursePopState(Path& path, void* state) override;
    // Ignores the argument: the state is the list of reaction-pair classes on
    // the current path, so no path uses one reaction pair twice.
    std::unique_ptr<std::vector<Path>> findCycles(void* state) override;

    // Key: the 16 address bytes of (from, to); value: the edge table.
    ZHashTable edges{64};
    // Key: the edge name; value: the edge table (not owned).
    ZHashTable edgesByName{64};

private:
    std::vector<std::shared_ptr<ZHashTable>> edgeTables_;
};

}  // namespace mox

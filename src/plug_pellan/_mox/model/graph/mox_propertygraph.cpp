/*
 * Stores a directed graph whose nodes and edges are hash tables, and searches it for closed loops.
 * Adjacency lists give the successors of a node, while MoxPropertyGraph adds a property table for
 * each ordered node pair. The search walks depth first from each node, calling the push, adjacent
 * and pop hooks around each visit when it has a state. MoxPropertyGraph uses these hooks to keep a
 * stack of edge classes and refuse any class already on the path. Loops are reduced to a canonical
 * form, so one found from several starts or in both directions is reported once.
 */
#include "plug_pellan/_mox/model/graph/mox_propertygraph.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

#include "oxulib/debug/zassert.h"
#include "trace_log/trace_log.h"
#include "primitives/lookup2.h"

namespace mox {

// ---------------------------------------------------------------- Graph

Graph<ZHashTable>::~Graph()
{
    // The adjacency table holds bare pointers to lists allocated in addAdjacency, so they are
    // freed here.
    for (int i = 0; i < adjacency.size; ++i) {
        if (adjacency.getType(i) != zhPTR) continue;
        delete static_cast<std::vector<Node*>*>(adjacency.getValp(i));
    }
    if (attachment && attachmentDeleter) attachmentDeleter(attachment);
}

void Graph<ZHashTable>::addNode(const std::shared_ptr<Node>& node)
{
    if (!node) return;
    // Ownership and membership are separate: removeNode takes a node off the list, but held_ keeps
    // it alive until the graph is destroyed.
    hold(node);
    if (!hasNode(node.get())) nodes.push_back(node.get());
}

void Graph<ZHashTable>::hold(const std::shared_ptr<Node>& node)
{
    if (node && !shared(node.get())) held_.push_back(node);
}

std::shared_ptr<ZHashTable> Graph<ZHashTable>::shared(const Node* node) const
{
    for (const std::shared_ptr<Node>& h : held_)
        if (h.get() == node) return h;
    return {};
}

void Graph<ZHashTable>::removeNode(Node* node)
{
    auto it = std::find(nodes.begin(), nodes.end(), node);
    if (it != nodes.end()) nodes.erase(it);
}

bool Graph<ZHashTable>::hasNode(const Node* node) const
{
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

std::vector<ZHashTable*>* Graph<ZHashTable>::successorList(const Node* node) const
{
    auto& table = const_cast<ZHashTable&>(adjacency);
    // The key is the bytes of the pointer itself, so nodes are told apart by identity and renaming
    // one does not lose its successors.
    return static_cast<std::vector<Node*>*>(table.bgetp(&node, sizeof node));
}

const std::vector<ZHashTable*>* Graph<ZHashTable>::successors(const Node* node) const
{
    return successorList(node);
}

void Graph<ZHashTable>::addAdjacency(Node* from, Node* to, int bidirectional)
{
    auto link = [this](Node* a, Node* b) {
        std::vector<Node*>* list = successorList(a);
        if (!list) {
            list = new std::vector<Node*>;
            adjacency.bputP(&a, sizeof a, list);
        }
        // A successor is listed once, however often the link is added.
        if (std::find(list->begin(), list->end(), b) == list->end()) list->push_back(b);
    };
    link(from, to);
    if (bidirectional) link(to, from);
}

void Graph<ZHashTable>::removeAllAdjacencies(Node* node)
{
    if (std::vector<Node*>* own = successorList(node)) {
        // The entry is cleared before the list is freed, so the table keeps no pointer to released
        // memory.
        adjacency.bputP(&node, sizeof node, nullptr);
        delete own;
    }
    for (int i = 0; i < adjacency.size; ++i) {
        if (adjacency.getType(i) != zhPTR) continue;
        auto* list = static_cast<std::vector<Node*>*>(adjacency.getValp(i));
        auto it = std::find(list->begin(), list->end(), node);
        if (it != list->end()) list->erase(it);
    }
}

std::uint32_t Graph<ZHashTable>::hash(const char* text, std::size_t length)
{
    return xcore::lookup2(text, length, 0);
}

std::unique_ptr<std::vector<ZHashTable*>> Graph<ZHashTable>::getConditionalAdjacent(Node*, void*)
{
    // Null makes searchFrom abandon the node, whereas an empty list just offers no way on.
    return nullptr;
}

void Graph<ZHashTable>::findCyclesRecursePushState(Path&, void*) {}
void Graph<ZHashTable>::findCyclesRecursePopState(Path&, void*) {}

// Working data of one search, shared by all starting nodes, so duplicates are caught and the step
// count runs on across them.
struct Graph<ZHashTable>::Search {
    std::vector<Path> cycles;
    // Canonical forms already reported.
    std::set<Path> seen;
    // Hash of each node's text, computed once.
    std::unordered_map<const Node*, std::uint32_t> hashes;
    std::size_t steps = 0;
    bool stopped = false;
};

std::unique_ptr<std::vector<Graph<ZHashTable>::Path>> Graph<ZHashTable>::findCycles(void* state)
{
    return searchCycles(state);
}

std::unique_ptr<std::vector<Graph<ZHashTable>::Path>> Graph<ZHashTable>::searchCycles(void* state)
{
    // Results of an earlier search are reset first, so they also read as clean when the search is
    // disabled.
    cycleBoundHit = false;
    lastSearchSteps = 0;
    auto result = std::make_unique<std::vector<Path>>();
    if (!cycleSearchEnabled) {
        trace("findCyclesInReactions == 0, not performing closed loop search!");
        return result;
    }
    Search search;
    const std::vector<Node*> starts = nodes;
    for (Node* start : starts) {
        if (search.stopped) break;
        Path path{start};
        searchFrom(path, state, search);
    }
    lastSearchSteps = search.steps;
    if (search.stopped) {
        cycleBoundHit = true;
        logFormatted(spdlog::level::warn, std::source_location::current(),
                     "closed loop search stopped after {} steps with {} cycles (bounds {} cycles, {} steps)",
                     search.steps, search.cycles.size(), maxCycles, maxSearchSteps);
    }
    // Loops are kept open during the search, as the canonical comparison needs; here the first
    // node is repeated at the end, so A, B, C becomes A, B, C, A.
    for (Path& cycle : search.cycles) cycle.push_back(cycle.front());
    *result = std::move(search.cycles);
    return result;
}

// Visits the last node of the path and extends the path from there. Each way out removes that node
// again, so the caller finds the path as it was before its push; a push hook that ran is likewise
// matched by a pop hook.
void Graph<ZHashTable>::searchFrom(Path& path, void* state, Search& search)
{
    Node* x = path.back();
    // With a bound of 1000 the 1001st visit sets the flag, and every level of the recursion then
    // unwinds.
    if (++search.steps > maxSearchSteps) search.stopped = true;
    if (search.stopped) {
        path.pop_back();
        return;
    }

    std::unique_ptr<std::vector<Node*>> conditional;
    const std::vector<Node*>* next = nullptr;
    if (state) {
        findCyclesRecursePushState(path, state);
        conditional = getConditionalAdjacent(x, state);
        if (!conditional) {
            findCyclesRecursePopState(path, state);
            path.pop_back();
            return;
        }
        next = conditional.get();
    } else {
        next = successorList(x);
        if (!next) {
            path.pop_back();
            return;
        }
    }

    for (std::size_t k = 0; k < next->size() && !search.stopped; ++k) {
        Node* y = (*next)[k];
        if (std::find(path.begin(), path.end(), y) == path.end()) {
            path.push_back(y);
            // A path of at least three nodes is required, since each reversible reaction would
            // otherwise count as a loop A, B, A.
            searchFrom(path, state, search);
        } else if (y == path.front() && path.size() >= 3) {
            // Canonical start: the node whose text hashes lowest, first on ties.
            std::size_t start = 0;
            std::uint32_t best = 0;
            for (std::size_t i = 0; i < path.size(); ++i) {
                auto [it, fresh] = search.hashes.try_emplace(path[i], 0u);
                if (fresh) {
                    const std::string text = nodeText ? nodeText(path[i]) : std::string();
                    it->second = hash(text.data(), text.size());
                }
                const std::uint32_t h = it->second;
                if (i == 0 || h < best) {
                    best = h;
                    start = i;
                }
            }
            // Rotating to the chosen start makes the same loop compare equal wherever the walk
            // entered it: B, C, A becomes A, B, C if A hashes lowest.
            Path rotated(path.begin() + static_cast<std::ptrdiff_t>(start), path.end());
            rotated.insert(rotated.end(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(start));
            // The opposite direction with the same start: A, B, C is first shifted to B, C, A and
            // then reversed to A, C, B.
            Path reversed(rotated.begin() + 1, rotated.end());
            reversed.push_back(rotated.front());
            std::reverse(reversed.begin(), reversed.end());
            if (!search.seen.count(rotated) && !search.seen.count(reversed)) {
                search.seen.insert(rotated);
                search.cycles.push_back(std::move(rotated));
                if (search.cycles.size() >= maxCycles) search.stopped = true;
            }
        }
    }

    if (state) findCyclesRecursePopState(path, state);
    path.pop_back();
}

// ---------------------------------------------------------------- MoxPropertyGraph

MoxPropertyGraph::MoxPropertyGraph()
{
    nodeText = &MoxPropertyGraph::toS;
}

MoxPropertyGraph::~MoxPropertyGraph() = default;

std::string MoxPropertyGraph::toS(Node* node)
{
    if (!node) return {};
    const char* name = node->getS("name", nullptr);
    return name ? std::string(name) : std::string();
}

ZHashTable* MoxPropertyGraph::edge(const Node* from, const Node* to) const
{
    // The order of the two pointers is part of the key, so the edges from A to B and from B to A
    // have separate tables.
    const Node* key[2] = {from, to};
    return static_cast<ZHashTable*>(const_cast<ZHashTable&>(edges).bgetp(key, sizeof key));
}

std::shared_ptr<ZHashTable> MoxPropertyGraph::sharedEdge(const ZHashTable* edgeTable) const
{
    for (const std::shared_ptr<ZHashTable>& e : edgeTables_)
        if (e.get() == edgeTable) return e;
    return {};
}

ZHashTable* MoxPropertyGraph::addAdjacency(Node* from, Node* to, int bidirectional)
{
    // Each direction needs a table of its own, so callers add the two directions one by one.
    ZASSERT(!bidirectional);
    Graph<ZHashTable>::addAdjacency(from, to, 0);
    ZHashTable* table = edge(from, to);
    // A repeated call for the same pair returns the existing table with its properties, apart from
    // the name, which is written anew.
    if (!table) {
        auto created = std::make_shared<ZHashTable>(64);
        edgeTables_.push_back(created);
        table = created.get();
        const Node* key[2] = {from, to};
        edges.bputP(key, sizeof key, table);
    }
    const std::string name = toS(from) + "-" + toS(to);
    table->putS("name", name.c_str());
    edgesByName.putP(name.c_str(), table);
    return table;
}

std::unique_ptr<std::vector<ZHashTable*>> MoxPropertyGraph::getConditionalAdjacent(Node* node, void* state)
{
    // The state is the stack of classes used by the edges of the current path; successors reached
    // through one of them are left out. This also covers the edge that would close the loop.
    const auto* classes = static_cast<const std::vector<int>*>(state);
    auto result = std::make_unique<std::vector<Node*>>();
    const std::vector<Node*>* next = successors(node);
    if (!next) return result;
    for (Node* y : *next) {
        ZHashTable* e = edge(node, y);
        ZASSERT(e);
        const int cls = e->getI("class", -1);
        if (std::find(classes->begin(), classes->end(), cls) == classes->end()) result->push_back(y);
    }
    return result;
}

void MoxPropertyGraph::findCyclesRecursePushState(Path& path, void* state)
{
    auto* classes = static_cast<std::vector<int>*>(state);
    // The starting node was reached by no edge, so it adds no class.
    if (path.size() < 2) return;
    ZHashTable* e = edge(path[path.size() - 2], path.back());
    ZASSERT(e);
    const int cls = e->getI("class", -1);
    ZASSERT(cls != -1 && std::find(classes->begin(), classes->end(), cls) == classes->end());
    classes->push_back(cls);
}

void MoxPropertyGraph::findCyclesRecursePopState(Path&, void* state)
{
    auto* classes = static_cast<std::vector<int>*>(state);
    // For the starting node the stack is already empty, which matches the push that added nothing.
    if (!classes->empty()) classes->pop_back();
}

std::unique_ptr<std::vector<MoxPropertyGraph::Path>> MoxPropertyGraph::findCycles(void*)
{
    // The caller's argument is ignored; each search begins with an empty class stack, whose
    // address also switches the hooks on.
    std::vector<int> classes;
    return searchCycles(&classes);
}

}  // namespace mox

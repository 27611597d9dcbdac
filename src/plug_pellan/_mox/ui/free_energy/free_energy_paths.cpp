/*
 * Turns path text into linear reaction paths for the free-energy plot. Each section of the text is
 * parsed and matched to model reactions, whose steps in the view graph form a section graph; that
 * graph is split into walks, and each walk kept becomes a graph of its own. Nodes are shared with
 * the view graph while edges are new, so a mark put on a node shows in both. The result stays in
 * UI state until a new text replaces it or it is released.
 */
#include "plug_pellan/_mox/ui/free_energy/free_energy_paths.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/reaction_text.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"

namespace {

using mox::MoxPropertyGraph;
using Node = ZHashTable;

constexpr const char* kTooComplexName = "freeEnergyTooComplexDialog";
constexpr const char* kTooComplexText =
    "The reactions specified for the free-energy graph result in too many unique paths to display legibly.  "
    "The first 10 are displayed.  Please specify more precisely the reaction paths you are interested in.  "
    "See the manual for syntax on specifying multiple individual linear paths.";

// An index outside the parsed species, such as that of an empty slot, gives an empty name, which
// speciesIndex turns into -1.
std::string nameOf(const kinetics::ParseResult& parse, int species)
{
    return species >= 0 && static_cast<std::size_t>(species) < parse.species.size()
               ? parse.species[static_cast<std::size_t>(species)]
               : std::string();
}

int speciesIndex(const kinetics::System& model, const std::string& name)
{
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < model.species.size(); ++i)
        if (model.species[i] == name) return static_cast<int>(i);
    return -2;  // a name the model lacks never matches an empty slot
}

// Order within a side does not matter, so reactants (3, 1) equal (1, 3), but the sides are not
// interchangeable: a reaction and its reverse stay distinct.
bool sameSides(const kinetics::Reaction& r, int a, int b, int c, int d)
{
    const auto pair = [](int x, int y) { return x < y ? std::make_pair(x, y) : std::make_pair(y, x); };
    return pair(r.reactant0, r.reactant1) == pair(a, b) && pair(r.product0, r.product1) == pair(c, d);
}

// One path while the section is split: its nodes and steps in order, and the
// reactions it used (a step's reverse is then barred too).
struct Walk {
    // steps and reactions run in parallel: entry s of one belongs to entry s of the other.
    std::vector<Node*> nodes;
    std::vector<std::pair<Node*, Node*>> steps;
    std::vector<int> reactions;
    std::set<int> used;
};

// Gives -1 when there is no such edge or the edge carries no index.
int reactionOf(const MoxPropertyGraph& graph, const Node* from, const Node* to)
{
    ZHashTable* e = graph.edge(from, to);
    return e ? e->getI("reactionIndex", -1) : -1;
}

// Relies on directed reactions being stored in pairs, even index first: the partner of 4 is 5 and
// that of 5 is 4.
int partnerOf(int r) { return r % 2 == 0 ? r + 1 : r - 1; }

// Shares the section's nodes but creates its own edges, so paths with a common step do not share
// that edge's data.
std::unique_ptr<MoxPropertyGraph> graphOf(const MoxPropertyGraph& section, const Walk& w)
{
    auto g = std::make_unique<MoxPropertyGraph>();
    for (Node* n : w.nodes) g->addNode(section.shared(n));
    for (std::size_t s = 0; s < w.steps.size(); ++s) {
        auto [from, to] = w.steps[s];
        ZHashTable* e = g->addAdjacency(from, to, 0);
        e->putI("reactionIndex", w.reactions[s]);
        e->putS("name", fmt::format("{}-{}", MoxPropertyGraph::toS(from), MoxPropertyGraph::toS(to)).c_str());
    }
    return g;
}

// The view-graph step of every directed reaction: the first edge met, node by node.
std::map<int, std::pair<Node*, Node*>> stepsByReaction(const MoxPropertyGraph& view)
{
    std::map<int, std::pair<Node*, Node*>> out;
    for (Node* from : view.nodes) {
        const std::vector<Node*>* next = view.successors(from);
        if (!next) continue;
        for (Node* to : *next) {
            const int r = reactionOf(view, from, to);
            // emplace does not replace an existing entry, which is what keeps the first edge for a
            // reaction.
            if (r >= 0) out.emplace(r, std::make_pair(from, to));
        }
    }
    return out;
}

}  // namespace

// Returns the index of the first parsed reaction the model lacks, or -1 when all are found. Model
// indices are appended to matches in parse order, so the caller passes an empty vector and should
// use it just after -1; on failure it holds the matches made up to then.
int findUnmatchedReactionsModern(const kinetics::System& model, const kinetics::ParseResult& parse,
                                 std::vector<int>& matches)
{
    for (std::size_t i = 0; i < parse.reactions.size(); ++i) {
        const kinetics::Reaction& p = parse.reactions[i];
        const int a = speciesIndex(model, nameOf(parse, p.reactant0));
        const int b = speciesIndex(model, nameOf(parse, p.reactant1));
        const int c = speciesIndex(model, nameOf(parse, p.product0));
        const int d = speciesIndex(model, nameOf(parse, p.product1));
        int found = -1;
        if (a != -2 && b != -2 && c != -2 && d != -2) {
            for (std::size_t m = 0; m < model.reactions.size() && found < 0; ++m)
                if (sameSides(model.reactions[m], a, b, c, d)) found = static_cast<int>(m);
        }
        if (found < 0) return static_cast<int>(i);
        matches.push_back(found);
    }
    return -1;
}

// Follows the section from its first node and splits at branches. With A to B, then B to C and B
// to D, walk 0 takes C, and a copy of A-B is appended for D and extended later by the outer loop.
// Returns whether the limit cut the set; an empty section yields no paths.
bool splitGraphToLinearPaths(const MoxPropertyGraph& section, std::vector<std::unique_ptr<MoxPropertyGraph>>& out)
{
    if (section.nodes.empty()) return false;
    std::vector<Walk> walks(1);
    walks[0].nodes.push_back(section.nodes.front());
    bool limited = false;
    for (std::size_t i = 0; i < walks.size(); ++i) {
        // Tested before each walk is extended, so one walk may branch past the limit and the
        // surplus is cut here. Reaching the limit exactly also counts as limited, and walks not
        // extended yet are kept at their present length.
        if (walks.size() >= kMaxFreeEnergyPaths) {
            limited = true;
            walks.resize(kMaxFreeEnergyPaths);
            break;
        }
        for (;;) {
            Walk& p = walks[i];
            Node* last = p.nodes.back();
            const std::vector<Node*>* next = section.successors(last);
            if (!next) break;
            // A copy is needed twice over: later branches must start from the state before the
            // first step was added, and emplace_back may move the walks, which would leave the
            // reference p dangling.
            const Walk prefix = p;
            Node* taken = nullptr;
            bool closedLoop = false;
            for (Node* n : *next) {
                const int r = reactionOf(section, last, n);
                // Barring the reverse as well keeps a walk from stepping straight back, as in
                // A-B-A, and makes sure that it ends.
                if (prefix.used.count(r) || prefix.used.count(partnerOf(r))) continue;
                Walk& target = taken ? walks.emplace_back(prefix) : walks[i];
                if (!taken) {
                    taken = n;
                    closedLoop = std::find(prefix.nodes.begin(), prefix.nodes.end(), n) != prefix.nodes.end();
                }
                // When walk i itself returns to a node it holds, the step is kept but the node is
                // not listed again, and the walk ends: A-B-C-A has three nodes and three steps.
                if (&target != &walks[i] || !closedLoop) target.nodes.push_back(n);
                target.steps.emplace_back(last, n);
                target.reactions.push_back(r);
                target.used.insert(r);
            }
            if (!taken || closedLoop) break;
        }
    }
    for (const Walk& w : walks) out.push_back(graphOf(section, w));
    return limited;
}

FreeEnergyPathSet buildFreeEnergyPaths(const kinetics::System& model, const MoxPropertyGraph& viewGraph,
                                       const std::string& text)
{
    FreeEnergyPathSet set;
    const auto steps = stepsByReaction(viewGraph);
    for (std::string_view sectionText : mox::pathSections(text)) {
        const kinetics::ParseResult parse = kinetics::parseReactions(sectionText);
        // A section that does not parse, is empty or names a reaction the model lacks is left out
        // whole; the other sections still count.
        if (!parse.errors.empty() || parse.reactions.empty()) continue;
        std::vector<int> matches;
        if (findUnmatchedReactionsModern(model, parse, matches) >= 0) continue;
        MoxPropertyGraph section;
        // Takes every second match, as the parsed list holds forward and reverse side by side:
        // matches 0, 1, 2, 3 add the steps of 0 and 2.
        for (std::size_t m = 0; m < matches.size(); m += 2) {
            const auto step = steps.find(matches[m]);
            if (step == steps.end()) continue;
            auto [from, to] = step->second;
            section.addNode(viewGraph.shared(from));
            section.addNode(viewGraph.shared(to));
            section.addAdjacency(from, to, 0)->putI("reactionIndex", matches[m]);
        }
        std::vector<std::unique_ptr<MoxPropertyGraph>> paths;
        // The split stands left of || so that it runs for later sections too, after one has
        // already been too complex.
        set.tooComplex = splitGraphToLinearPaths(section, paths) || set.tooComplex;
        for (auto& p : paths) {
            set.graphs.push_back(std::move(p));
            // Keeps texts parallel to graphs: a section split into three paths enters its text
            // three times.
            set.texts.emplace_back(sectionText);
        }
    }
    return set;
}

void clearWalkMarks(const std::vector<ZHashTable*>& tables)
{
    for (ZHashTable* t : tables) {
        // The walk writes "dGcount" with every "dG0-" key: a table without
        // either mark holds none.
        if (!t->has("dGcount") && !t->has("dfsVisit")) continue;
        // Keys are gathered first and removed afterwards, so the index loop does not run over a
        // table that is changing.
        std::vector<std::string> doomed;
        for (int k = 0; k < t->size; ++k) {
            const char* key = t->getKey(k);
            if (key && (std::strncmp(key, "dG", 2) == 0 || std::strcmp(key, "dfsVisit") == 0)) doomed.emplace_back(key);
        }
        for (const std::string& key : doomed) t->bputB(key.c_str(), -1, nullptr, 0);
    }
}

// Nodes lose just their visit mark, while edges go through clearWalkMarks and lose their "dG" keys
// as well. Slots of the edge table that hold no pointer are passed over.
void dfsClear(MoxPropertyGraph& graph)
{
    for (Node* n : graph.nodes) n->bputB("dfsVisit", -1, nullptr, 0);
    std::vector<ZHashTable*> edges;
    for (int s = 0; s < graph.edges.size; ++s) {
        if (graph.edges.getType(s) == zhPTR) edges.push_back(static_cast<ZHashTable*>(graph.edges.getValp(s)));
    }
    clearWalkMarks(edges);
}

FreeEnergyPathSet& freeEnergyPathSet()
{
    return moxUi().state<FreeEnergyPathSet>();
}

void releaseFreeEnergyPaths() { freeEnergyPathSet() = FreeEnergyPathSet{}; }

// Replaces the current paths with those of the text. The old set is released first, so without a
// model view the set ends up empty rather than stale.
void updateFreeEnergyGraphFromText(const std::string& text)
{
    releaseFreeEnergyPaths();
    const kinetics::System& model = theDocument().model;
    if (ZUIModelView* view = findModelView(); view && view->modelGraph) {
        freeEnergyPathSet() = buildFreeEnergyPaths(model, *view->modelGraph, text);
        // Looking for the message box by name keeps repeated refreshes from stacking a second one
        // on it.
        if (freeEnergyPathSet().tooComplex && !findWidget(kTooComplexName))
            zuiMessageBox("Path Too Complex", kTooComplexText, 0, nullptr, nullptr, nullptr, nullptr, kTooComplexName);
    }
    zMsgQueue("type=ZUISet key=selected val=%d toZUI=freeEnergyPathOverlap",
              model.metadata.freeEnergyPathOverlap.value_or(1));
    // Overlap needs at least two paths, so the check box is hidden for none or one and shown from
    // two on.
    zMsgQueue("type=%s toZUI=freeEnergyPathOverlap",
              freeEnergyPathSet().graphs.size() < 2 ? "ZUIHide" : "ZUIShow");
}

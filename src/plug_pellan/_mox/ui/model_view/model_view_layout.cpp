// Geometry of the network view: box sizes, the default, linear and circular
// layouts, recentring and the nudge on screen, arrows and ligand places, the
// snap to neighbours, hit tests and positions saved by name. All in single
// precision and model units (y up); nothing here needs a window.

#include <cmath>
#include <cstdio>
#include <string>

#include "oxulib/debug/zassert.h"
#include "oxulib/gfx/zglfont.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/model_view/model_view_geometry.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"
#include "trace_log/trace_log.h"

namespace {

FVec2 add(FVec2 a, FVec2 b) { return {a.x + b.x, a.y + b.y}; }
FVec2 sub(FVec2 a, FVec2 b) { return {a.x - b.x, a.y - b.y}; }
FVec2 mul(FVec2 a, float s) { return {a.x * s, a.y * s}; }

using modelview::isEdgeNode;
using modelview::isLigand;

// A species box: neither a ligand nor the stand-in of an arrow.
bool isSpecies(ZHashTable* node) { return !isEdgeNode(node) && !isLigand(node); }

// The crossing of segments p0-p1 and q0-q1, when they cross within a small margin.
bool segmentCrossing(FVec2 p0, FVec2 p1, FVec2 q0, FVec2 q1, FVec2& out)
{
    // Cross product of the two directions. Near zero the segments are parallel or one has no
    // length, and the divisions below would have no usable result.
    const float det = (p0.x - p1.x) * (q0.y - q1.y) - (p0.y - p1.y) * (q0.x - q1.x);
    if (std::fabs(det) < 1.1920929e-7f) return false;
    const float a = p0.x * p1.y - p0.y * p1.x;
    const float b = q0.x * q1.y - q0.y * q1.x;
    const FVec2 c{(a * (q0.x - q1.x) - (p0.x - p1.x) * b) / det, (a * (q0.y - q1.y) - (p0.y - p1.y) * b) / det};
    // A box side is horizontal or vertical, so one of its ranges has no width and rounding alone
    // could put the crossing outside. With the margin, a crossing computed at 0.4003 still counts
    // for a side at x = 0.4.
    constexpr float kMargin = 0.001f;
    auto within = [](float v, float e0, float e1) {
        return v >= std::fmin(e0, e1) - kMargin && v <= std::fmax(e0, e1) + kMargin;
    };
    if (!within(c.x, p0.x, p1.x) || !within(c.x, q0.x, q1.x)) return false;
    if (!within(c.y, p0.y, p1.y) || !within(c.y, q0.y, q1.y)) return false;
    out = c;
    return true;
}

// A missing coordinate reads as 0, so an edge that was never laid out has both ends at the origin.
FVec2 edgePoint(ZHashTable* edge, const char* xKey, const char* yKey)
{
    return {static_cast<float>(edge->getD(xKey, 0.0)), static_cast<float>(edge->getD(yKey, 0.0))};
}

void putPoint(ZHashTable* table, const char* xKey, const char* yKey, FVec2 p)
{
    table->putD(xKey, p.x);
    table->putD(yKey, p.y);
}

}  // namespace

FVec2 modelview::innerBoxHalfSize(FVec2 labelHalf, bool ligand)
{
    constexpr float kMargin = 0.03f;
    // Here the margin is added before the minimum is applied: a label half of 0.15 gives 0.2, and
    // 0.18 gives 0.21.
    if (ligand) return {std::fmax(labelHalf.x + kMargin, 0.2f), std::fmax(labelHalf.y + kMargin, 0.2f)};
    auto species = [](float half) { return half > 0.4f ? half + kMargin : 0.4f; };
    return {species(labelHalf.x), species(labelHalf.y)};
}

bool ZUIModelView::graphEmpty() const { return !modelGraph || modelGraph->nodes.empty(); }

int ZUIModelView::nodeCount() const { return modelGraph ? static_cast<int>(modelGraph->nodes.size()) : 0; }

ZHashTable* ZUIModelView::nodeAt(int node) const
{
    if (node < 0 || node >= nodeCount()) return nullptr;
    return modelGraph->nodes[static_cast<std::size_t>(node)];
}

int ZUIModelView::indexOf(const ZHashTable* node)
{
    // The dialogs that share the graph may have changed its node list since the last lookup.
    auto it = nodeIndex_.find(node);
    // A cached index counts only if that slot still holds the same node; nodeAt also turns an
    // index past the end of a shortened list into a miss. After a miss the whole map is built
    // again, and a node still not found gives -1.
    if (it == nodeIndex_.end() || nodeAt(it->second) != node) {
        nodeIndex_.clear();
        for (int i = 0; i < nodeCount(); ++i) nodeIndex_[modelGraph->nodes[static_cast<std::size_t>(i)]] = i;
        it = nodeIndex_.find(node);
        if (it == nodeIndex_.end()) return -1;
    }
    return it->second;
}

// A view never laid out yet (hidden since it was made) has no size of its own.
float ZUIModelView::areaW() const { return w > 0.f || !parent ? w : parent->w; }
float ZUIModelView::areaH() const { return h > 0.f || !parent ? h : parent->h; }
float ZUIModelView::scale() { return getF("scale", 40.f); }

// The pan is in view pixels, not model units: it is taken off before the division by the scale,
// and layoutNudgeOnscreen adds it after the multiplication.
FVec2 ZUIModelView::pan() const
{
    const kinetics::SystemMetadata& md = theDocument().model.metadata;
    return {static_cast<float>(md.stateTransX.value_or(0.0)), static_cast<float>(md.stateTransY.value_or(0.0))};
}

// In a view 800 wide at scale 40 without pan, localX 480 gives (480 - 400) / 40 = 2; a pan of 40
// makes it 1.
FVec2 ZUIModelView::localToModel(float localX, float localY)
{
    const FVec2 p = pan();
    const float s = scale();
    return {(localX - areaW() / 2.f - p.x) / s, (localY - areaH() / 2.f - p.y) / s};
}

FVec2 ZUIModelView::mouseModelPos()
{
    float lx = 0.f;
    float ly = 0.f;
    getMouseLocalXY(lx, ly);
    return localToModel(lx, ly);
}

// Positions are kept in the document under the node's index as text, "3" for node 3. A node
// without an entry reads as the origin.
FVec2 ZUIModelView::getNodePos(int node)
{
    const auto& positions = theDocument().model.metadata.statePositions;
    const auto it = positions.find(std::to_string(node));
    if (it == positions.end()) return {};
    return {static_cast<float>(it->second.x), static_cast<float>(it->second.y)};
}

void ZUIModelView::putNodePos(int node, FVec2 pos)
{
    theSession().apply(mox::session::SetModelStatePosition{std::to_string(node), pos.x, pos.y});
}

void ZUIModelView::updateNodeBoundaries()
{
    if (!modelGraph) return;
    const float s = scale();
    for (ZHashTable* node : modelGraph->nodes) {
        if (isEdgeNode(node)) continue;
        float tw = 0.f;
        float th = 0.f;
        float descent = 0.f;
        // An unloaded font measures 0: the boxes keep their minimum size.
        zglFontGetDim(modelview::nodeLabel(node).c_str(), tw, th, descent, modelview::nodeFont(node));
        node->putF("w", tw);
        node->putF("h", th);
        // Pixels become model units: a species label 40 wide at scale 40 has half 0.5, an inner
        // box of 0.53 and, with the clearance, an outer one of 0.68. The mouse test uses the inner
        // box, arrows end at the outer one.
        const FVec2 half{tw / s * 0.5f, th / s * 0.5f};
        const FVec2 inner = modelview::innerBoxHalfSize(half, isLigand(node));
        node->putF("w2_world_inner", inner.x);
        node->putF("h2_world_inner", inner.y);
        node->putF("w2_world", inner.x + modelview::kArrowClearance);
        node->putF("h2_world", inner.y + modelview::kArrowClearance);
    }
    // Arrow ends depend on box sizes, so the new number makes layoutEdgesAndLigands compute every
    // arrow again even if no node moved.
    ++boxGeneration_;
}

void ZUIModelView::layoutDefault()
{
    if (graphEmpty()) return;
    // The order matters: arrows end at the box borders and follow the node positions, so boxes are
    // measured first and edges laid out last.
    updateNodeBoundaries();
    if (mox::reactionsAreLinear(theDocument().model) && nodeCount() <= 7) layoutLinear();
    else layoutCircular();
    layoutEdgesAndLigands();
}

// True also without a parent, whose height then counts as 0. Both layouts ask before they reset
// the pan or write a position, so a skipped layout changes nothing.
bool ZUIModelView::layoutSkipped()
{
    const float parentH = parent ? parent->h : 0.f;
    if (nodeCount() > 0 && parentH != 0.f) return false;
    std::printf("  skipped nodes:%d parenth:%g\n", nodeCount(), static_cast<double>(parentH));
    return true;
}

void ZUIModelView::layoutLinear()
{
    std::printf("layoutLinear...\n");
    if (layoutSkipped()) return;
    theSession().apply(mox::session::ResetModelViewPan{});
    int n = 0;
    for (ZHashTable* node : modelGraph->nodes) n += isSpecies(node) ? 1 : 0;
    const float radius = getF("layoutRadius", 3.f);
    int k = 0;
    for (int i = 0; i < nodeCount(); ++i) {
        if (!isSpecies(nodeAt(i))) continue;
        // k counts species only, while i is the index the position is stored under. Three species
        // at spacing 3 land at x = -3, 0 and 3, centred on the origin.
        putNodePos(i, {static_cast<float>(k) * radius - static_cast<float>(n - 1) * radius / 2.f, 0.f});
        ++k;
    }
    putI("dirty", 1);
}

void ZUIModelView::layoutCircular()
{
    std::printf("layoutCircular...\n");
    if (layoutSkipped()) return;
    int n = 0;
    for (ZHashTable* node : modelGraph->nodes) n += isSpecies(node) ? 1 : 0;
    theSession().apply(mox::session::ResetModelViewPan{});
    // The division is between integers, so the circle grows in steps: with the default 3 the
    // radius is 3 up to nine species and 6 from ten to nineteen.
    const float radius = getF("layoutRadius", 3.f) * static_cast<float>(n / 10 + 1);
    int k = 0;
    for (int i = 0; i < nodeCount(); ++i) {
        if (!isSpecies(nodeAt(i))) continue;
        // The first species sits at the top and the others follow clockwise: four get the angles
        // 1.57, 0, -1.57 and -3.14, which is top, right, bottom, left. n cannot be 0 here, as a
        // species has just been found.
        const float a = 1.57f - static_cast<float>(k) * 6.28f / static_cast<float>(n);
        putNodePos(i, {radius * std::cos(a), radius * std::sin(a)});
        ++k;
    }
    putI("dirty", 1);
}

// Bounds of the species centres, without their boxes. The first species sets both corners, so
// their start values don't matter; with no species the result is false and they stay untouched.
bool ZUIModelView::speciesBounds(FVec2& lo, FVec2& hi)
{
    bool any = false;
    for (int i = 0; i < nodeCount(); ++i) {
        if (!isSpecies(nodeAt(i))) continue;
        const FVec2 p = getNodePos(i);
        lo = any ? FVec2{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)} : p;
        hi = any ? FVec2{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)} : p;
        any = true;
    }
    return any;
}

void ZUIModelView::layoutRecenter()
{
    if (!graphEmpty()) {
        FVec2 lo;
        FVec2 hi;
        if (speciesBounds(lo, hi)) {
            // The middle of the bounds, not the average: species at x = 0, 1 and 5 have their
            // centre at 2.5 and move to -2.5, -1.5 and 2.5. It is taken once before the loop,
            // since each move would shift the bounds.
            const FVec2 centre = mul(add(lo, hi), 0.5f);
            for (int i = 0; i < nodeCount(); ++i)
                if (isSpecies(nodeAt(i))) putNodePos(i, sub(getNodePos(i), centre));
        }
        putI("dirty", 1);
    }
    // The pan is reset for an empty graph too.
    theSession().apply(mox::session::ResetModelViewPan{});
}

void ZUIModelView::layoutNudgeOnscreen()
{
    if (graphEmpty()) return;
    const float s = scale();
    const float W = areaW();
    const float H = areaH();
    const FVec2 p = pan();
    FVec2 next = p;
    FVec2 lo;
    FVec2 hi;
    if (speciesBounds(lo, hi)) {
        // Every test reads the uncorrected box: a network wider than the view gets both x corrections.
        const float left = s * lo.x + W / 2.f + p.x;
        const float bottom = s * lo.y + H / 2.f + p.y;
        const float right = s * hi.x + W / 2.f + p.x;
        const float top = s * hi.y + H / 2.f + p.y;
        // A network that sticks out is brought to 50 pixels inside the border: left = -30 adds 80
        // to the pan, and right = 830 in a view 800 wide takes 80 away, ending at 750.
        if (left < 0.f) next.x += 50.f - left;
        if (bottom < 0.f) next.y += 50.f - bottom;
        if (right > W) next.x -= right - W + 50.f;
        if (top > H) next.y -= top - H + 50.f;
    }
    theSession().apply(mox::session::SetModelViewPan{next.x, next.y});
}

void ZUIModelView::buildArrowTables()
{
    arrows_.clear();
    segments_.clear();
    segmentSlot_.clear();
    // The node count at build time is the mark of freshness: users of the tables compare it with
    // the present count and rebuild when it differs.
    arrowTablesNodes_ = static_cast<std::size_t>(nodeCount());
    if (!modelGraph) return;
    for (int i = 0; i < modelGraph->edges.size; ++i) {
        if (modelGraph->edges.getType(i) != zhPTR) continue;
        auto* edge = static_cast<ZHashTable*>(modelGraph->edges.getValp(i));
        if (!edge) continue;
        // Taken before the push, the size is the index the new segment will have, which lets
        // computeEdgeLayoutCoordinates replace it in place.
        segmentSlot_[edge] = static_cast<int>(segments_.size());
        // Ends come from the coordinates stored in the edge, so a rebuild keeps the places of
        // arrows already laid out.
        segments_.push_back({edge, edgePoint(edge, "x0", "y0"), edgePoint(edge, "x1", "y1")});
    }
    for (int a = 0; a < nodeCount(); ++a) {
        ZHashTable* from = nodeAt(a);
        if (isEdgeNode(from)) continue;
        const auto* neighbours = modelGraph->successors(from);
        if (!neighbours) continue;
        for (ZHashTable* to : *neighbours) {
            if (isEdgeNode(to)) continue;
            Arrow arrow;
            arrow.from = a;
            arrow.to = indexOf(to);
            arrow.edge = modelGraph->edge(from, to);
            // An edge with a ligand beside it is also a node of the graph, and self is its index
            // in that role.
            if (arrow.edge && arrow.edge->getI("edgeNode", 0)) arrow.self = indexOf(arrow.edge);
            arrows_.push_back(arrow);
        }
    }
}

std::vector<FVec2> ZUIModelView::nodePositions()
{
    std::vector<FVec2> positions(static_cast<std::size_t>(nodeCount()));
    for (int i = 0; i < nodeCount(); ++i) positions[static_cast<std::size_t>(i)] = getNodePos(i);
    return positions;
}

void ZUIModelView::layoutEdgesAndLigands()
{
    if (!modelGraph) return;
    if (arrowTablesNodes_ != static_cast<std::size_t>(nodeCount())) buildArrowTables();
    // Read once up front: each position costs a lookup by text key, and several arrows may share a
    // node.
    const std::vector<FVec2> positions = nodePositions();
    auto at = [&](int i) { return positions[static_cast<std::size_t>(i)]; };
    auto same = [](FVec2 a, FVec2 b) { return a.x == b.x && a.y == b.y; };
    for (Arrow& arrow : arrows_) {
        const FVec2 p = at(arrow.from);
        const FVec2 q = arrow.to >= 0 ? at(arrow.to) : FVec2{};
        // Only the arrows of a moved box change while the user drags one.
        if (arrow.laidOut && arrow.boxes == boxGeneration_ && same(p, arrow.p) && same(q, arrow.q) &&
            (arrow.self < 0 || same(at(arrow.self), arrow.mid))) {
            continue;
        }
        computeEdgeLayoutCoordinates(arrow.from, arrow.to, arrow.edge ? arrow.edge->getI("forward", 0) : 0);
        arrow.laidOut = true;
        arrow.p = p;
        arrow.q = q;
        arrow.boxes = boxGeneration_;
        if (arrow.self >= 0) arrow.mid = edgePoint(arrow.edge, "x_mid", "y_mid");
    }
    // Ligands come second: their places are written into the edges by the arrow loop above. A
    // position is stored only if it differs, which spares a session command for a ligand that
    // stays put.
    for (int l = 0; l < nodeCount(); ++l) {
        ZHashTable* ligand = nodeAt(l);
        if (!isLigand(ligand)) continue;
        const auto* neighbours = modelGraph->successors(ligand);
        if (!neighbours) continue;
        for (ZHashTable* edgeNode : *neighbours) {
            if (!isEdgeNode(edgeNode)) continue;
            const FVec2 place = edgePoint(edgeNode, "x_ligand", "y_ligand");
            if (!same(getNodePos(l), place)) putNodePos(l, place);
        }
    }
}

void ZUIModelView::computeEdgeLayoutCoordinates(int from, int to, int forward)
{
    ZHashTable* a = nodeAt(from);
    ZHashTable* b = nodeAt(to);
    const FVec2 p = getNodePos(from);
    const FVec2 q = getNodePos(to);
    FVec2 u = sub(q, p);
    const float length = u.mag();
    // Nodes at the same place leave u at zero, which avoids a division by zero and makes all
    // offsets along and across the arrow vanish.
    if (length != 0.f) u = mul(u, 1.f / length);
    // Points to the left of the arrow's direction. The arrow running the other way is shifted to
    // its own left, so the two lie 0.14 apart instead of on top of each other.
    const FVec2 n = mul(FVec2{-u.y, u.x}, 0.07f);
    // For species at (0,0) and (3,0) with outer half width 0.55 the arrow runs from (0.55, 0.07)
    // to (2.45, 0.07), and its x_arrow point is (2.24, 0.21).
    const FVec2 s = add(nodeBoundaryIntersect(q, from), n);
    const FVec2 e = add(nodeBoundaryIntersect(p, to), n);
    ZHashTable* edge = (a && b) ? modelGraph->edge(a, b) : nullptr;
    ZASSERT(edge);
    putPoint(edge, "x0", "y0", s);
    putPoint(edge, "x1", "y1", e);
    putPoint(edge, "x_arrow", "y_arrow", add(sub(e, mul(u, 0.21f)), mul(n, 2.f)));
    // A forward arrow measures from its start, the other from its end. For an opposite pair both
    // x_fiticon points thus lie near the same node, on either side of the pair. The x_reactn point
    // is placed for the forward arrow and zeroed for the other.
    if (forward) {
        putPoint(edge, "x_fiticon", "y_fiticon", add(add(s, mul(u, 0.28f)), mul(n, 3.f)));
        putPoint(edge, "x_reactn", "y_reactn", add(add(s, mul(u, 0.63f)), mul(n, 3.f)));
    } else {
        putPoint(edge, "x_fiticon", "y_fiticon", add(sub(e, mul(u, 0.28f)), mul(n, 3.f)));
        putPoint(edge, "x_reactn", "y_reactn", FVec2{});
    }
    if (edge->getI("edgeNode", 0)) {
        // The ligand stands 6 * 0.07 = 0.42 to the left of the midpoint: in the example above the
        // midpoint is (1.5, 0.07) and the ligand (1.5, 0.49).
        const FVec2 m = mul(add(s, e), 0.5f);
        putPoint(edge, "x_mid", "y_mid", m);
        putPoint(edge, "x_ligand", "y_ligand", add(m, mul(n, 6.f)));
        const int self = indexOf(edge);
        if (self >= 0) putNodePos(self, m);
    }
    // The edge's new ends are stored by now, so a rebuild picks them up; otherwise the slot is
    // overwritten and the mouse test sees the new arrow.
    if (arrowTablesNodes_ != static_cast<std::size_t>(nodeCount())) buildArrowTables();
    const auto slot = segmentSlot_.find(edge);
    if (slot != segmentSlot_.end()) segments_[static_cast<std::size_t>(slot->second)] = {edge, s, e};
}

FVec2 ZUIModelView::nodeBoundaryIntersect(FVec2 towards, int node)
{
    const FVec2 v = getNodePos(node);
    ZHashTable* table = nodeAt(node);
    if (!table) return v;
    const float hw = table->getF("w2_world", 0.f);
    const float hh = table->getF("h2_world", 0.f);
    // The first corner is repeated to close the box with a fourth side.
    const FVec2 corners[5] = {{v.x - hw, v.y + hh}, {v.x + hw, v.y + hh}, {v.x + hw, v.y - hh},
                              {v.x - hw, v.y - hh}, {v.x - hw, v.y + hh}};
    for (int side = 0; side < 4; ++side) {
        FVec2 crossing;
        if (segmentCrossing(v, towards, corners[side], corners[side + 1], crossing)) return crossing;
    }
    // No side is crossed when the other point lies inside the box or the box has no size; the
    // arrow then ends at the node's centre.
    return v;
}

FVec2 ZUIModelView::findSnapToNeighborPos(FVec2 pos, int node)
{
    // The start value is also the reach: an offset must be below 0.5 to count. Each axis is
    // settled alone, so x may come from one neighbour and y from another: (1.2, 3) beside (1, 0)
    // and (4, 2.9) snaps to (1, 2.9).
    FVec2 d{0.5f, 0.5f};
    ZHashTable* table = nodeAt(node);
    const auto* neighbours = table ? modelGraph->successors(table) : nullptr;
    if (neighbours) {
        for (ZHashTable* other : *neighbours) {
            const FVec2 diff = sub(getNodePos(indexOf(other)), pos);
            if (std::fabs(diff.x) < std::fabs(d.x)) d.x = diff.x;
            if (std::fabs(diff.y) < std::fabs(d.y)) d.y = diff.y;
        }
    }
    return {std::fabs(d.x) < 0.5f ? pos.x + d.x : pos.x, std::fabs(d.y) < 0.5f ? pos.y + d.y : pos.y};
}

ZHashTable* ZUIModelView::findMouseOverReaction()
{
    if (!modelGraph) return nullptr;
    if (arrowTablesNodes_ != static_cast<std::size_t>(nodeCount())) buildArrowTables();
    const FVec2 m = mouseModelPos();
    ZHashTable* best = nullptr;
    // Compared with squared distances, so the reach is about 0.32 model units, some 13 pixels at
    // scale 40.
    float bestDistance = 0.1f;
    for (const Segment& segment : segments_) {
        const FVec2 along = sub(segment.e, segment.s);
        const float length2 = along.x * along.x + along.y * along.y;
        // Edges never laid out have no length and never win.
        if (length2 == 0.f) continue;
        const FVec2 rel = sub(m, segment.s);
        // Held between 0 and 1, so beyond either end the distance is measured to that end and not
        // to the endless line.
        const float t = std::fmin(1.f, std::fmax(0.f, (rel.x * along.x + rel.y * along.y) / length2));
        const FVec2 gap = sub(m, add(segment.s, mul(along, t)));
        const float distance = gap.x * gap.x + gap.y * gap.y;
        // Of two arrows equally near, the earlier one stays.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = segment.edge;
        }
    }
    return best;
}

ZHashTable* ZUIModelView::findMouseOverReagent()
{
    if (!modelGraph) return nullptr;
    const FVec2 m = mouseModelPos();
    for (int i = 0; i < nodeCount(); ++i) {
        ZHashTable* node = nodeAt(i);
        if (isEdgeNode(node)) continue;
        const FVec2 p = getNodePos(i);
        const float hw = node->getF("w2_world_inner", 0.f);
        const float hh = node->getF("h2_world_inner", 0.f);
        // The low border belongs to the box and the high one does not, so a node without a size is
        // never hit. Where boxes overlap, the first in node order wins.
        if (p.x - hw <= m.x && m.x < p.x + hw && p.y - hh <= m.y && m.y < p.y + hh) return node;
    }
    return nullptr;
}

void ZUIModelView::saveNodePosByName()
{
    if (!modelGraph) return;
    for (int i = 0; i < nodeCount(); ++i) {
        const FVec2 p = getNodePos(i);
        const std::string name = nodeAt(i)->getS("name", "");
        trace("saving nodepos %d for %s at %g,%g\n", i, name.c_str(), static_cast<double>(p.x),
              static_cast<double>(p.y));
        // Goes into the same map as the positions by index, under the unique name rather than the
        // label, so two nodes of one species stay apart.
        theSession().apply(mox::session::SetModelStatePosition{name, p.x, p.y});
    }
}

void ZUIModelView::restoreNodePosByName()
{
    if (!modelGraph) return;
    const auto& positions = theDocument().model.metadata.statePositions;
    for (int i = 0; i < nodeCount(); ++i) {
        const std::string name = nodeAt(i)->getS("name", "");
        const auto it = positions.find(name);
        // A name without a saved place keeps whatever its index holds now.
        if (it == positions.end()) continue;
        // Copied out before putNodePos writes into the map that the iterator points into.
        const FVec2 p{static_cast<float>(it->second.x), static_cast<float>(it->second.y)};
        trace("restoring nodepos %d for %s at %g,%g\n", i, name.c_str(), static_cast<double>(p.x),
              static_cast<double>(p.y));
        putNodePos(i, p);
    }
}

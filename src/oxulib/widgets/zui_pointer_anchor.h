#pragma once
// What stands under the pointer in a scrolling panel: a layout that makes
// content above it taller or shorter moves it, and the panel scrolls by the
// same amount so that a click lands where the hand aimed.

#include <unordered_set>
#include <utility>
#include <vector>

class ZUI;

// The shown widgets of a panel's subtree, as its last layout placed them.
// Only they are looked for under the pointer: a widget shown since keeps
// the place it had when it was last laid out, which may be anywhere.
using ZUIPlacedWidgets = std::unordered_set<const ZUI*>;
void zuiCollectPlaced(ZUI* panel, ZUIPlacedWidgets& out);

class ZUIPointerAnchor {
public:
    // The placed widgets under the point (`lx`, `ly` in the panel's own
    // frame, before its scroll), outermost first, with their top edges;
    // none when the point lies outside the panel.
    static ZUIPointerAnchor under(ZUI* panel, float lx, float ly, const ZUIPlacedWidgets& placed);

    // What to add to the panel's scroll to bring the innermost of them that
    // is still shown back to its top edge's place (0 when none is).
    float shift() const;

    bool empty() const { return chain_.empty(); }

private:
    ZUI* panel_ = nullptr;
    std::vector<std::pair<ZUI*, float>> chain_;
};

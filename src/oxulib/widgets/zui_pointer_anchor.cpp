#include "oxulib/widgets/zui_pointer_anchor.h"

#include <optional>

#include "oxulib/zui/zui.h"

namespace {

// The widget's top edge in the panel's content frame (the panel's own
// scroll left out), while it and every widget between are shown.
std::optional<float> topInPanel(const ZUI* w, const ZUI* panel) {
    if (w->hidden) return std::nullopt;
    float top = w->y + w->translateY + w->h;
    for (const ZUI* a = w->parent;; a = a->parent) {
        if (!a) return std::nullopt;
        if (a == panel) return top;
        if (a->hidden) return std::nullopt;
        top += a->y + a->translateY + a->scrollY;
    }
}

void collect(ZUI* w, ZUIPlacedWidgets& out) {
    for (ZUI* c = w->headChild; c; c = c->next) {
        if (c->hidden) continue;
        out.insert(c);
        collect(c, out);
    }
}

}  // namespace

void zuiCollectPlaced(ZUI* panel, ZUIPlacedWidgets& out) {
    out.clear();
    if (panel) collect(panel, out);
}

ZUIPointerAnchor ZUIPointerAnchor::under(ZUI* panel, float lx, float ly, const ZUIPlacedWidgets& placed) {
    ZUIPointerAnchor a;
    a.panel_ = panel;
    if (!panel || !panel->containsLocal(lx, ly)) return a;
    // Down the tree in the children's frame of each level; the last child
    // is drawn over the others, so it is asked first.
    float px = lx - panel->scrollX;
    float py = ly - panel->scrollY;
    for (ZUI* at = panel;;) {
        ZUI* hit = nullptr;
        ZUI* last = at->headChild;
        while (last && last->next) last = last->next;
        for (ZUI* c = last; c; c = c->prev) {
            if (c->hidden || !placed.count(c)) continue;
            const float cx = px - (c->x + c->translateX);
            const float cy = py - (c->y + c->translateY);
            if (c->containsLocal(cx, cy)) {
                hit = c;
                px = cx - c->scrollX;
                py = cy - c->scrollY;
                break;
            }
        }
        if (!hit) break;
        if (const std::optional<float> top = topInPanel(hit, panel)) a.chain_.emplace_back(hit, *top);
        at = hit;
    }
    return a;
}

float ZUIPointerAnchor::shift() const {
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        if (const std::optional<float> now = topInPanel(it->first, panel_)) return it->second - *now;
    }
    return 0.f;
}

// Layout reuse across passes: a child laid out again at the size it was last
// laid out at, whose subtree nobody wrote since, would come out the same, so
// its layout is skipped. A layout pass then costs what changed, not every
// visible widget: a project holding many plot panels does not lay them all
// out again for each message that asks for a layout.
//
// "Nobody wrote" is read from the tables' changed mark (any store sets it;
// the reuse clears it after a layout) and from the bound members a layout
// reads or writes, compared as a fingerprint of the subtree. Only widgets
// whose layout reads nothing else take part (`zuiLayoutSetReusableTest`).

#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <unordered_map>

#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"
#include "oxulib/zui/zui_layout_pass.h"

bool zuiLayoutReuse = true;

namespace {

struct Memo {
    float w, h;              // the size it was laid out at
    float parentW, parentH;  // the reference size of its instructions
    float scaling;
    unsigned epoch;
    std::uint64_t print;  // the subtree's fingerprint just after that layout
    // A manual child: the parent's inner size its instructions were read
    // at, and the place they gave.
    bool manual = false;
    float innerW = 0.f, innerH = 0.f, x = 0.f, y = 0.f;
};

std::unordered_map<const ZUI*, Memo>& memos() {
    static auto* m = new std::unordered_map<const ZUI*, Memo>;  // widgets may die during static destruction
    return *m;
}

bool plainWidget(const ZUI* widget) { return typeid(*widget) == typeid(ZUI); }

unsigned noEpoch() { return 0; }

bool (*reusableTest)(const ZUI*) = &plainWidget;
unsigned (*layoutEpoch)() = &noEpoch;

struct Print {
    std::uint64_t h = 1469598103934665603ull;
    void mix(std::uint64_t v) { h = (h ^ v) * 1099511628211ull; }
    void mixF(float f) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        mix(bits);
    }
    void mixP(const void* p) { mix(reinterpret_cast<std::uintptr_t>(p)); }
};

// Mixes the subtree of `u` into `print`: its members, and for every child
// its flags, descending into those a layout visits. With `settle` the
// changed marks are cleared on the way (just after a layout); without, a
// mark ends the walk. False when a widget cannot take part or (without
// `settle`) a table was written.
bool fingerprint(ZUI* u, bool top, bool settle, Print& print) {
    if (!reusableTest(u)) return false;
    if (settle) u->changed = 0;
    else if (u->changed) return false;
    print.mixP(u);
    // The parent places the top widget: its position is not the layout's.
    if (!top) {
        print.mixF(u->x);
        print.mixF(u->y);
        print.mixF(u->goalX);
        print.mixF(u->goalY);
    }
    print.mixF(u->w);
    print.mixF(u->h);
    print.mixF(u->scrollX);
    print.mixF(u->scrollY);
    print.mix(static_cast<std::uint64_t>(u->container) << 8 | static_cast<std::uint64_t>(u->stylePending & 0xff));
    for (ZUI* c = u->headChild; c; c = c->next) {
        print.mixP(c);
        print.mix(static_cast<std::uint64_t>(c->hidden != 0) | static_cast<std::uint64_t>(c->layoutManual != 0) << 1 |
                  static_cast<std::uint64_t>(c->layoutIgnore != 0) << 2);
        if (c->hidden || c->layoutIgnore) continue;
        if (!fingerprint(c, false, settle, print)) return false;
    }
    return true;
}

}  // namespace

void zuiLayoutSetReusableTest(bool (*test)(const ZUI*), unsigned (*epoch)()) {
    reusableTest = test ? test : &plainWidget;
    layoutEpoch = epoch ? epoch : &noEpoch;
}

bool zuiLayoutIsCurrent(ZUI* child, float w, float h) {
    if (!zuiLayoutReuse) return false;
    const auto& all = memos();
    const auto it = all.find(child);
    if (it == all.end()) return false;
    const Memo& m = it->second;
    const float parentW = child->parent ? child->parent->w : child->w;
    const float parentH = child->parent ? child->parent->h : child->h;
    if (m.w != w || m.h != h || m.parentW != parentW || m.parentH != parentH || m.scaling != ZUI_SCALING ||
        m.epoch != layoutEpoch()) {
        return false;
    }
    Print now;
    return fingerprint(child, true, false, now) && now.h == m.print;
}

void zuiLayoutChild(ZUI* child, float w, float h) {
    if (zuiLayoutIsCurrent(child, w, h)) return;
    const float parentW = child->parent ? child->parent->w : child->w;
    const float parentH = child->parent ? child->parent->h : child->h;
    auto& all = memos();
    child->layout(w, h);
    Print after;
    if (zuiLayoutReuse && fingerprint(child, true, true, after)) {
        all[child] = Memo{w, h, parentW, parentH, ZUI_SCALING, layoutEpoch(), after.h};
    } else {
        all.erase(child);
    }
}

bool zuiLayoutManualIsCurrent(ZUI* child, float innerW, float innerH) {
    const auto& all = memos();
    const auto it = all.find(child);
    if (it == all.end() || !it->second.manual) return false;
    const Memo& m = it->second;
    return m.innerW == innerW && m.innerH == innerH && child->x == m.x && child->y == m.y &&
           zuiLayoutIsCurrent(child, child->w, child->h);
}

void zuiLayoutNoteManual(ZUI* child, float innerW, float innerH) {
    auto& all = memos();
    const auto it = all.find(child);
    if (it == all.end()) return;
    Memo& m = it->second;
    m.manual = true;
    m.innerW = innerW;
    m.innerH = innerH;
    m.x = child->x;
    m.y = child->y;
}

void zuiLayoutForget(const ZUI* widget) { memos().erase(widget); }

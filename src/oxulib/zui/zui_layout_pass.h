#pragma once
// One layout pass: while a scope is open, a repeated size query of the same
// widget with the same sizes is answered from a cache (its side effects
// repeated exactly), so nested forced or overflowing containers cost no more
// than one query per distinct size.

#include <vector>

class ZUI;

struct ZUILayoutPassScope {
    ZUILayoutPassScope();
    ~ZUILayoutPassScope();
    ZUILayoutPassScope(const ZUILayoutPassScope&) = delete;
    ZUILayoutPassScope& operator=(const ZUILayoutPassScope&) = delete;
};

// On by default; off only to compare results with and without it.
extern bool zuiLayoutQueryCache;
// A number of the layout pass now open, another for each; 0 outside one.
unsigned zuiLayoutPassSerial();

// The children that take part in a layout, in child order.
std::vector<ZUI*> zuiLayoutChildren(ZUI* widget);
// A size query of a child with (a, b) as its available and reference size.
void zuiQueryChild(ZUI* child, float a, float b, float& outW, float& outH);

// Lays out a child at (w, h), as `child->layout(w, h)` does, unless it was
// last laid out at that size (its parent's too) and nothing it reads changed
// since: then it is left as it is. On by default; off only to compare.
void zuiLayoutChild(ZUI* child, float w, float h);
extern bool zuiLayoutReuse;
// Whether the child was last laid out at (w, h), its parent at its present
// size, and nothing it reads changed since: a layout or a size query of it at
// that size would find what it holds.
bool zuiLayoutIsCurrent(ZUI* child, float w, float h);
// For a manual child: whether it is current at the place and size its
// instructions gave last, read at the parent's inner size (innerW, innerH),
// and still there; and noting that place once it is laid out.
bool zuiLayoutManualIsCurrent(ZUI* child, float innerW, float innerH);
void zuiLayoutNoteManual(ZUI* child, float innerW, float innerH);
// Which widgets may be left as they are: those whose layout reads only their
// table, their bound members, their children and what `epoch` counts (a
// count that moves when any of that changes, the fonts). The toolkit core
// knows only the plain widget; the widget library names its own classes.
void zuiLayoutSetReusableTest(bool (*test)(const ZUI*), unsigned (*epoch)());

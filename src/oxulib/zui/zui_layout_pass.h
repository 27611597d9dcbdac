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

// The children that take part in a layout, in child order.
std::vector<ZUI*> zuiLayoutChildren(ZUI* widget);
// A size query of a child with (a, b) as its available and reference size.
void zuiQueryChild(ZUI* child, float a, float b, float& outW, float& outH);

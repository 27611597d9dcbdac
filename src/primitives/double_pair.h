#pragma once
// Two doubles in the lanes of one vector register. Each lane runs the scalar
// operations written (IEEE, no contraction), so a loop that takes its items two
// at a time gives the bits of the loop that takes them one at a time, with half
// the divisions and multiply-adds issued.

namespace xcore {

typedef double DoublePair __attribute__((vector_size(16)));
typedef long long DoublePairMask __attribute__((vector_size(16)));

inline DoublePair splat(double v) { return DoublePair{v, v}; }

// a where the mask lane is set, else +0.
inline DoublePair keepWhere(DoublePair a, DoublePairMask mask)
{
    return reinterpret_cast<DoublePair>(reinterpret_cast<DoublePairMask>(a) & mask);
}

}  // namespace xcore

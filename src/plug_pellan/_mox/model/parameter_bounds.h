#pragma once
// Fit bounds a parameter gets when none are stored yet. They bracket the
// value on its own side of zero, so a default never inverts or pins it.

#include <utility>

namespace mox {

// (lower, upper): [0, 1000 v] for v > 0, [1000 v, 0] for v < 0; for 0,
// [0, 1e15], or [-1e15, 1e15] when the parameter may be negative.
std::pair<double, double> defaultParamBounds(double value, bool allowNegative);

}  // namespace mox

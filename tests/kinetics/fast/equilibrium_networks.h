#pragma once
// Building blocks of the small reaction networks of the equilibrium tests.

#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/fast/native_test_support.h"

namespace equilibrium_test {

using native_test::rx;

// Forward and reverse of r0 + r1 = p0 + p1 (-1 for an empty slot).
inline void addPair(std::vector<kinetics::Reaction>& net, int r0, int r1, int p0, int p1) {
  net.push_back(rx(r0, r1, p0, p1));
  net.push_back(rx(p0, p1, r0, r1));
}

}  // namespace equilibrium_test

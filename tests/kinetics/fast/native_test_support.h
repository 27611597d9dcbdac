#pragma once
// Small builders shared by the native simulator tests.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "kinetics/fast/native_integrator.h"
#include "kinetics/fast/native_model.h"

namespace native_test {

inline kinetics::Reaction rx(int r0, int r1, int p0, int p1) { return kinetics::Reaction{r0, r1, p0, p1, -1}; }

// Model with no held species and the given rate constants.
inline xcore::fast::NativeModel makeModel(const std::vector<kinetics::Reaction>& reactions, int n,
                                          const std::vector<double>& rates) {
  auto model = xcore::fast::NativeModel::build(reactions, n, {});
  EXPECT_TRUE(model.has_value());
  xcore::fast::NativeModel m = model.value_or(xcore::fast::NativeModel{});
  m.setRates(rates);
  return m;
}

// The record the fast simulation derives from one tolerance.
inline xcore::fast::NativeTolerance tight(double tol) { return {tol, tol, true, 1e-4, true, 0}; }

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

inline void expectSameBits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(bits(a[i]), bits(b[i])) << what << " entry " << i;
}

}  // namespace native_test

// The native integrator factorises with the fixed-size LU for 1 to 16 species
// and solves with the fixed-size solve up to 8 and the run-time solve above:
// every order it uses must agree bit for bit with the run-time routines.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "xcore/ode/dense_lu.h"
#include "support/special_values.h"

namespace {

using xcore::detail::luDecompose;
using xcore::detail::luDecomposeFixed;
using xcore::detail::luSolve;
using xcore::detail::luSolveFixed;

void expectSameBits(const std::vector<double>& a, const std::vector<double>& b, int n, int trial) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
        << "n=" << n << " trial " << trial << " entry " << i;
}

// Iteration-matrix-like inputs, c I - J with a sparse J, with zeros, NaN, +-Inf
// and repeated columns sprinkled at random places.
std::vector<double> randomMatrix(int n, int trial, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> value(-4.0, 4.0);
  std::uniform_int_distribution<int> index(0, n * n - 1);
  std::bernoulli_distribution sparse(0.6);
  std::vector<double> a(static_cast<std::size_t>(n * n));
  for (double& v : a) v = sparse(gen) ? 0.0 : value(gen);
  for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i * n + i)] += (trial % 3) * 50.0;
  switch (trial % 6) {
    case 1:  // exact zeros on the whole diagonal
      for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i * n + i)] = 0.0;
      break;
    case 2:
      a[static_cast<std::size_t>(index(gen))] = kNaN;
      break;
    case 3:
      a[static_cast<std::size_t>(index(gen))] = kInf;
      a[static_cast<std::size_t>(index(gen))] = -kInf;
      break;
    case 4:  // rank deficient: the last column repeats the first
      for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i * n + n - 1)] = a[static_cast<std::size_t>(i * n)];
      break;
    case 5:  // a negative zero and a zero row
      a[static_cast<std::size_t>(index(gen))] = -0.0;
      for (int j = 0; j < n; ++j) a[static_cast<std::size_t>((n - 1) * n + j)] = 0.0;
      break;
    default:
      break;
  }
  return a;
}

template <int N>
void checkOrder(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> value(-4.0, 4.0);
  for (int trial = 0; trial < 24; ++trial) {
    const std::vector<double> a = randomMatrix(N, trial, gen);
    std::vector<double> fixedLu = a, runLu = a, fixedScale(N), runScale(N);
    std::vector<int> fixedPivots(N), runPivots(N);
    luDecomposeFixed<N>(fixedLu.data(), fixedPivots.data(), fixedScale.data());
    luDecompose(runLu, runPivots, runScale);
    expectSameBits(fixedLu, runLu, N, trial);
    ASSERT_EQ(fixedPivots, runPivots) << "n=" << N << " trial " << trial;

    std::vector<double> b(N);
    for (double& v : b) v = value(gen);
    if (trial % 4 == 1)
      for (int i = 0; i < N / 2; ++i) b[static_cast<std::size_t>(i)] = 0.0;  // leading zeros
    if (trial % 4 == 2) b[static_cast<std::size_t>(N - 1)] = kNaN;
    std::vector<double> xFixed(N), xRun(N), xMixed(N);
    luSolveFixed<N>(fixedLu.data(), fixedPivots.data(), b.data(), xFixed.data());
    luSolve(runLu, runPivots, b, xRun);
    luSolve(fixedLu, fixedPivots, b, xMixed);  // fixed factors, run-time solve
    expectSameBits(xFixed, xRun, N, trial);
    expectSameBits(xMixed, xRun, N, trial);
    // In place, as the solve allows.
    std::vector<double> inPlace = b;
    luSolveFixed<N>(fixedLu.data(), fixedPivots.data(), inPlace.data(), inPlace.data());
    expectSameBits(inPlace, xRun, N, trial);
  }
}

template <int... N>
void checkOrders(std::integer_sequence<int, N...>, std::mt19937_64& gen) {
  (checkOrder<N + 1>(gen), ...);
}

TEST(LuKernels, EveryIntegratorOrderMatchesTheRuntimeRoutines) {
  std::mt19937_64 gen(31337);
  checkOrders(std::make_integer_sequence<int, 16>{}, gen);
}

TEST(LuKernels, OrderOne) {
  double zero[1] = {0.0}, scale[1];
  int pivot[1] = {-1};
  luDecomposeFixed<1>(zero, pivot, scale);
  EXPECT_EQ(zero[0], 1e-40);
  EXPECT_EQ(pivot[0], 0);
  double a[1] = {-4.0}, x[1];
  const double b[1] = {3.0};
  luDecomposeFixed<1>(a, pivot, scale);
  EXPECT_EQ(a[0], -4.0);
  luSolveFixed<1>(a, pivot, b, x);
  EXPECT_EQ(x[0], 3.0 / -4.0);
}

TEST(LuKernels, ZeroMatrixKeepsTheDiagonalRows) {
  constexpr int N = 5;
  std::vector<double> a(N * N, 0.0), scale(N);
  std::vector<int> pivots(N);
  luDecomposeFixed<N>(a.data(), pivots.data(), scale.data());
  for (int j = 0; j < N; ++j) {
    EXPECT_EQ(pivots[j], j);
    EXPECT_TRUE(std::isinf(scale[j]));
    for (int i = 0; i < N; ++i) EXPECT_EQ(a[i * N + j], i == j ? 1e-40 : 0.0);
  }
  std::vector<double> x(N, 1.0);
  const std::vector<double> b(N, 0.0);
  luSolveFixed<N>(a.data(), pivots.data(), b.data(), x.data());
  for (double v : x) EXPECT_EQ(v, 0.0);
}

}  // namespace

#include "xcore/ode/dense_lu.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using xcore::detail::luDecompose;
using xcore::detail::luDecomposeFixed;
using xcore::detail::luSolve;
using xcore::detail::luSolveColumns;
using xcore::detail::luSolveFixed;

struct Factored {
  std::vector<double> lu;
  std::vector<int> pivots;
  std::vector<double> scale;
};

Factored factor(std::vector<double> a, int n) {
  Factored f{std::move(a), std::vector<int>(n), std::vector<double>(n)};
  luDecompose(f.lu, f.pivots, f.scale);
  return f;
}

std::vector<double> solve(const Factored& f, const std::vector<double>& b) {
  std::vector<double> x(b.size());
  luSolve(f.lu, f.pivots, b, x);
  return x;
}

void expectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "entry " << i;
}

TEST(DenseLu, SolvesSystemsWithKnownSolutions) {
  // Integer matrices and solutions: b = A x is exact, so x must come back.
  struct Case {
    int n;
    std::vector<double> a;
    std::vector<double> x;
  };
  const std::vector<Case> cases = {
      {1, {4}, {-2.5}},
      {2, {0, 1, 1, 0}, {3, 7}},                       // needs a row swap
      {3, {2, 1, 1, 4, -6, 0, -2, 7, 2}, {1, 2, 3}},   // classic elimination example
      {3, {1e-12, 1, 1, 1, 1, 2, 1, 2, 1}, {1, -1, 2}}, // tiny leading pivot
      {4, {10, 10000, 0, 1, 2, 1, 3, 0, 0, 5, 1, 1, 7, 0, 0, 2}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<double> b(c.n, 0.0);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) b[i] += c.a[i * c.n + j] * c.x[j];
    const std::vector<double> x = solve(factor(c.a, c.n), b);
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(x[i], c.x[i], 1e-9 * (1 + std::fabs(c.x[i]))) << "n=" << c.n;
  }
}

TEST(DenseLu, PivotingFollowsScaledMagnitudes) {
  // [[0, 1], [1, 0]]: the rows are swapped.
  Factored swap = factor({0, 1, 1, 0}, 2);
  EXPECT_EQ(swap.pivots, (std::vector<int>{1, 1}));

  // Zero matrix: no swap, both zero pivots become 1e-40.
  Factored zero = factor({0, 0, 0, 0}, 2);
  EXPECT_EQ(zero.pivots, (std::vector<int>{0, 1}));
  EXPECT_EQ(zero.lu[0], 1e-40);
  EXPECT_EQ(zero.lu[3], 1e-40);

  // Unscaled pivoting would keep row 0 (10 > 2); relative to its row maximum
  // row 1 is far larger (1 vs 0.001), so implicit scaling picks it.
  Factored scaled = factor({10, 10000, 2, 1}, 2);
  EXPECT_EQ(scaled.pivots[0], 1);
  EXPECT_EQ(scaled.lu[0], 2.0);
  EXPECT_EQ(scaled.lu[2], 5.0);  // multiplier 10 / 2

  // Equal scaled magnitudes: the first row wins.
  Factored tie = factor({1, 2, 3, 2, 4, 6, 1, 1, 5}, 3);
  EXPECT_EQ(tie.pivots[0], 0);

  // A NaN never wins the pivot search.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Factored withNan = factor({nan, 1, 2, 1}, 2);
  EXPECT_EQ(withNan.pivots[0], 1);
}

TEST(DenseLu, ForwardPassSkipsLeadingZeros) {
  // A NaN multiplier is never touched while the right-hand side is still 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> lu = {2, 0, nan, 4};
  const std::vector<int> pivots = {0, 1};
  std::vector<double> x(2, -1.0);
  luSolve(lu, pivots, std::vector<double>{0, 0}, x);
  EXPECT_EQ(x, (std::vector<double>{0, 0}));
  luSolve(lu, pivots, std::vector<double>{0, 8}, x);
  EXPECT_EQ(x, (std::vector<double>{0, 2}));
  luSolve(lu, pivots, std::vector<double>{2, 8}, x);
  EXPECT_TRUE(std::isnan(x[1]));

  // b may be the output itself.
  Factored f = factor({2, 1, 1, 3}, 2);
  std::vector<double> inPlace = {3, 4};
  luSolve(f.lu, f.pivots, inPlace, inPlace);
  EXPECT_NEAR(inPlace[0], 1.0, 1e-15);
  EXPECT_NEAR(inPlace[1], 1.0, 1e-15);
}

TEST(DenseLu, EmptySystemsAreNoOps) {
  std::vector<double> a, x, s;
  std::vector<int> p;
  luDecompose(a, p, s);
  luSolve(a, p, x, x);
  luSolveColumns(a, p, x, 3);
  Factored f = factor({2, 0, 0, 2}, 2);
  std::vector<double> X = {1, 2};
  luSolveColumns(f.lu, f.pivots, X, 0);
  EXPECT_EQ(X, (std::vector<double>{1, 2}));
}

TEST(DenseLu, ColumnsMatchSingleSolves) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> dist(-3.0, 3.0);
  // Widths on both sides of the unrolled kernels' limit.
  for (int n : {1, 2, 5, 9})
  for (int m : {1, 3, 9, 16, 17}) {
    std::vector<double> a(n * n);
    for (double& v : a) v = dist(gen);
    Factored f = factor(a, n);
    std::vector<double> X(n * m);
    for (double& v : X) v = dist(gen);
    std::vector<double> columns = X;
    luSolveColumns(f.lu, f.pivots, columns, m);
    for (int c = 0; c < m; ++c) {
      std::vector<double> b(n);
      for (int i = 0; i < n; ++i) b[i] = X[i * m + c];
      const std::vector<double> x = solve(f, b);
      for (int i = 0; i < n; ++i) EXPECT_EQ(columns[i * m + c], x[i]) << "n=" << n << " m=" << m << " col " << c;
      // And it really solves A x = b.
      for (int i = 0; i < n; ++i) {
        double r = 0;
        for (int j = 0; j < n; ++j) r += a[i * n + j] * x[j];
        EXPECT_NEAR(r, b[i], 1e-9);
      }
    }
  }
}

// Matrices that stress the kernels: random, singular, zero, NaN and Inf.
std::vector<std::vector<double>> stressMatrices(int n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> dist(-5.0, 5.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> out;
  for (int r = 0; r < 20; ++r) {
    std::vector<double> a(n * n);
    for (double& v : a) v = dist(gen);
    out.push_back(a);
  }
  std::vector<double> a(n * n);
  for (double& v : a) v = dist(gen);
  std::vector<double> singular = a;  // last row repeats the first
  for (int j = 0; j < n; ++j) singular[(n - 1) * n + j] = singular[j];
  out.push_back(singular);
  out.push_back(std::vector<double>(n * n, 0.0));
  std::vector<double> zeroRow = a;
  for (int j = 0; j < n; ++j) zeroRow[(n / 2) * n + j] = 0.0;
  out.push_back(zeroRow);
  std::vector<double> sparse(n * n, 0.0);  // kinetics-like: mostly zeros
  for (int i = 0; i < n; ++i) sparse[i * n + (i * 3 + 1) % n] = dist(gen);
  out.push_back(sparse);
  std::vector<double> withNan = a;
  withNan[n * n / 2] = nan;
  out.push_back(withNan);
  std::vector<double> withInf = a;
  withInf[n - 1] = inf;
  withInf[n * n - 1] = -inf;
  out.push_back(withInf);
  std::vector<double> scaleSpread = a;  // rows over many decades
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) scaleSpread[i * n + j] *= std::pow(10.0, 4 * i - 8);
  out.push_back(scaleSpread);
  return out;
}

// The kernels with the size known only at run time, as sizes above the fixed
// ones run them.
Factored runtimeFactor(std::vector<double> a, int n) {
  Factored f{std::move(a), std::vector<int>(n), std::vector<double>(n)};
  xcore::detail::lu_kernel::decompose(f.lu.data(), f.pivots.data(), f.scale.data(), n);
  return f;
}

std::vector<double> runtimeSolve(const Factored& f, std::vector<double> b) {
  xcore::detail::lu_kernel::solve(f.lu.data(), f.pivots.data(), b.data(), static_cast<int>(f.pivots.size()));
  return b;
}

template <int N>
void checkFixedMatchesRuntime(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> dist(-5.0, 5.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::vector<double>& a : stressMatrices(N, gen)) {
    Factored run = runtimeFactor(a, N);
    // The span forms (which hand small sizes to the fixed kernels) agree too.
    const Factored spans = factor(a, N);
    expectSameBits(spans.lu, run.lu);
    EXPECT_EQ(spans.pivots, run.pivots);
    std::vector<double> lu = a;
    std::vector<int> pivots(N);
    std::vector<double> scale(N);
    luDecomposeFixed<N>(lu.data(), pivots.data(), scale.data());
    expectSameBits(lu, run.lu);
    expectSameBits(scale, run.scale);
    EXPECT_EQ(pivots, run.pivots);

    std::vector<std::vector<double>> rhs;
    std::vector<double> b(N);
    for (double& v : b) v = dist(gen);
    rhs.push_back(b);
    rhs.push_back(std::vector<double>(N, 0.0));
    std::vector<double> leadingZeros(N, 0.0);
    leadingZeros[N - 1] = 1.0;
    rhs.push_back(leadingZeros);
    std::vector<double> nanRhs = b;
    nanRhs[0] = nan;
    rhs.push_back(nanRhs);
    for (const std::vector<double>& r : rhs) {
      std::vector<double> x(N);
      luSolveFixed<N>(lu.data(), pivots.data(), r.data(), x.data());
      expectSameBits(x, runtimeSolve(run, r));
      expectSameBits(solve(spans, r), x);
    }
  }
}

TEST(DenseLu, FixedSizeKernelsAreBitIdentical) {
  std::mt19937_64 gen(42);
  checkFixedMatchesRuntime<1>(gen);
  checkFixedMatchesRuntime<2>(gen);
  checkFixedMatchesRuntime<3>(gen);
  checkFixedMatchesRuntime<4>(gen);
  checkFixedMatchesRuntime<6>(gen);
  checkFixedMatchesRuntime<8>(gen);
  checkFixedMatchesRuntime<12>(gen);
  checkFixedMatchesRuntime<16>(gen);
  checkFixedMatchesRuntime<17>(gen);
}

}  // namespace

#include "xcore/ode/dense_lu.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <utility>

namespace xcore::detail {

namespace {

// Small systems (a stiff step solves one per stage, thousands per simulation)
// go to the fixed-size kernels, whose loops the compiler unrolls; the results
// are the same bits.
constexpr int kFixedSizes = 16;

using FixedDecompose = void (*)(double*, int*, double*);
using FixedSolve = void (*)(const double*, const int*, const double*, double*);

template <std::size_t... I>
constexpr std::array<FixedDecompose, sizeof...(I)> fixedDecompositions(std::index_sequence<I...>) {
  return {&luDecomposeFixed<static_cast<int>(I) + 1>...};
}

template <std::size_t... I>
constexpr std::array<FixedSolve, sizeof...(I)> fixedSolves(std::index_sequence<I...>) {
  return {&luSolveFixed<static_cast<int>(I) + 1>...};
}

constexpr std::array<FixedDecompose, kFixedSizes> kFixedDecompositions =
    fixedDecompositions(std::make_index_sequence<kFixedSizes>{});
constexpr std::array<FixedSolve, kFixedSizes> kFixedSolves = fixedSolves(std::make_index_sequence<kFixedSizes>{});

}  // namespace

void luDecompose(std::span<double> a, std::span<int> pivots, std::span<double> rowScale) {
  const int n = static_cast<int>(pivots.size());
  if (n <= 0) return;
  assert(a.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  assert(rowScale.size() >= static_cast<std::size_t>(n));
  if (n <= kFixedSizes) {
    kFixedDecompositions[static_cast<std::size_t>(n) - 1](a.data(), pivots.data(), rowScale.data());
    return;
  }
  lu_kernel::decompose(a.data(), pivots.data(), rowScale.data(), n);
}

void luSolve(std::span<const double> lu, std::span<const int> pivots, std::span<const double> b,
             std::span<double> x) {
  const int n = static_cast<int>(pivots.size());
  if (n <= 0) return;
  assert(lu.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  assert(b.size() >= static_cast<std::size_t>(n) && x.size() >= static_cast<std::size_t>(n));
  if (n <= kFixedSizes) {
    kFixedSolves[static_cast<std::size_t>(n) - 1](lu.data(), pivots.data(), b.data(), x.data());
    return;
  }
  lu_kernel::copyIfDistinct(b.data(), x.data(), n);
  lu_kernel::solve(lu.data(), pivots.data(), x.data(), n);
}

namespace {

// Solves W of the columns of X, whose rows are `stride` apart. With the width
// known at compile time a row is held in registers while the other rows are
// subtracted from it, instead of being loaded and stored once per multiplier.
template <int W>
void solveColumnBlock(const double* lu, const int* pivots, double* x, int n, int stride) {
  // Forward: apply the row interchanges and the unit lower factor, skipping
  // zero multipliers (sparse kinetics Jacobians give many).
  for (int i = 0; i < n; ++i) {
    double* row = x + static_cast<std::ptrdiff_t>(i) * stride;
    const int p = pivots[i];
    if (p != i) {
      double* other = x + static_cast<std::ptrdiff_t>(p) * stride;
      for (int c = 0; c < W; ++c) std::swap(row[c], other[c]);
    }
    double r[W];
    for (int c = 0; c < W; ++c) r[c] = row[c];
    for (int j = 0; j < i; ++j) {
      const double l = lu[static_cast<std::size_t>(i) * n + j];
      if (l == 0.0) continue;
      const double* src = x + static_cast<std::ptrdiff_t>(j) * stride;
      for (int c = 0; c < W; ++c) r[c] -= l * src[c];
    }
    for (int c = 0; c < W; ++c) row[c] = r[c];
  }
  // Back substitution with the upper factor.
  for (int i = n - 1; i >= 0; --i) {
    double* row = x + static_cast<std::ptrdiff_t>(i) * stride;
    double r[W];
    for (int c = 0; c < W; ++c) r[c] = row[c];
    for (int j = i + 1; j < n; ++j) {
      const double u = lu[static_cast<std::size_t>(i) * n + j];
      if (u == 0.0) continue;
      const double* src = x + static_cast<std::ptrdiff_t>(j) * stride;
      for (int c = 0; c < W; ++c) r[c] -= u * src[c];
    }
    const double d = lu[static_cast<std::size_t>(i) * n + i];
    for (int c = 0; c < W; ++c) row[c] = r[c] / d;
  }
}

using ColumnBlock = void (*)(const double*, const int*, double*, int, int);

template <std::size_t... I>
constexpr std::array<ColumnBlock, sizeof...(I)> columnBlocks(std::index_sequence<I...>) {
  return {&solveColumnBlock<static_cast<int>(I) + 1>...};
}

constexpr std::array<ColumnBlock, 16> kColumnBlocks = columnBlocks(std::make_index_sequence<16>{});

}  // namespace

void luSolveColumns(std::span<const double> lu, std::span<const int> pivots, std::span<double> X, int m) {
  const int n = static_cast<int>(pivots.size());
  if (n < 1 || m < 1) return;
  assert(lu.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  assert(X.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
  // The columns are independent: they are solved in blocks of at most 16.
  constexpr int kBlock = static_cast<int>(kColumnBlocks.size());
  for (int first = 0; first < m; first += kBlock) {
    const int width = std::min(kBlock, m - first);
    kColumnBlocks[static_cast<std::size_t>(width) - 1](lu.data(), pivots.data(), X.data() + first, n, m);
  }
}

}  // namespace xcore::detail

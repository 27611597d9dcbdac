#include "xcore/ode/dense_lu.h"

#include <cassert>

namespace xcore::detail {

void luDecompose(std::span<double> a, std::span<int> pivots, std::span<double> rowScale) {
  const int n = static_cast<int>(pivots.size());
  if (n <= 0) return;
  assert(a.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  assert(rowScale.size() >= static_cast<std::size_t>(n));
  lu_kernel::decompose(a.data(), pivots.data(), rowScale.data(), n);
}

void luSolve(std::span<const double> lu, std::span<const int> pivots, std::span<const double> b,
             std::span<double> x) {
  const int n = static_cast<int>(pivots.size());
  if (n <= 0) return;
  assert(lu.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  assert(b.size() >= static_cast<std::size_t>(n) && x.size() >= static_cast<std::size_t>(n));
  lu_kernel::copyIfDistinct(b.data(), x.data(), n);
  lu_kernel::solve(lu.data(), pivots.data(), x.data(), n);
}

void luSolveColumns(std::span<const double> lu, std::span<const int> pivots, std::span<double> X, int m) {
  const int n = static_cast<int>(pivots.size());
  if (n < 1 || m < 1) return;
  assert(lu.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  assert(X.size() >= static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
  double* x = X.data();
  // Forward: apply the row interchanges and the unit lower factor, skipping
  // zero multipliers (sparse kinetics Jacobians give many).
  for (int i = 0; i < n; ++i) {
    double* row = x + static_cast<std::ptrdiff_t>(i) * m;
    const int p = pivots[i];
    if (p != i) {
      double* other = x + static_cast<std::ptrdiff_t>(p) * m;
      for (int c = 0; c < m; ++c) std::swap(row[c], other[c]);
    }
    for (int j = 0; j < i; ++j) {
      const double l = lu[static_cast<std::size_t>(i) * n + j];
      if (l == 0.0) continue;
      const double* src = x + static_cast<std::ptrdiff_t>(j) * m;
      for (int c = 0; c < m; ++c) row[c] -= l * src[c];
    }
  }
  // Back substitution with the upper factor.
  for (int i = n - 1; i >= 0; --i) {
    double* row = x + static_cast<std::ptrdiff_t>(i) * m;
    for (int j = i + 1; j < n; ++j) {
      const double u = lu[static_cast<std::size_t>(i) * n + j];
      if (u == 0.0) continue;
      const double* src = x + static_cast<std::ptrdiff_t>(j) * m;
      for (int c = 0; c < m; ++c) row[c] -= u * src[c];
    }
    const double d = lu[static_cast<std::size_t>(i) * n + i];
    for (int c = 0; c < m; ++c) row[c] = row[c] / d;
  }
}

}  // namespace xcore::detail

#pragma once
// Dense LU decomposition with implicit row scaling and partial pivoting.
//
// Matrices are row-major: element (i, j) of an n x n matrix is at i * n + j,
// and n is the length of the pivot array. A zero pivot is replaced by 1e-40
// and the solve goes on: singular matrices are not reported.
//
// The fixed-size templates run the very same kernels as the run-time forms,
// with the dimension known at compile time, so both give bit-identical
// results for the same input.

#include <cmath>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

namespace xcore::detail {

// Factorises a in place into L (unit diagonal, below) and U (on and above the
// diagonal) of the row-permuted matrix; pivots[k] is the row swapped with k.
void luDecompose(std::span<double> a, std::span<int> pivots, std::span<double> rowScale);

// Solves lu * x = b for one right-hand side; b is left unchanged (it may be x).
void luSolve(std::span<const double> lu, std::span<const int> pivots, std::span<const double> b,
             std::span<double> x);

// Solves for m right-hand sides at once, in place. X is n x m row-major: row i
// holds the m right-hand-side entries of equation i.
void luSolveColumns(std::span<const double> lu, std::span<const int> pivots, std::span<double> X, int m);

namespace lu_kernel {

// Dim is int (run-time size) or std::integral_constant<int, N> (fixed size);
// one source for both keeps the two forms bit-identical.
template <class Dim>
inline void decompose(double* a, int* pivots, double* rowScale, Dim dim) {
  constexpr double kTiny = 1e-40;
  const int n = dim;
#pragma GCC unroll 16
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j) {
      const double v = std::fabs(a[i * n + j]);
      if (v > big) big = v;
    }
    rowScale[i] = 1.0 / big;
  }
#pragma GCC unroll 16
  for (int k = 0; k < n; ++k) {
    int imax = k;
    double big = 0.0;
    const double diag = std::fabs(a[k * n + k]) * rowScale[k];
    if (diag > big) big = diag;  // a NaN never counts
#pragma GCC unroll 16
    for (int i = k + 1; i < n; ++i) {
      const double v = std::fabs(a[i * n + k]) * rowScale[i];
      if (v > big) {
        big = v;
        imax = i;
      }
    }
    if (imax != k) {
#pragma GCC unroll 16
      for (int j = 0; j < n; ++j) std::swap(a[imax * n + j], a[k * n + j]);
      rowScale[imax] = rowScale[k];
    }
    pivots[k] = imax;
    if (a[k * n + k] == 0.0) a[k * n + k] = kTiny;
    const double pivot = a[k * n + k];
#pragma GCC unroll 16
    for (int i = k + 1; i < n; ++i) {
      const double factor = a[i * n + k] / pivot;
      a[i * n + k] = factor;
#pragma GCC unroll 16
      for (int j = k + 1; j < n; ++j) a[i * n + j] -= factor * a[k * n + j];
    }
  }
}

// Solves in place: x holds the right-hand side on entry.
template <class Dim>
inline void solve(const double* lu, const int* pivots, double* x, Dim dim) {
  const int n = dim;
  int first = 0;  // 1 + index of the first non-zero entry met, 0 while none
#pragma GCC unroll 16
  for (int i = 0; i < n; ++i) {
    const int p = pivots[i];
    double sum = x[p];
    x[p] = x[i];
    if (first != 0) {
#pragma GCC unroll 16
      for (int j = first - 1; j < i; ++j) sum -= lu[i * n + j] * x[j];
    } else if (sum != 0.0) {  // true for NaN too
      first = i + 1;
    }
    x[i] = sum;
  }
#pragma GCC unroll 16
  for (int i = n - 1; i >= 0; --i) {
    double sum = x[i];
#pragma GCC unroll 16
    for (int j = i + 1; j < n; ++j) sum -= lu[i * n + j] * x[j];
    x[i] = sum / lu[i * n + i];
  }
}

inline void copyIfDistinct(const double* from, double* to, int n) {
  if (from == to) return;
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace lu_kernel

template <int N>
void luDecomposeFixed(double* a, int* pivots, double* rowScale) {
  static_assert(N > 0, "fixed LU needs a positive size");
  lu_kernel::decompose(a, pivots, rowScale, std::integral_constant<int, N>{});
}

template <int N>
void luSolveFixed(const double* lu, const int* pivots, const double* b, double* x) {
  static_assert(N > 0, "fixed LU needs a positive size");
  lu_kernel::copyIfDistinct(b, x, N);
  lu_kernel::solve(lu, pivots, x, std::integral_constant<int, N>{});
}

}  // namespace xcore::detail

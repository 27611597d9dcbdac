#pragma once
// Unscaled Gaussian elimination with partial pivoting for the equilibrium
// Newton step, its relaxation check and the equilibrium sensitivities. Unlike
// the integrator's kernels it neither scales rows nor patches a zero pivot:
// a pivot column whose largest magnitude is zero, infinite or NaN fails.
// Row-major n x n matrices; pivots[k] is the row exchanged with row k.

#include <cmath>

namespace xcore::fast::detail {

inline bool equilibriumFactor(double* a, int n, int* pivots) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    double big = std::fabs(a[k * n + k]);
    for (int i = k + 1; i < n; ++i) {
      const double v = std::fabs(a[i * n + k]);
      if (v > big) {  // a NaN never wins
        big = v;
        p = i;
      }
    }
    if (!(big > 0.0) || std::isinf(big)) return false;
    pivots[k] = p;
    if (p != k) {
      for (int m = 0; m < n; ++m) {
        const double t = a[k * n + m];
        a[k * n + m] = a[p * n + m];
        a[p * n + m] = t;
      }
    }
    const double q = 1.0 / a[k * n + k];
    for (int i = k + 1; i < n; ++i) {
      const double l = a[i * n + k] * q;
      a[i * n + k] = l;
      if (l != 0.0) {  // a NaN counts as not zero
        for (int m = k + 1; m < n; ++m) a[i * n + m] = a[i * n + m] + (-l) * a[k * n + m];
      }
    }
  }
  return true;
}

// Solves in place with factors from equilibriumFactor.
inline void equilibriumSolve(const double* lu, int n, const int* pivots, double* b) {
  for (int k = 0; k < n; ++k) {
    const int p = pivots[k];
    if (p != k) {
      const double t = b[k];
      b[k] = b[p];
      b[p] = t;
    }
  }
  for (int k = 0; k < n; ++k) {
    for (int m = 0; m < k; ++m) b[k] = b[k] - lu[k * n + m] * b[m];
  }
  for (int k = n - 1; k >= 0; --k) {
    for (int m = k + 1; m < n; ++m) b[k] = b[k] - lu[k * n + m] * b[m];
    b[k] = b[k] / lu[k * n + k];
  }
}

}  // namespace xcore::fast::detail

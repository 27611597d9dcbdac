#pragma once
// Forward sensitivity equations dS/dt = J S + df/dtheta, supplied to the
// Rosenbrock stepper as two callbacks.
//
// Sensitivity arrays are parameter-major: entry p * n + i is dy_i/dtheta_p.

#include <functional>
#include <vector>

namespace xcore {

struct SensitivityFuncs {
  int count = 0;  // P, the number of parameters
  // out = J(y) S + df/dtheta, for all P parameters.
  std::function<void(const double* y, const double* S, double* out)> rhs;
  // out = (d rhs / dy) v, the derivative of rhs along v, for all P parameters.
  std::function<void(const double* y, const double* S, const double* v, double* out)> rhsDy;
  // One absolute tolerance per parameter; empty: no error control.
  std::vector<double> parameterAtol;
};

}  // namespace xcore

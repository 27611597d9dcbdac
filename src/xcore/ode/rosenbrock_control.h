#pragma once
// Error norm and step-size controller of the Rosenbrock method, one copy for
// every driver of xcore's stepper so that all of them take the same steps:
// RosenbrockSolver's state error and its sensitivity error (the same weighted
// term over the sensitivity matrix, each parameter with its own absolute
// tolerance). The native fast integrator (kinetics/fast/native_integrator.cpp)
// keeps a norm and controller of its own: per-species absolute tolerances that
// grow with the solution, held species left out of the mid-step defect, a step
// limit and a controller without retry memory, with results its tests pin bit
// for bit.

#include <algorithm>
#include <cmath>

namespace xcore::rosenbrock {

// One squared term of the weighted norm: err over atol + rtol * max(|a|, |b|).
inline double weightedSquare(double err, double a, double b, double atol, double rtol) {
  const double e = err / (atol + rtol * std::max(std::fabs(a), std::fabs(b)));
  return e * e;
}

// Controller memory carried from one accepted step to the next.
struct Controller {
  int reject = 0;       // 1 after a rejected attempt, until the next acceptance
  int firstStep = 1;    // 1 until the first accepted step
  double errOld = 0.0;  // error norm of the last accepted step, at least 0.01
  double hOld = 0.0;    // size of the last accepted step
};

enum class Verdict {
  Accepted,   // hNew is the proposal for the next step
  Retry,      // hNew is the shorter size to try again with
  Underflow,  // the shorter size vanished against t, or is not a number
};

// Weighted RMS of yErr over atol + rtol * max(|y|, |yOut|); 0 for n <= 0.
double errorNorm(const double* y, const double* yOut, const double* yErr, int n, double atol,
                 double rtol);

// Judges an attempt of size h at t with error norm err (safety 0.9, factor
// bounds 1/6 and 5, predictive factor from the second accepted step on). A NaN
// error is neither accepted nor retried: it ends in Underflow.
Verdict control(Controller& c, double err, double h, double t, double& hNew);

}  // namespace xcore::rosenbrock

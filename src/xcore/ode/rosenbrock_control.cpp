#include "xcore/ode/rosenbrock_control.h"

#include <algorithm>
#include <cmath>

namespace xcore::rosenbrock {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kMinFactor = 1.0 / 6.0;  // growth at most 6 per step
constexpr double kMaxFactor = 5.0;        // shrink at most 5 per attempt
constexpr double kSafety = 0.9;

// Clamps to [kMinFactor, kMaxFactor]; a NaN passes through so that a NaN
// error ends the step instead of shrinking it forever.
double clampFactor(double f) {
  if (f > kMaxFactor) f = kMaxFactor;
  if (f < kMinFactor) f = kMinFactor;
  return f;
}

}  // namespace

double errorNorm(const double* y, const double* yOut, const double* yErr, int n, double atol,
                 double rtol) {
  if (n <= 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += weightedSquare(yErr[i], y[i], yOut[i], atol, rtol);
  return std::sqrt(sum / n);
}

Verdict control(Controller& c, double err, double h, double t, double& hNew) {
  double fac = clampFactor(std::pow(err, 0.25) / kSafety);
  hNew = h / fac;
  if (err <= 1.0) {
    if (!c.firstStep) {
      const double facPred =
          clampFactor((c.hOld / h) * std::pow(err * err / c.errOld, 0.25) / kSafety);
      fac = std::max(fac, facPred);
      hNew = h / fac;
    }
    c.firstStep = 0;
    c.hOld = h;
    c.errOld = std::max(0.01, err);
    if (c.reject) hNew = h >= 0 ? std::min(hNew, h) : std::max(hNew, h);
    c.reject = 0;
    return Verdict::Accepted;
  }
  c.reject = 1;
  if (std::fabs(hNew) <= std::fabs(t) * kEpsilon || std::isnan(hNew)) return Verdict::Underflow;
  return Verdict::Retry;
}

}  // namespace xcore::rosenbrock

#pragma once
// The stage matrix and the six stages of one Rosenbrock attempt, written once
// for every driver of the method; the linear solves and the right-hand side
// are the caller's, so each driver keeps its own LU and callback types.

#include <cstddef>

#include "xcore/ode/rosenbrock_solver.h"

namespace xcore::rosenbrock {

// Writes I/(gamma h) - J, row-major, into a; dfdy is laid out as the Jacobian
// callbacks write it (dfdy[i * n + j] = df_j/dy_i), the transpose of a's.
inline void stageMatrix(const double* dfdy, int n, double h, double* a) {
  const std::size_t un = n > 0 ? static_cast<std::size_t>(n) : 0;
  const double diag = 1.0 / (rosenbrock_tableau::kGamma * h);
  for (std::size_t i = 0; i < un; ++i)
    for (std::size_t j = 0; j < un; ++j) a[j * un + i] = -dfdy[i * un + j];
  for (std::size_t i = 0; i < un; ++i) a[i * un + i] += diag;
}

// Stage point y + sum over j < stage of a[j] k_j.
inline void stagePoint(const double* y, const double* const k[], const double* a, int stage,
                       std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) {
    double v = y[i];
    for (int j = 0; j < stage; ++j) v += a[j] * k[j][i];
    out[i] = v;
  }
}

// Arrays of one attempt, n values each.
struct StageArrays {
  int n = 0;
  const double* y = nullptr;     // state at the start of the step
  const double* f0 = nullptr;    // f(t, y)
  const double* dfdt = nullptr;  // df/dt at the start of the step
  double* k[6] = {};             // stage increments; k[5] is also the error estimate
  double* yStage = nullptr;      // stage arguments; at the end the order-3 point
  double* fStage = nullptr;      // f at the stage points
  double* rhsWork = nullptr;     // right-hand sides of the solves
  double* yOut = nullptr;        // order-4 result
};

// Runs the six stages over an already factorised stage matrix.
// rhs(t, y, f) writes f(t, y); solve(b, x) solves the stage matrix for b into x.
template <class Rhs, class Solve>
void runStages(const StageArrays& w, double t, double h, Rhs&& rhs, Solve&& solve) {
  namespace tab = rosenbrock_tableau;
  const std::size_t un = w.n > 0 ? static_cast<std::size_t>(w.n) : 0;
  // Stage 1 uses the derivatives at the start of the step.
  {
    const double hd = h * tab::kTimeDerivative[0];
    for (std::size_t i = 0; i < un; ++i) w.rhsWork[i] = w.f0[i] + hd * w.dfdt[i];
    solve(w.rhsWork, w.k[0]);
  }
  for (int s = 1; s < 6; ++s) {
    const double* a = tab::kA[s];
    const double* c = tab::kC[s];
    if (s < 5) {
      stagePoint(w.y, w.k, a, s, un, w.yStage);
    } else {
      // The last stage point is the stage-5 point plus k5.
      for (std::size_t i = 0; i < un; ++i) w.yStage[i] = w.yStage[i] + w.k[4][i];
    }
    rhs(t + tab::kStageTime[s] * h, w.yStage, w.fStage);
    const double hd = h * tab::kTimeDerivative[s];
    const bool withDfdt = tab::kTimeDerivative[s] != 0.0;
    for (std::size_t i = 0; i < un; ++i) {
      double sum = c[0] * w.k[0][i];
      for (int j = 1; j < s; ++j) sum += c[j] * w.k[j][i];
      double r = w.fStage[i];
      if (withDfdt) r = r + hd * w.dfdt[i];
      w.rhsWork[i] = r + sum / h;
    }
    solve(w.rhsWork, w.k[s]);
  }
  for (std::size_t i = 0; i < un; ++i) w.yOut[i] = w.yStage[i] + w.k[5][i];
}

}  // namespace xcore::rosenbrock

#include "xcore/ode/rosenbrock_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "xcore/ode/dense_lu.h"

namespace xcore {

namespace {

namespace tab = rosenbrock_tableau;

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kMinFactor = 1.0 / 6.0;  // growth at most 6 per step
constexpr double kMaxFactor = 5.0;        // shrink at most 5 per attempt
constexpr double kSafety = 0.9;

std::size_t sz(int v) { return static_cast<std::size_t>(std::max(v, 0)); }

// Clamps to [kMinFactor, kMaxFactor]; a NaN passes through so that a NaN
// error ends the step instead of shrinking it forever.
double clampFactor(double f) {
  if (f > kMaxFactor) f = kMaxFactor;
  if (f < kMinFactor) f = kMinFactor;
  return f;
}

// Stage point y + sum over j < stage of a[j] k_j, for the state stages and
// again for the sensitivity stages.
void stagePoint(const double* y, const std::vector<double>* const k[], const double* a, int stage,
                std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) {
    double v = y[i];
    for (int j = 0; j < stage; ++j) v += a[j] * (*k[j])[i];
    out[i] = v;
  }
}

}  // namespace

RosenbrockSolver::Impl::Impl(int dim)
    : n(dim),
      dfdy(sz(dim) * sz(dim)),
      dfdt(sz(dim)),
      k1(sz(dim)),
      k2(sz(dim)),
      k3(sz(dim)),
      k4(sz(dim)),
      k5(sz(dim)),
      fStage(sz(dim)),
      yStage(sz(dim)),
      yErr(sz(dim)),
      yOut(sz(dim)),
      lu(sz(dim) * sz(dim)),
      pivots(sz(dim)),
      rowScale(sz(dim)),
      rhsWork(sz(dim)) {}

RosenbrockSolver::Impl::~Impl() = default;

RosenbrockSolver::RosenbrockSolver(const OdeSolverConfig& config, const double* initialState)
    : OdeSolver(config, initialState), impl(std::make_unique<Impl>(config.n)) {}

RosenbrockSolver::RosenbrockSolver(RosenbrockSolver&&) noexcept = default;
RosenbrockSolver& RosenbrockSolver::operator=(RosenbrockSolver&&) noexcept = default;
RosenbrockSolver::~RosenbrockSolver() = default;

int RosenbrockSolver::stepper(double& hNext) {
  Impl& w = *impl;
  const int dim = n;
  const std::size_t un = sz(dim);
  double* yv = y.data();
  const double* f0 = dydt.data();

  jacobian(t, yv, w.dfdy.data(), w.dfdt.data());

  std::vector<double>* k[6] = {&w.k1, &w.k2, &w.k3, &w.k4, &w.k5, &w.yErr};
  double h = this->h;
  for (;;) {
    // I/(gamma h) - J, row-major; the callback's layout is the transpose.
    const double diag = 1.0 / (tab::kGamma * h);
    for (std::size_t i = 0; i < un; ++i)
      for (std::size_t j = 0; j < un; ++j) w.lu[j * un + i] = -w.dfdy[i * un + j];
    for (std::size_t i = 0; i < un; ++i) w.lu[i * un + i] += diag;
    detail::luDecompose(w.lu, w.pivots, w.rowScale);

    // Stage 1 uses the derivatives at the start of the step.
    {
      const double hd = h * tab::kTimeDerivative[0];
      for (std::size_t i = 0; i < un; ++i) w.rhsWork[i] = f0[i] + hd * w.dfdt[i];
      detail::luSolve(w.lu, w.pivots, w.rhsWork, w.k1);
    }
    // Stages 2 to 6.
    for (int s = 1; s < 6; ++s) {
      const double* a = tab::kA[s];
      const double* c = tab::kC[s];
      if (s < 5) {
        stagePoint(yv, k, a, s, un, w.yStage.data());
      } else {
        // The last stage point is the stage-5 point plus k5.
        for (std::size_t i = 0; i < un; ++i) w.yStage[i] = w.yStage[i] + w.k5[i];
      }
      rhs(t + tab::kStageTime[s] * h, w.yStage.data(), w.fStage.data());
      const double hd = h * tab::kTimeDerivative[s];
      const bool withDfdt = tab::kTimeDerivative[s] != 0.0;
      for (std::size_t i = 0; i < un; ++i) {
        double sum = c[0] * w.k1[i];
        for (int j = 1; j < s; ++j) sum += c[j] * (*k[j])[i];
        double r = w.fStage[i];
        if (withDfdt) r = r + hd * w.dfdt[i];
        w.rhsWork[i] = r + sum / h;
      }
      detail::luSolve(w.lu, w.pivots, w.rhsWork, *k[s]);
    }
    for (std::size_t i = 0; i < un; ++i) w.yOut[i] = w.yStage[i] + w.yErr[i];

    double err = 0.0;
    if (dim > 0) {
      double sum = 0.0;
      for (std::size_t i = 0; i < un; ++i) {
        const double scale = atol + rtol * std::max(std::fabs(yv[i]), std::fabs(w.yOut[i]));
        const double e = w.yErr[i] / scale;
        sum += e * e;
      }
      err = std::sqrt(sum / dim);
    }
    if (w.sens && !w.sens->funcs.parameterAtol.empty() && err <= 1.0) {
      const double sensErr = sensitivityStep(h);
      if (!(sensErr <= err)) err = sensErr;  // a NaN sensitivity error rejects too
    }

    double fac = clampFactor(std::pow(err, 0.25) / kSafety);
    double hNew = h / fac;
    if (err <= 1.0) {
      if (!w.firstStep) {
        const double facPred =
            clampFactor((w.hOld / h) * std::pow(err * err / w.errOld, 0.25) / kSafety);
        fac = std::max(fac, facPred);
        hNew = h / fac;
      }
      w.firstStep = 0;
      w.hOld = h;
      w.errOld = std::max(0.01, err);
      if (w.reject) hNew = h >= 0 ? std::min(hNew, h) : std::max(hNew, h);
      hNext = hNew;
      w.reject = 0;
      if (w.sens) {
        if (w.sens->funcs.parameterAtol.empty()) sensitivityStep(h);
        std::swap(w.sens->S, w.sens->sNew);
      }
      rhs(t + h, w.yOut.data(), w.fStage.data());
      std::copy(w.fStage.begin(), w.fStage.end(), dydt.begin());
      std::copy(w.yOut.begin(), w.yOut.end(), y.begin());
      t = t + h;
      return 0;
    }
    w.reject = 1;
    if (std::fabs(hNew) <= std::fabs(t) * kEpsilon || std::isnan(hNew)) return kStepUnderflow;
    h = hNew;
  }
}

void RosenbrockSolver::enableSensitivities(SensitivityFuncs funcs, const double* initial) {
  const int count = std::max(funcs.count, 0);
  if (!funcs.parameterAtol.empty() && funcs.parameterAtol.size() != sz(count))
    throw std::invalid_argument("Sensitivity tolerances do not match the parameter count");
  auto s = std::make_unique<Sens>();
  const std::size_t total = sz(count) * sz(n);
  s->funcs = std::move(funcs);
  s->count = count;
  s->S.assign(initial, initial + total);
  s->sNew.assign(total, 0.0);
  for (std::vector<double>& ks : s->ks) ks.assign(total, 0.0);
  s->sStage.assign(total, 0.0);
  s->fS.assign(total, 0.0);
  s->cS.assign(total, 0.0);
  s->yStage.assign(sz(n), 0.0);
  impl->sens = std::move(s);
}

double* RosenbrockSolver::sensitivities() { return impl->sens ? impl->sens->S.data() : nullptr; }

double RosenbrockSolver::sensitivityStep(double h) {
  Impl& w = *impl;
  Sens& s = *w.sens;
  const std::size_t un = sz(n);
  const std::size_t P = sz(s.count);
  const double* yv = y.data();
  const double* S = s.S.data();
  const std::vector<double>* k[6] = {&w.k1, &w.k2, &w.k3, &w.k4, &w.k5, &w.yErr};

  for (int m = 0; m < 6; ++m) {
    const double* a = tab::kA[m];
    const double* c = tab::kC[m];
    // Stage point of state and sensitivities, and the increment terms.
    stagePoint(yv, k, a, m, un, s.yStage.data());
    for (std::size_t p = 0; p < P; ++p) {
      for (std::size_t i = 0; i < un; ++i) {
        double v = S[p * un + i];
        double cs = 0.0;
        for (int j = 0; j < m; ++j) {
          const double kij = s.ks[j][i * P + p];
          v += a[j] * kij;
          cs += c[j] * kij;
        }
        s.sStage[p * un + i] = v;
        s.cS[p * un + i] = m == 0 ? 0.0 : cs / h;
      }
    }
    s.funcs.rhs(s.yStage.data(), s.sStage.data(), s.fS.data());
    for (std::size_t e = 0; e < P * un; ++e) s.fS[e] += s.cS[e];
    // Derivative term at the start of the step along this stage's increment.
    s.funcs.rhsDy(yv, S, k[m]->data(), s.cS.data());
    std::vector<double>& ks = s.ks[m];
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t i = 0; i < un; ++i) ks[i * P + p] = s.fS[p * un + i] + s.cS[p * un + i];
    detail::luSolveColumns(w.lu, w.pivots, ks, s.count);
  }

  const double* a6 = tab::kA[5];
  for (std::size_t p = 0; p < P; ++p) {
    for (std::size_t i = 0; i < un; ++i) {
      double v = S[p * un + i];
      for (int j = 0; j < 4; ++j) v += a6[j] * s.ks[j][i * P + p];
      v += s.ks[4][i * P + p];
      v += s.ks[5][i * P + p];
      s.sNew[p * un + i] = v;
    }
  }

  const std::vector<double>& tol = s.funcs.parameterAtol;
  if (tol.empty() || P == 0 || un == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t p = 0; p < P; ++p) {
    for (std::size_t i = 0; i < un; ++i) {
      const double scale =
          std::max(std::fabs(s.sNew[p * un + i]), std::fabs(S[p * un + i])) * rtol + tol[p];
      const double e = s.ks[5][i * P + p] / scale;
      sum += e * e;
    }
  }
  return std::sqrt(sum / static_cast<double>(P * un));
}

}  // namespace xcore

#include "xcore/ode/rosenbrock_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <utility>

#include "xcore/ode/dense_lu.h"
#include "xcore/ode/rosenbrock_stages.h"

namespace xcore {

namespace {

namespace tab = rosenbrock_tableau;

std::size_t sz(int v) { return static_cast<std::size_t>(std::max(v, 0)); }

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

  rosenbrock::StageArrays st;
  st.n = dim;
  st.y = yv;
  st.f0 = f0;
  st.dfdt = w.dfdt.data();
  double* k[6] = {w.k1.data(), w.k2.data(), w.k3.data(), w.k4.data(), w.k5.data(), w.yErr.data()};
  std::copy(k, k + 6, st.k);
  st.yStage = w.yStage.data();
  st.fStage = w.fStage.data();
  st.rhsWork = w.rhsWork.data();
  st.yOut = w.yOut.data();
  const auto solve = [&w, un](const double* b, double* x) {
    detail::luSolve(w.lu, w.pivots, std::span<const double>(b, un), std::span<double>(x, un));
  };

  double h = this->h;
  for (;;) {
    rosenbrock::stageMatrix(w.dfdy.data(), dim, h, w.lu.data());
    detail::luDecompose(w.lu, w.pivots, w.rowScale);
    rosenbrock::runStages(st, t, h, rhs, solve);

    double err = rosenbrock::errorNorm(yv, w.yOut.data(), w.yErr.data(), dim, atol, rtol);
    if (w.sens && !w.sens->funcs.parameterAtol.empty() && err <= 1.0) {
      const double sensErr = sensitivityStep(h);
      if (!(sensErr <= err)) err = sensErr;  // a NaN sensitivity error rejects too
    }

    double hNew = 0.0;
    const rosenbrock::Verdict verdict = rosenbrock::control(w, err, h, t, hNew);
    if (verdict == rosenbrock::Verdict::Accepted) {
      hNext = hNew;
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
    if (verdict == rosenbrock::Verdict::Underflow) return kStepUnderflow;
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
  const double* const k[6] = {w.k1.data(), w.k2.data(), w.k3.data(), w.k4.data(), w.k5.data(), w.yErr.data()};

  double* ks[6];
  for (int m = 0; m < 6; ++m) ks[m] = s.ks[m].data();
  double* sStage = s.sStage.data();
  double* fS = s.fS.data();
  double* cS = s.cS.data();

  for (int m = 0; m < 6; ++m) {
    const double* a = tab::kA[m];
    const double* c = tab::kC[m];
    // Stage point of state and sensitivities, and the increment terms; walked
    // species-major so the earlier increments are read contiguously.
    rosenbrock::stagePoint(yv, k, a, m, un, s.yStage.data());
    for (std::size_t i = 0; i < un; ++i) {
      for (std::size_t p = 0; p < P; ++p) {
        const std::size_t at = i * P + p;
        double v = S[p * un + i];
        double cs = 0.0;
        for (int j = 0; j < m; ++j) {
          const double kij = ks[j][at];
          v += a[j] * kij;
          cs += c[j] * kij;
        }
        sStage[p * un + i] = v;
        cS[p * un + i] = m == 0 ? 0.0 : cs / h;
      }
    }
    s.funcs.rhs(s.yStage.data(), sStage, fS);
    // Derivative term at the start of the step along this stage's increment,
    // into sStage, which rhs no longer needs.
    s.funcs.rhsDy(yv, S, k[m], sStage);
    double* km = ks[m];
    for (std::size_t i = 0; i < un; ++i)
      for (std::size_t p = 0; p < P; ++p) {
        const std::size_t e = p * un + i;
        km[i * P + p] = (fS[e] + cS[e]) + sStage[e];
      }
    detail::luSolveColumns(w.lu, w.pivots, s.ks[m], s.count);
  }

  const double* a6 = tab::kA[5];
  for (std::size_t i = 0; i < un; ++i) {
    for (std::size_t p = 0; p < P; ++p) {
      const std::size_t at = i * P + p;
      double v = S[p * un + i];
      for (int j = 0; j < 4; ++j) v += a6[j] * ks[j][at];
      v += ks[4][at];
      v += ks[5][at];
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

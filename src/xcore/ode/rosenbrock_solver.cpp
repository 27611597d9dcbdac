/*
 * Advances a stiff system by one accepted Rosenbrock step and, when enabled, carries parameter
 * sensitivities through the same step. The stepper evaluates one Jacobian, then for each trial
 * size factors the stage matrix, runs the stages and judges the error, until a size is accepted or
 * underflows. The sensitivity pass reads the factors and increments which that attempt left in the
 * work arrays, so it has to run before another attempt overwrites them and before y moves.
 */
#include "xcore/ode/rosenbrock_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <utility>

#include "xcore/ode/dense_lu.h"
#include "xcore/ode/parameter_count.h"
#include "xcore/ode/rosenbrock_stages.h"

namespace xcore {

namespace {

namespace tab = rosenbrock_tableau;

// Negative dimensions become 0, which gives empty arrays instead of a huge unsigned size.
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

  // The Jacobian depends only on t and y, which stay put through rejected attempts, so one
  // evaluation serves every retry.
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

  // Retries shrink this local copy; the member h keeps the size the driver chose, and t later
  // advances by the local value.
  double h = this->h;
  for (;;) {
    // Has to be rebuilt for each attempt: the diagonal depends on h (h = 0.1 adds 1 / (0.25 * 0.1)
    // = 40), and the decomposition below overwrites the matrix with its factors.
    rosenbrock::stageMatrix(w.dfdy.data(), dim, h, w.lu.data());
    detail::luDecompose(w.lu, w.pivots, w.rowScale);
    rosenbrock::runStages(st, t, h, rhs, solve);

    double err = rosenbrock::errorNorm(yv, w.yOut.data(), w.yErr.data(), dim, atol, rtol);
    // Sensitivities under error control are computed only once the state error passes, since a
    // failing state rejects the attempt anyway. The larger of the two errors then drives both the
    // verdict and the next step size.
    if (w.sens && !w.sens->funcs.parameterAtol.empty() && err <= 1.0) {
      const double sensErr = sensitivityStep(h);
      if (!(sensErr <= err)) err = sensErr;  // a NaN sensitivity error rejects too
    }

    double hNew = 0.0;
    const rosenbrock::Verdict verdict = rosenbrock::control(w, err, h, t, hNew);
    if (verdict == rosenbrock::Verdict::Accepted) {
      hNext = hNew;
      if (w.sens) {
        // Without tolerances the sensitivities cannot reject a step, so they are computed once,
        // after acceptance. This must precede the update of y, which the pass reads as the start
        // of the step. With tolerances, sNew already holds the result of this attempt.
        if (w.sens->funcs.parameterAtol.empty()) sensitivityStep(h);
        std::swap(w.sens->S, w.sens->sNew);
      }
      // t still holds the start of the step, hence t + h. The result becomes dydt, which the
      // recorded point and the first stage of the next step use.
      rhs(t + h, w.yOut.data(), w.fStage.data());
      std::copy(w.fStage.begin(), w.fStage.end(), dydt.begin());
      std::copy(w.yOut.begin(), w.yOut.end(), y.begin());
      t = t + h;
      return 0;
    }
    // t, y, dydt and S are still those of the start of the step, but the controller keeps its
    // reject mark.
    if (verdict == rosenbrock::Verdict::Underflow) return kStepUnderflow;
    // For example, an error of 16 gives the factor 2 / 0.9 = 2.22, so a step of 0.1 is retried at
    // 0.045.
    h = hNew;
  }
}

// Reads count * n values from initial. The new set is complete before it replaces the old one, so
// a tolerance mismatch leaves the earlier set in place, and initial may point into the earlier
// set.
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
  s->sT.assign(total, 0.0);
  s->point.assign(total, 0.0);
  s->yStage.assign(sz(n), 0.0);
  impl->sens = std::move(s);
}

// Accepted steps swap S with sNew, so a pointer obtained before a step no longer refers to the
// current values; fetch it again afterwards.
double* RosenbrockSolver::sensitivities() { return impl->sens ? impl->sens->S.data() : nullptr; }

double RosenbrockSolver::sensitivityStep(double h) {
  double err = 0.0;
  // Counts 1 to 16 arrive as compile-time constants; 0 and anything above 16 take the run-time
  // path.
  withParameterCount(sz(impl->sens->count), [&](auto count) { err = sensitivityStepWith(count, h); });
  return err;
}

// Repeats the six stages for all P parameters together, with the h of the latest attempt so that
// it matches the factors in lu. The callbacks use parameter-major arrays, while the sums and
// solves run species-major. The result goes to sNew and S stays untouched, so a rejected attempt
// needs no undo.
template <class Count>
double RosenbrockSolver::sensitivityStepWith(Count count, double h) {
  Impl& w = *impl;
  Sens& s = *w.sens;
  const std::size_t un = sz(n);
  const std::size_t P = count;
  const std::size_t total = un * P;
  const double* yv = y.data();
  const double* S = s.S.data();
  const double* const k[6] = {w.k1.data(), w.k2.data(), w.k3.data(), w.k4.data(), w.k5.data(), w.yErr.data()};

  const double* ks[6];
  for (int m = 0; m < 6; ++m) ks[m] = s.ks[m].data();
  // The restrict qualifiers rely on each of these arrays having storage of its own.
  double* __restrict sStage = s.sStage.data();
  double* __restrict fS = s.fS.data();
  double* __restrict cS = s.cS.data();
  double* __restrict point = s.point.data();
  double* __restrict sT = s.sT.data();
  // Transposes S once per call. With n = 4 and P = 3, dy_2/dtheta_1 moves from entry 1 * 4 + 2 = 6
  // to entry 2 * 3 + 1 = 7.
  for (std::size_t i = 0; i < un; ++i)
    for (std::size_t p = 0; p < P; ++p) sT[i * P + p] = S[p * un + i];

  // Stage sums species-major over whole arrays; the last increment of a sum
  // goes straight into the parameter-major array the callbacks read. Each entry
  // still adds S first, then the increments in order.
  const auto sumInto = [&](const double* a, int terms, double* __restrict out) {
    const double* sum = sT;
    if (terms > 1) {
      const double a0 = a[0];
      const double* __restrict k0 = ks[0];
      for (std::size_t e = 0; e < total; ++e) point[e] = sT[e] + a0 * k0[e];
      for (int j = 1; j + 1 < terms; ++j) {
        const double aj = a[j];
        const double* __restrict kj = ks[j];
        for (std::size_t e = 0; e < total; ++e) point[e] += aj * kj[e];
      }
      sum = point;
    }
    const double al = a[terms - 1];
    const double* __restrict kl = ks[terms - 1];
    for (std::size_t i = 0; i < un; ++i)
      for (std::size_t p = 0; p < P; ++p) out[p * un + i] = sum[i * P + p] + al * kl[i * P + p];
  };

  for (int m = 0; m < 6; ++m) {
    const double* a = tab::kA[m];
    const double* c = tab::kC[m];
    // Stage points are rebuilt from the stored increments because the state's stage run overwrites
    // its single yStage at each stage.
    rosenbrock::stagePoint(yv, k, a, m, un, s.yStage.data());
    const double* stageS = S;  // the first stage point is the start of the step
    if (m > 0) {
      // The stage point and the increment terms walk the same increments, so
      // they share each pass. cS is a sum from 0.0 (a product of -0 still
      // gives +0), divided by h once it is complete.
      const double* sum = sT;
      if (m > 1) {
        const double a0 = a[0], c0 = c[0];
        const double* __restrict k0 = ks[0];
        for (std::size_t e = 0; e < total; ++e) {
          point[e] = sT[e] + a0 * k0[e];
          cS[e] = 0.0 + c0 * k0[e];
        }
        for (int j = 1; j + 1 < m; ++j) {
          const double aj = a[j], cj = c[j];
          const double* __restrict kj = ks[j];
          for (std::size_t e = 0; e < total; ++e) {
            point[e] += aj * kj[e];
            cS[e] += cj * kj[e];
          }
        }
        sum = point;
      }
      // The last increment goes straight into the parameter-major array the
      // callbacks read.
      const double al = a[m - 1], cl = c[m - 1];
      const double* __restrict kl = ks[m - 1];
      for (std::size_t i = 0; i < un; ++i)
        for (std::size_t p = 0; p < P; ++p) {
          const std::size_t at = i * P + p;
          sStage[p * un + i] = sum[at] + al * kl[at];
          // At stage 2 the pass above is skipped and cS may hold values from an earlier call, so
          // the sum starts from 0.0 instead.
          cS[at] = ((m > 1 ? cS[at] : 0.0) + cl * kl[at]) / h;
        }
      stageS = sStage;
    }
    s.funcs.rhs(s.yStage.data(), stageS, fS);
    // Derivative term at the start of the step along this stage's increment,
    // into sStage, which rhs no longer needs.
    s.funcs.rhsDy(yv, S, k[m], sStage);
    double* __restrict km = s.ks[m].data();
    // Stage 1 has no increment terms. The added 0.0 takes the place of cS and turns a -0 into +0,
    // as the other branch does.
    if (m == 0) {
      for (std::size_t i = 0; i < un; ++i)
        for (std::size_t p = 0; p < P; ++p) km[i * P + p] = (fS[p * un + i] + 0.0) + sStage[p * un + i];
    } else {
      for (std::size_t i = 0; i < un; ++i)
        for (std::size_t p = 0; p < P; ++p) {
          const std::size_t e = p * un + i;
          const std::size_t at = i * P + p;
          km[at] = (fS[e] + cS[at]) + sStage[e];
        }
    }
    // Replaces the right-hand sides in ks[m] with the stage's increments, which the later stages
    // and the final sum read.
    detail::luSolveColumns(w.lu, w.pivots, s.ks[m], s.count);
  }

  // Row 6 of the table: a61 ... a64, then a65 = 1 and the last increment.
  const double a6[6] = {tab::kA[5][0], tab::kA[5][1], tab::kA[5][2], tab::kA[5][3], 1.0, 1.0};
  sumInto(a6, 6, s.sNew.data());

  const std::vector<double>& tol = s.funcs.parameterAtol;
  // sNew is already complete here, so this exit skips only the norm, and it also avoids a division
  // by zero.
  if (tol.empty() || P == 0 || un == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t p = 0; p < P; ++p)
    for (std::size_t i = 0; i < un; ++i)
      sum += rosenbrock::weightedSquare(s.ks[5][i * P + p], s.sNew[p * un + i], S[p * un + i], tol[p], rtol);
  // The mean runs over all P * n entries together, so large errors are averaged with small ones:
  // one entry of four at twice its tolerance, the rest at zero, gives sqrt(4 / 4) = 1, which still
  // passes.
  return std::sqrt(sum / static_cast<double>(P * un));
}

}  // namespace xcore

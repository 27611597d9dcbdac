/*
 * Drives an ODE solution from x1 towards x2 in accepted steps. evolve(), step() and integrate()
 * each refresh dydx with derivs, then give the shared step loop the span of x, x1, x2 and h, with
 * callbacks that lead back to the virtual stepper() and outAdd(). The Rosenbrock stepper reads
 * dydx as f(x, y) at the current point and leaves it so after an accepted step, so a replacement
 * driver or stepper has to keep that rule.
 */
#include "oxulib/ode/zintegrator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "oxulib/math/zmat/zmat_nr3.h"
#include "xcore/ode/rosenbrock_stages.h"
#include "xcore/ode/step_loop.h"

namespace {

// A negative dimension counts as 0; cast directly, -1 would become a huge vector size.
std::size_t count(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

}  // namespace

ZIntegrator::ZIntegrator(int dim, const double* y0, double xStart, double xEnd, double absTol, double relTol,
                         double hFirst, double /*reserved*/, int save, ZIntegratorDerivs f,
                         ZIntegratorJacobian jac, void* user)
    : n(dim),
      x(xStart),
      y(y0, y0 + count(dim)),
      dydx(count(dim), 0.0),
      x1(xStart),
      x2(xEnd),
      h1(hFirst),
      h(hFirst),
      atol(absTol),
      rtol(relTol),
      derivs(f),
      jacobian(jac),
      userData(user),
      saveOutput(save) {}

ZIntegrator::~ZIntegrator() = default;

void ZIntegrator::loadY(int i, double v) { y[static_cast<std::size_t>(i)] = v; }

int ZIntegrator::stepper(double& /*hNext*/) { return 0; }

void ZIntegrator::outAdd() {
    if (!saveOutput) return;
    xcore::step_loop::appendPoint({outCount, outAlloc, outX, outY, outDydx}, count(n), x, y, dydx);
}

void ZIntegrator::clipStep() { xcore::step_loop::shortenLastStep(span()); }

int ZIntegrator::evolve() {
    // Both tests are needed: with x1 = 0 and x2 = -1, x = 0 is already past x2, yet x2 >= x1 fails
    // and stepping goes on.
    if (x >= x2 && x2 >= x1) return 2;
    derivs(x, y.data(), dydx.data(), userData);
    if (firstCall) {
        outAdd();
        firstCall = 0;
        return 0;
    }
    return xcore::step_loop::evolveStep(
        span(), status, [this](double& hNext) { return stepper(hNext); }, [this] { outAdd(); });
}

int ZIntegrator::step(double dx) {
    derivs(x, y.data(), dydx.data(), userData);
    // The end must move before span() is taken, and it stays moved: a later integrate() runs to
    // this x2.
    x2 = x + dx;
    const int r = xcore::step_loop::stepToEnd(
        span(), status, [this](double& hNext) { return stepper(hNext); }, [] { return 0; });
    if (r != 0) return r;
    outAdd();
    return 0;
}

int ZIntegrator::integrate() {
    derivs(x, y.data(), dydx.data(), userData);
    // Recorded ahead of the end test, so a call made at the end still adds a point.
    outAdd();
    const auto atEnd = [this] { return x >= x2 && x2 >= x1; };
    // Already at the end: a zero-length step would only divide by zero.
    if (atEnd()) return 2;
    return xcore::step_loop::integrateSteps(
        span(), maxSteps, status, [this](double& hNext) { return stepper(hNext); }, [this] { outAdd(); }, atEnd);
}

// The solver gets the address of a's storage here, so a must not be resized or reassigned to other
// storage later, and must stay declared before solver.
ZIntegratorRosenbrockStifflyStable::ZIntegratorRosenbrockStifflyStable(
    int dim, const double* y0, double xStart, double xEnd, double absTol, double relTol, double hFirst,
    double reserved, int save, ZIntegratorDerivs f, ZIntegratorJacobian jac, void* user, int /*reservedInt*/)
    : ZIntegrator(dim, y0, xStart, xEnd, absTol, relTol, hFirst, reserved, save, f, jac, user),
      dfdy(count(dim) * count(dim)),
      dfdx(count(dim)),
      k1(count(dim)),
      k2(count(dim)),
      k3(count(dim)),
      k4(count(dim)),
      k5(count(dim)),
      k6(count(dim)),
      a(count(dim) * count(dim)),
      dydxNew(count(dim)),
      yTemp(count(dim)),
      yErr(count(dim)),
      yOut(count(dim)),
      solver(std::make_unique<ZMatLUSolver_NR3>(a.data(), std::max(dim, 0), std::max(dim, 0), 0)) {}

ZIntegratorRosenbrockStifflyStable::~ZIntegratorRosenbrockStifflyStable() = default;

int ZIntegratorRosenbrockStifflyStable::stepper(double& hNext) {
    namespace rb = xcore::rosenbrock;
    // Evaluated once per call: rejected attempts leave x and y alone, so only the matrix built
    // from h changes between retries.
    jacobian(x, y.data(), dfdy.data(), dfdx.data(), userData);

    rb::StageArrays st;
    st.n = n;
    st.y = y.data();
    st.f0 = dydx.data();
    st.dfdt = dfdx.data();
    // The sixth increment goes straight into yErr, where errorNorm reads it; k6 is work space for
    // the solves.
    double* const k[6] = {k1.data(), k2.data(), k3.data(), k4.data(), k5.data(), yErr.data()};
    std::copy(k, k + 6, st.k);
    st.yStage = yTemp.data();
    st.fStage = dydxNew.data();
    st.rhsWork = k6.data();
    st.yOut = yOut.data();
    const auto rhs = [this](double t, double* yy, double* f) { derivs(t, yy, f, userData); };
    ZMatLUSolver_NR3& lu = *solver;
    const auto solve = [&lu](double* b, double* out) { lu.solve(b, out); };

    for (;;) {
        rb::stageMatrix(dfdy.data(), n, h, a.data());
        lu.decompose();
        rb::runStages(st, x, h, rhs, solve);
        const double err = rb::errorNorm(y.data(), yOut.data(), yErr.data(), n, atol, rtol);
        double hNew = 0.0;
        const rb::Verdict verdict = rb::control(control, err, h, x, hNew);
        if (verdict == rb::Verdict::Accepted) {
            hNext = hNew;
            // Uses the old x and the h just taken, so it must come before x moves; the next size
            // leaves only through hNext.
            derivs(x + h, yOut.data(), dydxNew.data(), userData);
            std::copy(dydxNew.begin(), dydxNew.end(), dydx.begin());
            std::copy(yOut.begin(), yOut.end(), y.begin());
            x = x + h;
            return 0;
        }
        // x, y and dydx are still those of the call's start, but h may have shrunk in earlier
        // retries.
        if (verdict == rb::Verdict::Underflow) return 3;
        h = hNew;
    }
}

#include "oxulib/ode/zintegrator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "oxulib/math/zmat/zmat_nr3.h"
#include "xcore/ode/rosenbrock_stages.h"

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;    // 2^-52
constexpr double kTinyStep = 8.881784197001252e-16;   // 2^-50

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
    const std::size_t dim = count(n);
    if (outCount == outAlloc) {
        outAlloc = outAlloc <= 32 ? 128 : 4 * outAlloc;
        const std::size_t records = static_cast<std::size_t>(outAlloc);
        outX.resize(records);
        outY.resize(records * dim);
        outDydx.resize(records * dim);
    }
    const std::size_t at = static_cast<std::size_t>(outCount);
    outX[at] = x;
    std::copy(y.begin(), y.end(), outY.begin() + static_cast<std::ptrdiff_t>(at * dim));
    std::copy(dydx.begin(), dydx.end(), outDydx.begin() + static_cast<std::ptrdiff_t>(at * dim));
    ++outCount;
}

void ZIntegrator::clipStep() {
    // Land on the end instead of overshooting it or leaving a sliver behind.
    if (x + 1.0001 * h > x2 && x2 > x1) h = x2 - x;
}

int ZIntegrator::evolve() {
    if (x >= x2 && x2 >= x1) return 2;
    derivs(x, y.data(), dydx.data(), userData);
    if (firstCall) {
        outAdd();
        firstCall = 0;
        return 0;
    }
    clipStep();
    double hNext = 0.0;
    status = stepper(hNext);
    if (status != 0) return status;
    const double rest = x2 - x;
    if (rest != 0 && std::fabs(rest) < 100 * kEpsilon * std::fabs(x2)) x = x2;
    outAdd();
    if (x >= x2 && x2 >= x1) return 0;
    if (std::fabs(hNext) <= kTinyStep) {
        status = 3;
        return 3;
    }
    h = hNext;
    return 0;
}

int ZIntegrator::step(double dx) {
    derivs(x, y.data(), dydx.data(), userData);
    x2 = x + dx;
    while (x < x2) {
        clipStep();
        double hNext = 0.0;
        const int r = stepper(hNext);
        if (r != 0) {
            status = r;
            return r;
        }
        if (std::fabs(hNext) <= kTinyStep) {
            status = 3;
            return 3;
        }
        h = hNext;
    }
    outAdd();
    return 0;
}

int ZIntegrator::integrate() {
    derivs(x, y.data(), dydx.data(), userData);
    outAdd();
    // Already at the end: a zero-length step would only divide by zero.
    if (x >= x2 && x2 >= x1) return 2;
    for (int taken = 0; taken < maxSteps; ++taken) {
        clipStep();
        double hNext = 0.0;
        const int r = stepper(hNext);
        if (r != 0) {
            status = r;
            return r;
        }
        outAdd();
        if (x >= x2 && x2 >= x1) return 2;
        if (std::fabs(hNext) <= kTinyStep) {
            status = 3;
            return 3;
        }
        h = hNext;
    }
    status = 4;
    return 4;
}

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
    jacobian(x, y.data(), dfdy.data(), dfdx.data(), userData);

    rb::StageArrays st;
    st.n = n;
    st.y = y.data();
    st.f0 = dydx.data();
    st.dfdt = dfdx.data();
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
            derivs(x + h, yOut.data(), dydxNew.data(), userData);
            std::copy(dydxNew.begin(), dydxNew.end(), dydx.begin());
            std::copy(yOut.begin(), yOut.end(), y.begin());
            x = x + h;
            return 0;
        }
        if (verdict == rb::Verdict::Underflow) return 3;
        h = hNew;
    }
}

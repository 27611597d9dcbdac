/*
 * Drives an integration from t towards t1 around the virtual stepper: one step per call, exactly
 * over a given dt, or through to the end. The three drivers share t, y, dydt, h and the point
 * history. They refresh dydt before entering the shared loops, because the stepper expects it to
 * match (t, y). Interrupts are polled by evolve() and step(), but not by integrate().
 */
#include "xcore/ode/ode_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "xcore/ode/step_loop.h"

namespace xcore {

namespace {
constexpr int kPollInterval = 256;
}  // namespace

OdeSolver::OdeSolver(const OdeSolverConfig& config, const double* initialState)
    : n(config.n),
      t(config.t0),
      t0(config.t0),
      t1(config.t1),
      atol(config.atol),
      rtol(config.rtol),
      h0(config.h0),
      h(config.h0),
      hmax(config.hmax),
      maxSteps(config.maxSteps),
      firstCall(true),
      keepOutput(config.keepOutput),
      status(0),
      rhs(config.rhs),
      jacobian(config.jacobian),
      interrupt(config.interrupt),
      interruptCounter(0),
      y(initialState, initialState + std::max(config.n, 0)),
      dydt(static_cast<std::size_t>(std::max(config.n, 0)), 0.0) {}

OdeSolver::~OdeSolver() = default;

bool OdeSolver::interrupted() {
  if (!interrupt) return false;
  // Called on every 256th poll only: it usually reads an atomic owned by
  // another thread, which is too costly per step.
  if (interruptCounter++ >= kPollInterval - 1) {
    interruptCounter = 0;
    return interrupt();
  }
  return false;
}

void OdeSolver::evalDerivatives() { rhs(t, y.data(), dydt.data()); }

int OdeSolver::evolve() {
  if (t >= t1 && t1 >= t0) return kEndReached;
  if (firstCall) {
    evalDerivatives();
    outAdd();
    firstCall = false;
    return kStepTaken;
  }
  if (interrupted()) return kInterrupted;
  evalDerivatives();
  // The cap comes before the landing rule, which may still stretch the last step to just under
  // 1.0001 times hmax.
  if (hmax > 0 && h > hmax) h = hmax;
  return step_loop::evolveStep(
      span(), status, [this](double& hNext) { return stepper(hNext); }, [this] { outAdd(); });
}

int OdeSolver::step(double dt) {
  evalDerivatives();
  // Replaces the member t1, so a later evolve() or integrate() sees this end. A dt of zero or
  // below takes no step and records the current point.
  t1 = t + dt;
  const int r = step_loop::stepToEnd(
      span(), status, [this](double& hNext) { return stepper(hNext); },
      [this] { return interrupted() ? kInterrupted : 0; });
  if (r != 0) return r;
  outAdd();
  return kStepTaken;
}

int OdeSolver::integrate() {
  evalDerivatives();
  outAdd();
  if (t >= t1) {
    status = kEndReached;
    return kEndReached;
  }
  // Any stepper failure counts as an underflow here.
  const int r = step_loop::integrateSteps(
      span(), maxSteps, status, [this](double& hNext) { return stepper(hNext) != 0 ? kStepUnderflow : 0; },
      [this] { outAdd(); }, [this] { return t >= t1; });
  if (r == kEndReached) status = kEndReached;
  return r;
}

void OdeSolver::outAdd() {
  if (!keepOutput) return;
  // The vectors are sized to the capacity (128 points, then 512), so outCount, not their size,
  // tells how many points they hold.
  step_loop::appendPoint({outCount, outCapacity, outTimes, outStates, outDerivatives},
                         static_cast<std::size_t>(std::max(n, 0)), t, y, dydt);
}

}  // namespace xcore

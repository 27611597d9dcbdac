#include "xcore/ode/ode_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace xcore {

namespace {
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kTinyStep = 8.881784197001252e-16;  // 2^-50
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

void OdeSolver::shortenLastStep() {
  // Land on the end instead of overshooting it or leaving a sliver behind.
  if (t + 1.0001 * h > t1 && t1 > t0) h = t1 - t;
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
  if (hmax > 0 && h > hmax) h = hmax;
  shortenLastStep();
  double hNext = 0.0;
  status = stepper(hNext);
  if (status != 0) return status;
  const double rest = t1 - t;
  if (rest != 0 && std::fabs(rest) < 100 * kEpsilon * std::fabs(t1)) t = t1;
  outAdd();
  if (t >= t1 && t1 >= t0) return kStepTaken;
  if (std::fabs(hNext) <= kTinyStep) {
    status = kStepUnderflow;
    return kStepUnderflow;
  }
  h = hNext;
  return kStepTaken;
}

int OdeSolver::step(double dt) {
  evalDerivatives();
  t1 = t + dt;
  while (t < t1) {
    if (interrupted()) return kInterrupted;
    shortenLastStep();
    double hNext = 0.0;
    const int r = stepper(hNext);
    if (r != 0) {
      status = r;
      return r;
    }
    if (std::fabs(hNext) <= kTinyStep) {
      status = kStepUnderflow;
      return kStepUnderflow;
    }
    h = hNext;
  }
  outAdd();
  return kStepTaken;
}

int OdeSolver::integrate() {
  evalDerivatives();
  outAdd();
  for (int taken = 0; taken < maxSteps; ++taken) {
    if (t >= t1) {
      status = kEndReached;
      return kEndReached;
    }
    shortenLastStep();
    double hNext = 0.0;
    if (stepper(hNext) != 0) {
      status = kStepUnderflow;
      return kStepUnderflow;
    }
    outAdd();
    if (t >= t1) break;
    if (std::fabs(hNext) <= kTinyStep) {
      status = kStepUnderflow;
      return kStepUnderflow;
    }
    h = hNext;
  }
  status = t >= t1 ? kEndReached : kMaxStepsReached;
  return status;
}

void OdeSolver::outAdd() {
  if (!keepOutput) return;
  const std::size_t dim = static_cast<std::size_t>(std::max(n, 0));
  if (outCount == outCapacity) {
    outCapacity = 4 * std::max(32, outCapacity);
    const std::size_t points = static_cast<std::size_t>(outCapacity);
    outTimes.resize(points);
    outStates.resize(points * dim);
    outDerivatives.resize(points * dim);
  }
  const std::size_t at = static_cast<std::size_t>(outCount) * dim;
  outTimes[static_cast<std::size_t>(outCount)] = t;
  std::copy(y.begin(), y.end(), outStates.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy(dydt.begin(), dydt.end(), outDerivatives.begin() + static_cast<std::ptrdiff_t>(at));
  ++outCount;
}

}  // namespace xcore

#pragma once
// Driver of the simulator's Rosenbrock integrations: holds the problem, the current
// state and time, advances one accepted step at a time through a virtual
// stepper, polls an interrupt callback and detects the end of the interval
// and step-size underflow.
// The loop itself is xcore/ode/step_loop.h, which the base library's
// ZIntegrator runs too (its answers differ where oxulib/ode/zintegrator.h says).

#include <functional>
#include <vector>

#include "xcore/ode/step_loop.h"

namespace xcore {

struct OdeSolverConfig {
  int n = 0;         // number of state components
  double t0 = 0.0;   // start time
  double t1 = 0.0;   // end time; integration runs forward only
  double atol = 0.0;
  double rtol = 0.0;
  double h0 = 0.0;   // initial step size
  double hmin = 0.0; // carried along; the underflow tests are the real floor
  double hmax = 0.0; // 0 or below: no limit
  bool keepOutput = false;
  int maxSteps = 100000;  // limit of integrate()
  // Writes the n derivatives f(t, y).
  std::function<void(double t, double* y, double* dydt)> rhs;
  // Writes dfdy[i * n + j] = df_j/dy_i and dfdt[j] = df_j/dt.
  std::function<void(double t, double* y, double* dfdy, double* dfdt)> jacobian;
  // Polled during integration; true asks to stop.
  std::function<bool()> interrupt;
};

class OdeSolver {
 public:
  // Status codes of evolve(), step() and integrate().
  static constexpr int kStepTaken = step_loop::kStepTaken;
  static constexpr int kEndReached = step_loop::kEndReached;
  static constexpr int kStepUnderflow = step_loop::kStepUnderflow;
  static constexpr int kMaxStepsReached = step_loop::kMaxStepsReached;
  static constexpr int kInterrupted = 5;

  OdeSolver(const OdeSolverConfig& config, const double* initialState);
  OdeSolver(OdeSolver&&) noexcept = default;
  OdeSolver& operator=(OdeSolver&&) noexcept = default;
  OdeSolver(const OdeSolver&) = delete;
  OdeSolver& operator=(const OdeSolver&) = delete;
  virtual ~OdeSolver();

  // Attempts one step of size h from (t, y), dydt holding f(t, y). On success
  // advances t, y and dydt, writes the proposed next step into hNext and
  // returns 0; on failure returns 3 and leaves t, y and hNext alone.
  virtual int stepper(double& hNext) = 0;

  int evolve();            // one accepted step towards t1
  int step(double dt);     // advance exactly to t + dt, recording the end point
  int integrate();         // t to t1 in at most maxSteps steps, recording all
  bool interrupted();      // polls the interrupt callback
  void outAdd();           // appends (t, y, dydt) to the history if kept

  int n = 0;
  double t = 0.0;
  double t0 = 0.0;
  double t1 = 0.0;
  double atol = 0.0;
  double rtol = 0.0;
  double h0 = 0.0;
  double h = 0.0;
  double hmax = 0.0;
  int maxSteps = 100000;
  bool firstCall = true;
  bool keepOutput = false;
  int status = 0;
  std::function<void(double, double*, double*)> rhs;
  std::function<void(double, double*, double*, double*)> jacobian;
  std::function<bool()> interrupt;
  int interruptCounter = 0;
  std::vector<double> y;
  std::vector<double> dydt;
  int outCount = 0;
  int outCapacity = 0;
  std::vector<double> outTimes;
  std::vector<double> outStates;       // n per point, point-major
  std::vector<double> outDerivatives;  // n per point, point-major

 private:
  step_loop::Span span() { return {t, t0, t1, h}; }
  void evalDerivatives();
};

}  // namespace xcore

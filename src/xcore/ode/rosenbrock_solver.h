#pragma once
// Stiff stepper: the six-stage, stiffly accurate Rosenbrock method RODAS of
// order 4 with an embedded order-3 error estimate, one Jacobian per step, one
// LU decomposition per attempt, and optional forward sensitivities stepped
// with the same stages and factorisation.

#include <memory>
#include <vector>

#include "xcore/ode/ode_solver.h"
#include "xcore/ode/rosenbrock_control.h"
#include "xcore/ode/sensitivity.h"

namespace xcore {

namespace rosenbrock_tableau {

inline constexpr double kGamma = 0.25;
// Stage times as fractions of the step.
inline constexpr double kStageTime[6] = {0.0, 0.386, 0.21, 0.63, 1.0, 1.0};
// Weights of the explicit time derivative df/dt per stage.
inline constexpr double kTimeDerivative[6] = {0.25, -0.1043, 0.1035, -0.03620000000000023, 0.0, 0.0};

// Row i: stage i + 1; column j: increment of stage j + 1.
// Stage-point weights; row 6 is row 5 plus a65 = 1, so the last stage point
// is the method's solution.
inline constexpr double kA[6][5] = {
    {0.0, 0.0, 0.0, 0.0, 0.0},
    {1.544, 0.0, 0.0, 0.0, 0.0},
    {0.9466785280815826, 0.2557011698983284, 0.0, 0.0, 0.0},
    {3.314825187068521, 2.896124015972201, 0.9986419139977817, 0.0, 0.0},
    {1.221224509226641, 6.019134481288629, 12.53708332932087, -0.687886036105895, 0.0},
    {1.221224509226641, 6.019134481288629, 12.53708332932087, -0.687886036105895, 1.0},
};
// Increment weights.
inline constexpr double kC[6][5] = {
    {0.0, 0.0, 0.0, 0.0, 0.0},
    {-5.6688, 0.0, 0.0, 0.0, 0.0},
    {-2.430093356833875, -0.2063599157091915, 0.0, 0.0, 0.0},
    {-0.1073529058151375, -9.594562251023355, -20.47028614809616, 0.0, 0.0},
    {7.496443313967647, -10.24680431464352, -33.99990352819905, 11.7089089320616, 0.0},
    {8.083246795921522, -7.981132988064893, -31.52159432874371, 16.31930543123136, -6.058818238834054},
};

}  // namespace rosenbrock_tableau

class RosenbrockSolver : public OdeSolver {
 public:
  struct Sens;

  // Work state; every array is sized once, at construction. The controller's
  // memory (reject, firstStep, errOld, hOld) is the shared controller's.
  struct Impl : rosenbrock::Controller {
    explicit Impl(int n);
    ~Impl();

    int n = 0;
    std::vector<double> dfdy;  // element i * n + j = df_j/dy_i
    std::vector<double> dfdt;
    std::vector<double> k1, k2, k3, k4, k5;
    std::vector<double> fStage;
    std::vector<double> yStage;
    std::vector<double> yErr;  // stage increment 6, also the error estimate
    std::vector<double> yOut;
    std::vector<double> lu;  // I/(gamma h) - J, then its factors, row-major
    std::vector<int> pivots;
    std::vector<double> rowScale;
    std::vector<double> rhsWork;
    std::unique_ptr<Sens> sens;
  };

  struct Sens {
    SensitivityFuncs funcs;
    int count = 0;                // P
    std::vector<double> S;        // P x n, parameter-major
    std::vector<double> sNew;     // P x n
    std::vector<double> ks[6];    // n x P each, species-major
    std::vector<double> sStage;   // P x n
    std::vector<double> fS;       // P x n
    std::vector<double> cS;       // n x P
    std::vector<double> sT;       // n x P, S species-major
    std::vector<double> point;    // n x P, a stage point
    std::vector<double> yStage;   // n
  };

  RosenbrockSolver(const OdeSolverConfig& config, const double* initialState);
  RosenbrockSolver(RosenbrockSolver&&) noexcept;
  RosenbrockSolver& operator=(RosenbrockSolver&&) noexcept;
  ~RosenbrockSolver() override;

  int stepper(double& hNext) override;

  // Starts carrying sensitivities (P x n, parameter-major initial values),
  // replacing any earlier set.
  void enableSensitivities(SensitivityFuncs funcs, const double* initial);
  // Current sensitivities (P x n, parameter-major), or null when not enabled.
  double* sensitivities();
  // Advances the sensitivities over the step the stepper just computed and
  // returns their error norm (0 without tolerances). Used by the stepper.
  double sensitivityStep(double h);

  std::unique_ptr<Impl> impl;

 private:
  // sensitivityStep for a parameter count given at run time (std::size_t) or
  // at compile time (std::integral_constant).
  template <class Count>
  double sensitivityStepWith(Count count, double h);
};

}  // namespace xcore

#pragma once
// Integration of the compiled concentration equations over one interval (usually one mixing
// step) with the stiff Rosenbrock solver: every accepted step becomes one column of a trace,
// fixed reagents are held at their starting values, forward sensitivities can be carried
// along, and the gradient equations can be integrated along a finished concentration trace.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kinetics/data/trace.h"
#include "kinetics/vm/vm_code.h"
#include "xcore/ode/rosenbrock_solver.h"

namespace kinetics {

class VMCodeD;
class VMCodeH;
class MassActionSensitivity;

// Outcome of a concentration integration.
enum class IntegrateResult : std::int32_t {
    Stopped = 0,          // the proposed step fell below the caller's threshold
    Done = 1,             // the end time was reached
    Interrupted = 2,      // the interrupt callback asked to stop
    Failed = 3,           // the solver gave up for another reason
    DoneInLocalTime = 4,  // underflow, recovered by integrating again from time 0
    StepUnderflow = 5,    // underflow that the local-time integration did not end
};

// Result of a non-zero status of xcore::OdeSolver::evolve.
IntegrateResult integrateResultOf(int solverStatus);

// The forward sensitivities requested for one experiment run, and their result.
struct SensitivityRun {
    // Per sensitivity parameter: the reaction whose rate constant it is (negative: none).
    std::vector<std::int32_t> parameters;
    // N per parameter, parameter-major: entry p*N + s is dC_s/dp.
    std::vector<double> initial;
    // Per parameter; its sensitivities get the absolute tolerance divided by this.
    std::vector<double> scales;
    // One row per entry of `initial`, one column per recorded time.
    Trace sensitivityTrace;
};

class Integrator {
public:
    // Zero tolerances become 1e-7.
    Integrator(const VMCodeD* codeD, double atolScale, double rtol, const VMCodeH* codeH);
    ~Integrator();

    Integrator(Integrator&& other) noexcept;
    Integrator& operator=(Integrator&& other) noexcept;
    Integrator(const Integrator&) = delete;
    Integrator& operator=(const Integrator&) = delete;

    void createSolverD(int dimension, const double* initialState, double startTime, double endTime,
                       double absoluteTolerance, double initialStep, double minimumStep);
    void createSolverH(int dimension, const double* initialState, double endTime,
                       double absoluteTolerance);

    // Loads the registers, writes the start column and creates the solver. A start time of
    // exactly 0 replaces the output (and the run's sensitivity trace); otherwise appends.
    void prepareD(const double* initialConcentrations, const double* parameters, double endTime,
                  Trace& output, double startTime, SensitivityRun* run);
    // Runs the prepared solver to its end; species whose flag is non-zero stay at their fixed
    // value throughout.
    IntegrateResult evolveD(const double* fixedValues, const int* fixedFlags, SensitivityRun* run,
                            Trace& output, double stepThreshold);
    // prepareD + evolveD, retried in local time after a step-size underflow. The initial
    // concentrations are also the fixed values.
    IntegrateResult integrateD(const double* initialConcentrations, const double* parameters,
                               double endTime, Trace& output, double startTime,
                               double stepThreshold, const int* fixedFlags, SensitivityRun* run);
    // Inserts the approach column (approach_column.h) before the last column of the step
    // whose columns begin at `firstColumn` of the output, when that step stored at least two;
    // with a run, the matching column of sensitivities goes before the last column of its
    // trace, whose step columns begin at `firstRunColumn`. Species whose flag is non-zero keep
    // their fixed value, rate 0 and initial sensitivities there. Call it after the step's
    // integration, before anything reads the step's columns. Returns whether it added one.
    bool addApproachColumn(Trace& output, std::size_t firstColumn, const double* fixedValues,
                           const int* fixedFlags, SensitivityRun* run, std::size_t firstRunColumn);
    // Advances the prepared solver by exactly dt and writes one column at its end; returns the
    // solver's status. No fixed-reagent handling.
    int stepD(double dt, Trace& output);

    // Integrates dC/dp_k from time 0 to endTime along the given (interpolated) concentrations.
    void integrateH(int parameterIndex, const double* initialGradient, const double* parameters,
                    double endTime, const Trace& concentrations, Trace& output);

    double* getC();
    const double* getC() const;
    void setC(int index, double value);
    // output[s] = state[s] * factor + added[s].
    void getDilutedC(double factor, const double* added, double* output) const;
    double getTime() const;
    double getMinStepSize() const { return 0.0; }

    // Solver callbacks.
    void compute_D(double t, double* y, double* dydt);
    void compute_dD_dC(double t, double* y, double* dfdy, double* dfdt);
    void compute_H(double t, double* G, double* dGdt);
    void compute_dH_dG(double t, double* G, double* dfdG, double* dfdt);
    void addSensitivityColumn(double time);

    const VMCodeD* codeD = nullptr;
    const VMCodeH* codeH = nullptr;
    double atolScale = 1e-7;
    double rtol = 1e-7;
    // Largest step of a concentration integration as a fraction of its interval; 0: none.
    double maxStepFraction = 0.0;
    std::unique_ptr<xcore::RosenbrockSolver> solver;
    std::function<bool()> interruptCheck;
    VMContext context;
    std::vector<double> concentrationsAtT;
    std::vector<double> ratesAtT;
    std::vector<double> stateBuffer;
    SensitivityRun* sensitivityRun = nullptr;
    std::unique_ptr<MassActionSensitivity> massAction;
    std::vector<double> sensitivityBuffer;
    std::int32_t gradientParameter = -1;
    const Trace* concentrationTrace = nullptr;
    std::int32_t speciesCount = 0;
    std::int32_t parameterCount = 0;

private:
    enum class SolverKind { None, Concentrations, Gradients };

    void loadParameterRegisters(const double* parameters);
    void interpolateConcentrations(double t);
    // Points the callbacks of the current solver (and its sensitivity system) at this object.
    void bindSolverCallbacks();
    void appendSensitivities(SensitivityRun& run, double time);
    void takeOver(Integrator& other) noexcept;

    SolverKind solverKind_ = SolverKind::None;
    // Values, rates and sensitivity rates of the approach column, kept for their capacity.
    std::vector<double> approachWork_;
    // Species held constant by the running evolveD: zero derivative, zero Jacobian row and
    // zero sensitivity derivative inside every step, so that they cannot drift.
    std::vector<int> heldSpecies_;
};

}  // namespace kinetics

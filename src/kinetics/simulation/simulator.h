#pragma once
// Simulation of a model's experiments: the register programs of one kinetics::System are
// compiled once, then any experiment runs mixing step by mixing step from a parameter vector
// into a slot of a SimulationState. Two hooks let a native integrator take over a mixing
// step or an equilibrium endpoint; a hook that declines leaves the work to the general path.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/simulation/integrator.h"
#include "kinetics/simulation/simulation_state.h"
#include "kinetics/model/system.h"
#include "kinetics/data/trace.h"

namespace kinetics {

class VMCodeD;
class VMCodeH;
class VMCodeOC;
class VMCodeOG;
class VMCodeOD;

// What mixstepHook is given: one normal mixing step.
struct MixstepProblem {
    std::int32_t experiment = 0;
    std::int32_t mixstep = 0;
    // The S concentrations at the start, after dilution, additions and purges.
    std::span<const double> initialConcentrations;
    // On the experiment's time axis; the end already shortened by the mixing-step gap.
    double startTime = 0.0;
    double endTime = 0.0;
    // Per species 1 when held fixed in this step; empty when the experiment fixes nothing.
    std::span<const std::int32_t> fixedFlags;
    // P values; rate constants already scaled by the step's rate-dependence factors.
    const double* rates = nullptr;
    std::int32_t rateCount = 0;
    // Forward sensitivities to carry through the step, or null.
    SensitivityRun* sensitivityRun = nullptr;
};

// What endpointHook is given: the end state of one equilibrium or pulse-chase window.
struct EndpointProblem {
    std::int32_t experiment = 0;
    // Titration point (equilibrium) or master time column (pulse-chase).
    std::int32_t step = 0;
    std::int32_t mixstep = 0;
    bool pulseChase = false;
    std::span<const double> initialConcentrations;
    double startTime = 0.0;
    double endTime = 0.0;
    std::span<const std::int32_t> fixedFlags;
    // P values, without rate-dependence factors.
    const double* rates = nullptr;
    std::int32_t rateCount = 0;
    double tolerance = 0.0;
    // Rate-constant index of each of the M sensitivity columns.
    std::span<const std::int32_t> sensitivityColumns;
    // Species-major: species j, column m at j*M + m.
    std::span<const double> initialSensitivities;
    // Written by the hook, same layout.
    std::span<double> endSensitivities;
};

// Both hooks get the experiment's concentration trace (S rows). They return true when they
// did the work (the trace's last column is then the result) and false to decline, leaving
// the trace as they found it.
using MixstepHook = std::function<bool(const MixstepProblem&, Trace&)>;
using EndpointHook = std::function<bool(const EndpointProblem&, Trace&)>;

class Simulator {
public:
    // A negative parameter count stands for the default R + K + S + 5. Nothing is compiled yet.
    Simulator(const System& system, double atol, double rtol, int parameterCount);
    ~Simulator();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Builds every program once; later calls do nothing.
    void compile();
    bool isCompiled() const;

    // Simulates one experiment into its slot of `state`. p holds P values; gradientMask (P
    // flags or null) limits the gradients; coefficientValues (one per model parameter or
    // null) replaces the rate-dependence coefficients; initialConcentrations (S or null)
    // replaces the first mixing step's; sensitivities asks for observable sensitivities.
    void runExperiment(int experiment, const double* p, SimulationState& state, bool withGradients,
                       const int* gradientMask, const double* coefficientValues,
                       const double* initialConcentrations, ObservableSensitivities* sensitivities);
    // Mixing steps [firstMixstep, endMixstep) of a normal experiment without sensitivities and
    // rate-dependence factors, then its observables.
    void runNormalExperimentMixsteps(int experiment, const double* p, SimulationState& state,
                                     int firstMixstep, int endMixstep);
    SimulationState run(const double* p);
    SimulationState runWithGradients(const double* p, const int* gradientMask);

    // Logs step underflows; an unresolved one warns once per (experiment, mixing step).
    void reportIntegration(IntegrateResult result, int experiment, int mixstep, double startTime);

    // The S concentrations the experiment's initial-concentration parameters of one mixing
    // step set (0 elsewhere); for step 0 `given` replaces them when not null.
    void computeInitialConditions(int experiment, int mixstep, const double* unused1,
                                  const double* unused2, double* out, const double* given) const;

    // Fixed reagents, purges and rate-dependence factors (rate_factors.cpp).
    void refreshSystemFixedReagents();
    std::vector<int> computeSystemFixedReagents() const;
    bool getFixedReagentMatrix(const Experiment& experiment, std::vector<std::vector<int>>& matrix,
                               bool includeSystemFixed) const;
    bool getFixedReagentsForMixstep(const Experiment& experiment, int mixstep, int* flags) const;
    std::vector<double> rateDependenceFactors(const Experiment& experiment, int mixstep,
                                              const double* coefficientValues) const;

    // Observables and gradients of a filled concentration trace (observables.cpp).
    void computeObservables(int experiment, const double* p, ExperimentState& slot);
    void computeGradients(int experiment, const double* p, ExperimentState& slot,
                          Integrator& integrator, const int* gradientMask);
    void computeObservableGradients(int experiment, const double* p, ExperimentState& slot,
                                    const int* gradientMask);
    void substituteObservableEnvironment(int experiment, int mixstep,
                                         std::vector<double>& parameters) const;

    // The observables' parameters along a concentration trace: q starts as p and, with the
    // default parameter count, takes the next mixing step's environment from the first
    // column past the running step's end (one step per column).
    struct ObservableEnvironmentWalk {
        std::vector<double> q;
        std::size_t step = 0;
        double runningEnd = 0.0;
    };
    ObservableEnvironmentWalk startObservableEnvironment(int experiment, const double* p) const;
    void advanceObservableEnvironment(int experiment, double t,
                                      ObservableEnvironmentWalk& walk) const;

    // Observable sensitivities (simulator_sensitivities.cpp). concentrationSensitivities has
    // K x S rows (row k*S + j = dc_j/dp_k) and a column per concentration column; the result
    // row o*K + k is d(observable o)/d(requested parameter k), with time derivatives.
    void computeObservableSensitivities(int experiment, const double* p, const ExperimentState& slot,
                                        const Trace& concentrationSensitivities,
                                        ObservableSensitivities& sensitivities);
    // The same at one state without time derivatives: species j of sensitivity column m at
    // concentrationSensitivities[j * stride + m]; columns[k] is requested parameter k's column
    // or -1. out[o*K + k].
    void observableSensitivitiesAt(int experiment, const std::vector<double>& parameters,
                                   const double* concentrations,
                                   const double* concentrationSensitivities, int stride,
                                   const std::vector<int>& requested,
                                   const std::vector<int>& columns, std::vector<double>& out);
    bool hasObservableCompileErrors(int experiment);
    bool observableUsesTimeRefC(int experiment);
    // One flag per observable of the experiment: 1 when computeObservableGradients gives its
    // gradient, 0 when that gradient could not be compiled (functions, environment keywords,
    // a species read at a fixed time); its observableGradients rows then hold no gradient
    // (zeros, or the terms without the fixed-time reads). Compiles first; empty for an
    // experiment index out of range.
    std::vector<std::uint8_t> observableGradientAvailability(int experiment);
    // The flag of one observable; false for indices out of range.
    bool observableGradientAvailable(int experiment, int observable);

    // The default parameter count of the model: R + K + S + 5.
    int defaultParameterCount() const;
    // Whether P is the default count (the vector then ends with the initial concentrations).
    bool hasDefaultParameterCount() const { return parameterCount == defaultParameterCount(); }
    // The parameters the value and time-derivative observable programs see.
    int observableParameterCount() const;

    const System& system;
    double atol = 0.0;
    double rtol = 0.0;
    std::optional<double> endpointTolerance;
    std::optional<double> maxStepFraction;
    std::function<bool()> interrupt;
    EndpointHook endpointHook;
    MixstepHook mixstepHook;
    int parameterCount = 0;
    std::set<std::pair<int, int>> warnedUnderflows;
    std::unique_ptr<VMCodeD> rateCode;
    std::unique_ptr<VMCodeH> gradientCode;
    std::vector<std::unique_ptr<VMCodeOC>> observableCode;
    std::vector<std::unique_ptr<VMCodeOG>> observableGradientCode;
    std::vector<std::unique_ptr<VMCodeOD>> observableDerivativeCode;
    std::vector<int> systemFixedReagents;

private:
    struct MixstepRange;
    // Forward sensitivities carried across the mixing steps of one run.
    struct MixstepSensitivities;

    // The integrator of one normal run, with the experiment's tolerances.
    Integrator makeIntegrator(const Experiment& experiment, double stepFraction) const;
    // Integrates mixing steps of a normal experiment into the slot's concentration trace.
    void runMixsteps(const MixstepRange& range, const double* p, ExperimentState& slot,
                     Integrator& integrator, MixstepSensitivities* sensitivityWork = nullptr);
    // runMixsteps with forward sensitivities, then the observable sensitivities.
    void runMixstepsWithSensitivities(int experiment, const MixstepRange& range, const double* p,
                                      ExperimentState& slot, Integrator& integrator,
                                      ObservableSensitivities& sensitivities);
    // Before a mixing step: the run of sensitivities that starts from concentrations c (S)
    // under the step's rate constants `rates`, or null when no parameter has a column.
    SensitivityRun* seedSensitivities(MixstepSensitivities& work, int mixstep, bool firstStep,
                                      bool givenInitialConcentrations, const double* c,
                                      std::vector<double> factors, const int* fixedFlags,
                                      const double* rates);
    // After a mixing step: its sensitivities joined to the accumulated ones.
    void accumulateSensitivities(MixstepSensitivities& work, const Trace& concentrations);
    // Marks the slot failed when a step ended without reaching its end time.
    static void noteIntegrationFailure(ExperimentState& slot, IntegrateResult result,
                                       int experiment, int mixstep, double startTime);
    // Experiments that are not a plain sequence of mixing steps.
    void runEquilibriumExperiment(int experiment, const double* p, SimulationState& state,
                                  ObservableSensitivities* sensitivities);
    void runPulseChaseExperiment(int experiment, const double* p, SimulationState& state);

    // Storage of the last run's accumulated sensitivities, kept for the next run: the trace
    // is wide, and allocating it afresh per run costs page faults and heap trimming.
    Trace sensitivityStorage_;
};

}  // namespace kinetics

#pragma once
// Simulated results of a model: one slot per experiment, in experiment order. The simulator
// writes the slots; the session, fits, exports and plots read them.

#include <cstddef>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/data/trace.h"

namespace kinetics {

// A titration end state that was still changing when its mixing step ended: the state
// taken as the equilibrium is the kinetic state at that time.
struct UnsettledEndpoint {
    int mixstep = -1;       // from 0
    double duration = 0.0;  // the step's Time, s
    // What the state would still change over the last tenth of the step, relative to it.
    double drift = 0.0;
};

// One experiment's simulation (S species, O observables of the experiment).
struct ExperimentState {
    // Where the experiment stands in the session's simulation cycle. The engine creates
    // slots as Current and never changes this; the session moves it.
    enum class Status : int {
        Current = 0,
        Dirty = 1,
        Running = 2,
        Adopted = 4,
    };

    ExperimentState() = default;
    ExperimentState(int species, int parameters, int observables);

    Status status = Status::Current;
    // Time and the S concentrations per output time of the integration.
    Trace concentrations;
    // One per parameter: dc/dp over time, S rows each.
    std::vector<Trace> concentrationGradients;
    // One column per column of concentrations: the O observables and their time derivatives.
    Trace observables;
    // One per parameter: d(observable)/dp over time, O rows each.
    std::vector<Trace> observableGradients;
    // With two or more mixing steps: each step's part of observables in local time.
    std::vector<Trace> mixstepObservables;
    // The steps' durations when the slot was created (two or more steps), else empty.
    std::vector<double> mixstepDurations;

    // In memory only, never saved: a failed integration (e.g. step underflow) is no result.
    bool integrationFailed = false;
    std::string integrationFailureReason;
    // In memory only: set on a titration's member when an end state had not settled, the
    // earliest such mixing step.
    std::optional<UnsettledEndpoint> unsettledEndpoint;

    // Drops the columns of every trace and the gradient traces themselves; rows, durations
    // and status stay.
    void clear();

    // Observable `row` at time t by quintic interpolation; the per-step traces answer unless
    // wholeTrace is set or they are not there, so the jump at a mixing boundary stays sharp.
    double getTraceOCSLERP(double t, std::size_t row, bool wholeTrace) const;
    // getTraceOCSLERP of rows firstRow ... firstRow + count - 1 into out.
    void getTracesOCSLERP(double t, std::size_t firstRow, std::size_t count, bool wholeTrace, double* out) const;
    // Both at each of `times` (out[j], out[j * count + r]), one walk along the trace for
    // ascending times of an experiment that one trace answers.
    void getTraceOCSLERPAt(std::span<const double> times, std::size_t row, bool wholeTrace, double* out) const;
    void getTracesOCSLERPAt(std::span<const double> times, std::size_t firstRow, std::size_t count, bool wholeTrace,
                            double* out) const;

private:
    // The trace that answers a read at t, and t in that trace's own time.
    const Trace& observablesAt(double t, bool wholeTrace, double& local) const;
    // Whether the whole observable trace answers every read.
    bool oneTraceAnswers(bool wholeTrace) const;
};

struct SimulationState {
    // Index = experiment index.
    std::vector<ExperimentState> experiments;

    static SimulationState create(const System& system);

    // Whether the slots still fit the model's numbers of experiments, species, parameters,
    // observables and mixing steps.
    bool matches(const System& system) const;

    // Moves the traces of a freshly simulated slot in (with its failure record); the slot
    // keeps its status and the durations it was created with, and its per-step traces are
    // rebuilt. The index is not checked.
    void adoptTraces(int experiment, ExperimentState&& fresh);

    // Cuts the slot's observables into its per-step traces and fits their polynomials. Each
    // step's trace runs from its start column to its own end column, also when the next step
    // starts at that same time. The index is not checked.
    static void populatePerMixstepTraces(SimulationState& state, int experiment);

    void clear();
};

// Request and result of the observable sensitivities of one run.
struct ObservableSensitivities {
    // In: K indices into the simulator's parameter vector, in the order of the result rows.
    std::vector<int> parameters;
    // Out: row o*K + k holds d(observable o)/d(parameter k) over time.
    Trace values;
    // Out: false when the run gives no sensitivities; values is then not to be used.
    bool available = false;
};

// Whether two models give simulation states of the same shape.
bool sameShape(const System& a, const System& b);

}  // namespace kinetics

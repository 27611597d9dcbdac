// Observables and gradients of a simulated experiment: the compiled observable programs
// evaluated along a filled concentration trace.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinetics/simulation/integrator.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/vm/vm_code.h"
#include "kinetics/vm/vm_observable.h"

namespace kinetics {

namespace {

// Evaluates compiled observable programs at every column of a slot's finished concentration trace
// and stores one result column at the same time for each. Values and time derivatives come from
// one pass, during which a private copy of the parameters follows the mix steps. Parameter
// gradients take two passes: computeGradients integrates the concentration gradients into the
// slot, then computeObservableGradients combines them with the gradient programs, so that order
// matters. The queries at the end report compile errors, gradient availability and time
// references. Except for computeGradients, the evaluations and queries make sure the programs are
// compiled before indexing them.
void columnValues(const Trace& trace, std::size_t column, std::vector<double>& out)
{
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = trace.getData(column, j);
}

// Time derivatives of a column; 0 where the trace holds none.
void columnDerivatives(const Trace& trace, std::size_t column, std::vector<double>& out)
{
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = trace.getDerivative(column, j);
}

// What an evaluation along a slot's concentration trace works on; nothing to do when the
// experiment has no observables or the trace no columns.
struct ObservableWork {
    // Refers into the system's experiment list, so this struct must not outlive a change to that
    // list.
    const Experiment& experiment;
    std::size_t observables;
    std::size_t columns;
    std::size_t species;

    bool empty() const { return observables == 0 || columns == 0; }
};

// The index e is not range-checked here; callers must pass an existing experiment.
ObservableWork observableWork(const System& system, int e, const ExperimentState& slot)
{
    const Experiment& experiment = system.experiments[static_cast<std::size_t>(e)];
    return {experiment, experiment.observables.size(), slot.concentrations.columnCount(),
            system.species.size()};
}

// A non-zero entry marks an error; an empty list counts as no errors.
bool hasErrors(const VMCodeOC& code)
{
    for (std::int32_t e : code.errors)
        if (e != 0)
            return true;
    return false;
}

}  // namespace

// Overwrites the environment block, the last kEnvironmentSlotCount entries of the observable
// parameters, with the experiment's values for exactly this mix step. An entry for which the step
// has no parameter keeps its previous value, so values carry over from earlier steps. If two
// parameters match the same entry, the later one wins.
void Simulator::substituteObservableEnvironment(int e, int mixstep,
                                                std::vector<double>& parameters) const
{
    const int base = observableParameterCount() - kEnvironmentSlotCount;
    // Without room for the whole block nothing is written, which keeps the writes through env
    // inside the vector.
    if (base < 0 || parameters.size() < static_cast<std::size_t>(base + kEnvironmentSlotCount))
        return;
    const Experiment& experiment = system.experiments[static_cast<std::size_t>(e)];
    double* env = parameters.data() + base;
    for (const ParameterInfo& p : experiment.parameters) {
        if (p.mixstep != mixstep)
            continue;
        switch (p.kind) {
        case ParameterKind::Voltage: env[0] = p.value; break;
        case ParameterKind::Temperature: env[1] = p.value; break;
        case ParameterKind::Pressure: env[2] = p.value; break;
        case ParameterKind::SolventConcentration: env[3] = p.value; break;
        case ParameterKind::InitialConcentration:
            // Initial concentrations of other reagents have no entry in the block and are ignored.
            if (p.reagent == experiment.seriesReagent)
                env[4] = p.value;
            break;
        default: break;
        }
    }
    // Runs after the loop so that, without a series reagent, the entry is 1 whatever the loop
    // stored.
    if (experiment.seriesReagent == -1)
        env[4] = 1.0;
}

Simulator::ObservableEnvironmentWalk Simulator::startObservableEnvironment(int e,
                                                                           const double* p) const
{
    const Experiment& experiment = system.experiments[static_cast<std::size_t>(e)];
    ObservableEnvironmentWalk walk;
    // Copies parameterCount values, so p must hold at least that many; later substitutions change
    // the copy and leave the caller's array alone.
    walk.q.assign(p, p + parameterCount);
    // No substitution happens for the first mix step: its columns use the environment values
    // already in p.
    walk.runningEnd = experiment.mixsteps.empty() ? 0.0 : experiment.mixsteps[0].duration;
    return walk;
}

// Moves on by at most one mix step per call, so columns must be visited in ascending time. With
// durations 2 and 3, runningEnd starts at 2: t = 2 stays in the first step, t = 2.5 enters the
// second and raises runningEnd to 5. Columns beyond the last end remain in the last step.
void Simulator::advanceObservableEnvironment(int e, double t,
                                             ObservableEnvironmentWalk& walk) const
{
    const Experiment& experiment = system.experiments[static_cast<std::size_t>(e)];
    // A column exactly at a boundary still belongs to the earlier step.
    if (hasDefaultParameterCount() && t > walk.runningEnd &&
        walk.step + 1 < experiment.mixsteps.size()) {
        ++walk.step;
        walk.runningEnd += experiment.mixsteps[walk.step].duration;
        substituteObservableEnvironment(e, static_cast<int>(walk.step), walk.q);
    }
}

// With no observables or no columns it returns early and leaves the slot's earlier observables in
// place.
void Simulator::computeObservables(int e, const double* p, ExperimentState& slot)
{
    compile();
    const ObservableWork work = observableWork(system, e, slot);
    if (work.empty())
        return;
    const Trace& concentrations = slot.concentrations;
    const std::size_t O = work.observables, columns = work.columns, S = work.species;
    const VMCodeOC& values = *observableCode[static_cast<std::size_t>(e)];
    const VMCodeOD& derivatives = *observableDerivativeCode[static_cast<std::size_t>(e)];

    // Starts from a fresh trace, so repeated calls replace results instead of appending to them.
    slot.observables = Trace(O, columns);
    ObservableEnvironmentWalk walk = startObservableEnvironment(e, p);

    VMContext context;
    prepareVMContext(context, observableParameterCount(), static_cast<int>(S));
    std::vector<double> c(S), dc(S), value(O), derivative(O);
    for (std::size_t i = 0; i < columns; ++i) {
        const double t = concentrations.getTime(i);
        advanceObservableEnvironment(e, t, walk);
        columnValues(concentrations, i, c);
        columnDerivatives(concentrations, i, dc);
        values.execute_OC(context, c.data(), walk.q.data(), value.data(), &concentrations, nullptr);
        // The trace gives species read at a fixed time their value inside products.
        derivatives.execute_OD(context, c.data(), walk.q.data(), dc.data(), derivative.data(),
                               &concentrations);
        slot.observables.addColumn(t, value, derivative);
    }
}

// Integrates one gradient trace per parameter along the stored concentrations, from time 0 to
// their last time. The zero start vector treats the initial concentrations as independent of the
// parameters. If the trace is empty or ends at or before 0, existing gradients stay untouched.
void Simulator::computeGradients(int, const double* p, ExperimentState& slot,
                                 Integrator& integrator, const int* gradientMask)
{
    const double t1 = slot.concentrations.getLastTime();
    if (slot.concentrations.columnCount() == 0 || t1 <= 0.0)
        return;
    const std::size_t S = system.species.size();
    const std::vector<double> zeros(S, 0.0);
    slot.concentrationGradients.resize(static_cast<std::size_t>(parameterCount));
    for (int i = 0; i < parameterCount; ++i) {
        Trace& gradient = slot.concentrationGradients[static_cast<std::size_t>(i)];
        // A null mask selects every parameter. A deselected one gets a new trace, which discards
        // any gradient from an earlier call.
        if (gradientMask == nullptr || gradientMask[i] != 0)
            integrator.integrateH(i, zeros.data(), p, t1, slot.concentrations, gradient);
        else
            gradient = Trace(S);
    }
}

// Applies the chain rule column by column: the gradient program receives the concentrations and
// their derivatives with respect to one parameter. It depends on the traces computeGradients left
// in the slot.
void Simulator::computeObservableGradients(int e, const double* p, ExperimentState& slot,
                                           const int* gradientMask)
{
    compile();
    const ObservableWork work = observableWork(system, e, slot);
    if (work.empty())
        return;
    const Trace& concentrations = slot.concentrations;
    const std::size_t O = work.observables, columns = work.columns, S = work.species;
    const std::size_t P = static_cast<std::size_t>(parameterCount);
    const VMCodeOG& code = *observableGradientCode[static_cast<std::size_t>(e)];

    slot.observableGradients.resize(P);
    // Every parameter's trace is reset, including those the mask deselects.
    for (Trace& trace : slot.observableGradients)
        trace = Trace(O, columns);

    VMContext context;
    prepareVMContext(context, parameterCount, static_cast<int>(S));
    std::vector<double> c(S), dcdp(S), value(O);
    for (std::size_t i = 0; i < columns; ++i) {
        const double t = concentrations.getTime(i);
        columnValues(concentrations, i, c);
        for (std::size_t j = 0; j < P; ++j) {
            // The buffer is shared by all parameters, so it is cleared before each one. A
            // deselected parameter, or one without gradient columns, then still adds a column of
            // zeros, keeping all traces aligned with the concentration columns. With mask 1, 0, 1,
            // the middle parameter's trace is zero throughout.
            std::fill(value.begin(), value.end(), 0.0);
            const bool wanted = gradientMask == nullptr || gradientMask[j] != 0;
            if (wanted && j < slot.concentrationGradients.size() &&
                slot.concentrationGradients[j].columnCount() > 0) {
                const Trace& gradient = slot.concentrationGradients[j];
                // The gradient is looked up by time, not by column index, because its integration
                // need not have stored columns at the same times as the concentrations.
                for (std::size_t s = 0; s < S; ++s)
                    dcdp[s] = gradient.getElemSLERP(t, s);
                // What an observable without gradient gets here (0, or the part without its
                // fixed-time reads) is no gradient: observableGradientAvailability says which.
                code.executeGradients(context, static_cast<int>(j), c.data(), p, dcdp.data(),
                                      value.data(), static_cast<int>(O));
            }
            slot.observableGradients[j].addColumn(t, value);
        }
    }
}

// A negative e asks whether any experiment has an error; an index past the end yields false. Value
// and derivative programs are both checked, but errors in gradient programs are not reported here.
bool Simulator::hasObservableCompileErrors(int e)
{
    compile();
    const std::size_t n = observableCode.size();
    if (e < 0) {
        for (std::size_t i = 0; i < n; ++i)
            if (hasErrors(*observableCode[i]) || hasErrors(*observableDerivativeCode[i]))
                return true;
        return false;
    }
    const std::size_t i = static_cast<std::size_t>(e);
    if (i >= n)
        return false;
    return hasErrors(*observableCode[i]) || hasErrors(*observableDerivativeCode[i]);
}

// Returns one flag per observable, 1 where the gradient program can supply a gradient, and an
// empty vector for an experiment index out of range.
std::vector<std::uint8_t> Simulator::observableGradientAvailability(int e)
{
    compile();
    if (e < 0 || static_cast<std::size_t>(e) >= observableGradientCode.size())
        return {};
    const VMCodeOG& code = *observableGradientCode[static_cast<std::size_t>(e)];
    std::vector<std::uint8_t> flags(code.errors.size());
    for (std::size_t o = 0; o < flags.size(); ++o)
        flags[o] = code.gradientAvailable(static_cast<int>(o)) ? 1 : 0;
    return flags;
}

// An invalid experiment yields an empty flag list, so the bounds test here also answers false for
// it. Each call builds the whole list; to test many observables, fetch it once.
bool Simulator::observableGradientAvailable(int e, int observable)
{
    const std::vector<std::uint8_t> flags = observableGradientAvailability(e);
    return observable >= 0 && static_cast<std::size_t>(observable) < flags.size() &&
           flags[static_cast<std::size_t>(observable)] != 0;
}

// Only the value program is consulted; an index out of range gives false.
bool Simulator::observableUsesTimeRefC(int e)
{
    compile();
    if (e < 0 || static_cast<std::size_t>(e) >= observableCode.size())
        return false;
    return observableCode[static_cast<std::size_t>(e)]->usesTimeReference;
}

}  // namespace kinetics

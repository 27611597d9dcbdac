// The simulator: compilation of a model's programs and the run of a normal experiment,
// mixing step by mixing step.

#include "kinetics/simulation/simulator.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kinetics/data/measured_trace.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/simulation/rate_factors.h"
#include "kinetics/vm/vm_gradient.h"
#include "kinetics/vm/vm_observable.h"
#include "kinetics/vm/vm_rate_law.h"

namespace kinetics {

namespace {

// Compiles a model's programs on first use and turns a parameter vector into concentration and
// observable traces. runExperiment sends equilibrium and pulse-chase experiments to their own
// routines; for the others runMixsteps adds one mixing step after another to the slot's
// concentration trace, and observables and gradients are then computed from that trace. One
// integrator serves all steps of a run, because it holds the final state from which the next step
// is diluted, unless a hook did the step. compile() has to come before makeIntegrator, which
// passes on plain pointers to the compiled programs.
std::size_t sz(int n)
{
    return static_cast<std::size_t>(n);
}

// The concentrations the experiment's initial-concentration parameters of one mixing step
// set; species outside the model are ignored, a later parameter wins.
void addedAmounts(const Experiment& experiment, int mixstep, std::size_t speciesCount,
                  double* out)
{
    // Species without a parameter for this step must read 0, since the caller reuses one buffer
    // for all steps.
    std::fill(out, out + speciesCount, 0.0);
    for (const ParameterInfo& p : experiment.parameters) {
        if (p.kind != ParameterKind::InitialConcentration || p.mixstep != mixstep)
            continue;
        if (p.reagent >= 0 && static_cast<std::size_t>(p.reagent) < speciesCount)
            out[p.reagent] = p.value;
    }
}

// End of a mixing step whose duration is not positive: the last measured time of
// observable 0, else 1.
double openEndedStepEnd(const System& system, int experiment)
{
    // The result is a time on the experiment's axis, not a duration, so the caller does not add
    // the step's start to it.
    std::shared_ptr<const Trace> measured = getMeasuredTrace(system, experiment, 0);
    if (measured && measured->columnCount() > 0)
        return measured->getLastTime();
    return 1.0;
}

// The trace needs at least one column: on an empty one the unsigned columnCount() - 1 would wrap
// around. out takes rowCount() values.
void lastColumn(const Trace& trace, double* out)
{
    const std::size_t rows = trace.rowCount();
    const std::size_t column = trace.columnCount() - 1;
    for (std::size_t j = 0; j < rows; ++j)
        out[j] = trace.getData(column, j);
}

}  // namespace

// The mixing steps one call integrates and how the first of them starts.
struct Simulator::MixstepRange {
    int experiment = 0;
    int first = 0;
    // Exclusive. runMixsteps clamps the range to the steps the experiment has, so an end that is
    // too large is harmless.
    int end = 0;
    // Start of the first step on the experiment's time axis.
    double firstStart = 0.0;
    // Replaces the first step's own initial concentrations when not null.
    const double* firstConcentrations = nullptr;
    // Whether the steps' rate constants are scaled by the rate-dependence factors.
    bool withFactors = false;
    // Passed to rateDependenceFactors, so it has an effect only together with withFactors.
    const double* coefficientValues = nullptr;
};

// Only a reference to the model is kept, so the model must outlive the simulator. The default
// count is worked out in the body because it reads that reference.
Simulator::Simulator(const System& model, double atolFactor, double relativeTolerance,
                     int parameters)
    : system(model), atol(atolFactor), rtol(relativeTolerance), parameterCount(parameters)
{
    if (parameterCount < 0)
        parameterCount = defaultParameterCount();
}

// Defined here, where the program classes are complete types; the header only declares them, and
// unique_ptr needs the full type to delete.
Simulator::~Simulator() = default;

// With 3 reactions, 2 observable constants, 4 species and the 5 environment slots the count is 14.
// It is computed from the model at each call, so a changed model can make
// hasDefaultParameterCount() turn false.
int Simulator::defaultParameterCount() const
{
    return static_cast<int>(system.reactions.size()) +
           countParametersByKind(system, ParameterKind::ObservableConstant) +
           static_cast<int>(system.species.size()) + kEnvironmentSlotCount;
}

// Leaves out the initial concentrations at the end of a default vector: 14 parameters with 4
// species give 10. Any other count passes unchanged, as its layout is not known here.
int Simulator::observableParameterCount() const
{
    return hasDefaultParameterCount() ? parameterCount - static_cast<int>(system.species.size())
                                      : parameterCount;
}

// The rate program stands for all programs; one with empty code counts as not compiled, so
// compile() builds again.
bool Simulator::isCompiled() const
{
    return rateCode && !rateCode->code.empty();
}

void Simulator::compile()
{
    if (isCompiled())
        return;
    rateCode = std::make_unique<VMCodeD>(system, parameterCount, 1);
    systemFixedReagents.clear();
    refreshSystemFixedReagents();
    gradientCode = std::make_unique<VMCodeH>(system, parameterCount);  // compiles on construction

    // The three lists run parallel to the experiments, one program each at the same index.
    // Clearing them first keeps a repeated build from appending a second set.
    observableCode.clear();
    observableGradientCode.clear();
    observableDerivativeCode.clear();
    const int observableP = observableParameterCount();
    for (const Experiment& experiment : system.experiments) {
        observableCode.push_back(std::make_unique<VMCodeOC>(experiment, system, observableP));
        observableCode.back()->compile();
        // The gradient program gets the full parameter count, while the value and time-derivative
        // programs get the count without the initial concentrations.
        observableGradientCode.push_back(
            std::make_unique<VMCodeOG>(experiment, system, parameterCount));
        observableGradientCode.back()->compile();
        observableDerivativeCode.push_back(
            std::make_unique<VMCodeOD>(experiment, system, observableP));
        observableDerivativeCode.back()->compile();
    }
}

Integrator Simulator::makeIntegrator(const Experiment& experiment, double stepFraction) const
{
    // w above 0 serves as both absolute and relative tolerance. It is 1e-8 when neither was given,
    // and the experiment's own value takes precedence: 1e-6 there replaces an atol of 1e-9 and an
    // rtol of 1e-4 alike. Otherwise atol and rtol apply as they are.
    double w = atol == 0.0 && rtol == 0.0 ? 1e-8 : 0.0;
    if (experiment.metadata.integratorErrorTolerance)
        w = *experiment.metadata.integratorErrorTolerance;
    // The integrator borrows both programs, so it must not be used after the simulator is gone.
    Integrator integrator = w > 0.0 ? Integrator(rateCode.get(), w, w, gradientCode.get())
                                    : Integrator(rateCode.get(), atol, rtol, gradientCode.get());
    integrator.maxStepFraction = stepFraction;
    integrator.interruptCheck = interrupt;
    return integrator;
}

void Simulator::runExperiment(int e, const double* p, SimulationState& state, bool withGradients,
                              const int* gradientMask, const double* coefficientValues,
                              const double* initialConcentrations,
                              ObservableSensitivities* sensitivities)
{
    compile();
    // compile() returns early once the programs exist, so the fixed reagents are brought up to
    // date here for every run.
    refreshSystemFixedReagents();
    const Experiment& experiment = system.experiments[sz(e)];
    ExperimentState& slot = state.experiments[sz(e)];
    // Slots are reused between runs. A failure left from an earlier run would also block the new
    // one, because noteIntegrationFailure keeps the first cause it finds.
    slot.integrationFailed = false;
    slot.integrationFailureReason.clear();
    slot.unsettledEndpoint.reset();

    const bool equilibrium = experiment.metadata.isEquilibrium || experiment.legacyEquilibrium;
    if (sensitivities) {
        sensitivities->values = Trace();
        // Only the endpoint hook gives equilibrium sensitivities; pulse-chase has none, and
        // observables read at a fixed time have no sensitivity along the trace.
        sensitivities->available =
            !(equilibrium && !endpointHook) && !experiment.metadata.isPulseChase;
        // Asked only while sensitivities are still possible.
        if (sensitivities->available && observableUsesTimeRefC(e))
            sensitivities->available = false;
        // From here a null pointer means not requested: the experiment is still simulated, and the
        // caller learns from available that values holds nothing.
        if (!sensitivities->available)
            sensitivities = nullptr;
    }

    // Equilibrium is tested first and wins when the pulse-chase flag is set too. Neither special
    // routine receives the gradient request, the coefficient values or the replacement initial
    // concentrations.
    if (equilibrium) {
        runEquilibriumExperiment(e, p, state, sensitivities);
        return;
    }
    if (experiment.metadata.isPulseChase) {
        runPulseChaseExperiment(e, p, state);
        return;
    }

    Integrator integrator = makeIntegrator(experiment, maxStepFraction.value_or(0.0));
    MixstepRange range;
    range.experiment = e;
    range.first = 0;
    range.end = static_cast<int>(experiment.mixsteps.size());
    range.firstConcentrations = initialConcentrations;
    range.withFactors = true;
    range.coefficientValues = coefficientValues;
    if (sensitivities) {
        runMixstepsWithSensitivities(e, range, p, slot, integrator, *sensitivities);
    } else {
        runMixsteps(range, p, slot, integrator);
        computeObservables(e, p, slot);
    }
    // An empty trace has no times at which gradients could be given.
    if (withGradients && slot.concentrations.columnCount() > 0) {
        computeGradients(e, p, slot, integrator, gradientMask);
        computeObservableGradients(e, p, slot, gradientMask);
    }
}

// Unlike runExperiment, this leaves the slot's failure record as it is. The first step of the
// range starts from its own added amounts alone; nothing is carried over from the steps before it.
void Simulator::runNormalExperimentMixsteps(int e, const double* p, SimulationState& state,
                                            int firstMixstep, int endMixstep)
{
    compile();
    const Experiment& experiment = system.experiments[sz(e)];
    ExperimentState& slot = state.experiments[sz(e)];
    Integrator integrator = makeIntegrator(experiment, 0.0);
    MixstepRange range;
    range.experiment = e;
    range.first = firstMixstep;
    range.end = endMixstep;
    const int before = std::min(firstMixstep, static_cast<int>(experiment.mixsteps.size()));
    // The start is the sum of the earlier durations: with steps of 10, 20 and 30 s, firstMixstep 2
    // starts at 30.
    for (int m = 0; m < before; ++m)
        range.firstStart += experiment.mixsteps[sz(m)].duration;
    runMixsteps(range, p, slot, integrator);
    computeObservables(e, p, slot);
}

void Simulator::runMixsteps(const MixstepRange& range, const double* p, ExperimentState& slot,
                            Integrator& integrator, MixstepSensitivities* sensitivityWork)
{
    const int e = range.experiment;
    const Experiment& experiment = system.experiments[sz(e)];
    const std::size_t S = system.species.size();
    const int first = std::max(range.first, 0);
    const int end = std::min(range.end, static_cast<int>(experiment.mixsteps.size()));

    std::vector<std::vector<int>> matrix;
    // The false leaves system-wide fixed reagents out of the matrix. When nothing is fixed the
    // matrix is not read and the steps get null flags.
    const bool anyFixed = getFixedReagentMatrix(experiment, matrix, false);
    std::vector<int> flags(S, 0);
    std::vector<double> c(S, 0.0);
    std::vector<double> added(S, 0.0);
    std::vector<double> previous(S, 0.0);
    std::vector<double> scaledRates;
    const double gap = experiment.mixstepGap;

    // Where the previous step's final concentrations are: in the integrator's state, or in
    // the last column a hook appended.
    bool previousByHook = false;
    double nextStart = range.firstStart;

    for (int m = first; m < end; ++m) {
        const Mixstep& step = experiment.mixsteps[sz(m)];
        const double start = nextStart;
        // A positive duration counts from the start, an open end does not: with start 10 and a
        // last measured time of 50 the step ends at 50, not 60.
        const double fullEnd = step.duration > 0.0 ? start + step.duration
                                                   : openEndedStepEnd(system, e);
        // Every step but the last stops one gap early; the next starts where this one would
        // have ended without it, so that steps line up with the sum of their durations.
        const double stepEnd = m + 1 < end ? fullEnd - gap : fullEnd;
        // Taken from the end without the gap. Durations 10 and 20 with a gap of 0.01 give steps
        // from 0 to 9.99 and from 10 to 30.
        nextStart = fullEnd;

        // Initial concentrations.
        addedAmounts(experiment, m, S, added.data());
        // This is the first step of the range, not necessarily step 0. There is no earlier state
        // to dilute, so dilution and purges do not apply.
        if (m == first) {
            if (range.firstConcentrations)
                std::copy(range.firstConcentrations, range.firstConcentrations + S, c.begin());
            else
                c = added;
        } else {
            // Both branches dilute the previous end state and add the new amounts: 4 at a dilution
            // of 0.5 plus 1 added gives 3. After a hook the integrator's state is not that of the
            // previous step, so the copied column is used instead.
            if (previousByHook) {
                for (std::size_t j = 0; j < S; ++j)
                    c[j] = previous[j] * step.dilution + added[j];
            } else {
                integrator.getDilutedC(step.dilution, added.data(), c.data());
            }
            // Has to follow the dilution: a purged species loses what was carried over and keeps
            // only what this step adds.
            for (std::size_t j = 0; j < S; ++j)
                if (isPurged(experiment, system.species, m, j))
                    c[j] = added[j];
        }

        // Fixed species of the step.
        const int* stepFlags = nullptr;
        // The matrix is indexed by species, then step. flags is overwritten at each step, so the
        // pointer holds good for the current step only.
        if (anyFixed) {
            for (std::size_t j = 0; j < S; ++j)
                flags[j] = matrix[j][sz(m)];
            stepFlags = flags.data();
        }

        // Rate constants scaled to the step's conditions.
        const double* rates = p;
        std::vector<double> factors;
        if (range.withFactors) {
            factors = rateDependenceFactors(experiment, m, range.coefficientValues);
            // Empty factors mean no scaling, and the caller's vector is used directly.
            if (!factors.empty()) {
                // Copied afresh from p at each step, so that the factors of one step do not
                // multiply onto those of the step before.
                scaledRates.assign(p, p + parameterCount);
                // Reaction r indexes both the vector and the factors: a rate constant of 5 with
                // factor 1.2 becomes 6. Parameters of other kinds keep their values.
                for (const ParameterInfo& info : system.parameters) {
                    const int r = info.reaction;
                    if (info.kind == ParameterKind::RateConstant && r >= 0 && r < parameterCount)
                        scaledRates[sz(r)] = p[r] * factors[sz(r)];
                }
                rates = scaledRates.data();
            }
        }

        // Seeded once c, the flags and the rates are final, and before the hook, so that either
        // the hook or the integrator can carry the run. factors may be moved away because rates
        // points into scaledRates or p.
        SensitivityRun* run = nullptr;
        if (sensitivityWork)
            run = seedSensitivities(*sensitivityWork, m, m == first,
                                    range.firstConcentrations != nullptr, c.data(),
                                    std::move(factors), stepFlags, rates);

        // The problem only points into this function's buffers, so a hook must not keep it after
        // returning. When it declines, the integrator does the step from the same c.
        if (mixstepHook) {
            MixstepProblem problem;
            problem.experiment = e;
            problem.mixstep = m;
            problem.initialConcentrations = std::span<const double>(c.data(), S);
            problem.startTime = start;
            problem.endTime = stepEnd;
            if (stepFlags)
                problem.fixedFlags = std::span<const std::int32_t>(stepFlags, S);
            problem.rates = rates;
            problem.rateCount = parameterCount;
            problem.sensitivityRun = run;
            previousByHook = mixstepHook(problem, slot.concentrations);
        } else {
            previousByHook = false;
        }

        if (previousByHook) {
            // A hook that claims the step but left no column has nothing to end on: the
            // step's own start stands in for its end.
            if (slot.concentrations.columnCount() > 0 && slot.concentrations.rowCount() == S)
                lastColumn(slot.concentrations, previous.data());
            else
                previous = c;
        } else {
            // A step that starts at time 0 replaces the traces.
            const std::size_t firstColumn = start == 0.0 ? 0 : slot.concentrations.columnCount();
            // Both column counts must be taken before integrateD adds columns; they mark where
            // this step begins. With 120 columns present, a step starting later than 0 begins at
            // column 120.
            const std::size_t firstRunColumn =
                run && start != 0.0 ? run->sensitivityTrace.columnCount() : 0;
            const IntegrateResult result = integrator.integrateD(
                c.data(), rates, stepEnd, slot.concentrations, start, 0.0, stepFlags, run);
            integrator.addApproachColumn(slot.concentrations, firstColumn, c.data(), stepFlags, run,
                                         firstRunColumn);
            // The two calls cover different results: a step redone in local time is only logged, a
            // step-limit failure is only recorded in the slot, and a step underflow is both. The
            // loop goes on to the next step in each case.
            reportIntegration(result, e, m, start);
            noteIntegrationFailure(slot, result, e, m, start);
        }
        // Runs after hook and integrator steps alike, once the step's columns are in the trace.
        if (sensitivityWork)
            accumulateSensitivities(*sensitivityWork, slot.concentrations);
    }
}

void Simulator::noteIntegrationFailure(ExperimentState& slot, IntegrateResult result, int e,
                                       int m, double startTime)
{
    // The solver ended the step early: the rest of the curve would be a flat extension of
    // the last good point, which must not pass for a result.
    if (result != IntegrateResult::StepUnderflow && result != IntegrateResult::Failed)
        return;
    if (slot.integrationFailed)
        return;  // keep the first cause
    slot.integrationFailed = true;
    // Gives for example "experiment 0 mixstep 1 (from t = 10): step underflow"; both indices count
    // from 0.
    slot.integrationFailureReason =
        fmt::format("experiment {} mixstep {} (from t = {}): {}", e, m, startTime,
                    result == IntegrateResult::StepUnderflow
                        ? "step underflow"
                        : "integration failed (step limit)");
}

void Simulator::reportIntegration(IntegrateResult result, int e, int m, double startTime)
{
    if (result == IntegrateResult::DoneInLocalTime) {
        spdlog::debug(
            "simulate: experiment {} mixstep {}: step underflow at t = {}; integrated again in "
            "local time",
            e, m, startTime);
        return;
    }
    if (result != IntegrateResult::StepUnderflow)
        return;
    // insert reports true only when the pair is new. The set lasts as long as the simulator, so
    // repeated runs, as in a fit, warn once and then log at debug level.
    if (warnedUnderflows.insert({e, m}).second)
        spdlog::warn(
            "simulate: experiment {} mixstep {} (from t = {}): step underflow; the curve is flat "
            "after the last step, as in release",
            e, m, startTime);
    else
        spdlog::debug(
            "simulate: experiment {} mixstep {} (from t = {}): step underflow; the curve is flat "
            "after the last step, as in release",
            e, m, startTime);
}

// p must hold parameterCount values. Each call fills a new state, and an integration failure in
// one experiment is noted in its slot without stopping the others.
SimulationState Simulator::run(const double* p)
{
    SimulationState state = SimulationState::create(system);
    for (std::size_t e = 0; e < system.experiments.size(); ++e)
        runExperiment(static_cast<int>(e), p, state, false, nullptr, nullptr, nullptr, nullptr);
    return state;
}

// The same mask applies to every experiment; it is indexed by parameter, and null sets no limit.
SimulationState Simulator::runWithGradients(const double* p, const int* gradientMask)
{
    SimulationState state = SimulationState::create(system);
    for (std::size_t e = 0; e < system.experiments.size(); ++e)
        runExperiment(static_cast<int>(e), p, state, true, gradientMask, nullptr, nullptr,
                      nullptr);
    return state;
}

// The two unnamed arguments are ignored, and given has no effect on steps after 0. out needs room
// for one value per species.
void Simulator::computeInitialConditions(int e, int mixstep, const double*, const double*,
                                         double* out, const double* given) const
{
    const std::size_t S = system.species.size();
    if (mixstep == 0 && given) {
        std::copy(given, given + S, out);
        return;
    }
    // Only the amounts set for this step; what remains from the step before is not included.
    addedAmounts(system.experiments[sz(e)], mixstep, S, out);
}

}  // namespace kinetics

// Equilibrium titrations and pulse-chase experiments: instead of a time course, each point
// is the end state of one mixing-step window, computed by the endpoint hook or, when that
// declines, by the general integrator.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/simulation/endpoint_settling.h"
#include "kinetics/simulation/integrator.h"
#include "kinetics/model/series.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/vm/vm_code.h"
#include "kinetics/vm/vm_observable.h"
#include "xcore/ode/ode_solver.h"

namespace kinetics {

namespace {

std::size_t sz(int n)
{
    return static_cast<std::size_t>(n);
}

// Concentrations are micromolar; pH is -log10 of the molar concentration.
constexpr double kMicromolar = 1e6;
// Start of a logarithmic range that would begin at 0, unless the master names another.
constexpr double kDefaultLogFloorExponent = -3.0;

// Tolerance of every endpoint of one run: an explicit experiment tolerance other than the
// common default overrides the simulator's endpoint tolerance.
double endpointToleranceFor(const std::optional<double>& simulatorTolerance,
                            const Experiment& experiment)
{
    const std::optional<double>& own = experiment.metadata.integratorErrorTolerance;
    if (simulatorTolerance)
        return own && *own != 1e-4 ? *own : *simulatorTolerance;
    return std::min(1e-4, own ? *own * 1000.0 : 1e-5);
}

void lastColumnOf(const Trace& trace, std::vector<double>& out)
{
    const std::size_t column = trace.columnCount() - 1;
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = j < trace.rowCount() ? trace.getData(column, j) : 0.0;
}

// Equilibrium points carry no time derivative; a trace that already holds derivatives gets
// zeros so that its derivative block stays as long as its data.
void appendValues(Trace& trace, double abscissa, const std::vector<double>& values)
{
    if (trace.hasDerivatives())
        trace.addColumn(abscissa, values, std::vector<double>(values.size(), 0.0));
    else
        trace.addColumn(abscissa, values);
}

bool startsWithChase(const std::string& observable)
{
    return !observable.empty() && observable.front() == '>';
}

// Titration range and spacing read from the master.
struct TitrationRange {
    int points = 10;
    bool logarithmic = false;
    bool pH = false;
    // Ends after the pH conversion and the logarithm.
    double first = 0.0;
    double last = 1.0;

    // Titrant concentration (micromolar) of an abscissa value x.
    double titrant(double x) const
    {
        double v = logarithmic ? std::pow(10.0, x) : x;
        if (pH)
            v = std::pow(10.0, -v) * kMicromolar;
        return v;
    }
    // Where the point lies on the plot axis: the pH in pH mode, else the concentration.
    double abscissaOffset(double v) const { return pH ? -std::log10(v / kMicromolar) : v; }
};

TitrationRange titrationRange(const System& system, const Experiment& master,
                              const Experiment& member)
{
    const ExperimentMetadata& meta = master.metadata;
    TitrationRange range;
    double x0 = meta.eqStart.value_or(0.0);
    double x1 = meta.eqEnd.value_or(1.0);
    if (meta.eqSteps && *meta.eqSteps != -1)
        range.points = std::max(*meta.eqSteps, 2);
    else if (meta.eqStep && *meta.eqStep != 0.0)
        range.points = std::max(static_cast<int>(std::ceil((x1 - x0) / *meta.eqStep)) + 1, 2);

    const double floor =
        std::pow(10.0, meta.minLogscaleExponentX.value_or(kDefaultLogFloorExponent));
    range.logarithmic = meta.eqStepsExp.value_or(false);
    if (range.logarithmic && x0 == 0.0)
        x0 = floor;

    const int reagent = member.seriesReagent;
    range.pH = reagent >= 0 && sz(reagent) < system.species.size() &&
               system.species[sz(reagent)] == "pH";
    if (range.pH) {
        // A concentration of 0 has no pH; start where a logarithmic range would.
        if (x0 <= 0.0)
            x0 = floor;
        range.first = -std::log10(x1 / kMicromolar);
        range.last = -std::log10(x0 / kMicromolar);
    } else {
        range.first = x0;
        range.last = x1;
    }
    if (range.logarithmic) {
        range.first = std::log10(range.first);
        range.last = std::log10(range.last);
    }
    return range;
}

// The endpoints of one run of an experiment: the hook's answer for each window, else the
// general integrator's, either integrating with held species or by one solver step across
// the whole window.
class EndpointRun {
public:
    EndpointRun(Simulator& simulator, int experiment, const double* p)
        : simulator_(simulator),
          experiment_(experiment),
          p_(p),
          tolerance_(endpointToleranceFor(simulator.endpointTolerance,
                                          simulator.system.experiments[sz(experiment)])),
          integrator_(simulator.rateCode.get(), tolerance_, tolerance_,
                      simulator.gradientCode.get()),
          observables_(*simulator.observableCode[sz(experiment)])
    {
        integrator_.interruptCheck = simulator.interrupt;
        prepareVMContext(context_, simulator.observableParameterCount(),
                         static_cast<int>(simulator.system.species.size()));
    }

    double tolerance() const { return tolerance_; }

    // The problem of one window starting from c; no held species and no sensitivities yet.
    EndpointProblem problem(int step, int mixstep, bool pulseChase, const std::vector<double>& c,
                            double start, double end) const
    {
        EndpointProblem problem;
        problem.experiment = experiment_;
        problem.step = step;
        problem.mixstep = mixstep;
        problem.pulseChase = pulseChase;
        problem.initialConcentrations = std::span<const double>(c);
        problem.startTime = start;
        problem.endTime = end;
        problem.rates = p_;
        problem.rateCount = simulator_.parameterCount;
        problem.tolerance = tolerance_;
        return problem;
    }

    // Fills the experiment's emptied concentration trace with the endpoint. Returns the
    // outcome of the simulator's own computation (Done when the hook answered); `byHook`
    // tells whether the hook did the work.
    IntegrateResult solve(const EndpointProblem& problem, Trace& concentrations, bool holdFixed,
                          bool& byHook)
    {
        concentrations = Trace(problem.initialConcentrations.size());
        byHook = simulator_.endpointHook && simulator_.endpointHook(problem, concentrations);
        if (byHook)
            return IntegrateResult::Done;
        const double* c = problem.initialConcentrations.data();
        if (holdFixed) {
            const IntegrateResult result = integrator_.integrateD(
                c, problem.rates, problem.endTime, concentrations, problem.startTime, 0.0,
                problem.fixedFlags.data(), nullptr);
            simulator_.reportIntegration(result, problem.experiment, problem.mixstep,
                                         problem.startTime);
            return result;
        }
        integrator_.prepareD(c, problem.rates, problem.endTime, concentrations,
                             problem.startTime, nullptr);
        const int status = integrator_.stepD(problem.endTime - problem.startTime, concentrations);
        return status == xcore::OdeSolver::kStepTaken ? IntegrateResult::Done
                                                      : integrateResultOf(status);
    }

    // After solve: the slot's observables, and the end state with the observable values at
    // it. False when the trace holds no end state.
    bool endObservables(ExperimentState& slot, std::vector<double>& endState,
                        std::vector<double>& values)
    {
        if (slot.concentrations.columnCount() == 0)
            return false;
        simulator_.computeObservables(experiment_, p_, slot);
        lastColumnOf(slot.concentrations, endState);
        observables_.execute_OC(context_, endState.data(), p_, values.data(),
                                &slot.concentrations, nullptr);
        return true;
    }

private:
    Simulator& simulator_;
    int experiment_;
    const double* p_;
    double tolerance_;
    Integrator integrator_;
    const VMCodeOC& observables_;
    VMContext context_;
};

}  // namespace

void Simulator::runEquilibriumExperiment(int a, const double* p, SimulationState& state,
                                         ObservableSensitivities* sensitivities)
{
    compile();
    const Experiment& member = system.experiments[sz(a)];
    const int sm = member.seriesMixstep;
    if (sensitivities && (member.masterId == -1 || sm > 0)) {
        sensitivities->available = false;
        sensitivities = nullptr;
    }
    if (member.observables.empty())
        return;
    if (member.masterId == -1) {
        // The master only runs up to its titration step; its members titrate.
        if (sm >= 1)
            runNormalExperimentMixsteps(a, p, state, 0, sm);
        return;
    }
    const Experiment* masterPtr = system.getExperimentById(member.masterId);
    const std::optional<int> masterIndex = findExperimentIndex(system, member.masterId);
    if (!masterPtr || !masterIndex || sm < 0)
        return;
    const Experiment& master = *masterPtr;
    const int k = *masterIndex;

    const std::size_t S = system.species.size();
    const std::size_t O = member.observables.size();
    const int steps = static_cast<int>(member.mixsteps.size());
    const int reagent = member.seriesReagent;
    const bool reagentValid = reagent >= 0 && sz(reagent) < S;
    const bool incremental = master.metadata.incrementalTitration.value_or(false);
    const bool useProfile = master.metadata.useTitrationProfile.value_or(false) &&
                            master.titrationProfileTrace.has_value();
    const TitrationRange range = titrationRange(system, master, member);

    ExperimentState& slot = state.experiments[sz(a)];
    ExperimentState& masterSlot = state.experiments[sz(k)];
    if (sm == 0)
        masterSlot.observables = Trace(O);

    std::vector<double> base(S, 0.0);
    if (sm > 0 && masterSlot.concentrations.columnCount() > 0)
        lastColumnOf(masterSlot.concentrations, base);

    std::vector<std::vector<int>> matrix;
    const bool holdFixed = getFixedReagentMatrix(member, matrix, false);
    std::vector<std::int32_t> fixedFlags;
    if (holdFixed) {
        fixedFlags.assign(S, 0);
        for (std::size_t j = 0; j < S; ++j)
            fixedFlags[j] = sz(sm) < matrix[j].size() ? matrix[j][sz(sm)] : 0;
    }

    // Sensitivity columns: one per requested rate constant.
    std::vector<int> columns;
    std::vector<std::int32_t> columnRates;
    std::vector<double> sensStart, sensEnd, sensSaved, sensOut;
    std::vector<double> parameters(p, p + parameterCount);
    std::size_t M = 0;
    if (sensitivities) {
        const int R = static_cast<int>(system.reactions.size());
        for (int q : sensitivities->parameters) {
            if (q >= 0 && q < R) {
                columns.push_back(static_cast<int>(columnRates.size()));
                columnRates.push_back(q);
            } else {
                columns.push_back(-1);
            }
        }
        M = columnRates.size();
        sensStart.assign(S * M, 0.0);
        sensEnd.assign(S * M, 0.0);
        sensSaved.assign(S * M, 0.0);
        sensitivities->values = Trace(sensitivities->parameters.size() * O);
    }

    // The points are computed point by point, each through the steps from sm on, but the
    // master's trace runs step by step: every point of one step's window, then the next's.
    struct Column {
        double abscissa;
        std::vector<double> values;
        std::vector<double> sensitivities;
    };
    std::vector<std::vector<Column>> byStep(sz(std::max(steps - sm, 0)));

    EndpointRun run(*this, a, p);
    std::vector<double> c(S), added(S), source(S), endState(S), values(O);
    std::vector<double> previousEnd(S, 0.0);
    double previousTitrant = 0.0;
    const int n = range.points;
    const double top = std::max(range.first, range.last);
    for (int i = 0; i < n; ++i) {
        double x = std::min(top, range.first + i * (range.last - range.first) / (n - 1));
        if (useProfile)
            x = getTitrationProfileLERP(master, range.first, range.last, x);
        const double v = range.titrant(x);
        const double u = range.abscissaOffset(v);

        for (int m = sm; m < steps; ++m) {
            double start = 0.0, end = 0.0, dilution = 1.0, xs = 0.0, unusedEnd = 0.0;
            mixstepInfo(master, m, start, end, dilution);
            eqMixstepInfo(master, m, xs, unusedEnd);

            if (incremental && m == sm && i > 0) {
                c = previousEnd;
                if (reagentValid)
                    c[sz(reagent)] += v - previousTitrant;
                sensStart = sensSaved;
            } else {
                if (m == sm || slot.concentrations.columnCount() == 0)
                    source = base;
                else
                    lastColumnOf(slot.concentrations, source);
                computeInitialConditions(k, m, nullptr, nullptr, added.data(), nullptr);
                if (m == sm && reagentValid)
                    added[sz(reagent)] = v;
                for (std::size_t j = 0; j < S; ++j)
                    c[j] = source[j] * dilution + added[j];
                if (sensitivities) {
                    if (m == sm || slot.concentrations.columnCount() == 0)
                        std::fill(sensStart.begin(), sensStart.end(), 0.0);
                    else
                        for (std::size_t q = 0; q < sensStart.size(); ++q)
                            sensStart[q] = sensEnd[q] * dilution;
                }
            }

            EndpointProblem problem = run.problem(i, m, false, c, start, end);
            if (holdFixed)
                problem.fixedFlags = std::span<const std::int32_t>(fixedFlags);
            if (sensitivities && M > 0) {
                problem.sensitivityColumns = std::span<const std::int32_t>(columnRates);
                problem.initialSensitivities = std::span<const double>(sensStart);
                problem.endSensitivities = std::span<double>(sensEnd);
            }
            bool byHook = false;
            const IntegrateResult result =
                run.solve(problem, slot.concentrations, holdFixed, byHook);
            if (!byHook)
                noteIntegrationFailure(slot, result, a, m, start);
            if (sensitivities && !byHook) {
                // Only the native endpoint solver gives sensitivities.
                sensitivities->available = false;
                sensitivities = nullptr;
            }

            const bool haveEnd = run.endObservables(slot, endState, values);
            if (haveEnd && (!slot.unsettledEndpoint || m < slot.unsettledEndpoint->mixstep)) {
                const double drift = endpointDrift(slot.concentrations, end - start);
                if (drift > run.tolerance())
                    slot.unsettledEndpoint = UnsettledEndpoint{m, end - start, drift};
            }
            if (haveEnd) {
                Column column{xs + u, values, {}};
                if (sensitivities) {
                    observableSensitivitiesAt(a, parameters, endState.data(), sensEnd.data(),
                                              static_cast<int>(M), sensitivities->parameters,
                                              columns, sensOut);
                    column.sensitivities = sensOut;
                }
                byStep[sz(m - sm)].push_back(std::move(column));
            }
            if (m == sm && incremental) {
                if (sensitivities)
                    sensSaved = sensEnd;
                if (haveEnd) {
                    previousTitrant = v;
                    previousEnd = endState;
                }
            }
        }
    }
    for (const std::vector<Column>& step : byStep) {
        for (const Column& column : step) {
            appendValues(masterSlot.observables, column.abscissa, column.values);
            // Dropped midway, the sensitivities are no longer wanted at all.
            if (sensitivities)
                sensitivities->values.addColumn(column.abscissa, column.sensitivities);
        }
    }
}

void Simulator::runPulseChaseExperiment(int e, const double* p, SimulationState& state)
{
    compile();
    const Experiment& member = system.experiments[sz(e)];
    if (member.masterId == -1) {
        runNormalExperimentMixsteps(e, p, state, 0, static_cast<int>(member.mixsteps.size()));
        ExperimentState& slot = state.experiments[sz(e)];
        slot.concentrations.clearDerivatives();
        slot.observables.clearDerivatives();
        return;
    }
    if (member.observables.empty())
        return;
    const Experiment* masterPtr = system.getExperimentById(member.masterId);
    const std::optional<int> masterIndex = findExperimentIndex(system, member.masterId);
    if (!masterPtr || !masterIndex)
        return;
    const Experiment& master = *masterPtr;
    const int k = *masterIndex;

    const std::size_t S = system.species.size();
    const std::size_t O = member.observables.size();
    const int m = static_cast<int>(member.mixsteps.size()) - 1;
    double start = 0.0, end = 0.0, dilution = 1.0;
    mixstepInfo(master, m, start, end, dilution);
    std::vector<double> added(S, 0.0);
    computeInitialConditions(k, m, nullptr, nullptr, added.data(), nullptr);

    // Master rows that show the chase instead of the master's own values.
    std::vector<std::size_t> chaseRows;
    for (std::size_t row = 0; row < master.observables.size(); ++row)
        if (startsWithChase(master.observables[row]) && row < O)
            chaseRows.push_back(row);

    ExperimentState& slot = state.experiments[sz(e)];
    Trace& masterObservables = state.experiments[sz(k)].observables;
    const Trace& masterConcentrations = state.experiments[sz(k)].concentrations;

    EndpointRun run(*this, e, p);
    std::vector<double> c(S), endState(S);
    // The last chase computed; 0 until there is one.
    std::vector<double> values(O, 0.0);
    const std::size_t columns =
        std::min(masterObservables.columnCount(), masterConcentrations.columnCount());
    std::size_t j = 0;
    for (; j < columns && masterConcentrations.getTime(j) < start; ++j) {
        for (std::size_t s = 0; s < S; ++s)
            c[s] = (s < masterConcentrations.rowCount() ? masterConcentrations.getData(j, s)
                                                        : 0.0) *
                       dilution +
                   added[s];
        const EndpointProblem problem =
            run.problem(static_cast<int>(j), m, true, c, start, end);
        bool byHook = false;
        const IntegrateResult result = run.solve(problem, slot.concentrations, false, byHook);
        if (!byHook)
            noteIntegrationFailure(slot, result, e, m, start);
        if (!run.endObservables(slot, endState, values))
            continue;
        for (std::size_t row : chaseRows)
            masterObservables.setData(j, row, values[row]);
    }
    // Master times from the chase on repeat the last chase.
    for (; j < masterObservables.columnCount(); ++j)
        for (std::size_t row : chaseRows)
            masterObservables.setData(j, row, values[row]);
}

}  // namespace kinetics

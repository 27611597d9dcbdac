/*
 * Integrates concentrations, on request with their parameter sensitivities, and parameter
 * gradients along a finished concentration trace, with a Rosenbrock solver whose right-hand sides
 * run VM code. integrateD writes the start column through prepareD, lets evolveD add a column per
 * step, and repeats the interval from time 0 when the step size underflows. addApproachColumn can
 * then refine the last interval, using the sensitivity system that run left behind. Both kinds of
 * run share the solver, the VM context and the scratch buffers, so a new run replaces the solver
 * of the one before.
 */
#include "kinetics/simulation/integrator.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <utility>

#include "kinetics/simulation/approach_column.h"
#include "kinetics/simulation/mass_action_sensitivity.h"
#include "kinetics/model/system.h"
#include "kinetics/vm/vm_gradient.h"
#include "kinetics/vm/vm_rate_law.h"
#include "xcore/ode/ode_solver.h"

namespace kinetics {

namespace {

constexpr double kDefaultTolerance = 1e-7;
// Floor of the absolute tolerance, which would otherwise be zero for a start state without a
// positive concentration.
constexpr double kSmallestAbsoluteTolerance = 2.220446049250313e-15;
constexpr int kMaxSteps = 100000;

// A negative count becomes 0 here instead of wrapping to a huge size.
std::size_t sz(int v) { return static_cast<std::size_t>(std::max(v, 0)); }

// Keeps the first `columns` columns of times, values and, where present, derivatives and
// sigma.
void truncateColumns(Trace& trace, std::size_t columns)
{
    if (columns >= trace.columnCount())
        return;
    // Columns lie one after another, so cutting the tail of the arrays leaves the earlier columns
    // where they are.
    const std::size_t values = columns * trace.rowCount();
    trace.time().resize(columns);
    trace.data().resize(values);
    if (trace.hasDerivatives())
        trace.derivatives().resize(values);
    if (trace.hasSigma())
        trace.sigma().resize(values);
}

// Puts one column (values, and derivatives where the trace keeps them) before column `at`.
void insertColumn(Trace& trace, std::size_t at, double time, const double* values,
                  const double* derivatives)
{
    const std::size_t rows = trace.rowCount();
    // With 3 rows, a column put before column 2 starts at element 6.
    const auto offset = static_cast<std::ptrdiff_t>(at * rows);
    const auto width = static_cast<std::ptrdiff_t>(rows);
    trace.time().insert(trace.time().begin() + static_cast<std::ptrdiff_t>(at), time);
    trace.data().insert(trace.data().begin() + offset, values, values + width);
    if (trace.hasDerivatives())
        trace.derivatives().insert(trace.derivatives().begin() + offset, derivatives,
                                   derivatives + width);
    // The new column was not measured, so its sigma is filled with zeros to keep the array as long
    // as the data.
    if (trace.hasSigma())
        trace.sigma().insert(trace.sigma().begin() + offset, rows, 0.0);
}

std::vector<double> columnOf(const Trace& trace, std::size_t column, const std::vector<double>& source)
{
    const std::size_t rows = trace.rowCount();
    const auto first = source.begin() + static_cast<std::ptrdiff_t>(column * rows);
    return {first, first + static_cast<std::ptrdiff_t>(rows)};
}

// Interval, tolerances and step limit; no kept output, no largest step. The callbacks are
// bound after construction, to the integrator as it is then.
xcore::OdeSolverConfig solverConfig(int dimension, double t0, double t1, double atol, double rtol)
{
    xcore::OdeSolverConfig config;
    config.n = dimension;
    config.t0 = t0;
    config.t1 = t1;
    config.atol = atol;
    config.rtol = rtol;
    config.hmax = 0.0;
    config.keepOutput = false;
    config.maxSteps = kMaxSteps;
    return config;
}

// Clears the held species when evolveD returns, whichever way.
struct HeldSpeciesScope {
    explicit HeldSpeciesScope(std::vector<int>& held) : held(held) {}
    ~HeldSpeciesScope() { held.clear(); }
    HeldSpeciesScope(const HeldSpeciesScope&) = delete;
    HeldSpeciesScope& operator=(const HeldSpeciesScope&) = delete;
    std::vector<int>& held;
};

}  // namespace

IntegrateResult integrateResultOf(int solverStatus)
{
    // Expects the non-zero status that ended a run. Status 0, a step taken with more to come,
    // would fall through to Failed.
    switch (solverStatus) {
    case xcore::OdeSolver::kEndReached:
        return IntegrateResult::Done;
    case xcore::OdeSolver::kStepUnderflow:
        return IntegrateResult::StepUnderflow;
    case xcore::OdeSolver::kInterrupted:
        return IntegrateResult::Interrupted;
    default:
        return IntegrateResult::Failed;
    }
}

// A tolerance of exactly 0 selects the default. Without rate code the counts are 0, the buffers
// stay empty and the VM context is not prepared.
Integrator::Integrator(const VMCodeD* rateCode, double absoluteToleranceScale, double relativeTolerance,
                       const VMCodeH* gradientCode)
    : codeD(rateCode),
      codeH(gradientCode),
      atolScale(absoluteToleranceScale == 0.0 ? kDefaultTolerance : absoluteToleranceScale),
      rtol(relativeTolerance == 0.0 ? kDefaultTolerance : relativeTolerance),
      speciesCount(rateCode ? rateCode->speciesCount : 0),
      parameterCount(rateCode ? rateCode->parameterCount : 0)
{
    if (codeD)
        prepareVMContext(context, parameterCount, speciesCount);
    const std::size_t n = sz(speciesCount);
    concentrationsAtT.assign(n, 0.0);
    ratesAtT.assign(n, 0.0);
    stateBuffer.assign(n, 0.0);
}

Integrator::~Integrator() = default;

// Leaves the source without code, solver or counts, so its compute functions return at once. Moved
// containers and the moved interrupt check are reset explicitly, because a move alone does not
// promise that they end up empty.
void Integrator::takeOver(Integrator& other) noexcept
{
    codeD = std::exchange(other.codeD, nullptr);
    codeH = std::exchange(other.codeH, nullptr);
    atolScale = other.atolScale;
    rtol = other.rtol;
    maxStepFraction = other.maxStepFraction;
    solver = std::move(other.solver);
    interruptCheck = std::move(other.interruptCheck);
    other.interruptCheck = nullptr;
    context = std::move(other.context);
    other.context.registers.clear();
    other.context.stack.clear();
    concentrationsAtT = std::move(other.concentrationsAtT);
    ratesAtT = std::move(other.ratesAtT);
    stateBuffer = std::move(other.stateBuffer);
    sensitivityRun = std::exchange(other.sensitivityRun, nullptr);
    massAction = std::move(other.massAction);
    sensitivityBuffer = std::move(other.sensitivityBuffer);
    gradientParameter = std::exchange(other.gradientParameter, -1);
    concentrationTrace = std::exchange(other.concentrationTrace, nullptr);
    speciesCount = std::exchange(other.speciesCount, 0);
    parameterCount = std::exchange(other.parameterCount, 0);
    solverKind_ = std::exchange(other.solverKind_, SolverKind::None);
    heldSpecies_ = std::move(other.heldSpecies_);
    approachWork_ = std::move(other.approachWork_);
    other.approachWork_.clear();
    other.concentrationsAtT.clear();
    other.ratesAtT.clear();
    other.stateBuffer.clear();
    other.sensitivityBuffer.clear();
    other.heldSpecies_.clear();
    // The solver's callbacks still point at the source.
    bindSolverCallbacks();
}

Integrator::Integrator(Integrator&& other) noexcept
{
    takeOver(other);
}

Integrator& Integrator::operator=(Integrator&& other) noexcept
{
    if (this != &other)
        takeOver(other);
    return *this;
}

// The callbacks capture this object's address, so they have to be bound again whenever the solver
// is created or changes owner, and once more after sensitivities are enabled.
void Integrator::bindSolverCallbacks()
{
    if (!solver)
        return;
    switch (solverKind_) {
    case SolverKind::Concentrations:
        solver->rhs = [this](double t, double* y, double* dydt) { compute_D(t, y, dydt); };
        solver->jacobian = [this](double t, double* y, double* dfdy, double* dfdt) {
            compute_dD_dC(t, y, dfdy, dfdt);
        };
        break;
    case SolverKind::Gradients:
        solver->rhs = [this](double t, double* G, double* dGdt) { compute_H(t, G, dGdt); };
        solver->jacobian = [this](double t, double* G, double* dfdG, double* dfdt) {
            compute_dH_dG(t, G, dfdG, dfdt);
        };
        break;
    case SolverKind::None:
        break;
    }
    // Reached with sensitivities only after prepareD has enabled them; a freshly made solver
    // leaves here.
    if (!solver->impl->sens || !massAction)
        return;
    // The mass-action system is bound as it stands; held species get no derivative.
    xcore::SensitivityFuncs& funcs = solver->impl->sens->funcs;
    // Zeroes the entries of held species in each parameter's block: with 3 species, parameter 2
    // and species 1 meet at element 2 * 3 + 1 = 7. The held list is read when the callback runs,
    // so species that evolveD marks after the binding count too.
    const auto maskHeld = [this](double* out, int count) {
        const std::size_t n = sz(speciesCount);
        for (std::size_t p = 0; p < sz(count); ++p)
            for (const int s : heldSpecies_)
                out[p * n + static_cast<std::size_t>(s)] = 0.0;
    };
    funcs.rhs = [this, maskHeld, count = funcs.count](const double* y, const double* S, double* out) {
        massAction->rhs(y, S, out);
        maskHeld(out, count);
    };
    funcs.rhsDy = [this, maskHeld, count = funcs.count](const double* y, const double* S,
                                                        const double* v, double* out) {
        massAction->rhsDy(y, S, v, out);
        maskHeld(out, count);
    };
}

void Integrator::createSolverD(int dimension, const double* initialState, double startTime,
                               double endTime, double absoluteTolerance, double initialStep,
                               double minimumStep)
{
    xcore::OdeSolverConfig config = solverConfig(dimension, startTime, endTime, absoluteTolerance, rtol);
    config.h0 = initialStep;
    config.hmin = minimumStep;
    // Replaces the 0 set by solverConfig; a fraction of 0 gives 0 again and so sets no largest
    // step.
    config.hmax = (endTime - startTime) * maxStepFraction;
    config.interrupt = interruptCheck;
    solver = std::make_unique<xcore::RosenbrockSolver>(config, initialState);
    solverKind_ = SolverKind::Concentrations;
    bindSolverCallbacks();
}

void Integrator::createSolverH(int dimension, const double* initialState, double endTime,
                               double absoluteTolerance)
{
    // Gradient runs carry no sensitivities. Dropping the pointer keeps addSensitivityColumn from
    // writing to the run of an earlier integration.
    sensitivityRun = nullptr;
    massAction.reset();
    xcore::OdeSolverConfig config = solverConfig(dimension, 0.0, endTime, absoluteTolerance, rtol);
    config.h0 = 0.001;
    config.hmin = 1e-6;
    solver = std::make_unique<xcore::RosenbrockSolver>(config, initialState);
    solverKind_ = SolverKind::Gradients;
    bindSolverCallbacks();
}

void Integrator::loadParameterRegisters(const double* parameters)
{
    // The registers are too small when the context was not prepared, as without rate code; writing
    // would then run past their end.
    if (context.registers.size() < VMLayout::count(parameterCount, speciesCount))
        return;
    double* r = context.registers.data();
    for (int j = 0; j < parameterCount; ++j)
        r[VMLayout::parameter(j)] = parameters[j];
}

void Integrator::prepareD(const double* initialConcentrations, const double* parameters,
                          double endTime, Trace& output, double startTime, SensitivityRun* run)
{
    const int N = speciesCount;
    const std::size_t n = sz(N);
    // Time 0 starts a fresh trace. Another start time appends to what the caller passes, which
    // must already have one row per species.
    if (startTime == 0.0)
        output = Trace(n);

    // Must come before compute_D, whose VM code takes the parameters from these registers.
    loadParameterRegisters(parameters);

    std::vector<double> c0(initialConcentrations, initialConcentrations + n);
    compute_D(startTime, c0.data(), ratesAtT.data());
    output.addColumn(startTime, c0, ratesAtT);

    double biggest = 0.0;
    for (const double c : c0)
        if (c > biggest)
            biggest = c;
    // The tolerance follows the largest start concentration: 2.0 with a scale of 1e-7 gives 2e-7.
    const double atol = std::max(biggest * atolScale, kSmallestAbsoluteTolerance);

    const double span = endTime - startTime;
    // For a span of 10 s the first step is 0.01 s and the smallest 1e-9 s.
    createSolverD(N, c0.data(), startTime, endTime, atol, span / 1000.0, span * 1e-10);
    // The start column is written already.
    solver->firstCall = false;

    sensitivityRun = run;
    // The old system belongs to the previous parameters and must not be bound to the new solver.
    massAction.reset();
    if (!run || !codeD)
        return;

    // The rate constants are taken to be the first parameters, one per reaction, so the array must
    // be at least that long.
    const std::size_t reactions = codeD->system->reactions.size();
    massAction = std::make_unique<MassActionSensitivity>(
        *codeD->system, codeD->fixedSpecies, std::span<const double>(parameters, reactions),
        std::vector<int>(run->parameters.begin(), run->parameters.end()));
    xcore::SensitivityFuncs funcs = massAction->funcs();
    assert(run->initial.size() == sz(funcs.count) * n);
    // A parameter's scale divides the tolerance of its sensitivities: 1e-7 with scale 10 becomes
    // 1e-8. The scales must therefore not be zero.
    for (const double scale : run->scales)
        funcs.parameterAtol.push_back(atol / scale);
    solver->enableSensitivities(std::move(funcs), run->initial.data());
    // The first binding found no sensitivities in the solver; this one wraps their functions so
    // that held species are masked.
    bindSolverCallbacks();
    sensitivityBuffer.assign(run->initial.size(), 0.0);
    // Follows the same rule as the concentration trace, so the two keep pairing up column by
    // column.
    if (startTime == 0.0)
        run->sensitivityTrace = Trace(run->initial.size());
    appendSensitivities(*run, startTime);
}

void Integrator::appendSensitivities(SensitivityRun& run, double time)
{
    // If the solver has no sensitivities, the buffer's last content is written again, so the trace
    // still gains its column.
    const double* S = solver ? solver->sensitivities() : nullptr;
    if (S)
        std::copy(S, S + sensitivityBuffer.size(), sensitivityBuffer.begin());
    run.sensitivityTrace.addColumn(time, sensitivityBuffer);
}

// For callers that add concentration columns themselves, as through stepD, which writes no
// sensitivities. The run given to prepareD must still be alive at this point.
void Integrator::addSensitivityColumn(double time)
{
    if (sensitivityRun)
        appendSensitivities(*sensitivityRun, time);
}

IntegrateResult Integrator::evolveD(const double* fixedValues, const int* fixedFlags,
                                    SensitivityRun* run, Trace& output, double stepThreshold)
{
    const int N = speciesCount;
    const std::size_t n = sz(N);
    // The held list is in force during this call alone; stepD and the next prepareD compute
    // unmasked rates.
    HeldSpeciesScope scope(heldSpecies_);
    heldSpecies_.clear();
    if (fixedFlags)
        for (int s = 0; s < N; ++s)
            if (fixedFlags[s] != 0)
                heldSpecies_.push_back(s);

    for (;;) {
        // Status 0 means a new state to record. The end of the interval also comes as a non-zero
        // status, so no column is added for it here.
        const int status = solver->evolve();
        if (status != 0)
            return integrateResultOf(status);

        // Points into the solver's own state: the held values written below are what the next step
        // starts from, not just what the trace shows.
        double* y = solver->y.data();
        compute_D(solver->t, y, ratesAtT.data());
        if (!heldSpecies_.empty()) {
            double* S = run ? solver->sensitivities() : nullptr;
            const std::size_t parameters = run ? run->parameters.size() : 0;
            for (const int s : heldSpecies_) {
                const std::size_t us = static_cast<std::size_t>(s);
                y[us] = fixedValues[us];
                ratesAtT[us] = 0.0;
                // Held species also get their starting sensitivities back, again in the solver's
                // own array, so that values and sensitivities stay consistent.
                if (S)
                    for (std::size_t p = 0; p < parameters; ++p)
                        S[p * n + us] = run->initial[p * n + us];
            }
        }
        std::copy(y, y + n, stateBuffer.begin());
        output.addColumn(solver->t, stateBuffer, ratesAtT);
        if (run)
            appendSensitivities(*run, solver->t);

        // Tested after the column is written, so the state that met the threshold is kept. A
        // threshold of 0 or less turns the test off.
        if (stepThreshold > 0.0 && solver->h < stepThreshold)
            return IntegrateResult::Stopped;
    }
}

IntegrateResult Integrator::integrateD(const double* initialConcentrations, const double* parameters,
                                       double endTime, Trace& output, double startTime,
                                       double stepThreshold, const int* fixedFlags,
                                       SensitivityRun* run)
{
    prepareD(initialConcentrations, parameters, endTime, output, startTime, run);
    // Both counts include the start column prepareD has just written. Cutting back to them undoes
    // the steps but keeps that column.
    const std::size_t outputColumns = output.columnCount();
    const std::size_t runColumns = run ? run->sensitivityTrace.columnCount() : 0;

    IntegrateResult result = evolveD(initialConcentrations, fixedFlags, run, output, stepThreshold);
    // Starting at 0, a repeat from 0 would change nothing, so the underflow is reported as it is.
    if (startTime == 0.0 || result != IntegrateResult::StepUnderflow)
        return result;

    // Far from time 0 the step size can underflow against the time itself; integrate the
    // interval again from 0 and shift it into place.
    truncateColumns(output, outputColumns);
    if (run)
        truncateColumns(run->sensitivityTrace, runColumns);
    // The repeat goes to separate traces because its times count from 0, and because prepareD
    // would wipe the output at start time 0.
    Trace local;
    SensitivityRun localRun;
    SensitivityRun* localRunPtr = nullptr;
    if (run) {
        // Inputs are copied but the sensitivity trace is not; prepareD starts a fresh one for the
        // local run.
        localRun.parameters = run->parameters;
        localRun.initial = run->initial;
        localRun.scales = run->scales;
        localRunPtr = &localRun;
    }
    prepareD(initialConcentrations, parameters, endTime - startTime, local, 0.0, localRunPtr);
    result = evolveD(initialConcentrations, fixedFlags, localRunPtr, local, stepThreshold);
    // prepareD pointed this at localRun, which is gone once this function returns.
    sensitivityRun = run;

    if (result == IntegrateResult::Done) {
        const std::size_t L = local.columnCount();
        if (L >= 2 && startTime < endTime) {
            // Walk back from the end: the shifted times may collapse near the start, so keep
            // only strictly increasing ones after the start time.
            std::vector<std::size_t> columns{L - 1};
            // The last time is set to endTime itself, since the shifted sum could miss it by
            // rounding.
            std::vector<double> times{endTime};
            // Stops before column 0, the start state, which the output already holds. L is at
            // least 2 here, so the unsigned index cannot wrap.
            for (std::size_t i = L - 2; i >= 1; --i) {
                const double t = std::min(endTime, local.time()[i] + startTime);
                // Starting at 100, a local time of 1e-15 shifts to exactly 100 and ends the walk;
                // earlier columns would fall on the start time as well.
                if (!(t > startTime))
                    break;
                if (t < times.back()) {
                    columns.push_back(i);
                    times.push_back(t);
                }
            }
            // The columns were gathered from the end backwards, so they are written in reverse to
            // make times increase.
            for (std::size_t k = columns.size(); k-- > 0;) {
                const std::size_t c = columns[k];
                output.addColumn(times[k], columnOf(local, c, local.data()),
                                 columnOf(local, c, local.derivatives()));
                if (run) {
                    const Trace& s = localRun.sensitivityTrace;
                    run->sensitivityTrace.addColumn(times[k], columnOf(s, c, s.data()));
                }
            }
        }
        // Tells the caller that the solver still stands in local time: getTime now gives the time
        // since startTime.
        return IntegrateResult::DoneInLocalTime;
    }
    // The local columns are dropped, so the output ends with the start column of this interval.
    if (result == IntegrateResult::Interrupted)
        return IntegrateResult::Interrupted;

    // Leave the output as the failed integration left it, ending where the solver stopped.
    truncateColumns(output, outputColumns - 1);
    // One column fewer than before, because prepareD is about to write the start column again.
    if (run)
        truncateColumns(run->sensitivityTrace, runColumns - 1);
    prepareD(initialConcentrations, parameters, endTime, output, startTime, run);
    result = evolveD(initialConcentrations, fixedFlags, run, output, stepThreshold);
    // The rerun serves to refill the output; whatever else it returns, the failure is reported as
    // an underflow.
    return result == IntegrateResult::Interrupted ? IntegrateResult::Interrupted
                                                  : IntegrateResult::StepUnderflow;
}

// Returns false and leaves both traces unchanged when the column cannot be placed. It relies on
// the sensitivity system of the latest prepareD, so it must run before another integration starts.
bool Integrator::addApproachColumn(Trace& output, std::size_t firstColumn, const double* fixedValues,
                                   const int* fixedFlags, SensitivityRun* run,
                                   std::size_t firstRunColumn)
{
    const std::size_t n = sz(speciesCount);
    const std::size_t columns = output.columnCount();
    // Two columns from firstColumn on are needed, or the last interval would reach back into an
    // earlier step.
    if (n == 0 || columns < firstColumn + 2 || output.rowCount() != n ||
        output.data().size() != columns * n || output.derivatives().size() != columns * n)
        return false;
    // A sensitivity column goes with every concentration column, or the two traces would no
    // longer pair up column by column.
    Trace* sens = run ? &run->sensitivityTrace : nullptr;
    const std::size_t block = run ? run->initial.size() : 0;
    const std::size_t parameters = run ? run->parameters.size() : 0;
    if (sens && (!massAction || block != parameters * n || sens->rowCount() != block ||
                 sens->columnCount() < firstRunColumn + 2 ||
                 sens->data().size() != sens->columnCount() * block))
        return false;

    const std::size_t b = columns - 1;
    const double ta = output.time()[b - 1];
    const double tb = output.time()[b];
    // An interval of no length has no interior, and the Hermite weights divide by its length.
    if (!(tb > ta))
        return false;
    const ApproachPoint point = approachPoint(ta, tb);
    const double* y = output.data().data();
    const double* f = output.derivatives().data();
    // One buffer holds values, rates, both slope blocks and the interpolated sensitivities, in
    // that order. With 3 species and 2 parameters a block is 6 long, so 2 * 3 + 3 * 6 = 24 numbers
    // are needed.
    approachWork_.resize(2 * n + 3 * block);
    double* values = approachWork_.data();
    double* rates = values + n;
    approachValues(point, n, y + (b - 1) * n, f + (b - 1) * n, y + b * n, f + b * n, values, rates);
    const auto held = [&](std::size_t s) { return fixedFlags && fixedFlags[s] != 0; };
    // The interpolation knows nothing of held species, so their values are put back and their
    // rates set to zero.
    for (std::size_t s = 0; s < n; ++s)
        if (held(s)) {
            values[s] = fixedValues[s];
            rates[s] = 0.0;
        }

    if (sens) {
        // Slopes of the sensitivities at both columns from the step's own sensitivity system.
        const std::size_t sb = sens->columnCount() - 1;
        const double* S = sens->data().data();
        double* slopeA = rates + n;
        double* slopeB = slopeA + block;
        double* approach = slopeB + block;
        // Called directly rather than through the solver's masked callback, so held species get
        // slopes here; the loop after the interpolation overwrites their results.
        massAction->rhs(y + (b - 1) * n, S + (sb - 1) * block, slopeA);
        massAction->rhs(y + b * n, S + sb * block, slopeB);
        approachValues(point, block, S + (sb - 1) * block, slopeA, S + sb * block, slopeB,
                       approach, nullptr);
        for (std::size_t p = 0; p < parameters; ++p)
            for (std::size_t s = 0; s < n; ++s)
                if (held(s))
                    approach[p * n + s] = run->initial[p * n + s];
        insertColumn(*sens, sb, point.time, approach, nullptr);
    }
    // Comes last because inserting may move the trace's storage, which y and f point into. The
    // results lie in the work buffer and are not affected.
    insertColumn(output, b, point.time, values, rates);
    return true;
}

// Takes one step of dt and records it. On a non-zero status no column is added and the status goes
// back to the caller.
int Integrator::stepD(double dt, Trace& output)
{
    const int status = solver->step(dt);
    if (status != 0)
        return status;
    double* y = solver->y.data();
    compute_D(solver->t, y, ratesAtT.data());
    std::copy(y, y + sz(speciesCount), stateBuffer.begin());
    output.addColumn(solver->t, stateBuffer, ratesAtT);
    return status;
}

void Integrator::integrateH(int parameterIndex, const double* initialGradient, const double* parameters,
                            double endTime, const Trace& concentrations, Trace& output)
{
    gradientParameter = parameterIndex;
    // Just a pointer to the caller's trace, which compute_H reads throughout the loop below; it is
    // cleared again before returning.
    concentrationTrace = &concentrations;
    loadParameterRegisters(parameters);
    const std::size_t n = sz(speciesCount);
    output = Trace(n);
    createSolverH(speciesCount, initialGradient, endTime, 1e-6);
    // The first evolve reports the initial gradient at time 0.
    while (solver->evolve() == 0) {
        // The gradient trace gets values without rates of change.
        std::copy(solver->y.begin(), solver->y.end(), stateBuffer.begin());
        output.addColumn(solver->t, stateBuffer);
    }
    gradientParameter = -1;
    concentrationTrace = nullptr;
}

// The pointer leads to the live solver state, so writing through it changes the integration. It
// goes stale when the next run makes a new solver, and is null before the first.
double* Integrator::getC()
{
    return solver ? solver->y.data() : nullptr;
}

const double* Integrator::getC() const
{
    return solver ? solver->y.data() : nullptr;
}

// Needs an existing solver and an index within the species count; neither is checked.
void Integrator::setC(int index, double value)
{
    solver->y[static_cast<std::size_t>(index)] = value;
}

// Scales the current state and adds what is mixed in: 2.0 with factor 0.5 and 0.3 added gives 1.3.
// The solver's state is not changed, and both arrays need one entry per species.
void Integrator::getDilutedC(double factor, const double* added, double* output) const
{
    const double* state = solver->y.data();
    for (std::size_t s = 0; s < sz(speciesCount); ++s)
        output[s] = state[s] * factor + added[s];
}

double Integrator::getTime() const
{
    return solver ? solver->t : 0.0;
}

void Integrator::compute_D(double, double* y, double* dydt)
{
    if (!codeD)
        return;
    codeD->execute_D(context, y, dydt);
    // A zero rate keeps a held species constant within a step too, while evolveD resets its value
    // between steps.
    for (const int s : heldSpecies_)
        dydt[s] = 0.0;
}

void Integrator::compute_dD_dC(double, double* y, double* dfdy, double* dfdt)
{
    const std::size_t n = sz(speciesCount);
    // The rates do not depend on time explicitly, so the time derivative is zero.
    std::fill(dfdt, dfdt + n, 0.0);
    if (!codeD)
        return;
    codeD->execute_dD_dC(context, y, dfdy);
    // Row s of the Jacobian (the derivatives of dC_s/dt) sits at j*N + s.
    for (const int s : heldSpecies_)
        for (std::size_t j = 0; j < n; ++j)
            dfdy[j * n + static_cast<std::size_t>(s)] = 0.0;
}

// Fills concentrationsAtT for the gradient functions, which need the state at times between the
// trace's columns. Without a trace the concentrations are zero.
void Integrator::interpolateConcentrations(double t)
{
    for (std::size_t s = 0; s < sz(speciesCount); ++s)
        concentrationsAtT[s] = concentrationTrace ? concentrationTrace->getElemSLERP(t, s) : 0.0;
}

void Integrator::compute_H(double t, double* G, double* dGdt)
{
    if (!codeH)
        return;
    // The solver asks for different times within a step, so the concentrations are looked up
    // afresh on each call.
    interpolateConcentrations(t);
    codeH->execute_H(context, gradientParameter, concentrationsAtT.data(), G, dGdt);
}

void Integrator::compute_dH_dG(double t, double* G, double* dfdG, double* dfdt)
{
    if (!codeH || !codeD)
        return;
    interpolateConcentrations(t);
    // The gradient system depends on time through the concentrations, so their rates are passed
    // along too. ratesAtT serves as scratch space here.
    codeD->execute_D(context, concentrationsAtT.data(), ratesAtT.data());
    codeH->execute_dH_dG(context, gradientParameter, concentrationsAtT.data(), ratesAtT.data(), G,
                         dfdG, dfdt);
}

}  // namespace kinetics

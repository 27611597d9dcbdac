// Forward sensitivities of a normal run, carried from one mixing step to the next through
// dilution, purges and rate-dependence factors, and the observable sensitivities made of them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "kinetics/simulation/integrator.h"
#include "kinetics/simulation/mass_action_sensitivity.h"
#include "kinetics/simulation/rate_factors.h"
#include "kinetics/simulation/simulator.h"
#include "kinetics/vm/vm_code.h"
#include "kinetics/vm/vm_observable.h"
#include "kinetics/vm/vm_rate_law.h"

namespace kinetics {

namespace {

// Computes how concentrations and observables change with chosen rate constants and initial
// concentrations. A run maps each requested parameter to an integrated column or to none, and
// shares one working record between seeding a mixing step and accumulating its results. Seeding
// reads the last accumulated column, so one step must be accumulated before the next is seeded.
// The accumulated trace is kept in terms of the caller's unscaled parameters, with rows grouped by
// requested parameter and then by species. Observable sensitivities then add two parts: the path
// through the concentrations, and the direct effect of a parameter that an observable program
// reads.
std::size_t sz(int n)
{
    return static_cast<std::size_t>(n);
}

// Serves both as a relative step, multiplied by a magnitude, and as the absolute step where no
// usable magnitude exists.
constexpr double kRelativeStep = 1e-6;

// Returns 0 for an empty array. A NaN entry is passed over, because std::max keeps its first
// argument when the comparison fails, so a result of 0 does not prove that the entries are all 0.
double largestMagnitude(const double* v, std::size_t n)
{
    double x = 0.0;
    for (std::size_t j = 0; j < n; ++j)
        x = std::max(x, std::fabs(v[j]));
    return x;
}

double largestMagnitude(const std::vector<double>& v)
{
    return largestMagnitude(v.data(), v.size());
}

// Concentration step of the central differences: relative to the largest concentration,
// 1e-6 when all are 0.
double baseStep(const double* c, std::size_t S)
{
    // With a largest concentration of 50 the step is 5e-5. One step serves the whole state, so
    // species at 0 are moved on the same scale as the others.
    const double cmax = largestMagnitude(c, S);
    return cmax > 0.0 ? cmax * kRelativeStep : kRelativeStep;
}

// Step along the direction s whose largest entry is X > 0.
double directionStep(double h0, double X)
{
    // Dividing by X makes the largest displacement equal h0: h0 = 5e-5 and X = 200 give h =
    // 2.5e-7, and 200 * h is 5e-5 again. A tiny X can overflow the quotient to infinity, which the
    // fallback catches.
    const double h = h0 / X;
    return std::isfinite(h) ? h : kRelativeStep;
}

void offset(const double* base, const std::vector<double>& direction, double h,
            std::vector<double>& out)
{
    // The size of out sets the length, so base and direction must hold at least that many entries.
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = base[j] + h * direction[j];
}

// Adds (plus - minus) / width to out[o * K + k] for every observable o.
void addDifference(const std::vector<double>& plus, const std::vector<double>& minus,
                   double width, std::size_t K, std::size_t k, std::vector<double>& out)
{
    // Adding instead of assigning lets the concentration part and the direct part of one parameter
    // sum up, so callers must clear out first. With K = 3, observable 2 and parameter 1 land in
    // entry 7.
    for (std::size_t o = 0; o < plus.size(); ++o)
        out[o * K + k] += (plus[o] - minus[o]) / width;
}

// Room for `columns` columns of values and derivatives. These traces are wide (a row per
// species and parameter) and grow a column per step; growing by reallocation copied them
// again at every doubling.
void reserveColumns(Trace& trace, std::size_t columns)
{
    trace.reserve(columns);
    // The derivative block is a flat vector, so its capacity counts single numbers: columns times
    // rows.
    trace.derivatives().reserve(columns * trace.rowCount());
}

// An empty trace of `rows` rows that takes over the storage of `old`.
Trace emptyWithStorageOf(Trace& old, std::size_t rows)
{
    // The row count may differ from that of the old trace, since only the flat buffers are taken
    // over. Clearing after the move drops the stale numbers but keeps the capacity, which is the
    // point of the exchange.
    Trace trace(rows);
    const auto adopt = [](std::vector<double>& from, std::vector<double>& to) {
        to = std::move(from);
        to.clear();
    };
    adopt(old.time(), trace.time());
    adopt(old.data(), trace.data());
    adopt(old.derivatives(), trace.derivatives());
    return trace;
}

// Whether parameter `index` is one that the observable programs read directly.
bool readsParameter(const std::vector<std::uint8_t>& flags, int index)
{
    return index >= 0 && sz(index) < flags.size() && flags[sz(index)] != 0;
}

}  // namespace

// The working record of one run's sensitivities. Columns are the requested parameters that
// are rate constants or (default parameter count) initial concentrations.
struct Simulator::MixstepSensitivities {
    MixstepSensitivities(const System& model, const Experiment& e) : system(model), experiment(e)
    {
    }

    const System& system;
    const Experiment& experiment;
    // Not owned: it points into the simulator's rate code, which must stay in place while this
    // record is in use.
    const std::vector<std::int32_t>* rateFixedSpecies = nullptr;
    int speciesCount = 0;
    int requestedCount = 0;
    // One entry for each requested parameter: its integrated column, or -1 when it has none and
    // its concentration sensitivities stay 0.
    std::vector<int> columnOfRequested;
    // One entry for each integrated column: the species whose initial concentration it belongs to,
    // or -1 for a rate constant. run.parameters is the counterpart, with -1 for an initial
    // concentration.
    std::vector<int> speciesOfColumn;
    // Set at the first step and reused by later ones, so an initial-concentration column keeps the
    // scale of the state the run began with.
    std::vector<double> firstStepScales;
    // Rate factors of the step seeded last. Both seeding and accumulating divide or multiply by
    // them, so they must not change between the two.
    std::vector<double> factors;
    // Borrowed from the caller of the seeding and read again when the step is accumulated, so the
    // array must live until then. Null means that no species is held.
    const int* fixedFlags = nullptr;
    SensitivityRun run;
    // Index of the first column of run.sensitivityTrace that belongs to the current step; earlier
    // columns are already accumulated.
    std::uint64_t firstToAccumulate = 0;
    std::unique_ptr<MassActionSensitivity> massAction;
    // Column i belongs to column i of the concentration trace, and row k * S + j holds species j
    // for requested parameter k.
    Trace accumulated;

    std::size_t columnCount() const { return speciesOfColumn.size(); }

    // The step's factor of a column's rate constant: its sensitivities are to the scaled
    // constant, the caller's parameter is the unscaled one.
    double factorOf(int column) const
    {
        // By the chain rule the sensitivity to the caller's constant is the factor times the one
        // to the scaled constant. With a factor of 3, an integrated value of 0.5 becomes 1.5.
        // Initial-concentration columns and constants without a factor use 1.
        const std::int32_t r = run.parameters[sz(column)];
        if (r < 0 || factors.empty() || sz(r) >= factors.size())
            return 1.0;
        return factors[sz(r)];
    }
};

void Simulator::runMixstepsWithSensitivities(int e, const MixstepRange& range, const double* p,
                                             ExperimentState& slot, Integrator& integrator,
                                             ObservableSensitivities& sensitivities)
{
    const Experiment& experiment = system.experiments[sz(e)];
    MixstepSensitivities work(system, experiment);
    const int R = static_cast<int>(system.reactions.size());
    const int S = static_cast<int>(system.species.size());
    work.rateFixedSpecies = &rateCode->fixedSpecies;
    work.speciesCount = S;
    work.requestedCount = static_cast<int>(sensitivities.parameters.size());
    // Only under the default parameter count are the last S parameters taken as initial
    // concentrations.
    const bool initialBlock = hasDefaultParameterCount();
    // With R = 4, S = 3 and parameterCount = 10, parameters 0 to 3 are rate constants, 7 to 9 are
    // the initial concentrations of species 0 to 2, and 5 gets no column. A parameter requested
    // twice gets two columns, so results keep the order and length of the request.
    for (const int q : sensitivities.parameters) {
        if (q >= 0 && q < R) {
            work.columnOfRequested.push_back(static_cast<int>(work.columnCount()));
            work.run.parameters.push_back(q);
            work.speciesOfColumn.push_back(-1);
        } else if (initialBlock && q >= parameterCount - S && q < parameterCount) {
            work.columnOfRequested.push_back(static_cast<int>(work.columnCount()));
            work.run.parameters.push_back(-1);
            work.speciesOfColumn.push_back(q - (parameterCount - S));
        } else {
            work.columnOfRequested.push_back(-1);
        }
    }
    work.accumulated = emptyWithStorageOf(sensitivityStorage_, sz(work.requestedCount) * sz(S));

    runMixsteps(range, p, slot, integrator, &work);

    computeObservables(e, p, slot);
    computeObservableSensitivities(e, p, slot, work.accumulated,
                                   sensitivities);
    // Hands the buffers back so that the next run can reuse their capacity; the observable
    // sensitivities have been computed from them by now.
    sensitivityStorage_ = std::move(work.accumulated);
}

SensitivityRun* Simulator::seedSensitivities(MixstepSensitivities& work, int mixstep,
                                             bool firstStep, bool givenInitialConcentrations,
                                             const double* c, std::vector<double> factors,
                                             const int* fixedFlags, const double* rates)
{
    // Stored before anything else, because factorOf below must already see the factors of the step
    // about to start. They are also kept when there is no column to integrate.
    work.factors = std::move(factors);
    work.fixedFlags = fixedFlags;
    const std::size_t M = work.columnCount();
    // Null tells the caller that there are no sensitivities to integrate; accumulateSensitivities
    // then fills in zeros by itself.
    if (M == 0)
        return nullptr;
    const std::size_t S = sz(work.speciesCount);
    const std::size_t K = sz(work.requestedCount);
    SensitivityRun& run = work.run;
    // Laid out column by column: species j of column m is entry m * S + j. Zero is already the
    // right start for a rate constant, which has not yet acted on the first step's initial state.
    run.initial.assign(S * M, 0.0);

    if (firstStep) {
        const double cmax = largestMagnitude(c, S);
        // A species that starts at 0 has no magnitude of its own and borrows the largest one, or 1
        // if all are 0. Concentrations 10 and 0 both give a scale of 10.
        const double s0 = cmax > 0.0 ? cmax : 1.0;
        work.firstStepScales.assign(M, 1.0);
        for (std::size_t m = 0; m < M; ++m) {
            const int s = work.speciesOfColumn[m];
            if (s < 0)
                continue;
            work.firstStepScales[m] = c[s] != 0.0 ? std::fabs(c[s]) : s0;
            // Concentrations taken from the experiment's parameters are not the caller's
            // initial-concentration parameters, so they carry no sensitivity.
            if (givenInitialConcentrations)
                run.initial[m * S + sz(s)] = 1.0;
        }
        work.firstToAccumulate = 0;
    } else {
        // Later steps continue from the last accumulated column. Dilution shrinks a sensitivity as
        // it does the concentration, while material added at the step does not depend on these
        // parameters and contributes nothing.
        const double d = work.experiment.mixsteps[sz(mixstep)].dilution;
        const Trace& acc = work.accumulated;
        const bool any = acc.columnCount() > 0;
        const std::size_t last = any ? acc.columnCount() - 1 : 0;
        for (std::size_t k = 0; k < K; ++k) {
            const int m = work.columnOfRequested[k];
            if (m < 0)
                continue;
            // The accumulated value refers to the unscaled constant, so it is divided by the new
            // step's factor. An accumulated 1.5 with a dilution of 0.5 and a new factor of 3
            // starts at 0.25.
            const double fk = work.factorOf(m);
            for (std::size_t j = 0; j < S; ++j) {
                // A purged species starts again from 0, since what was there before no longer
                // influences it.
                double value = 0.0;
                if (any && !isPurged(work.experiment, system.species, mixstep, j))
                    value = acc.getData(last, k * S + j) * d / fk;
                run.initial[sz(m) * S + j] = value;
            }
        }
        // The trace still ends with the previous step here, so its length is where the new step's
        // columns will begin. Taking it after integration would skip them.
        work.firstToAccumulate = run.sensitivityTrace.columnCount();
    }

    // Each scale is a positive magnitude for its column. Rate constants use this step's rates,
    // with 1 standing in for a constant of 0.
    run.scales.assign(M, 1.0);
    for (std::size_t m = 0; m < M; ++m) {
        const std::int32_t r = run.parameters[m];
        if (r >= 0)
            run.scales[m] = rates[r] != 0.0 ? std::fabs(rates[r]) : 1.0;
        else
            run.scales[m] = work.firstStepScales[m];
    }

    const std::size_t R = system.reactions.size();
    // Rebuilt at each seeding because the rates can differ from step to step. Accumulating uses it
    // to recompute time derivatives, so it must match the step just integrated.
    work.massAction = std::make_unique<MassActionSensitivity>(
        system, *work.rateFixedSpecies, std::span<const double>(rates, R),
        std::vector<int>(run.parameters.begin(), run.parameters.end()));
    return &run;
}

void Simulator::accumulateSensitivities(MixstepSensitivities& work, const Trace& concentrations)
{
    Trace& acc = work.accumulated;
    const std::size_t S = sz(work.speciesCount);
    const std::size_t K = sz(work.requestedCount);
    const std::size_t M = work.columnCount();
    std::vector<double> values(K * S, 0.0), derivatives(K * S, 0.0);
    // Reserves for the whole concentration trace so far, not just for this step's share.
    reserveColumns(acc, concentrations.columnCount());

    // Without integrated columns the trace is still padded with zeros up to the concentration
    // trace's length, which keeps the two aligned column by column.
    if (M == 0) {
        while (acc.columnCount() < concentrations.columnCount())
            acc.addColumn(concentrations.getTime(acc.columnCount()), values, derivatives);
        return;
    }

    const Trace& integrated = work.run.sensitivityTrace;
    const std::size_t first = static_cast<std::size_t>(work.firstToAccumulate);
    std::vector<double> c(S), s(S * M), ds(S * M);
    // Each new integrated column is paired with the first concentration column that has no
    // sensitivities yet. If accumulated holds 40 columns, integrated column first goes with
    // concentration column 40. The loop stops when either trace runs out.
    for (std::size_t n = first; n < integrated.columnCount(); ++n) {
        const std::size_t i = acc.columnCount();
        if (i >= concentrations.columnCount())
            break;
        concentrations.readColumn(i, 0, S, c.data(), nullptr);
        integrated.readColumn(n, 0, S * M, s.data(), nullptr);
        // The derivatives come from the sensitivity equations at this state, not from the
        // integrated trace, of which only the values are read.
        work.massAction->rhs(c.data(), s.data(), ds.data());
        // A species held fixed does not move after the step's first column.
        const int* held = n != first ? work.fixedFlags : nullptr;
        for (std::size_t k = 0; k < K; ++k) {
            const int m = work.columnOfRequested[k];
            double* value = values.data() + k * S;
            double* derivative = derivatives.data() + k * S;
            if (m < 0) {
                std::fill_n(value, S, 0.0);
                std::fill_n(derivative, S, 0.0);
                continue;
            }
            const double fk = work.factorOf(m);
            const double* sm = s.data() + sz(m) * S;
            const double* dsm = ds.data() + sz(m) * S;
            for (std::size_t j = 0; j < S; ++j) {
                // Value and derivative both go back to the caller's unscaled constant, undoing the
                // division made when the step was seeded.
                value[j] = sm[j] * fk;
                derivative[j] = held && held[j] != 0 ? 0.0 : dsm[j] * fk;
            }
        }
        acc.addColumn(concentrations.getTime(i), values, derivatives);
    }
}

void Simulator::computeObservableSensitivities(int e, const double* p, const ExperimentState& slot,
                                               const Trace& concentrationSensitivities,
                                               ObservableSensitivities& sensitivities)
{
    compile();
    const Experiment& experiment = system.experiments[sz(e)];
    const std::size_t O = experiment.observables.size();
    const std::size_t K = sensitivities.parameters.size();
    const Trace& concentrations = slot.concentrations;
    const std::size_t columns = concentrations.columnCount();
    // Replaced before the early return, so the caller gets an empty trace with the right row count
    // even when there is nothing to compute.
    sensitivities.values = Trace(O * K);
    if (O == 0 || K == 0 || columns == 0)
        return;
    reserveColumns(sensitivities.values, columns);

    const VMCodeOC& valueCode = *observableCode[sz(e)];
    const VMCodeOD& derivativeCode = *observableDerivativeCode[sz(e)];
    std::vector<std::uint8_t> reads = valueCode.parameterReads();
    const std::vector<std::uint8_t> derivativeReads = derivativeCode.parameterReads();
    reads.resize(std::min(reads.size(), derivativeReads.size()));
    // One flag covers both programs, because the direct part below takes value and derivative
    // differences together.
    for (std::size_t j = 0; j < reads.size(); ++j)
        reads[j] = reads[j] != 0 || derivativeReads[j] != 0;

    const std::size_t S = system.species.size();
    const int observableP = observableParameterCount();
    ObservableEnvironmentWalk walk = startObservableEnvironment(e, p);
    // A reference, not a copy: the walk's environment values are the ones the programs read, and a
    // parameter shifted below must be put back before the walk goes on.
    std::vector<double>& q = walk.q;

    VMContext context;
    prepareVMContext(context, observableP, static_cast<int>(S));
    std::vector<double> c(S), d(S), sk(S), dsk(S), cPlus(S), cMinus(S), dPlus(S), dMinus(S);
    std::vector<double> vPlus(O), vMinus(O), dvPlus(O), dvMinus(O);
    std::vector<double> values(O * K), derivatives(O * K);
    const std::size_t sensitivityColumns = concentrationSensitivities.columnCount();
    const std::size_t sensitivityRows = concentrationSensitivities.rowCount();

    // Observables affine in the concentrations take the same combination of the
    // concentration sensitivities, exactly; the coefficients change only with the
    // environment values of a mixing step.
    std::vector<double> coefficients;
    // Whether the shortcut applies is decided once, here; only the coefficients are refreshed
    // later, when the walk enters another step.
    const bool affine = valueCode.speciesCoefficients(context, q.data(), coefficients);
    std::size_t coefficientStep = walk.step;

    for (std::size_t i = 0; i < columns; ++i) {
        const double t = concentrations.getTime(i);
        advanceObservableEnvironment(e, t, walk);
        if (affine && walk.step != coefficientStep) {
            valueCode.speciesCoefficients(context, q.data(), coefficients);
            coefficientStep = walk.step;
        }
        concentrations.readColumn(i, 0, S, c.data(), d.data());
        // Taken from the current state, so the step follows the concentrations as they rise or
        // fall over the run.
        const double h0 = baseStep(c.data(), S);
        std::fill(values.begin(), values.end(), 0.0);
        std::fill(derivatives.begin(), derivatives.end(), 0.0);

        for (std::size_t k = 0; k < K; ++k) {
            // Through the concentrations, along the sensitivity direction.
            const bool haveRows = i < sensitivityColumns && (k + 1) * S <= sensitivityRows;
            if (haveRows) {
                concentrationSensitivities.readColumn(i, k * S, S, sk.data(), dsk.data());
            } else {
                std::fill(sk.begin(), sk.end(), 0.0);
                std::fill(dsk.begin(), dsk.end(), 0.0);
            }
            if (affine) {
                for (std::size_t o = 0; o < O; ++o) {
                    // The constant term of an affine observable drops out of its sensitivity.
                    // Coefficients 2 and 1 with sensitivities 0.5 and 3 give 4, and the same
                    // weights apply to the time derivatives.
                    const double* a = coefficients.data() + o * S;
                    double value = 0.0, derivative = 0.0;
                    for (std::size_t j = 0; j < S; ++j) {
                        value += a[j] * sk[j];
                        derivative += a[j] * dsk[j];
                    }
                    values[o * K + k] += value;
                    derivatives[o * K + k] += derivative;
                }
            } else if (const double X = largestMagnitude(sk); X > 0.0) {
                // One pair of evaluations along the whole direction replaces a pair for each
                // species. With h0 = 5e-5 and a largest sensitivity of 200, h is 2.5e-7 and the
                // difference is divided by 5e-7.
                const double h = directionStep(h0, X);
                offset(c.data(), sk, h, cPlus);
                offset(c.data(), sk, -h, cMinus);
                // The time derivatives move by the same h as the concentrations. The derivative
                // program depends on both, and only a joint shift gives its full change with the
                // parameter.
                offset(d.data(), dsk, h, dPlus);
                offset(d.data(), dsk, -h, dMinus);
                valueCode.execute_OC(context, cPlus.data(), q.data(), vPlus.data(),
                                     &concentrations, nullptr);
                valueCode.execute_OC(context, cMinus.data(), q.data(), vMinus.data(),
                                     &concentrations, nullptr);
                derivativeCode.execute_OD(context, cPlus.data(), q.data(), dPlus.data(),
                                          dvPlus.data());
                derivativeCode.execute_OD(context, cMinus.data(), q.data(), dMinus.data(),
                                          dvMinus.data());
                addDifference(vPlus, vMinus, 2.0 * h, K, k, values);
                addDifference(dvPlus, dvMinus, 2.0 * h, K, k, derivatives);
            } else if (const double Y = largestMagnitude(dsk); Y > 0.0) {
                // A sensitivity that is still 0 (a rate constant at the start) already moves:
                // its time derivative goes through the derivative program alone.
                const double h = directionStep(h0, Y);
                offset(d.data(), dsk, h, dPlus);
                offset(d.data(), dsk, -h, dMinus);
                // The concentrations stay unshifted, as their sensitivity is 0 here; for the same
                // reason the values get no contribution.
                derivativeCode.execute_OD(context, c.data(), q.data(), dPlus.data(),
                                          dvPlus.data());
                derivativeCode.execute_OD(context, c.data(), q.data(), dMinus.data(),
                                          dvMinus.data());
                addDifference(dvPlus, dvMinus, 2.0 * h, K, k, derivatives);
            }

            // Directly, for parameters the observables read.
            const int index = sensitivities.parameters[k];
            if (index < observableP && readsParameter(reads, index)) {
                // The saved value is written back below instead of being recovered by subtraction,
                // so rounding cannot drift into later parameters and times.
                const double saved = q[sz(index)];
                // The step is relative above magnitude 1 and absolute below it: 500 is shifted by
                // 5e-4, while 0.2 or 0 is shifted by 1e-6.
                const double hp = std::max(1.0, std::fabs(saved)) * kRelativeStep;
                q[sz(index)] = saved + hp;
                valueCode.execute_OC(context, c.data(), q.data(), vPlus.data(), &concentrations,
                                     nullptr);
                derivativeCode.execute_OD(context, c.data(), q.data(), d.data(), dvPlus.data());
                q[sz(index)] = saved - hp;
                valueCode.execute_OC(context, c.data(), q.data(), vMinus.data(), &concentrations,
                                     nullptr);
                derivativeCode.execute_OD(context, c.data(), q.data(), d.data(), dvMinus.data());
                q[sz(index)] = saved;
                // A rate constant that an observable also reads has both a concentration part and
                // this direct part; the two add up to the total sensitivity.
                addDifference(vPlus, vMinus, 2.0 * hp, K, k, values);
                addDifference(dvPlus, dvMinus, 2.0 * hp, K, k, derivatives);
            }
        }
        // Added for each concentration column, even when all entries are 0, so the result shares
        // the time axis of the concentrations.
        sensitivities.values.addColumn(t, values, derivatives);
    }
}

// The single-state counterpart used for equilibrium endpoints: values only, without time
// derivatives, environment walk or affine shortcut. Results go to out[o * K + k], and out is
// resized and cleared first.
void Simulator::observableSensitivitiesAt(int e, const std::vector<double>& parameters,
                                          const double* concentrations,
                                          const double* concentrationSensitivities, int stride,
                                          const std::vector<int>& requested,
                                          const std::vector<int>& columns, std::vector<double>& out)
{
    compile();
    const Experiment& experiment = system.experiments[sz(e)];
    const std::size_t O = experiment.observables.size();
    const std::size_t K = requested.size();
    out.assign(O * K, 0.0);
    if (O == 0 || K == 0)
        return;

    const VMCodeOC& valueCode = *observableCode[sz(e)];
    const std::vector<std::uint8_t> reads = valueCode.parameterReads();
    const std::size_t S = system.species.size();
    const int observableP = observableParameterCount();
    // A working copy, so that shifting a parameter leaves the caller's vector untouched.
    std::vector<double> q = parameters;
    VMContext context;
    prepareVMContext(context, observableP, static_cast<int>(S));
    std::vector<double> s(S), cPlus(S), cMinus(S), vPlus(O), vMinus(O);
    const double h0 = baseStep(concentrations, S);

    for (std::size_t k = 0; k < K; ++k) {
        // A requested parameter without a column skips the concentration part but can still have a
        // direct one.
        const int m = k < columns.size() ? columns[k] : -1;
        if (m != -1 && concentrationSensitivities) {
            // The layout differs from the run above: here the columns of one species lie side by
            // side. With a stride of 4, species 2 and column 1 are entry 9.
            for (std::size_t j = 0; j < S; ++j)
                s[j] = concentrationSensitivities[j * sz(stride) + sz(m)];
            const double X = largestMagnitude(s);
            // An all-zero direction contributes nothing, and skipping it also avoids a division by
            // 0 in the step.
            if (X > 0.0) {
                const double h = directionStep(h0, X);
                offset(concentrations, s, h, cPlus);
                offset(concentrations, s, -h, cMinus);
                valueCode.execute_OC(context, cPlus.data(), q.data(), vPlus.data(), nullptr,
                                     nullptr);
                valueCode.execute_OC(context, cMinus.data(), q.data(), vMinus.data(), nullptr,
                                     nullptr);
                addDifference(vPlus, vMinus, 2.0 * h, K, k, out);
            }
        }
        const int index = requested[k];
        // The last test guards the copy itself, since the caller decides how many parameters it
        // passes.
        if (index < observableP && readsParameter(reads, index) && sz(index) < q.size()) {
            const double saved = q[sz(index)];
            const double hp = std::max(1.0, std::fabs(saved)) * kRelativeStep;
            q[sz(index)] = saved + hp;
            valueCode.execute_OC(context, concentrations, q.data(), vPlus.data(), nullptr, nullptr);
            q[sz(index)] = saved - hp;
            valueCode.execute_OC(context, concentrations, q.data(), vMinus.data(), nullptr,
                                 nullptr);
            q[sz(index)] = saved;
            addDifference(vPlus, vMinus, 2.0 * hp, K, k, out);
        }
    }
}

}  // namespace kinetics

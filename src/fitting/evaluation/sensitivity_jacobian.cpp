// Jacobians from the simulator's forward sensitivities.
#include "fitting/evaluation/sensitivity_jacobian.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/evaluation/row_arithmetic.h"
#include "kinetics/parameters/parameter_queries.h"
#include "xcore/worker_pool.h"

namespace fitting {

namespace {

using kinetics::ParameterKind;

// Points whose sensitivities are read at a time before their rows are written.
constexpr std::size_t kRowChunk = 512;

// Either flag is enough on its own. The gap check and the Jacobian both ask here, so they classify
// an experiment the same way.
bool isEquilibrium(const kinetics::Experiment& e) { return e.metadata.isEquilibrium || e.legacyEquilibrium; }

// The first equilibrium experiment whose series master is `master`, or -1.
int titrationOf(const kinetics::System& model, const kinetics::Experiment& master)
{
    for (std::size_t k = 0; k < model.experiments.size(); ++k) {
        const kinetics::Experiment& e = model.experiments[k];
        // Followers name their master by id, while the result is an index into model.experiments.
        // The two must not be mixed up.
        if (isEquilibrium(e) && e.masterId == master.id) return static_cast<int>(k);
    }
    return -1;
}

// One contribution to a Jacobian column: the sensitivity at `position` times `factor`. A fitted
// parameter with two ratio followers has three of these.
struct Triple {
    int position;
    double factor;
    int experiment;  // -1: every experiment
};

// Index of the mixing step that holds time t. A time on a boundary belongs to the later step: with
// durations {1, 2}, t = 1 gives step 1. Times past the end fall in the last step, and no durations
// give 0.
std::size_t stepOf(double t, const std::vector<double>& durations)
{
    double sum = 0.0;
    for (std::size_t k = 0; k < durations.size(); ++k) {
        sum += durations[k];
        if (sum > t) return k;
    }
    return durations.empty() ? 0 : durations.size() - 1;
}

}  // namespace

// Columns are marked first and the trace is rebuilt once at the end, so each comparison uses the
// original times. For times 0, 1 and 1.005 the gaps are 1 and 0.005, so the column at 1 goes and
// the one at 1.005 stays.
bool removeNearDuplicateTimes(kinetics::Trace& trace, const std::vector<double>& durations)
{
    const std::vector<double>& times = trace.time();
    const std::size_t columns = times.size();
    if (columns < 3) return false;
    std::vector<bool> removed(columns, false);
    bool any = false;
    for (std::size_t c = 0; c + 2 < columns; ++c) {
        const double t1 = times[c];
        const double t2 = times[c + 1];
        const double t3 = times[c + 2];
        // Repeated times have a zero gap and are left alone. A column already marked cannot start
        // a new run, so in 0, 1, 1.005, 1.00501 only the column at 1 is dropped. The step test
        // keeps points on both sides of a mixing boundary.
        if (t3 - t2 > 0.0 && t2 - t1 > 0.0 && t3 - t2 < 0.01 * (t2 - t1) && !removed[c] &&
            stepOf(t1, durations) == stepOf(t3, durations)) {
            removed[c + 1] = true;
            any = true;
        }
    }
    if (!any) return false;
    const std::size_t rows = trace.rowCount();
    // Only times, values and derivatives are carried over, so polynomials have to be fitted after
    // this call, not before.
    kinetics::Trace kept(rows, columns);
    std::vector<double> values(rows);
    std::vector<double> derivs(rows);
    for (std::size_t c = 0; c < columns; ++c) {
        if (removed[c]) continue;
        for (std::size_t r = 0; r < rows; ++r) values[r] = trace.getData(c, r);
        if (trace.hasDerivatives()) {
            for (std::size_t r = 0; r < rows; ++r) derivs[r] = trace.getDerivative(c, r);
            kept.addColumn(times[c], values, derivs);
        } else {
            kept.addColumn(times[c], values);
        }
    }
    trace = std::move(kept);
    return true;
}

// The checks go from fit-wide settings to the experiments of the domain and then to the fitted
// parameters. jacModelSensitivity uses pIndex and reagent as positions without testing them again,
// so it relies on an empty answer from here.
std::string sensitivityJacobianGap(FitThreadState& state)
{
    if (state.params == nullptr) return "no parameter vector";
    const FitConfig& config = state.config;
    if (config.solver == 2 && !state.fastStatus.empty()) return state.fastStatus;
    if (config.spectraTotal3D) return "spectral Total3D fit";
    const kinetics::System& model = state.simulator.model();
    // This loop covers the whole model: an SVD amplitude experiment outside the fit domain also
    // rules sensitivities out.
    for (const kinetics::Experiment& e : model.experiments)
        if (e.metadata.amplitudesSVD.value_or(false) && !e.metadata.observableSpectraIds.empty())
            return "SVD amplitude experiment";

    const bool fast = config.solver == 2;
    for (int i = 0; i < state.simulator.experimentCount(); ++i) {
        if (!state.simulator.domain().contains(i)) continue;
        const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(i)];
        const bool eqOrPc = state.simulator.isEquilibriumOrPulseChase(i);
        if (fast && eqOrPc && !isEquilibrium(e)) return fmt::format("pulse-chase experiment {}", i);
        if (fast && isEquilibrium(e)) {
            // An equilibrium experiment without a master is simulated through its first titration,
            // so the mixstep test below must look at that experiment. The Jacobian task makes the
            // same choice.
            int titration = i;
            if (e.masterId < 0) {
                titration = titrationOf(model, e);
                if (titration < 0) return fmt::format("equilibrium experiment {} has no titration", i);
            }
            if (model.experiments[static_cast<std::size_t>(titration)].seriesMixstep > 0)
                return fmt::format("equilibrium experiment {} titrates after an incubation mixstep", i);
        }
        // Without solver 2 both kinds are refused; with it, only a pulse-chase that is not also an
        // equilibrium, or an equilibrium that failed the tests above.
        if (!fast && eqOrPc) return fmt::format("equilibrium or pulse-chase experiment {}", i);
        if (state.simulator.simulator().observableUsesTimeRefC(i))
            return fmt::format("experiment {} has an observable with a time reference", i);
    }

    const FitParameterVector& params = *state.params;
    const int species = static_cast<int>(model.species.size());
    for (std::size_t j = 0; j < params.fittingArray.size(); ++j) {
        const FitParameter& p = params.paramByFitIndex(j);
        const int kind = static_cast<int>(p.kind);
        // A concentration's position is the base offset plus its reagent index, so only mixstep 0
        // and a reagent within the species list can be placed. With three species, reagent 3 is
        // refused.
        const bool concentrationOutside =
            p.kind == ParameterKind::InitialConcentration && (p.mixstep != 0 || p.reagent < 0 || p.reagent >= species);
        if (concentrationOutside || kind > 2 || (kind <= 1 && p.pIndex < 0))
            return fmt::format("fitted parameter {} has no sensitivity", p.name);
        // A follower's sensitivity is added to its master's column through its own pIndex, so a
        // follower without one would spoil a column whose master is fine.
        for (const FitParameter& q : params.parameters)
            if (q.constraint == ConstraintType::Ratio && q.ratioMaster == p.name &&
                (static_cast<int>(q.kind) > 1 || q.pIndex < 0))
                return fmt::format("ratio follower {} has no sensitivity", q.name);
    }
    return {};
}

// Each domain experiment is simulated once for all columns, and its rows are then written at the
// positions the residual layout gives them. The matrix is row-major with n values per row. After
// -1 or -3 it may be partly written and must not be used.
int jacModelSensitivity(FitThreadState& state, const double* x, double* jacobian)
{
    if (state.params == nullptr || !state.cachedResults) return -1;
    const FitParameterVector& params = *state.params;
    const FitConfig& config = state.config;
    FitSimulator& ownSimulator = state.simulator;
    const kinetics::System& model = ownSimulator.model();
    const int n = static_cast<int>(params.fittingArray.size());
    const std::size_t stride = static_cast<std::size_t>(n);
    const int concentrationBase = ownSimulator.initialConcentrationOffset();

    // Column map and chain factors.
    std::vector<std::vector<Triple>> columns(static_cast<std::size_t>(n));
    std::vector<double> chain(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const FitParameter& p = params.paramByFitIndex(static_cast<std::size_t>(j));
        auto& triples = columns[static_cast<std::size_t>(j)];
        // An initial concentration acts only in its own experiment, unless that is -1. Rate-like
        // parameters act in every experiment.
        if (p.kind == ParameterKind::InitialConcentration)
            triples.push_back({concentrationBase + p.reagent, 1.0, p.experiment});
        else
            triples.push_back({p.pIndex, 1.0, -1});
        // A follower equals its ratio times the master, so the master's derivative gains ratio
        // times the follower's. With a ratio of 2.5 the column is dA + 2.5 dB.
        for (const FitParameter& q : params.parameters)
            if (q.constraint == ConstraintType::Ratio && q.ratioMaster == p.name)
                triples.push_back({q.pIndex, q.ratio, -1});
        // The sensitivities are taken by parameter value, while the column is wanted by x[j]; this
        // factor converts one to the other.
        chain[static_cast<std::size_t>(j)] = chainFactor(config, params, static_cast<unsigned>(j), x[j]);
    }
    const std::vector<double> global = params.buildGlobalParameterValues(model);
    const double* globalValues = global.empty() ? nullptr : global.data();

    // Work list and each experiment's rows, from the one residual walk.
    const ResidualLayout& layout = state.layout();
    // Filled in ascending order, which the binary search below depends on.
    std::vector<int> work;
    for (int i = 0; i < ownSimulator.experimentCount(); ++i)
        if (ownSimulator.domain().contains(i)) work.push_back(i);
    // These are pointers into the layout's blocks, so the layout must not change until all tasks
    // have finished.
    std::vector<std::vector<const ResidualBlock*>> rows(work.size());
    for (const ResidualBlock& block : layout.blocks) {
        const auto it = std::lower_bound(work.begin(), work.end(), block.experiment);
        if (it != work.end() && *it == block.experiment && !block.spectral())
            rows[static_cast<std::size_t>(it - work.begin())].push_back(&block);
    }

    // Shared by all tasks: once either flag is set, tasks not yet started return at once, while
    // those past the check run on.
    std::atomic<bool> aborted{false};
    std::atomic<bool> failed{false};
    const SimulationResults& cached = *state.cachedResults;
    const bool fast = config.solver == 2;
    // A lone experiment gets weight 1. The count covers all experiments, including those outside
    // the domain.
    const bool weighted = ownSimulator.experimentCount() >= 2;

    // `owner` supplies the simulator and scratch buffers of the running thread; the captured state
    // is shared. Each block belongs to one experiment, so tasks write separate rows of the
    // Jacobian and need no lock.
    auto task = [&](std::size_t k, FitThreadState& owner) {
        FitSimulator& sim = owner.simulator;
        if (aborted.load() || failed.load()) return;
        if (state.abortRequested()) {
            aborted.exchange(true);
            return;
        }
        const int e = work[k];
        // `source` is the experiment that is simulated, `e` the one whose rows are written. They
        // differ only for an equilibrium master under solver 2.
        int source = e;
        const kinetics::Experiment& experiment = model.experiments[static_cast<std::size_t>(e)];
        if (fast && isEquilibrium(experiment) && experiment.masterId < 0) {
            source = titrationOf(model, experiment);
            if (source < 0) {
                failed.exchange(true);
                return;
            }
        }
        std::vector<double> pvector = params.buildPVector(model, source);

        kinetics::ObservableSensitivities request;
        // Per column: (index into the request's positions, factor).
        std::vector<std::vector<std::pair<int, double>>> uses(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) {
            for (const Triple& triple : columns[static_cast<std::size_t>(j)]) {
                if (triple.experiment != -1 && triple.experiment != e) continue;
                // Columns that need the same position share one sensitivity: positions 4, 7, 4
                // request {4, 7} and get indices 0, 1, 0.
                auto at = std::find(request.parameters.begin(), request.parameters.end(), triple.position);
                if (at == request.parameters.end()) at = request.parameters.insert(at, triple.position);
                uses[static_cast<std::size_t>(j)].emplace_back(static_cast<int>(at - request.parameters.begin()),
                                                               triple.factor);
            }
        }
        sim.simulateSensitivities(source, pvector.data(), globalValues, request);
        if (!request.available) {
            failed.exchange(true);
            return;
        }

        const kinetics::ExperimentState& base = cached.states[static_cast<std::size_t>(e)];
        // The sensitivities are dressed up as the observables of a one-experiment state, so they
        // can be read at the measured times through the trace code.
        kinetics::SimulationState wrapper;
        kinetics::ExperimentState& slot = wrapper.experiments.emplace_back();
        slot.observables = std::move(request.values);
        slot.mixstepDurations = base.mixstepDurations;
        slot.mixstepObservables.resize(base.mixstepObservables.size());
        // Near-duplicate times have to go before the polynomials are fitted. Under solver 2 the
        // fit is made only if the cached state has coefficients or per-mixstep traces.
        if (!fast) {
            removeNearDuplicateTimes(slot.observables, slot.mixstepDurations);
            slot.observables.polyFit();
        } else if (base.observables.hasPolyCoeffs() || !base.mixstepObservables.empty()) {
            slot.observables.polyFit();
        }
        kinetics::SimulationState::populatePerMixstepTraces(wrapper, 0);

        // The root is taken because residuals are squared later: a weight of 4 doubles the
        // residual and its row.
        const double w = weighted ? std::sqrt(sim.getFitWeight(e)) : 1.0;
        const bool whole = sim.isEquilibriumOrPulseChase(e);
        const std::size_t S = request.parameters.size();
        // The uses of all columns in one list, column j's at [useBegin[j], useBegin[j + 1]).
        std::vector<std::size_t> useBegin(static_cast<std::size_t>(n) + 1, 0);
        std::vector<std::pair<int, double>> useList;
        for (int j = 0; j < n; ++j) {
            const auto& list = uses[static_cast<std::size_t>(j)];
            useList.insert(useList.end(), list.begin(), list.end());
            // Columns with 1, 2 and 1 uses give begins 0, 1, 3, 4. A concentration of another
            // experiment has no uses here, so its range is empty and its column sums to zero.
            useBegin[static_cast<std::size_t>(j) + 1] = useList.size();
        }
        const ColumnUses columnUses = fitting::columnUses(useList.data(), useBegin.data(), stride);
        const bool negative = config.fitNegativeErrors;
        std::vector<double>& gradients = owner.buffers.gradients;
        std::vector<double>& sigmas = owner.buffers.sigmas;
        for (const ResidualBlock* block : rows[k]) {
            const int o = block->observable;
            const auto measured = sim.measuredTrace(e, o, &cached);
            if (!measured) {
                // The rows are still part of the layout, so they are zeroed rather than left with
                // old contents.
                for (int l = 0; l < block->count; ++l)
                    std::fill_n(jacobian + static_cast<std::size_t>(block->row + l) * stride, n, 0.0);
                continue;
            }
            const kinetics::normalizeType norm = sim.getEffectiveNormType(config, e, o);
            // Taken once at the block's first point and passed to every chunk, so the chunk
            // borders do not affect the sigmas.
            const double sigma0 = sim.getInitialSigma(measured.get(), block->first, 0, norm);
            const std::span<const double> times = blockTimes(*measured, *block);
            // Points past the measured trace's end have nothing to compare with.
            for (int l = static_cast<int>(times.size()); l < block->count; ++l)
                std::fill_n(jacobian + static_cast<std::size_t>(block->row + l) * stride, n, 0.0);
            // A chunk of points at a time, its sensitivities and sigmas in cache
            // while its rows are written.
            const std::size_t chunkRows = std::min(times.size(), kRowChunk);
            gradients.resize(chunkRows * S);
            // Grown only, as the residuals' own use of it does.
            if (sigmas.size() < chunkRows) sigmas.resize(chunkRows);
            // A block of 1200 points is read as 512, 512 and 176.
            for (std::size_t first = 0; first < times.size(); first += kRowChunk) {
                const std::span<const double> chunk = times.subspan(first, std::min(kRowChunk, times.size() - first));
                // Each observable owns S consecutive rows of the trace: with S = 3, observable 2
                // starts at row 6. The output holds S values per point, as jacobianRows expects.
                slot.getTracesOCSLERPAt(chunk, static_cast<std::size_t>(o) * S, S, whole, gradients.data());
                sim.getSigmasWithNormalization(measured.get(), block->first + static_cast<int>(first), chunk.size(), 0,
                                               norm, sigma0, sigmas.data());
                jacobianRows(gradients.data(), S, chunk.size(), columnUses, chain.data(), w, sigmas.data(), negative,
                             jacobian + (static_cast<std::size_t>(block->row) + first) * stride, stride);
            }
        }
    };

    xcore::WorkerPool* pool = state.pool;
    // A pool thread that waited for its own pool could block it, so a call from inside the pool
    // runs serially.
    const bool parallel = config.jacobianThreads != 1 && pool != nullptr && work.size() > 1 && !pool->isPoolThread();
    if (parallel) {
        const std::size_t threads = pool->get_thread_count();
        // The worker states must exist before any block is submitted, since each block picks its
        // own by thread index.
        state.prepareJacobianWorkers(threads);
        auto block = [&](std::size_t begin, std::size_t end) {
            FitThreadState& worker = state.workers[xcore::WorkerPool::threadIndex()];
            for (std::size_t k = begin; k < end; ++k) task(k, worker);
        };
        xcore::WorkerPool::Batch batch = pool->submit_blocks(0, work.size(), block, std::min(threads, work.size()));
        batch.wait();
    } else {
        for (std::size_t k = 0; k < work.size(); ++k) task(k, state);
    }
    // Cancellation takes precedence when a task has also failed.
    if (aborted.load()) return -3;
    return failed.load() ? -1 : 0;
}

}  // namespace fitting
